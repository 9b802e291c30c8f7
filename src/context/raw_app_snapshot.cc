// RawAppSnapshot's own members and the builder's label lists. The JSON value and text forms are
// raw_app_snapshot_value.cc, the readers raw_app_snapshot_reading.cc, so the units that only
// copy or build snapshots compile no JSON library.
#include "context/raw_app_snapshot.h"

#include "base/utf8.h"
#include "context/text_fold.h"

namespace vesperly {

RawAppSnapshot::RawAppSnapshot() = default;
RawAppSnapshot::RawAppSnapshot(const RawAppSnapshot&) = default;
RawAppSnapshot::RawAppSnapshot(RawAppSnapshot&&) noexcept = default;
RawAppSnapshot& RawAppSnapshot::operator=(const RawAppSnapshot&) = default;
RawAppSnapshot& RawAppSnapshot::operator=(RawAppSnapshot&&) noexcept = default;
RawAppSnapshot::~RawAppSnapshot() = default;
bool RawAppSnapshot::operator==(const RawAppSnapshot&) const = default;

void push_unique_label(std::vector<std::string>& list, std::optional<std::string_view> label,
                       size_t cap) {
  if (!label) return;
  std::string_view trimmed = trim_unicode_white_space(*label);
  if (trimmed.empty() || list.size() >= cap) return;
  for (const std::string& entry : list) {
    if (equals_ignore_ascii_case(entry, trimmed)) return;
  }
  list.emplace_back(trimmed);
}

}  // namespace vesperly
