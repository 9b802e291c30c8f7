#include "capture/meeting/meeting_links.h"

#include <array>
#include <string>

#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

struct MeetingLinkForm {
  std::string_view provider;
  // A service's host followed directly by its meeting path.
  std::string_view pattern;
  // One of the six join-link forms that mark any address as a meeting.
  bool join_link;
  // One of the forms the extension-page check recognises, in the order it tries them.
  bool extension_page;
};

// The outside services' own address forms; the only place they are spelled out.
constexpr std::array<MeetingLinkForm, 8> kMeetingLinkForms = {{
    {"Google Meet", "meet.google.com/", true, true},
    {"Microsoft Teams", "teams.microsoft.com/l/meetup-join", true, true},
    {"Microsoft Teams", "teams.microsoft.com/meet", false, true},
    {"Microsoft Teams", "teams.live.com/meet", false, true},
    {"Zoom", "zoom.us/j/", true, true},
    {"Zoom", "zoom.us/wc/", true, true},
    {"Webex", "webex.com/meet/", true, false},
    {"FaceTime", "facetime.apple.com/join", true, false},
}};

}  // namespace

bool meeting_url_provider(std::string_view url) {
  const std::string lowered = unicode_lower(trim_unicode_white_space(url));
  for (const MeetingLinkForm& form : kMeetingLinkForms) {
    if (form.join_link && lowered.find(form.pattern) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string_view> meeting_page_provider(std::string_view url) {
  for (const MeetingLinkForm& form : kMeetingLinkForms) {
    if (form.extension_page && url.find(form.pattern) != std::string_view::npos) {
      return form.provider;
    }
  }
  return std::nullopt;
}

}  // namespace vesperly
