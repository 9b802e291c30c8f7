#include "bridge/native_messaging.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/json_text.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOriginPrefix = "chrome-extension://";

struct Browser {
  const char* profile_root;
  const char* manifest_folder;
};

constexpr Browser kBrowsers[] = {
    {"Google/Chrome", "Google/Chrome/NativeMessagingHosts"},
    {"Chromium", "Chromium/NativeMessagingHosts"},
    {"BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
    {"Microsoft Edge", "Microsoft Edge/NativeMessagingHosts"},
    {"Arc/User Data", "Arc/User Data/NativeMessagingHosts"},
    {"Vivaldi", "Vivaldi/NativeMessagingHosts"},
    {"Comet", "Comet/NativeMessagingHosts"},
};

bool is_extension_id(std::string_view key) {
  return key.size() == 32 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void append_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

std::optional<std::string> utf8_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

fs::path application_support(const std::string& home) {
  return fs::path(home) / "Library" / "Application Support";
}

bool is_profile_name(const std::string& name) {
  return name == "Default" || (name.size() >= 8 && name.compare(0, 8, "Profile ") == 0);
}

std::vector<fs::path> collect_profile_files(const std::string& home) {
  std::vector<fs::path> files;
  for (const Browser& browser : kBrowsers) {
    fs::path root = application_support(home) / browser.profile_root;
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) continue;
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = utf8_sanitize(it->path().filename().string());
      if (!is_profile_name(name)) continue;
      for (const char* file : {"Preferences", "Secure Preferences"}) {
        fs::path candidate = it->path() / file;
        if (fs::exists(candidate, ec) && !ec) files.push_back(candidate);
      }
    }
  }
  return files;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

// The path's components, ignoring repeated separators, "." and a final "/".
std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

std::vector<std::string> detected_ids(const std::vector<fs::path>& files) {
  std::vector<std::string> ids;
  for (const fs::path& file : files) {
    std::optional<std::string> text = read_text(file);
    if (!text || !is_valid_utf8(*text)) continue;
    nlohmann::json doc = parse_json_text(*text);
    if (!doc.is_object()) continue;
    auto extensions = doc.find("extensions");
    if (extensions == doc.end() || !extensions->is_object()) continue;
    auto settings = extensions->find("settings");
    if (settings == extensions->end() || !settings->is_object()) continue;
    // nlohmann's object keeps its members in ascending byte order of the keys.
    for (const auto& [id, entry] : settings->items()) {
      if (!is_extension_id(id) || !entry.is_object()) continue;
      if (is_development_extension(entry)) append_unique(ids, id);
    }
  }
  return ids;
}

std::string quoted_list(const std::vector<std::string>& origins) {
  std::string text = "[";
  for (size_t i = 0; i < origins.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + origins[i] + "\"";
  }
  return text + "]";
}

// Writes `text` beside `target` and renames it into place, so a browser never reads half a file.
std::optional<std::string> write_atomically(const fs::path& target, const std::string& text) {
  fs::path temporary = target;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::strerror(errno);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::string error = std::strerror(errno);
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return error;
    }
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return ec.message();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_extension_origin(std::string_view text) {
  std::string_view origin = trim_unicode_white_space(text);
  if (origin.size() < kOriginPrefix.size() || origin.substr(0, kOriginPrefix.size()) != kOriginPrefix) {
    return std::nullopt;
  }
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  if (origin.size() < kOriginPrefix.size()) return std::nullopt;
  std::string_view id = origin.substr(kOriginPrefix.size());
  if (id.empty()) return std::nullopt;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return std::string(origin) + "/";
}

bool is_development_extension(const nlohmann::json& entry) {
  auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) return false;
  std::vector<std::string> parts = path_components(path->get_ref<const std::string&>());
  if (parts.size() < 3) return false;
  if (parts[parts.size() - 3] != "Vesperly-Web-App" || parts[parts.size() - 2] != "extension" ||
      parts[parts.size() - 1] != "dist") {
    return false;
  }
  auto manifest = entry.find("manifest");
  if (manifest == entry.end() || !manifest->is_object()) return false;
  auto name = manifest->find("name");
  if (name == manifest->end() || !name->is_string()) return false;
  return unicode_lower(name->get_ref<const std::string&>()).find("vesperly") != std::string::npos;
}

std::vector<std::string> native_messaging_allowed_origins() {
  std::vector<std::string> origins;
  if (std::optional<std::string> value = utf8_environment(kAllowedOriginsVariable)) {
    size_t at = 0;
    while (at <= value->size()) {
      size_t end = value->find_first_of(",;\n", at);
      if (end == std::string::npos) end = value->size();
      if (auto origin = normalize_extension_origin(std::string_view(*value).substr(at, end - at))) {
        append_unique(origins, *origin);
      }
      at = end + 1;
    }
    if (!origins.empty()) return origins;
  }
  origins.push_back(std::string(kOriginPrefix) + STORE_EXTENSION_ID + "/");
  std::optional<std::string> home = utf8_environment("HOME");
  if (!home) return origins;
  std::vector<std::string> ids = detected_ids(collect_profile_files(*home));
  for (const std::string& id : ids) append_unique(origins, std::string(kOriginPrefix) + id + "/");
  if (!ids.empty()) {
    std::fprintf(stderr, "[native-messaging] auto-detected extension origins: %s\n",
                 quoted_list(origins).c_str());
  }
  return origins;
}

std::string native_messaging_manifest(const std::vector<std::string>& origins,
                                      const fs::path& host_program) {
  auto quote = [](const std::string& text) {
    std::string quoted;
    append_json_string(utf8_sanitize(text), quoted);
    return quoted;
  };
  std::string doc = "{\n  \"allowed_origins\": [\n";
  for (size_t i = 0; i < origins.size(); ++i) {
    doc += "    " + quote(origins[i]) + (i + 1 < origins.size() ? ",\n" : "\n");
  }
  doc += "  ],\n";
  doc += "  \"description\": \"Vesperly desktop-extension bridge\",\n";
  doc += "  \"name\": \"" + std::string(kNativeHostName) + "\",\n";
  doc += "  \"path\": " + quote(host_program.string()) + ",\n";
  doc += "  \"type\": \"stdio\"\n}";
  return doc;
}

std::optional<fs::path> locate_native_messaging_host(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  if (folder.empty()) return std::nullopt;
  for (const char* name : {kNativeHostProgram, kNativeHostProgramAlternative}) {
    std::error_code ec;
    fs::path candidate = folder / name;
    if (fs::exists(candidate, ec) && !ec) return candidate;
  }
  return std::nullopt;
}

void write_native_messaging_manifests(const fs::path& executable) {
  std::optional<fs::path> host =
      executable.empty() ? std::nullopt : locate_native_messaging_host(executable);
  if (!host) {
    std::fprintf(stderr,
                 "[native-messaging] could not locate host binary; skipping registration\n");
    return;
  }
  std::string document = native_messaging_manifest(native_messaging_allowed_origins(), *host);
  std::optional<std::string> home = utf8_environment("HOME");
  if (!home) return;
  for (const Browser& browser : kBrowsers) {
    fs::path folder = application_support(*home) / browser.manifest_folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      std::string cause = ec ? ec.message() : std::strerror(ENOTDIR);
      std::fprintf(stderr, "[native-messaging] could not create directory %s: %s\n",
                   folder.c_str(), cause.c_str());
      continue;
    }
    fs::path file = folder / (std::string(kNativeHostName) + ".json");
    if (std::optional<std::string> error = write_atomically(file, document)) {
      std::fprintf(stderr, "[native-messaging] failed to write %s: %s\n", file.c_str(),
                   error->c_str());
    } else {
      std::fprintf(stderr, "[native-messaging] wrote manifest to %s\n", file.c_str());
    }
  }
}

void write_native_messaging_manifests() {
  write_native_messaging_manifests(own_program_path().value_or(fs::path()));
}

}  // namespace vesperly
