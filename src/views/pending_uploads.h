// The blocks the interface still has to upload: the oldest unsynced blocks, excluded ones read
// past so that they never hold back the rest.
// Thread-safety: any thread (a blocking-pool worker); holds db_read_lock for the whole read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "activity/activity_block.h"
#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t kDefaultPendingLimit = 100;

struct PendingArgs {
  std::optional<int64_t> limit;
};

// At most `limit` blocks (raised to 1 when smaller; 100 when absent), oldest start first.
// Errors: the reader lock's, the exclusion lists', "pending_prepare: {}", "pending_query_map: {}".
Result<std::vector<ActivityBlock>> get_pending_activity_blocks_blocking(const AppHandle& app,
                                                                        const PendingArgs& args);
// The same blocks written as the command's reply while they are read.
Result<std::string> pending_activity_blocks_reply(const AppHandle& app, const PendingArgs& args);

}  // namespace vesperly
