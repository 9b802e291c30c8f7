#include "shell/generated_context.h"

#include <utility>

#ifndef VESPERLY_BACKEND_DOMAIN
#define VESPERLY_BACKEND_DOMAIN "backend.example"
#endif
#ifndef VESPERLY_SIGN_IN_DOMAIN_ONE
#define VESPERLY_SIGN_IN_DOMAIN_ONE "signin.example"
#endif
#ifndef VESPERLY_SIGN_IN_DOMAIN_TWO
#define VESPERLY_SIGN_IN_DOMAIN_TWO "accounts.signin.example"
#endif
#ifndef VESPERLY_ANALYTICS_API_HOST
#define VESPERLY_ANALYTICS_API_HOST "api.analytics.example"
#endif
#ifndef VESPERLY_ANALYTICS_ASSETS_HOST
#define VESPERLY_ANALYTICS_ASSETS_HOST "assets.analytics.example"
#endif
#ifndef VESPERLY_FONT_STYLESHEET_HOST
#define VESPERLY_FONT_STYLESHEET_HOST "css.fonts.example"
#endif
#ifndef VESPERLY_FONT_FILE_HOST
#define VESPERLY_FONT_FILE_HOST "files.fonts.example"
#endif
#ifndef VESPERLY_UPDATE_PUBKEY
#define VESPERLY_UPDATE_PUBKEY ""
#endif
#ifndef VESPERLY_AUTHORS
#define VESPERLY_AUTHORS "Vesperly"
#endif

namespace vesperly {
namespace {

struct Namespace {
  const char* name;
  std::vector<const char*> commands;
};

// The union of the core default sets, deep links (get_current, register), the process restart
// and the updater's default set.
std::vector<Namespace> granted_namespaces() {
  return {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
        "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template",
        "set_show_menu_on_left_click"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
        "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
        "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "internal_toggle_maximize"}},
      {"deep-link", {"get_current", "register"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
}

std::string https(const std::string& host) { return "https://" + host; }

}  // namespace

ServiceHosts build_service_hosts() {
  return ServiceHosts{VESPERLY_SERVICE_WEB_DOMAIN,   VESPERLY_BACKEND_DOMAIN,
                      VESPERLY_SIGN_IN_DOMAIN_ONE,   VESPERLY_SIGN_IN_DOMAIN_TWO,
                      VESPERLY_ANALYTICS_API_HOST,   VESPERLY_ANALYTICS_ASSETS_HOST,
                      VESPERLY_FONT_STYLESHEET_HOST, VESPERLY_FONT_FILE_HOST};
}

std::string build_update_public_key() { return VESPERLY_UPDATE_PUBKEY; }
std::string build_authors() { return VESPERLY_AUTHORS; }

std::string content_security_policy(const ServiceHosts& h) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"connect-src",
       {"'self'", https(h.service_web_domain), https("www." + h.service_web_domain),
        https("*." + h.backend_domain), https("*." + h.sign_in_domain_one),
        https("*." + h.sign_in_domain_two), "wss://*." + h.backend_domain,
        https(h.analytics_api_host), https(h.analytics_assets_host)}},
      {"img-src", {"'self'", "data:", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'", https(h.font_stylesheet_host)}},
      {"font-src", {"'self'", "data:", https(h.font_file_host)}},
      {"worker-src", {"'self'", "blob:"}},
      {"frame-src", {"'self'", https("*." + h.sign_in_domain_one)}},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (const std::string& source : sources) policy += " " + source;
  }
  return policy;
}

std::string policy_with_script_hashes(const std::string& policy,
                                      const std::vector<std::string>& hashes) {
  if (hashes.empty()) return policy;
  const std::string directive = "script-src 'self'";
  const size_t at = policy.find(directive);
  if (at == std::string::npos) return policy;
  std::string added;
  for (const std::string& hash : hashes) added += " " + hash;
  std::string out = policy;
  out.insert(at + directive.size(), added);
  return out;
}

std::map<std::string, CommandGrant> shell_command_grants() {
  std::map<std::string, CommandGrant> grants;
  for (const Namespace& ns : granted_namespaces()) {
    for (const char* command : ns.commands) {
      std::string text = std::string("plugin:") + ns.name + "|" + command;
      grants.emplace(text, CommandGrant{text, {"agent-status", "main"}, true});
    }
  }
  return grants;
}

GeneratedContext build_generated_context(std::shared_ptr<const EmbeddedAssetTable> assets) {
  GeneratedContext context;
  const ServiceHosts hosts = build_service_hosts();
  context.config.product_name = "Vesperly Desktop";
  context.config.version = "1.0.20";
  context.config.identifier = "com.vesperly.desktop";
  context.config.content_security_policy = content_security_policy(hosts);
  context.config.plugins["deep-link"] = {{"desktop", {{"schemes", {"vesperly-desktop"}}}}};
  context.config.plugins["updater"] = {
      {"endpoints", {https("www." + hosts.service_web_domain) + "/api/desktop/update/latest"}},
      {"pubkey", build_update_public_key()}};
  context.assets = std::move(assets);
  context.package = PackageInfo{"Vesperly Desktop", "1.0.20", build_authors(),
                                "Vesperly desktop client", "vesperly-desktop"};
  // The product mark's plate: an opaque rounded-square field in the brand colour.
  context.default_window_icon.assign(512 * 512 * 4, 0);
  for (size_t i = 0; i < 512 * 512; ++i) {
    uint8_t* p = &context.default_window_icon[i * 4];
    p[0] = 28, p[1] = 36, p[2] = 52, p[3] = 255;
  }
  context.grants = shell_command_grants();
  return context;
}

bool shell_command_allowed(const GeneratedContext& context, std::string_view command,
                           std::string_view label, bool local_page) {
  auto it = context.grants.find(std::string(command));
  if (it == context.grants.end()) return false;
  if (it->second.local_only && !local_page) return false;
  for (const std::string& window : it->second.windows) {
    if (window == label) return true;
  }
  return false;
}

}  // namespace vesperly
