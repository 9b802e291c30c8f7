#include "capture/meeting/meeting_links.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct LinkCase {
  const char* url;
  bool join_link;
  std::optional<std::string_view> page_provider;
};

class MeetingLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MeetingLinks, join_links_and_extension_pages) {
  EXPECT_EQ(meeting_url_provider(GetParam().url), GetParam().join_link) << GetParam().url;
  EXPECT_EQ(meeting_page_provider(GetParam().url), GetParam().page_provider) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MeetingLinks,
    ::testing::Values(
        LinkCase{"https://meet.google.com/abc-defg-hij", true, "Google Meet"},
        LinkCase{"https://us02web.zoom.us/j/81234567890?pwd=x", true, "Zoom"},
        LinkCase{"https://zoom.us/wc/81234567890/join", true, "Zoom"},
        LinkCase{"https://teams.microsoft.com/l/meetup-join/19%3ameeting", true, "Microsoft Teams"},
        LinkCase{"https://teams.live.com/meet/9876", false, "Microsoft Teams"},
        LinkCase{"https://acme.webex.com/meet/jdoe", true, std::nullopt},
        LinkCase{"https://facetime.apple.com/join#v=1&p=abc", true, std::nullopt},
        // The join-link test folds case and trims; the page check takes the page as reported.
        LinkCase{"  HTTPS://MEET.GOOGLE.COM/ABC  ", true, std::nullopt},
        LinkCase{"https://zoom.us/pricing", false, std::nullopt},
        LinkCase{"https://teams.microsoft.com/_#/calendarv2", false, std::nullopt},
        LinkCase{"https://example.com/search?q=meet.google", false, std::nullopt},
        LinkCase{"", false, std::nullopt}));

}  // namespace
}  // namespace vesperly
