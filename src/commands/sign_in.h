// Signing out: the keychain item of the sign-in token deleted, the token cache emptied, the boot
// snapshot rebuilt without the token, and a last keychain read to prove the item is gone.
// Thread-safety: any thread (a blocking-pool worker); runs the keychain tool and takes
// db_write_lock through the boot snapshot rebuild.
#pragma once

#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

// True, or "clear_auth_token: {}" (tool not started), the tool's trimmed error, the rebuild's
// error, or "clear_auth_token: token still present after delete".
Result<bool> clear_auth_token_blocking(const AppHandle& app);

}  // namespace vesperly
