// The user's excluded applications and web domains: read from the settings keys "excludedApps"
// and "excludedDomains", domains normalised, and the tests that decide whether an application
// name and domain (of a block, a snapshot, a sampled window) fall under them.
// Thread-safety: no state. read_exclusion_lists runs under the connection guard its caller
// holds; the rest are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr size_t kMaxExcludedDomains = 64;

struct ExclusionLists {
  std::vector<std::string> apps;     // as stored
  std::vector<std::string> domains;  // normalised, at most kMaxExcludedDomains
};

// Reads both keys (default "[]"). A value that is not JSON or not an array is an empty list; a
// non-text element is skipped and the texts around it kept. Fails only with the settings read's
// error text.
Result<ExclusionLists> read_exclusion_lists(Connection& db);

// The text elements of a stored JSON list; anything but an array gives an empty list.
std::vector<std::string> parse_exclusion_list(std::string_view stored);

// domain_without_www of each entry in order; entries that normalise to nothing are dropped and do
// not count towards the first kMaxExcludedDomains kept.
std::vector<std::string> normalize_excluded_domains(const std::vector<std::string>& entries);

// True when the normalised domain equals an entry or ends with "." and an entry.
bool domain_matches_exclusion(std::optional<std::string_view> domain,
                              const std::vector<std::string>& excluded_domains);

// Trimmed names, equal length, ASCII letters folded (other bytes exact); an empty name never
// matches.
bool app_matches_exclusion(std::optional<std::string_view> app_name,
                           const std::vector<std::string>& excluded_apps);

// The block and snapshot test: the application first, then the domain.
bool is_excluded(std::optional<std::string_view> app_name, std::optional<std::string_view> domain,
                 const ExclusionLists& lists);

namespace exclusions_internal {
inline std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}
}  // namespace exclusions_internal

// A stored block (any record with optional `app_name` and `domain` texts, as ActivityBlock).
template <typename Block>
bool is_block_excluded(const Block& block, const ExclusionLists& lists) {
  return is_excluded(exclusions_internal::view_of(block.app_name),
                     exclusions_internal::view_of(block.domain), lists);
}

// The snapshot when it is not excluded; nothing when it is, or when none was given.
template <typename Snapshot>
std::optional<Snapshot> name_in_exclusion_list(std::optional<Snapshot> snapshot,
                                               const ExclusionLists& lists) {
  if (!snapshot || is_block_excluded(*snapshot, lists)) return std::nullopt;
  return snapshot;
}

}  // namespace vesperly
