// The desktop program's generated configuration, built before the shell exists on a thread of
// its own: the build recurses deeply over the embedded assets, past what the main thread's stack
// is sure to hold.
// Thread-safety: call from any thread; it blocks until the build has ended.
#pragma once

#include <memory>

#include "base/result.h"
#include "shell/embedded_assets.h"
#include "shell/generated_context.h"

namespace vesperly {

// The code the desktop program ends with when it cannot be built.
inline constexpr int kBuildFailureCode = 101;

// The generated context, built on a thread of its own with an 8 MiB stack and joined; a build
// that throws is an error naming its reason. A thread that cannot be created ends the process
// with kBuildFailureCode.
Result<std::shared_ptr<const GeneratedContext>> generated_context_on_own_thread(
    std::shared_ptr<const EmbeddedAssetTable> assets);

}  // namespace vesperly
