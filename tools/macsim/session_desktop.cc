#include "session_desktop.h"

#include <nlohmann/json.hpp>

#include "desktop_document.h"
#include "state.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

// Reads one optional member into `out`, or fails naming it.
class Reader {
 public:
  Reader(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

  Status text(const char* name, std::string& out) const { return get(name, out, &json::is_string); }
  Status text(const char* name, std::optional<std::string>& out) const {
    std::string value;
    if (!has(name)) return Ok();
    VSP_RETURN_IF_ERROR(get(name, value, &json::is_string));
    out = std::move(value);
    return Ok();
  }
  Status integer(const char* name, int64_t& out) const {
    return get(name, out, &json::is_number_integer);
  }
  Status boolean(const char* name, bool& out) const { return get(name, out, &json::is_boolean); }
  bool has(const char* name) const {
    auto it = object_.find(name);
    return it != object_.end() && !it->is_null();
  }
  const json& at(const char* name) const { return object_.at(name); }
  Error wrong(const std::string& name, const char* kind) const {
    return Error{"desktop.json: " + where_ + name + " must be " + kind};
  }
  const std::string& where() const { return where_; }

 private:
  template <typename T>
  Status get(const char* name, T& out, bool (json::*is_kind)() const noexcept) const {
    if (!has(name)) return Ok();
    const json& value = object_.at(name);
    if (!(value.*is_kind)()) return wrong(name, "of another kind");
    out = value.get<T>();
    return Ok();
  }

  const json& object_;
  std::string where_;
};

Result<SimWindow> read_window(const json& entry, const std::string& where) {
  if (!entry.is_object()) return Error{"desktop.json: " + where + " must be an object"};
  Reader r(entry, where + ".");
  SimWindow window;
  VSP_RETURN_IF_ERROR(r.text("title", window.title));
  VSP_RETURN_IF_ERROR(r.integer("x", window.x));
  VSP_RETURN_IF_ERROR(r.integer("y", window.y));
  VSP_RETURN_IF_ERROR(r.integer("w", window.w));
  VSP_RETURN_IF_ERROR(r.integer("h", window.h));
  VSP_RETURN_IF_ERROR(r.boolean("minimized", window.minimized));
  return window;
}

Result<SimProcess> read_process(const json& entry, const std::string& where) {
  if (!entry.is_object()) return Error{"desktop.json: " + where + " must be an object"};
  Reader r(entry, where + ".");
  SimProcess process;
  VSP_RETURN_IF_ERROR(r.integer("pid", process.pid));
  VSP_RETURN_IF_ERROR(r.integer("ppid", process.ppid));
  VSP_RETURN_IF_ERROR(r.text("name", process.name));
  VSP_RETURN_IF_ERROR(r.boolean("app", process.app));
  VSP_RETURN_IF_ERROR(r.boolean("visible", process.visible));
  VSP_RETURN_IF_ERROR(r.boolean("frontmost", process.frontmost));
  VSP_RETURN_IF_ERROR(r.text("bundleId", process.bundle_id));
  VSP_RETURN_IF_ERROR(r.text("executable", process.executable));
  VSP_RETURN_IF_ERROR(r.text("command", process.command));
  VSP_RETURN_IF_ERROR(r.text("cwd", process.cwd));
  VSP_RETURN_IF_ERROR(r.text("document", process.document));
  if (r.has("windows")) {
    const json& windows = r.at("windows");
    if (!windows.is_array()) return r.wrong("windows", "an array");
    for (size_t i = 0; i < windows.size(); ++i) {
      VSP_ASSIGN_OR_RETURN(SimWindow window,
                           read_window(windows[i], where + ".windows[" + std::to_string(i) + "]"));
      process.windows.push_back(std::move(window));
    }
  }
  return process;
}

Result<SimBrowserTab> read_tab(const json& entry, const std::string& where) {
  if (!entry.is_object()) return Error{"desktop.json: " + where + " must be an object"};
  Reader r(entry, where + ".");
  SimBrowserTab tab;
  VSP_RETURN_IF_ERROR(r.integer("windows", tab.windows));
  VSP_RETURN_IF_ERROR(r.text("url", tab.url));
  VSP_RETURN_IF_ERROR(r.text("title", tab.title));
  return tab;
}

Result<SimMedia> read_media(const json& entry) {
  if (!entry.is_object()) return Error{"desktop.json: spotify must be an object"};
  Reader r(entry, "spotify.");
  SimMedia media;
  VSP_RETURN_IF_ERROR(r.text("state", media.state));
  VSP_RETURN_IF_ERROR(r.text("track", media.track));
  VSP_RETURN_IF_ERROR(r.text("artist", media.artist));
  VSP_RETURN_IF_ERROR(r.text("album", media.album));
  return media;
}

}  // namespace

const SimProcess* SessionDesktop::process(int64_t pid) const {
  for (const SimProcess& p : processes) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

const SimProcess* SessionDesktop::frontmost() const {
  for (const SimProcess& p : processes) {
    if (p.app && p.frontmost) return &p;
  }
  return nullptr;
}

bool SessionDesktop::app_running(const std::string& name) const {
  for (const SimProcess& p : processes) {
    if (p.app && p.name == name) return true;
  }
  return false;
}

Result<SessionDesktop> load_session_desktop(const std::filesystem::path& home) {
  VSP_ASSIGN_OR_RETURN(std::optional<json> document, read_desktop_document(home));
  SessionDesktop desktop;
  if (!document || document->is_null()) return desktop;
  if (!document->is_object()) return Error{"desktop.json: not an object"};
  Reader r(*document, "");
  if (r.has("processes")) {
    const json& processes = r.at("processes");
    if (!processes.is_array()) return r.wrong("processes", "an array");
    for (size_t i = 0; i < processes.size(); ++i) {
      VSP_ASSIGN_OR_RETURN(SimProcess process,
                           read_process(processes[i], "processes[" + std::to_string(i) + "]"));
      desktop.processes.push_back(std::move(process));
    }
  }
  if (r.has("browsers")) {
    const json& browsers = r.at("browsers");
    if (!browsers.is_object()) return r.wrong("browsers", "an object");
    for (const auto& [name, entry] : browsers.items()) {
      VSP_ASSIGN_OR_RETURN(SimBrowserTab tab, read_tab(entry, "browsers." + name));
      desktop.browsers[name] = std::move(tab);
    }
  }
  if (r.has("spotify")) {
    VSP_ASSIGN_OR_RETURN(SimMedia media, read_media(r.at("spotify")));
    desktop.spotify = std::move(media);
  }
  VSP_RETURN_IF_ERROR(r.integer("idleSeconds", desktop.idle_seconds));
  VSP_RETURN_IF_ERROR(r.boolean("hasLid", desktop.has_lid));
  VSP_RETURN_IF_ERROR(r.boolean("lidClosed", desktop.lid_closed));
  VSP_RETURN_IF_ERROR(r.boolean("displayAsleep", desktop.display_asleep));
  VSP_RETURN_IF_ERROR(r.boolean("screenLocked", desktop.screen_locked));
  VSP_RETURN_IF_ERROR(r.boolean("audioInputOpen", desktop.audio_input_open));
  VSP_RETURN_IF_ERROR(r.boolean("audioInputRunning", desktop.audio_input_running));
  VSP_RETURN_IF_ERROR(r.boolean("inputMonitoring", desktop.input_monitoring));
  VSP_RETURN_IF_ERROR(r.text("platformUuid", desktop.platform_uuid));
  return desktop;
}

}  // namespace vesperly::macsim
