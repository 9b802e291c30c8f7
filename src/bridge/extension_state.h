// The desktop program's memory of the browser extension: the latest tab context of each browser,
// the road and time of the last authenticated contact, a failure count and the extension's blocks
// not yet handed to the write queue. One instance per application, a managed state of its runtime
// (extension_state(app)); tests may build their own. Thread-safety: every function from any thread.
// Each of the four parts has its own lock, held only to copy or update it; no code holds two of
// them, and none calls out (system tools, the permission cache, the write queue) while holding one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/guarded.h"
#include "bridge/extension_transport.h"
#include "platform/app_handle.h"

namespace vesperly {

// A stored tab context younger than this counts as fresh.
inline constexpr int64_t EXTENSION_CONTEXT_FRESH_MS = 5'000;
// Buffered blocks kept after an append; the oldest give way.
inline constexpr size_t kExtensionBlockBufferCap = 2'000;

// The extension's latest description of one browser's current tab.
struct ExtensionContext {
  std::optional<std::string> url;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  std::optional<std::string> fav_icon_url;
  std::optional<uint32_t> fav_icon_size;
  std::optional<std::string> fav_icon_source;
  std::optional<std::string> tab_group_name;
  std::optional<nlohmann::json> web_app_context;
  std::optional<std::string> browser_name;
  std::optional<std::string> interaction_shape;
  std::optional<std::string> interaction_mode;
  std::optional<nlohmann::json> interaction_evidence;
  std::optional<std::string> interaction_source;
  std::optional<double> interaction_confidence;
  int64_t timestamp = 0;
  std::optional<std::string> meeting_provider;
  std::optional<bool> meeting_active;
  // Wall-clock time at which the context was stored.
  int64_t updated_at_ms = 0;

  friend bool operator==(const ExtensionContext&, const ExtensionContext&) = default;
};

// One block the extension handed over, already validated and bounded.
struct BufferedExtensionBlock {
  std::string local_block_id;
  int64_t started_at_ms = 0;
  int64_t ended_at_ms = 0;
  std::string app_name = "Browser";
  std::optional<std::string> domain;
  std::string title;
  std::optional<std::string> url;
  std::optional<std::string> fav_icon_url;
  std::optional<std::string> tab_group_name;
  std::optional<std::string> classification_type;
  double duration_minutes = 0.0;
  int64_t switch_count = 0;
  int64_t idle_seconds = 0;
  std::optional<std::string> interaction_shape;
  std::optional<std::string> interaction_mode;
  std::optional<double> interaction_confidence;
  std::optional<std::string> interaction_source;
  std::optional<nlohmann::json> interaction_evidence;
  std::optional<nlohmann::json> web_app_context;
  std::optional<std::string> browser_name;

  friend bool operator==(const BufferedExtensionBlock&, const BufferedExtensionBlock&) = default;
};

struct ExtensionState {
  // Browser key (normalize_browser_name, or "" when the enrichment named none) to its context.
  Guarded<std::map<std::string, ExtensionContext>> contexts{LockRank::kExtensionContexts};
  Guarded<ExtensionTransportMode> transport{LockRank::kExtensionTransport};
  Guarded<uint32_t> failures{LockRank::kExtensionFailures};
  // Oldest first.
  Guarded<std::vector<BufferedExtensionBlock>> block_buffer{LockRank::kExtensionBlockBuffer};
  // Drained blocks the write queue holds and has not yet applied or dropped; with the buffer,
  // what the intake counts against kExtensionBlocksInFlightLimit. Shared with the tokens of the
  // queued operations, which may outlive this state.
  std::shared_ptr<std::atomic<size_t>> queued_blocks = std::make_shared<std::atomic<size_t>>(0);
};

// Accepted blocks not yet stored (buffered or queued) past which the intake refuses more.
inline constexpr size_t kExtensionBlocksInFlightLimit = 6'000;

// The buffered and queued blocks of `state`, as the intake counts them.
size_t extension_blocks_in_flight(ExtensionState& state);

// The application's instance, created on first use; it lives as long as the runtime of `app`.
ExtensionState& extension_state(const AppHandle& app);

// The fresh context of `browser` (any name; it is normalised), else the freshest context of any
// browser; none when no context is younger than 5,000 ms. A context stored "in the future" (the
// clock was set back) counts as fresh.
std::optional<ExtensionContext> fresh_extension_context(const AppHandle& app,
                                                        const std::optional<std::string>& browser,
                                                        const Clock& clock = system_clock());
std::optional<ExtensionContext> fresh_extension_context(ExtensionState& state,
                                                        const std::optional<std::string>& browser,
                                                        const Clock& clock = system_clock());

// Appends `blocks` in order, then drops the oldest until at most 2,000 remain.
void append_extension_blocks(ExtensionState& state, std::vector<BufferedExtensionBlock> blocks);

}  // namespace vesperly
