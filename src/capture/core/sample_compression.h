// Marking pending rows of raw_samples as compressed. The supervisor drains once when it starts;
// the maintenance command runs the same drain. Nothing in this program inserts raw samples, so a
// drain normally finds none.
// Thread-safety: from any thread; takes db_write_lock for the whole drain.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

// Stamps compressed_at_ms on every pending row. The reply is always 0: it carries neither the
// pending count nor the rows changed. Errors: the lock's text, "compress_drain prepare: {}",
// "compress_drain: {}".
Result<int64_t> compress_drain(const AppHandle& app, const Clock& clock = system_clock());

// The maintenance command's body: the drain's reply.
Result<int64_t> compress_pending_samples(const AppHandle& app);

}  // namespace vesperly
