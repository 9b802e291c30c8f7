#include "context/label_tests.h"

#include <array>

#include "base/unicode_lower.h"
#include "base/utf8.h"
#include "context/text_fold.h"

namespace vesperly {
namespace {

constexpr std::array<std::string_view, 4> kDebugWords = {"debug", "test", "console", "branch"};
constexpr std::array<std::string_view, 4> kChatServices = {"slack", "discord", "teams",
                                                           "mattermost"};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool looks_like_file_name(std::string_view text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = text.substr(dot + 1);
  if (extension.size() > 8) return false;
  for (char c : extension) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

bool looks_like_issue_key(std::string_view text) {
  size_t at = 0;
  std::string_view token = next_word(text, at);
  if (token.empty()) return false;
  const auto keeps = [](char c) { return is_ascii_alnum(c) || c == '-'; };
  while (!token.empty() && !keeps(token.front())) token.remove_prefix(1);
  while (!token.empty() && !keeps(token.back())) token.remove_suffix(1);
  const size_t dash = token.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view prefix = trim_unicode_white_space(token.substr(0, dash));
  const std::string_view number = trim_unicode_white_space(token.substr(dash + 1));
  if (prefix.size() < 2 || prefix.size() > 10 || number.empty()) return false;
  for (char c : prefix) {
    if (c < 'A' || c > 'Z') return false;
  }
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool mentions_debug_work(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += texts[i];
  }
  const std::string lower = unicode_lower(joined);
  for (std::string_view word : kDebugWords) {
    if (contains(lower, word)) return true;
  }
  return false;
}

bool mentions_chat_service(std::string_view text) {
  for (std::string_view service : kChatServices) {
    if (contains(text, service)) return true;
  }
  return false;
}

}  // namespace vesperly
