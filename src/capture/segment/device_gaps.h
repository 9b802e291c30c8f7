// Device gaps: spans of wall-clock time in which nothing was captured because the machine slept,
// its lid was closed, its display slept, its screen was locked, the user was away or the program
// did not run. record_device_gap hands each gap to the write queue; get_device_gaps reads the
// stored ones back for the interface.
// Thread-safety: any thread. record_device_gap touches only the capture revision and the write
// queue's sender; get_device_gaps holds the reader connection for its query only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

// The kinds of gap the system records.
enum class GapType {
  kDeviceSleep,
  kStaleRecovery,
  kLidClosed,
  kDisplaySleep,
  kScreenLocked,
  kIdleLong
};

// "device_sleep", "stale_recovery", "lid_closed", "display_sleep", "screen_locked", "idle_long".
std::string_view gap_type_text(GapType type);
std::optional<GapType> parse_gap_type(std::string_view text);

struct DeviceGap {
  std::string gap_id;  // "gap_{ms}_{n}"
  int64_t started_at_ms = 0;
  int64_t ended_at_ms = 0;
  std::string gap_type;
  int64_t created_at_ms = 0;

  bool operator==(const DeviceGap&) const = default;
};

// {"createdAtMs","endedAtMs","gapId","gapType","startedAtMs"}, written in that (name) order.
nlohmann::json device_gap_value(const DeviceGap& gap);

// Queues one gap with the next capture revision. The bounds are stored as given, even when the
// end lies before the start. Never fails: without a running writer the gap is not stored.
void record_device_gap(const AppHandle& app, int64_t started_at_ms, int64_t ended_at_ms,
                       std::string_view gap_type, const Clock& clock = system_clock());

// The newest 500 stored gaps that start at or after `since_ms`, latest start first, as a JSON
// array of gap objects. Errors: the reader lock's texts, "get_device_gaps prepare: {}" and
// "get_device_gaps query: {}".
Result<nlohmann::json> get_device_gaps(const AppHandle& app, int64_t since_ms);

}  // namespace vesperly
