#include "rules/domains.h"

#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<std::string> host_from_url(std::string_view text) {
  std::string_view rest = trim_unicode_white_space(text);
  if (rest.empty()) return std::nullopt;
  if (size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find("://"));
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials in an address are never part of the host, and must not end up in stored or
  // compared domains.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return non_empty(trim_unicode_white_space(rest));
}

std::optional<std::string> normalize_domain(std::string_view text) {
  std::string_view trimmed = trim_unicode_white_space(text);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  trimmed = trim_unicode_white_space(trimmed);
  std::string lower = unicode_lower(trimmed);
  if (lower.empty()) return std::nullopt;
  return lower.substr(0, lower.find(':'));
}

std::optional<std::string> domain_without_www(std::string_view text) {
  std::optional<std::string> host = host_from_url(text);
  std::optional<std::string> domain =
      normalize_domain(host ? std::string_view(*host) : trim_unicode_white_space(text));
  if (!domain) return std::nullopt;
  std::string_view rest = *domain;
  while (rest.substr(0, 4) == "www.") rest.remove_prefix(4);
  return non_empty(trim_unicode_white_space(rest));
}

std::string alnum_lower_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += c;
    }
  }
  return key;
}

}  // namespace vesperly
