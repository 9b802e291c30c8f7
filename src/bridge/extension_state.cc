#include "bridge/extension_state.h"

#include <cstdio>
#include <utility>

#include "bridge/browser_names.h"
#include "store/permission_cache.h"

namespace vesperly {
namespace {

bool seen_within_window(const ExtensionTransportMode& mode, int64_t now) {
  return mode.kind != ExtensionTransportMode::Kind::kNotConnected &&
         mode.last_seen_ms > now - EXTENSION_SEEN_WINDOW_MS;
}

bool is_fresh(const ExtensionContext& context, int64_t now) {
  int64_t age = context.updated_at_ms > now ? 0 : now - context.updated_at_ms;
  return age < EXTENSION_CONTEXT_FRESH_MS;
}

}  // namespace

ExtensionState& extension_state(const AppHandle& app) { return *app.managed<ExtensionState>(); }

void record_bridge_transport(const AppHandle& app, ExtensionState& state,
                             std::string_view transport, const Clock& clock) {
  const int64_t now = clock.now_ms();
  bool previous_recent = false;
  if (auto mode = state.transport.lock("extension transport lock"); mode.ok()) {
    ExtensionTransportMode& current = **mode;
    previous_recent = seen_within_window(current, now);
    bool native = transport == "native" ||
                  (transport == "http" && current.kind == ExtensionTransportMode::Kind::kNative);
    current = ExtensionTransportMode{
        native ? ExtensionTransportMode::Kind::kNative : ExtensionTransportMode::Kind::kHttp, now,
        0};
  } else {
    std::fprintf(stderr, "[bridge] %s\n", mode.error().c_str());
  }
  if (auto failures = state.failures.lock("extension failures lock"); failures.ok()) {
    **failures = 0;
  }
  if (!previous_recent) invalidate_permission_cache(app);
}

ExtensionTransportMode extension_transport_status(const AppHandle& app) {
  return extension_transport_status(extension_state(app));
}

ExtensionTransportMode extension_transport_status(ExtensionState& state) {
  auto mode = state.transport.lock("extension transport lock");
  if (!mode.ok()) return {};
  return **mode;
}

bool extension_seen_recently(const AppHandle& app, const Clock& clock) {
  return extension_seen_recently(extension_state(app), clock);
}

bool extension_seen_recently(ExtensionState& state, const Clock& clock) {
  const int64_t now = clock.now_ms();
  auto mode = state.transport.lock("extension transport lock");
  if (!mode.ok()) return false;
  return seen_within_window(**mode, now);
}

std::optional<ExtensionContext> fresh_extension_context(const AppHandle& app,
                                                        const std::optional<std::string>& browser,
                                                        const Clock& clock) {
  return fresh_extension_context(extension_state(app), browser, clock);
}

std::optional<ExtensionContext> fresh_extension_context(ExtensionState& state,
                                                        const std::optional<std::string>& browser,
                                                        const Clock& clock) {
  const int64_t now = clock.now_ms();
  auto contexts = state.contexts.lock("extension contexts lock");
  if (!contexts.ok()) return std::nullopt;
  const std::map<std::string, ExtensionContext>& by_browser = **contexts;
  if (browser) {
    auto found = by_browser.find(normalize_browser_name(*browser));
    if (found != by_browser.end() && is_fresh(found->second, now)) return found->second;
  }
  const ExtensionContext* freshest = nullptr;
  for (const auto& [key, context] : by_browser) {
    if (!is_fresh(context, now)) continue;
    if (freshest == nullptr || context.updated_at_ms > freshest->updated_at_ms) {
      freshest = &context;
    }
  }
  if (freshest == nullptr) return std::nullopt;
  return *freshest;
}

size_t extension_blocks_in_flight(ExtensionState& state) {
  size_t buffered = 0;
  if (auto buffer = state.block_buffer.lock("extension block buffer lock"); buffer.ok()) {
    buffered = (*buffer)->size();
  }
  return buffered + state.queued_blocks->load(std::memory_order_acquire);
}

void append_extension_blocks(ExtensionState& state, std::vector<BufferedExtensionBlock> blocks) {
  auto buffer = state.block_buffer.lock("extension block buffer lock");
  if (!buffer.ok()) {
    std::fprintf(stderr, "[bridge] %s; %zu extension blocks dropped\n", buffer.error().c_str(),
                 blocks.size());
    return;
  }
  for (BufferedExtensionBlock& block : blocks) (*buffer)->push_back(std::move(block));
  if ((*buffer)->size() > kExtensionBlockBufferCap) {
    (*buffer)->erase((*buffer)->begin(),
                     (*buffer)->begin() + ((*buffer)->size() - kExtensionBlockBufferCap));
  }
}

}  // namespace vesperly
