// Registration of the native messaging host with seven Chromium-family browsers: the list of
// extension origins allowed to start it (an explicit environment override, else the store
// extension plus development builds found in the browsers' profiles), the manifest document,
// and writing it into each browser's "NativeMessagingHosts" folder at every start. The list
// also decides the bridge's CORS answer, so it is computed anew on every call.
// Thread-safety: any thread; reads only the environment and files, keeps no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesperly {

inline constexpr const char* kNativeHostName = "com.vesperly.bridge";
inline constexpr const char* kNativeHostProgram = "vesperly-native-messaging-host";
inline constexpr const char* kNativeHostProgramAlternative =
    "vesperly-native-messaging-host-x86_64-apple-darwin";
inline constexpr const char* STORE_EXTENSION_ID = "khblmpjmhmnkdnkcfokmoolplgmjbgip";
inline constexpr const char* kAllowedOriginsVariable = "VESPERLY_EXTENSION_ALLOWED_ORIGINS";

// "chrome-extension://{id}/" for a text that is one (any number of final "/", white space around
// it), else nothing. The id must be lowercase ASCII letters and digits: a bare id, a wildcard,
// a path after the id or any other character gives nothing.
std::optional<std::string> normalize_extension_origin(std::string_view text);

// The allowed origins, never empty. Logs "[native-messaging] auto-detected extension origins: {}"
// when the profile scan found a development build.
std::vector<std::string> native_messaging_allowed_origins();

// Whether a profile's extension entry (extensions.settings.<id>) is a development build of the
// extension: loaded from ".../Vesperly-Web-App/extension/dist" and named "...vesperly...".
bool is_development_extension(const nlohmann::json& entry);

// The manifest document: indented, members in ascending order, no final line feed.
std::string native_messaging_manifest(const std::vector<std::string>& origins,
                                      const std::filesystem::path& host_program);

// The host program beside `executable`, under its own name or the alternative one.
std::optional<std::filesystem::path> locate_native_messaging_host(
    const std::filesystem::path& executable);

// Set-up's registration step: locates the host beside the running executable and writes the
// manifest into the seven folders under HOME (each file replaced atomically). Never fails; every
// problem is logged and the other folders are still handled.
void write_native_messaging_manifests();
void write_native_messaging_manifests(const std::filesystem::path& executable);

}  // namespace vesperly
