// Normalisation of web addresses, domains and application names into the forms that are stored
// and compared across the system: the host of an address, a lower-case domain without port or
// trailing dots, the same without leading "www." labels, and a letters-and-digits key.
// White space means Unicode white space. Thread-safety: pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesperly {

// The host part of an address: after the first "://" (up to a second one), before the first
// "/", "?" or "#", without a "user:password@" part; not lower-cased and with any port kept.
// Nothing when that leaves only white space.
std::optional<std::string> host_from_url(std::string_view text);

// Trailing dots removed, lower-cased (full Unicode), cut before the first ":" (which can leave
// an empty text, for a text that starts with ":"). Nothing for a text of only dots and blanks.
std::optional<std::string> normalize_domain(std::string_view text);

// The normalised host of an address or domain with every leading "www." removed.
std::optional<std::string> domain_without_www(std::string_view text);

// Only the ASCII letters (lower-cased) and ASCII digits, in order; may be empty.
std::string alnum_lower_key(std::string_view text);

}  // namespace vesperly
