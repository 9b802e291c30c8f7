// The tray's image: a 44 x 44 white mark (a sail over three waves) drawn as a template image,
// with a badge in the empty upper-right corner for the paused, private, syncing and warning
// states. Badge pixels replace the base pixels outright.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/platform.h"

namespace vesperly {

inline constexpr int kTrayIconSize = 44;
inline constexpr uint8_t kTrayBadgeColour[3] = {47, 179, 127};

// The mark without a badge; every pixel has equal red, green, blue and alpha.
TrayImage tray_base_image();

// The image of `visual_state` (case-sensitive); unknown states get the base image.
TrayImage render_tray_icon(std::string_view visual_state);

}  // namespace vesperly
