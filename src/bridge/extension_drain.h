// Hands the extension's buffered blocks to the write queue: the buffer is taken whole, each
// record becomes one block row with its metadata typed, and the batch goes as one
// IngestExtBlock, counted in the state's queued blocks until the writer is done with all of it;
// the boot snapshot is then marked dirty. Nothing is handed over, and no tool
// runs, when the buffer was empty. Thread-safety: from any thread; the buffer's lock is held
// only to swap it for an empty one, so two drains take disjoint records.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bridge/extension_transport.h"
#include "platform/app_handle.h"
#include "store/write_rows.h"

namespace vesperly {

struct BufferedExtensionBlock;

// The frontmost application's name when it is a Chromium-family browser, else nothing. The
// extension labels every Chromium browser "Google Chrome"; the capture side installs this at
// set-up into the application's runtime so a drained block is named after the browser actually in
// front. Until then (and in programs without capture) records keep their own label.
using FrontmostChromiumLookup = std::function<std::optional<std::string>()>;
void install_frontmost_chromium_lookup(const AppHandle& app, FrontmostChromiumLookup lookup);

// The block rows for `records` in their order; `frontmost_chromium` as the lookup gives it.
std::vector<ExtensionBlockRow> extension_block_rows(
    const std::vector<BufferedExtensionBlock>& records,
    const std::optional<std::string>& frontmost_chromium, const Clock& clock = system_clock());

void drain_extension_blocks(const AppHandle& app);
void drain_extension_blocks(const AppHandle& app, ExtensionState& state,
                            const Clock& clock = system_clock());

// The set-up's part of this unit in the runtime of `app`: the empty lookup slot.
void install_extension_drain_part(const AppHandle& app);

}  // namespace vesperly
