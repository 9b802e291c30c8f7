// launchctl and id: the user's launchd domain as desktop.json describes it. "uid" (default 501)
// is the user id that `id -u` prints; "launchAgents" lists the labels launchd has loaded in that
// user's gui domain, which bootstrap and bootout change in desktop.json.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop_document.h"
#include "plist_reader.h"
#include "state.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

constexpr int64_t kDefaultUid = 501;
// launchctl's status for a service the domain does not hold.
constexpr int kExitNoSuchService = 113;

struct LaunchDomain {
  int64_t uid = kDefaultUid;
  std::vector<std::string> loaded;
};

Result<LaunchDomain> load_launch_domain(const std::filesystem::path& home) {
  auto document = read_desktop_document(home);
  if (!document.ok()) return Error{document.error()};
  LaunchDomain domain;
  if (!*document || (*document)->is_null()) return domain;
  const nlohmann::json& desktop = **document;
  if (!desktop.is_object()) return Error{"desktop.json: the desktop must be an object"};
  if (auto uid = desktop.find("uid"); uid != desktop.end()) {
    if (!uid->is_number_integer()) return Error{"desktop.json: uid must be of another kind"};
    domain.uid = uid->get<int64_t>();
  }
  if (auto agents = desktop.find("launchAgents"); agents != desktop.end()) {
    if (!agents->is_array()) return Error{"desktop.json: launchAgents must be of another kind"};
    for (const nlohmann::json& label : *agents) {
      if (!label.is_string()) return Error{"desktop.json: launchAgents must be of another kind"};
      domain.loaded.push_back(label.get<std::string>());
    }
  }
  return domain;
}

int report_broken_state(const char* tool, const std::string& error) {
  std::fprintf(stderr, "vesperly-macsim: %s: %s\n", tool, error.c_str());
  return 1;
}

int launchctl_usage() {
  std::fputs(
      "Usage: launchctl print <domain-target>|<service-target>\n"
      "       launchctl bootstrap <domain-target> <path>\n"
      "       launchctl bootout <domain-target> <path> | <service-target>\n",
      stderr);
  return 64;
}

// Adds (`load`) or removes a label in desktop.json's launchAgents.
Status change_loaded(const std::filesystem::path& home, const std::string& label, bool load) {
  return update_json_file(home / "desktop.json", 0644, true,
                          [&](nlohmann::json& desktop) -> Result<bool> {
                            if (desktop.is_null()) desktop = nlohmann::json::object();
                            nlohmann::json& agents = desktop["launchAgents"];
                            if (agents.is_null()) agents = nlohmann::json::array();
                            nlohmann::json kept = nlohmann::json::array();
                            for (const auto& item : agents) {
                              if (item != label) kept.push_back(item);
                            }
                            if (load) kept.push_back(label);
                            agents = kept;
                            return true;
                          });
}

// The Label of a LaunchAgent file, none when it cannot be read.
std::optional<std::string> plist_label(const std::string& path) {
  auto plist = read_xml_plist_file(path);
  if (!plist.ok() || !plist->is_object()) return std::nullopt;
  auto label = plist->find("Label");
  if (label == plist->end() || !label->is_string()) return std::nullopt;
  return label->get<std::string>();
}

bool holds(const LaunchDomain& domain, const std::string& label) {
  for (const std::string& loaded : domain.loaded) {
    if (loaded == label) return true;
  }
  return false;
}

int run_bootstrap(const Invocation& call, const LaunchDomain& domain) {
  const std::string gui = "gui/" + std::to_string(domain.uid);
  if (call.args.size() != 3) return launchctl_usage();
  if (call.args[1] != gui) {
    std::fputs("Bootstrap failed: 125: Domain does not support specified action\n", stderr);
    return 125;
  }
  auto label = plist_label(call.args[2]);
  if (!label || holds(domain, *label)) {
    // launchd's answer both for an unreadable file and for a service already loaded.
    std::fputs("Bootstrap failed: 5: Input/output error\n", stderr);
    return 5;
  }
  Status changed = change_loaded(call.home, *label, true);
  if (!changed.ok()) return report_broken_state("launchctl", changed.error());
  return 0;
}

int run_bootout(const Invocation& call, const LaunchDomain& domain) {
  const std::string gui = "gui/" + std::to_string(domain.uid);
  std::optional<std::string> label;
  if (call.args.size() == 2 && call.args[1].rfind(gui + "/", 0) == 0) {
    label = call.args[1].substr(gui.size() + 1);
  } else if (call.args.size() == 3 && call.args[1] == gui) {
    label = plist_label(call.args[2]);
  } else if (call.args.size() == 2 || call.args.size() == 3) {
    std::fputs("Boot-out failed: 125: Domain does not support specified action\n", stderr);
    return 125;
  } else {
    return launchctl_usage();
  }
  if (!label || !holds(domain, *label)) {
    std::fputs("Boot-out failed: 3: No such process\n", stderr);
    return 3;
  }
  Status changed = change_loaded(call.home, *label, false);
  if (!changed.ok()) return report_broken_state("launchctl", changed.error());
  return 0;
}

}  // namespace

int run_launchctl(const Invocation& call) {
  if (call.args.empty()) return launchctl_usage();
  if (call.args[0] == "bootstrap" || call.args[0] == "bootout") {
    auto domain = load_launch_domain(call.home);
    if (!domain.ok()) return report_broken_state("launchctl", domain.error());
    return call.args[0] == "bootstrap" ? run_bootstrap(call, *domain) : run_bootout(call, *domain);
  }
  if (call.args.size() != 2 || call.args[0] != "print") return launchctl_usage();
  auto domain = load_launch_domain(call.home);
  if (!domain.ok()) return report_broken_state("launchctl", domain.error());
  const std::string& target = call.args[1];
  const std::string prefix = "gui/" + std::to_string(domain->uid) + "/";
  if (target.rfind(prefix, 0) == 0) {
    std::string label = target.substr(prefix.size());
    for (const std::string& loaded : domain->loaded) {
      if (loaded != label) continue;
      std::printf("%s = {\n\tactive count = 1\n\tstate = running\n\tdomain = gui/%lld\n}\n",
                  target.c_str(), static_cast<long long>(domain->uid));
      return 0;
    }
  }
  std::string label =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::fprintf(stderr, "Could not find service \"%s\" in domain for user gui: %lld\n",
               label.c_str(), static_cast<long long>(domain->uid));
  return kExitNoSuchService;
}

int run_id(const Invocation& call) {
  if (call.args.size() != 1 || call.args[0] != "-u") {
    std::fputs("usage: id -u\n", stderr);
    return 1;
  }
  auto domain = load_launch_domain(call.home);
  if (!domain.ok()) return report_broken_state("id", domain.error());
  std::printf("%lld\n", static_cast<long long>(domain->uid));
  return 0;
}

}  // namespace vesperly::macsim
