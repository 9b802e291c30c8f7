// ioreg: the I/O registry entries the capture side and the device identifier ask for, chosen by
// the class (-c) or key (-k) requested; any other query matches nothing and prints nothing.

#include <cstdio>
#include <string>
#include <vector>

#include "session_desktop.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The value after `flag` ("-c", "-k"), also attached ("-cIOHIDSystem"), or in a group ending in
// the flag letter ("-rd1" has none; "-rc" would take the next argument).
std::optional<std::string> option_value(const std::vector<std::string>& args, char letter) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    size_t at = arg.find(letter, 1);
    if (at == std::string::npos) continue;
    // Letters before the flag must be value-less flags; "-d" takes a number.
    if (at + 1 < arg.size()) return arg.substr(at + 1);
    if (i + 1 < args.size()) return args[i + 1];
  }
  return std::nullopt;
}

std::string entry(const std::string& cls, const std::vector<std::string>& properties) {
  std::string text = "+-o " + cls + "  <class " + cls +
                     ", id 0x100000a00, registered, matched, active, busy 0 (0 ms), retain 12>\n";
  text += "  {\n";
  for (const std::string& p : properties) text += "    " + p + "\n";
  text += "  }\n\n";
  return text;
}

int answer(const Invocation& call, const SessionDesktop& desktop) {
  auto cls = option_value(call.args, 'c');
  auto key = option_value(call.args, 'k');
  if (key == "AppleClamshellState") {
    if (!desktop.has_lid) return 0;
    print(entry("AppleACPIPlatformExpert",
                {std::string("\"AppleClamshellState\" = ") + (desktop.lid_closed ? "Yes" : "No"),
                 "\"AppleClamshellCausesSleep\" = Yes"}));
    return 0;
  }
  if (!cls) return 0;
  if (*cls == "IOHIDSystem") {
    print(entry("IOHIDSystem",
                {"\"HIDIdleTime\" = " + std::to_string(desktop.idle_seconds * 1'000'000'000LL),
                 "\"HIDParameters\" = {\"HIDClickTime\"=500000000}"}));
  } else if (*cls == "IODisplayWrangler") {
    print(entry("IODisplayWrangler",
                {std::string("\"CurrentPowerState\" = ") + (desktop.display_asleep ? "0" : "4"),
                 "\"DevicePowerState\" = 4"}));
  } else if (*cls == "AppleBacklightDisplay") {
    std::string parameters = "\"IODisplayParameters\" = {\"brightness\"={\"min\"=0,\"max\"=1024}";
    if (desktop.display_asleep) parameters += ",\"dsyp\"={\"min\"=0,\"max\"=2,\"value\"=0}";
    print(entry("AppleBacklightDisplay", {parameters + "}"}));
  } else if (*cls == "IOAudioDevice") {
    std::vector<std::string> properties = {"\"IOAudioDeviceName\" = \"Built-in Microphone\""};
    if (desktop.audio_input_open) {
      properties.push_back("\"IOAudioStreamDirection\" = 1");
      properties.push_back(std::string("\"IOAudioEngineState\" = ") +
                           (desktop.audio_input_running ? "1" : "0"));
    } else {
      properties.push_back("\"IOAudioStreamDirection\" = 0");
    }
    print(entry("IOAudioDevice", properties));
  } else if (*cls == "IOPlatformExpertDevice") {
    print(entry("IOPlatformExpertDevice",
                {"\"IOPlatformSerialNumber\" = \"C02SIMULATED\"",
                 "\"IOPlatformUUID\" = \"" + desktop.platform_uuid + "\""}));
  }
  return 0;
}

}  // namespace

int run_ioreg(const Invocation& call) {
  auto desktop = load_session_desktop(call.home);
  if (!desktop.ok()) {
    std::fprintf(stderr, "vesperly-macsim: ioreg: %s\n", desktop.error().c_str());
    return 1;
  }
  return answer(call, *desktop);
}

}  // namespace vesperly::macsim
