// Whether the Input Monitoring permission is granted, for the native input summary: the answer
// of the preflight probe, kept in one cache of the runtime and asked again at most every 30 s, so
// a permission granted while the program runs is noticed within that time.
// Thread-safety: any thread. The cache's mutex is held only to read or store the answer, never
// while the probe's child process runs.
#pragma once

#include <cstdint>
#include <functional>

#include "base/clock.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t kInputPermissionRecheckMs = 30'000;

// The cached answer while it is younger than 30,000 ms by `clock`'s wall reading; else the
// answer of `preflight`, which is then cached. A poisoned cache answers "not granted".
bool input_monitoring_granted(const AppHandle& app, const Clock& clock = system_clock());
bool input_monitoring_granted(const AppHandle& app, const Clock& clock,
                              const std::function<bool()>& preflight);

// The set-up's part of this unit in the runtime of `app`: the cached input monitoring answer.
void install_input_permission_part(const AppHandle& app);

}  // namespace vesperly
