// Addresses of the "vesperly-desktop" scheme that opened the program: the ones on its own command
// line are current from the start; a later launch hands its addresses to the running program,
// which makes them current and dispatches "vesperly:deep-link" (detail: the array of addresses)
// into every window. The page reads the current ones with the deep-link get_current command.
// Thread-safety: any thread; the list has its own lock, never held while dispatching.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "base/guarded.h"

namespace vesperly {

inline constexpr const char* kDeepLinkScheme = "vesperly-desktop";
inline constexpr const char* kDeepLinkEvent = "vesperly:deep-link";

struct DeepLinkState {
  Guarded<std::vector<std::string>> current{LockRank::kDeepLinks};
};

// The arguments that are addresses of the scheme ("vesperly-desktop:" prefix, letter case of the
// scheme ignored), in order.
std::vector<std::string> deep_link_addresses(const std::vector<std::string>& args);

void set_initial_deep_links(const AppHandle& app, std::vector<std::string> addresses);

// Nothing to do for an empty list.
void deliver_deep_links(const AppHandle& app, std::vector<std::string> addresses);

// The current addresses, none when nothing opened the program.
std::optional<std::vector<std::string>> current_deep_links(const AppHandle& app);

}  // namespace vesperly
