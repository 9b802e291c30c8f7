// The two operations that frame the capture side's life. initialize_runtime runs at set-up and
// again for the commands that open the database or start the supervisor: once per process it
// records the start (and, after an unclean end, the recovery reason); every call recovers a
// segment a previous process left open, rebuilds the boot snapshot, warms the icons of the
// recently used applications and starts or stops the supervisor as the settings say. app_exit
// runs at quit: the supervisor stops while the open segment is closed, and the end is clean.
// Thread-safety: from any thread. Holds db_write_lock for the bookkeeping and the recovery, and
// db_read_lock only for the warm-up, never both; the supervisor operations take their own locks.
#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/app_handle.h"
#include "store/icon_requests.h"

namespace vesperly {

// The 50 most recently used application names: one row per name, by its latest start.
inline constexpr std::string_view kIconWarmUpSql =
    "SELECT app_name FROM activity_blocks_local WHERE app_name IS NOT NULL "
    "GROUP BY app_name ORDER BY MAX(started_at_ms) DESC LIMIT 50";

Status initialize_runtime(const AppHandle& app);

// Reports only the stop's error; ShuttingDown is set in any case, the clean mark only after a
// successful stop.
Status app_exit(const AppHandle& app);

// The warm-up step: cached icons into memory, requests for the others. Never fails. Without
// `icons`, the application's own icon state.
void warm_up_recent_app_icons(const AppHandle& app);
void warm_up_recent_app_icons(const AppHandle& app, IconRequests& icons);

// Whether this runtime's bookkeeping has run (its first initialize_runtime got past its lock).
bool runtime_initialized(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the initialized flag.
void install_runtime_startup_part(const AppHandle& app);

}  // namespace vesperly
