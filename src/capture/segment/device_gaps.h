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
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/write_rows.h"

namespace vesperly {

// Queues one gap with the next capture revision. The bounds are stored as given, even when the
// end lies before the start. Never fails: without a running writer the gap is not stored.
void record_device_gap(const AppHandle& app, int64_t started_at_ms, int64_t ended_at_ms, GapType gap_type,
                       const Clock& clock = system_clock());

// The newest 500 stored gaps that start at or after `since_ms`, latest start first, each as the
// text of its reply object ({"createdAtMs","endedAtMs","gapId","gapType","startedAtMs"}, written
// in that name order), its type as stored. Errors: the reader lock's texts, "get_device_gaps prepare: {}" and
// "get_device_gaps query: {}".
Result<std::vector<std::string>> get_device_gaps(const AppHandle& app, int64_t since_ms);

}  // namespace vesperly
