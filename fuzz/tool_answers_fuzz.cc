// Fuzz target: the readers of what the macOS tools print. The first byte picks the tool, the rest
// is its answer: the window list script's lines, a `ps` command line, `lsof -Fn`, `ioreg` (idle
// time, the audio registry, the lid, the display wrangler and the backlight), `pmset -g
// powerstate`. Every parsed window keeps the bounds and names the parser promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/meeting/meeting_hardware.h"
#include "capture/probes/device_activity.h"
#include "capture/probes/idle_time.h"
#include "capture/probes/process_probes.h"
#include "capture/probes/window_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      for (const vesperly::WindowLine& line : vesperly::parse_window_lines(text)) {
        if (line.process_name.empty() || line.width < vesperly::kMinWindowSide ||
            line.height < vesperly::kMinWindowSide) {
          std::abort();
        }
      }
      break;
    case 1:
      if (auto name = vesperly::app_name_from_executable(text); name && name->empty()) std::abort();
      (void)vesperly::strip_helper_suffix(text);
      break;
    case 2:
      if (auto dir = vesperly::parse_lsof_cwd(text); dir && dir->empty()) std::abort();
      break;
    case 3:
      // The reading is signed and passed on as it came, so only the parse itself is exercised.
      (void)vesperly::parse_idle_seconds(text);
      break;
    case 4:
      (void)vesperly::microphone_in_use_from_registry(text);
      break;
    case 5:
      (void)vesperly::display_asleep_from_pmset(text);
      break;
    case 6:
      (void)vesperly::lid_closed_from_ioreg(text);
      break;
    case 7:
      (void)vesperly::display_asleep_from_wrangler(text);
      break;
    default:
      (void)vesperly::display_asleep_from_backlight(text);
      break;
  }
  return 0;
}
