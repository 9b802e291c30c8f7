#include "capture/segment/segment_signature.h"

#include <array>

#include "base/strings.h"
#include "base/utf8.h"
#include "context/text_fold.h"
#include "rules/text_labels.h"

namespace vesperly {
namespace {


bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string drop_leading_markers(std::string_view title) {
  // Each marker is tried once, in this order, so "● * Draft" loses both.
  static constexpr std::array<std::string_view, 5> kMarkers = {"\u25CF ", "\u2022 ", "\u270E ",
                                                               "[edited] ", "* "};
  for (std::string_view marker : kMarkers) {
    if (title.starts_with(marker)) title.remove_prefix(marker.size());
  }
  return std::string(title);
}

// "Chat - 3 new" keeps only "Chat"; only the first occurrence of each separator is examined.
std::string drop_new_message_tail(std::string title) {
  static constexpr std::array<std::string_view, 3> kSeparators = {" - ", " \u2013 ", " \u2014 "};
  for (std::string_view separator : kSeparators) {
    const size_t at = title.find(separator);
    if (at == std::string::npos) continue;
    std::string_view tail =
        trim_unicode_white_space(std::string_view(title).substr(at + separator.size()));
    const size_t blank = tail.find(' ');
    if (blank == std::string_view::npos) continue;
    if (all_ascii_digits(tail.substr(0, blank)) &&
        equals_ignore_ascii_case(tail.substr(blank + 1), "new")) {
      title.resize(at);
    }
  }
  return title;
}

std::string drop_trailing_percentage(std::string title) {
  std::string_view text = trim_unicode_white_space_end(title);
  if (text.empty() || text.back() != '%') return std::string(text);
  size_t run_start = text.size();
  while (run_start > 0 && ((text[run_start - 1] >= '0' && text[run_start - 1] <= '9') ||
                           text[run_start - 1] == '%')) {
    --run_start;
  }
  if (text.size() - run_start < 2 || run_start == 0) return std::string(text);
  // The run is ASCII, so cutting at its first byte keeps the character before it whole.
  std::string_view kept = text.substr(0, run_start);
  for (;;) {
    kept = trim_unicode_white_space_end(kept);
    if (kept.ends_with("-")) {
      kept.remove_suffix(1);
    } else if (kept.ends_with("\u2013") || kept.ends_with("\u2014")) {
      kept.remove_suffix(3);
    } else {
      break;
    }
  }
  return std::string(kept);
}

std::string metadata_text(const std::optional<BlockMetadata>& metadata, const char* key) {
  if (!metadata) return {};
  return block_metadata_text(*metadata, key).value_or("");
}

std::string title_source(const CaptureSnapshot& snapshot) {
  std::string context_title = metadata_text(snapshot.metadata, "contextTitle");
  if (!context_title.empty()) return context_title;
  return snapshot.title.value_or("");
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += "::";
    out += part;
    first = false;
  }
  return out;
}

}  // namespace

std::string normalize_segment_title(std::string_view title, std::string_view app_name) {
  std::string text = drop_leading_markers(title);
  text = trim_bracketed_suffix(text, '(', ')');
  text = trim_bracketed_suffix(text, '[', ']');
  text = drop_new_message_tail(std::move(text));
  text = drop_trailing_percentage(std::move(text));
  std::string_view trimmed = trim_unicode_white_space(text);
  if (!app_name.empty()) {
    const std::string suffix = " - " + std::string(app_name);
    if (trimmed.ends_with(suffix)) trimmed.remove_suffix(suffix.size());
  }
  return std::string(trimmed);
}

std::string segment_signature(const CaptureSnapshot& snapshot) {
  const std::string app = snapshot.app_name.value_or("");
  const std::string domain = snapshot.domain.value_or("");
  const std::string title = normalize_segment_title(title_source(snapshot), app);
  const std::string workspace = metadata_text(snapshot.metadata, "appWorkspace");
  const std::string_view is_private = snapshot.is_private ? "1" : "0";
  std::string signature =
      snapshot.source_type == "browser"
          ? join({snapshot.source_type, app, domain, title,
                  metadata_text(snapshot.metadata, "tabKey"), workspace, is_private})
          : join({snapshot.source_type, app, metadata_text(snapshot.metadata, "identityAnchorKey"),
                  workspace, domain, title, is_private});
  if (snapshot.metadata && shows_several_windows(*snapshot.metadata)) {
    const std::string identity = metadata_text(snapshot.metadata, "windowIdentity");
    if (!identity.empty()) signature += "::" + identity;
  }
  return signature;
}

}  // namespace vesperly
