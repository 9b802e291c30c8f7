// launchctl and id: the user's launchd domain as desktop.json describes it. "uid" (default 501)
// is the user id that `id -u` prints; "launchAgents" lists the labels launchd has loaded in that
// user's gui domain. Only the queries the product makes are simulated.

#include <cstdio>
#include <string>
#include <vector>

#include "desktop_document.h"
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

}  // namespace

int run_launchctl(const Invocation& call) {
  if (call.args.size() != 2 || call.args[0] != "print") {
    std::fputs("Usage: launchctl print <domain-target>|<service-target>\n", stderr);
    return 64;
  }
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
