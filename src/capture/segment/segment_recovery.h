// Start-up recovery of the open segment a previous process left in open_activity_segment: a copy
// seen within the last 180,000 ms is resumed in memory as if the program had never stopped; an
// older one is closed into a "stale_recovery" block written directly in one transaction, followed
// by a device gap and the recovery note in the settings. Only a process that has not yet held an
// open segment of its own recovers: afterwards the stored row is this process's own checkpoint.
// Thread-safety: the caller holds db_write_lock on `writer` for the whole call; the open segment
// slot is taken (after the connection, as the lock order says) only to resume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "capture/segment/open_segment.h"
#include "platform/app_handle.h"
#include "store/block_icon_lookup.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr int64_t kStaleOpenSegmentMs = 180'000;
inline constexpr std::string_view kStaleRecoveryNote = "stale_open_segment_recovered";

enum class SegmentRecovery {
  kNothingStored,
  kResumed,
  kFlushed,
  // The stored row was unreadable; it was logged and removed.
  kDiscarded,
  // This process already held an open segment: its own checkpoint is not recovered.
  kNotNeeded,
};

// The text parsed as JSON; nothing when it is not valid JSON.
std::optional<nlohmann::json> parse_metadata_json(std::string text);

// Row 1 of open_activity_segment; nothing when there is none. Errors:
// "load_open_segment prepare: {}", "load_open_segment: {}" (a NULL in a required column or a
// value of the wrong storage type).
Result<std::optional<OpenSegment>> load_open_segment(Connection& db);

// The recovery. Its clock, and the input counters of the resumed segment, are those of the
// capture environment registered on `app`. Errors: the load's prepare, the transaction's texts
// ("flush_tx_begin: {}", "flush_segment_to_block prepare: {}", "flush_segment_to_block insert:
// {}", "clear_open_segment prepare: {}", "clear_open_segment: {}", "flush_tx_commit: {}"; the row
// stays for the next start), and the recovery note's write.
Result<SegmentRecovery> flush_segment_to_block(Connection& writer, const AppHandle& app,
                                               BlockIconLookup& icons);

// The set-up's part of this unit in the runtime of `app`: the recovery's settled flag.
void install_segment_recovery_part(const AppHandle& app);

}  // namespace vesperly
