#include "capture/probes/screen_names.h"

namespace vesperly {

std::string screen_name_for_position(uint32_t index, uint32_t count, int32_t dx, int32_t dy) {
  const bool single = count <= 1;
  std::string base;
  if (dx != 0) {
    base = single ? "Main Display" : (dx < 0 ? "Left Display" : "Right Display");
  } else {
    base = (single || dy == 0) ? "Main Display" : (dy < 0 ? "Top Display" : "Bottom Display");
  }
  if (count >= 3 && base != "Main Display") {
    return base + " " + std::to_string(static_cast<uint64_t>(index) + 1);
  }
  return base;
}

}  // namespace vesperly
