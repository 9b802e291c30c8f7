#include "capture/core/capture_lock.h"

#include <fmt/format.h>

#include <optional>

#include "store/database.h"
#include "store/file_lock.h"
#include "base/guarded.h"

namespace vesperly {
namespace {

struct CaptureLockState {
  // Filled once; released only by the process ending.
  Guarded<std::optional<FileLock>> held{LockRank::kCaptureFileLock};
};

}  // namespace

Status hold_capture_lock(const AppHandle& app) {
  auto state = app.managed<CaptureLockState>();
  VSP_ASSIGN_OR_RETURN(auto held, state->held.lock("capture_lock"));
  if (*held) return Ok();
  VSP_ASSIGN_OR_RETURN(auto dir, app_data_dir(app));
  VSP_ASSIGN_OR_RETURN(std::optional<FileLock> taken,
                       FileLock::try_acquire(dir / kCaptureLockFileName));
  if (!taken) {
    return Error{fmt::format(
        "capture_lock: another Vesperly process is already capturing into {}; quit it first",
        dir.string())};
  }
  *held = std::move(taken);
  return Ok();
}

void install_capture_lock_part(const AppHandle& app) { app.install_part<CaptureLockState>(); }

}  // namespace vesperly
