// defaults: `defaults read DOMAIN KEY`, answered from desktop.json's "defaults" (domain -> key ->
// value). Formats in README.md.

#include <cstdio>
#include <string>

#include "desktop_document.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

int usage() {
  std::fputs(
      "Command line interface to a user's defaults.\nSyntax:\n\n"
      "'defaults' [-currentHost | -host <hostname>] followed by one of the following:\n\n"
      "  read <domain> <key>                prints the value for the default of domain, key\n",
      stderr);
  return 255;
}

bool is_global_domain(const std::string& domain) {
  return domain == "NSGlobalDomain" || domain == "-g" || domain == "-globalDomain";
}

std::string value_text(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return value.dump();
}

}  // namespace

int run_defaults(const Invocation& call) {
  if (call.args.size() != 3 || call.args[0] != "read") return usage();
  const std::string domain = is_global_domain(call.args[1]) ? "NSGlobalDomain" : call.args[1];
  const std::string& key = call.args[2];
  auto document = read_desktop_document(call.home);
  if (!document.ok()) {
    std::fprintf(stderr, "vesperly-macsim: defaults: %s\n", document.error().c_str());
    return 1;
  }
  const json* value = nullptr;
  if (*document && (*document)->is_object()) {
    auto all = (*document)->find("defaults");
    if (all != (*document)->end()) {
      if (!all->is_object()) {
        std::fputs("vesperly-macsim: defaults: desktop.json: defaults must be of another kind\n",
                   stderr);
        return 1;
      }
      auto in_domain = all->find(domain);
      if (in_domain != all->end() && in_domain->is_object()) {
        auto found = in_domain->find(key);
        if (found != in_domain->end()) value = &*found;
      }
    }
  }
  if (value == nullptr) {
    const std::string shown = domain == "NSGlobalDomain" ? "kCFPreferencesAnyApplication" : domain;
    std::fprintf(stderr, "\nThe domain/default pair of (%s, %s) does not exist\n", shown.c_str(),
                 key.c_str());
    return 1;
  }
  std::printf("%s\n", value_text(*value).c_str());
  return 0;
}

}  // namespace vesperly::macsim
