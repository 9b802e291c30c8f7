// The BlockMetadata and PagePart records' own members, written once here rather than in every unit
// that copies, moves or compares them, and the kept members' lookups.
#include "metadata/block_metadata.h"

#include <algorithm>
#include <utility>

namespace vesperly {

PagePart::PagePart() = default;
PagePart::PagePart(const PagePart&) = default;
PagePart::PagePart(PagePart&&) noexcept = default;
PagePart& PagePart::operator=(const PagePart&) = default;
PagePart& PagePart::operator=(PagePart&&) noexcept = default;
PagePart::~PagePart() = default;
bool PagePart::operator==(const PagePart&) const = default;

BlockMetadata::BlockMetadata() = default;
BlockMetadata::BlockMetadata(const BlockMetadata&) = default;
BlockMetadata::BlockMetadata(BlockMetadata&&) noexcept = default;
BlockMetadata& BlockMetadata::operator=(const BlockMetadata&) = default;
BlockMetadata& BlockMetadata::operator=(BlockMetadata&&) noexcept = default;
BlockMetadata::~BlockMetadata() = default;
bool BlockMetadata::operator==(const BlockMetadata&) const = default;

namespace {

// Where a kept member of `name` is, or would go: the kept members stay ascending by name.
template <typename Kept>
auto kept_position(Kept& kept, std::string_view name) {
  auto before = [](const KeptMember& m, std::string_view n) {
    return std::string_view(m.name) < n;
  };
  return std::lower_bound(kept.begin(), kept.end(), name, before);
}

}  // namespace

const KeptMember* find_kept_member(const BlockMetadata& metadata, std::string_view name) {
  auto it = kept_position(metadata.kept, name);
  return it != metadata.kept.end() && it->name == name ? &*it : nullptr;
}

void set_kept_member(BlockMetadata& metadata, std::string_view name, std::string value) {
  auto it = kept_position(metadata.kept, name);
  if (it != metadata.kept.end() && it->name == name) {
    it->value = std::move(value);
    return;
  }
  metadata.kept.insert(it, KeptMember{std::string(name), std::move(value)});
}

void erase_kept_member(BlockMetadata& metadata, std::string_view name) {
  auto it = kept_position(metadata.kept, name);
  if (it != metadata.kept.end() && it->name == name) metadata.kept.erase(it);
}

}  // namespace vesperly
