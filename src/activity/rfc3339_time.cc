#include "activity/rfc3339_time.h"

#include <chrono>

namespace vesperly {
namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_char(std::string_view text, size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

}  // namespace

std::optional<int64_t> parse_rfc3339_ms(std::string_view text) {
  // YYYY-MM-DD
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  if (!year || !month || !day || !is_char(text, 4, '-') || !is_char(text, 7, '-')) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  if (!(is_char(text, 10, 'T') || is_char(text, 10, 't') || is_char(text, 10, ' '))) {
    return std::nullopt;
  }
  // hh:mm:ss; a leap second (60) counts as the first second of the next minute.
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  if (!hour || !minute || !second || !is_char(text, 13, ':') || !is_char(text, 16, ':')) {
    return std::nullopt;
  }
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  size_t pos = 19;
  int64_t fraction_ms = 0;
  if (is_char(text, pos, '.')) {
    ++pos;
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (pos - start < 3) fraction_ms = fraction_ms * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (size_t n = pos - start; n < 3; ++n) fraction_ms *= 10;
  }
  int64_t offset_seconds = 0;
  if (is_char(text, pos, 'Z') || is_char(text, pos, 'z')) {
    ++pos;
  } else if (is_char(text, pos, '+') || is_char(text, pos, '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    auto off_hour = digits(text, pos + 1, 2);
    auto off_minute = digits(text, pos + 4, 2);
    if (!off_hour || !off_minute || !is_char(text, pos + 3, ':') || *off_hour > 23 ||
        *off_minute > 59) {
      return std::nullopt;
    }
    offset_seconds = sign * (int64_t{*off_hour} * 3600 + int64_t{*off_minute} * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const int64_t seconds = days * 86400 + int64_t{*hour} * 3600 + int64_t{*minute} * 60 +
                          int64_t{*second} - offset_seconds;
  return seconds * 1000 + fraction_ms;
}

}  // namespace vesperly
