#include "capture/core/visible_contexts_cache.h"

namespace vesperly {
namespace {
constexpr std::string_view kStep = "visible contexts cache";
}  // namespace

void VisibleContextsCache::store(VisibleContextsPass pass) {
  auto slot = pass_.lock(kStep);
  if (slot.ok()) **slot = std::move(pass);
}

std::optional<VisibleContextsPass> VisibleContextsCache::latest() {
  auto slot = pass_.lock(kStep);
  if (!slot.ok()) return std::nullopt;
  return **slot;
}

}  // namespace vesperly
