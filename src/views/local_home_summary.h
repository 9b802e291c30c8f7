// The body of the home-summary command: the summary of the current local day, read on the
// reader connection after the extension's buffered blocks have been handed to the write queue
// (which does not wait for them to be committed).
// Thread-safety: any thread; takes db_read_lock for the read and the build.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "views/home_summary.h"

namespace vesperly {

Result<HomeSummary> get_local_home_summary_blocking(const AppHandle& app,
                                                    const Clock& clock = system_clock());

}  // namespace vesperly
