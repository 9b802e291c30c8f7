// The display name of a screen from its place among the connected screens: "Main Display",
// "Left Display", "Right Display", "Top Display", "Bottom Display", numbered from three screens.
// Thread-safety: pure function.
#pragma once

#include <cstdint>
#include <string>

namespace vesperly {

// `dx`, `dy`: the position of the screen's work area as the monitor list reports it.
std::string screen_name_for_position(uint32_t index, uint32_t count, int32_t dx, int32_t dy);

}  // namespace vesperly
