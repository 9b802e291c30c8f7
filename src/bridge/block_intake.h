// Intake of the activity blocks the browser extension recorded itself (POST "/blocks" or the
// native message "blocks"): each block is validated and its texts bounded, and the accepted
// ones join the extension state's buffer. A batch that would overflow the 2,000-record buffer
// first drains the buffer into the write queue, so no accepted block is pushed out unstored.
// Thread-safety: called on the bridge thread; the buffer's lock is held only to append.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "bridge/bridge_response.h"
#include "bridge/extension_state.h"
#include "platform/app_handle.h"

namespace vesperly {

// 2020-01-01T00:00:00Z; blocks must not start or end before it.
inline constexpr int64_t kEarliestBlockMs = 1'577'836'800'000;
// Blocks may lie up to a day in the future.
inline constexpr int64_t kBlockFutureAllowanceMs = 86'400'000;
// Seconds a refused sender is asked to wait: the writer stores the limit's worth in about this.
inline constexpr const char* kBlockRetryAfterSeconds = "1";

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::optional<std::string> truncate_to_bytes(const std::optional<std::string>& text, size_t limit);

// 400 {"error":"invalid json: …"}, 400 {"error":"missing blocks array"} or 200 {"accepted":n}.
// Each skipped block writes one "[bridge] block …, skipping" line (its id escaped). While blocks
// wait to be stored and this request's would take them past kExtensionBlocksInFlightLimit, the
// request is refused whole: 503 {"error":"too many blocks waiting to be stored"} with
// Retry-After, nothing buffered; the extension sends it again later. Only an idle intake takes
// a batch larger than the limit, so what waits never grows past one batch beyond it.
BridgeReply handle_extension_blocks(const AppHandle& app, ExtensionState& state,
                                    std::string_view body, const Clock& clock = system_clock());

}  // namespace vesperly
