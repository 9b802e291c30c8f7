// The program's one immutable start-up description: identity, the interface pages' security
// policy, the plug-in settings, the default window icon, the interface assets and the grant
// table that decides which of the shell's own page commands ("plugin:<namespace>|<command>")
// each window may call. Built once on the configuration thread; read-only afterwards.
// Thread-safety: immutable after build_generated_context; share freely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/embedded_assets.h"

namespace vesperly {

// Build settings (CMake cache variables of the same names); the defaults lie under ".example".
struct ServiceHosts {
  std::string service_web_domain;
  std::string backend_domain;
  std::string sign_in_domain_one;
  std::string sign_in_domain_two;
  std::string analytics_api_host;
  std::string analytics_assets_host;
  std::string font_stylesheet_host;
  std::string font_file_host;
};
ServiceHosts build_service_hosts();

// The update key: base64 of a two-line minisign public key file (a build setting).
std::string build_update_public_key();
std::string build_authors();

struct CommandGrant {
  std::string command;
  std::vector<std::string> windows;
  bool local_only = true;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string program_name;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  std::map<std::string, nlohmann::json> plugins;
};

struct GeneratedContext {
  AppConfiguration config;
  std::shared_ptr<const EmbeddedAssetTable> assets;
  PackageInfo package;
  // 512 x 512 RGBA, fully opaque.
  std::vector<uint8_t> default_window_icon;
  // Sorted by command text.
  std::map<std::string, CommandGrant> grants;
};

// The eight directives in order, without script hashes.
std::string content_security_policy(const ServiceHosts& hosts);
// The policy with `hashes` added to script-src (after its own sources).
std::string policy_with_script_hashes(const std::string& policy,
                                      const std::vector<std::string>& hashes);

std::map<std::string, CommandGrant> shell_command_grants();

GeneratedContext build_generated_context(std::shared_ptr<const EmbeddedAssetTable> assets);

// Whether the page in window `label` (served locally or not) may send the shell command.
bool shell_command_allowed(const GeneratedContext& context, std::string_view command,
                           std::string_view label, bool local_page);

}  // namespace vesperly
