#include "shell/deep_links.h"

#include "base/json_text.h"
#include "events/dom_events.h"

namespace vesperly {

std::vector<std::string> deep_link_addresses(const std::vector<std::string>& args) {
  const std::string prefix = std::string(kDeepLinkScheme) + ":";
  std::vector<std::string> found;
  for (const std::string& arg : args) {
    if (arg.size() <= prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = arg[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) same = false;
    }
    if (same) found.push_back(arg);
  }
  return found;
}

void set_initial_deep_links(const AppHandle& app, std::vector<std::string> addresses) {
  auto state = app.managed<DeepLinkState>();
  if (auto locked = state->current.lock("deep_links"); locked.ok()) **locked = std::move(addresses);
}

void deliver_deep_links(const AppHandle& app, std::vector<std::string> addresses) {
  if (addresses.empty()) return;
  set_initial_deep_links(app, addresses);
  std::string detail = "[";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) detail += ',';
    append_json_string(addresses[i], detail);
  }
  detail += ']';
  emit_dom_event_with_detail_text(app, kDeepLinkEvent, detail);
}

std::optional<std::vector<std::string>> current_deep_links(const AppHandle& app) {
  auto state = app.find<DeepLinkState>();
  if (!state) return std::nullopt;
  auto locked = state->current.lock("deep_links");
  if (!locked.ok() || (*locked)->empty()) return std::nullopt;
  return **locked;
}

}  // namespace vesperly
