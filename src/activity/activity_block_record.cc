// The ActivityBlock record's own members, written once here rather than in every unit that
// copies, moves or compares an activity block: the record is large and its members many.
#include "activity/activity_block.h"

// Comparing blocks compares their evidence values.
#include <nlohmann/json.hpp>

namespace vesperly {

ActivityBlock::ActivityBlock() = default;
ActivityBlock::ActivityBlock(const ActivityBlock&) = default;
ActivityBlock::ActivityBlock(ActivityBlock&&) noexcept = default;
ActivityBlock& ActivityBlock::operator=(const ActivityBlock&) = default;
ActivityBlock& ActivityBlock::operator=(ActivityBlock&&) noexcept = default;
ActivityBlock::~ActivityBlock() = default;
bool ActivityBlock::operator==(const ActivityBlock&) const = default;

}  // namespace vesperly
