// The platform's icon services for the icon worker (the workspace's icon of a bundle, a running
// process's icon). This platform has none, so both answer nothing and the worker relies on the
// bundles' own icon files. Set-up passes make_platform_icon_images() to
// start_icon_enrichment_worker. Thread-safety: stateless.
#pragma once

#include <memory>

#include "views/icon_images.h"

namespace vesperly {

std::shared_ptr<IconImageService> make_platform_icon_images();

}  // namespace vesperly
