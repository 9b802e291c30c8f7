// Fuzz target: the bodies the browser extension posts to "/blocks" (or sends as the native
// message "blocks"): the reply is always one of the three the intake answers, and every
// buffered block's texts stay within their bounds. The buffer is emptied after each input so
// the store is never reached.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "testing/fake_clock.h"
#include "bridge/block_intake.h"
#include "bridge/extension_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vesperly::AppHandle app;
  static vesperly::ExtensionState state;
  static vesperly::test::FakeClock clock(1'760'000'000'000);
  std::string_view body(reinterpret_cast<const char*>(data), size);
  vesperly::BridgeReply reply = vesperly::handle_extension_blocks(app, state, body, clock);
  if (reply.status != 200 && reply.status != 400) std::abort();
  auto buffer = state.block_buffer.lock("fuzz");
  if (!buffer.ok()) std::abort();
  for (const vesperly::BufferedExtensionBlock& block : **buffer) {
    if (block.local_block_id.empty() || block.local_block_id.size() > 256 ||
        block.started_at_ms < vesperly::kEarliestBlockMs ||
        block.domain.value_or("").size() > 256 || block.url.value_or("").size() > 2048) {
      std::abort();
    }
  }
  (*buffer)->clear();
  return 0;
}
