// Reads an RFC 3339 date-time ("2024-03-01T12:00:00.250+02:00") as milliseconds since the Unix
// epoch: the date and time may also be joined by a lower-case "t" or a space, the fraction of a
// second is optional (its whole milliseconds count, the rest is dropped) and the offset, "Z", "z"
// or "+hh:mm"/"-hh:mm", is honoured. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesperly {

// Nothing when the text is not such a date-time (a time-zone-less text included).
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace vesperly
