// The ResolvedContext record's own members, written once here rather than in every unit that
// copies, moves or compares a resolved context: the record is large and its members many.
#include "metadata/resolved_context.h"

namespace vesperly {

ResolvedContext::ResolvedContext() = default;
ResolvedContext::ResolvedContext(const ResolvedContext&) = default;
ResolvedContext::ResolvedContext(ResolvedContext&&) noexcept = default;
ResolvedContext& ResolvedContext::operator=(const ResolvedContext&) = default;
ResolvedContext& ResolvedContext::operator=(ResolvedContext&&) noexcept = default;
ResolvedContext::~ResolvedContext() = default;
bool ResolvedContext::operator==(const ResolvedContext&) const = default;

}  // namespace vesperly
