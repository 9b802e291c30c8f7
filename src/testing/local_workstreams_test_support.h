// Test support for the local workstreams' tests: the moment their blocks start from, and the
// keys of a list in its order.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "activity/local_workstreams.h"

namespace vesperly::test {

constexpr int64_t kWorkstreamT0 = 1'700'000'000'000;
constexpr int64_t kWorkstreamMinute = 60'000;
constexpr int64_t kWorkstreamDay = 86'400'000;

inline std::vector<std::string> keys_of(const std::vector<LocalWorkstream>& list) {
  std::vector<std::string> out;
  for (const auto& ws : list) out.push_back(ws.key);
  return out;
}

}  // namespace vesperly::test
