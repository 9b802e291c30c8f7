#include "capture/tick/phantom_alternation.h"

namespace vesperly {
namespace {

constexpr std::string_view kStep = "phantom alternation state";

bool strictly_alternates_between_two(const std::deque<std::string>& signatures) {
  for (size_t i = 1; i < signatures.size(); ++i) {
    if (signatures[i] == signatures[i - 1]) return false;
  }
  // With no equal neighbours, two distinct values means every other entry repeats.
  for (size_t i = 2; i < signatures.size(); ++i) {
    if (signatures[i] != signatures[i - 2]) return false;
  }
  return true;
}

}  // namespace

bool detect_phantom_alternation(PhantomAlternationState& state, const std::string& signature,
                                int64_t idle_seconds) {
  if (state.active) {
    if (idle_seconds > kPhantomReleaseIdleSeconds) return true;
    state.active = false;
    state.recent_signatures.clear();
    return false;
  }
  state.recent_signatures.push_back(signature);
  while (state.recent_signatures.size() > kPhantomWindow) state.recent_signatures.pop_front();
  if (state.recent_signatures.size() < kPhantomWindow) return false;
  if (!strictly_alternates_between_two(state.recent_signatures)) return false;
  if (idle_seconds < kPhantomIdleSeconds) return false;
  state.active = true;
  return true;
}

std::optional<bool> PhantomAlternation::detect(const std::string& signature, int64_t idle_seconds) {
  auto state = state_.lock(kStep);
  if (!state.ok()) return std::nullopt;
  return detect_phantom_alternation(**state, signature, idle_seconds);
}

void PhantomAlternation::reset() {
  auto state = state_.lock(kStep);
  if (state.ok()) **state = PhantomAlternationState{};
}

std::optional<PhantomAlternationState> PhantomAlternation::peek() {
  auto state = state_.lock(kStep);
  if (!state.ok()) return std::nullopt;
  return **state;
}

}  // namespace vesperly
