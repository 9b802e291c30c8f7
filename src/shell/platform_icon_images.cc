#include "shell/platform_icon_images.h"

namespace vesperly {

std::shared_ptr<IconImageService> make_platform_icon_images() {
  return std::make_shared<NoIconImages>();
}

}  // namespace vesperly
