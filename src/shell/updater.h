// The updater the page drives: check the release feed for a newer version than the running one,
// download it and verify its detached signature with the configured public key, install it by
// replacing the program file. A download is kept under a temporary name in the program's folder
// and only that verified file is ever installed; nothing is installed on any failure. While it
// downloads, the page hears "vesperly:update-progress" a few times a second.
// Thread-safety: every method from any thread; the pending download is behind its own lock. The
// network calls block, so the page commands run them as spawned tasks; progress is reported on
// the downloading thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/page_invoke.h"
#include "shell/platform.h"
#include "platform/app_handle.h"
#include "base/guarded.h"
#include "base/result.h"

namespace vesperly {

struct AppConfiguration;

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;  // base64 of the minisign public key file
  std::string current_version;
  std::filesystem::path install_path;  // the program file an update replaces
  std::string platform_key = "darwin-x86_64";
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;
};

inline constexpr const char* kUpdateProgressEvent = "vesperly:update-progress";

// Bytes of the release received so far, against the length its server announced (none when it
// announced none).
struct DownloadProgress {
  uint64_t received = 0;
  std::optional<uint64_t> length;
};
using DownloadProgressFn = std::function<void(const DownloadProgress&)>;

// Whether `candidate` (major.minor.patch, an optional leading "v") is newer than `current`.
bool is_newer_version(std::string_view candidate, std::string_view current);

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // The newer release the feed announces, or none.
  Result<std::optional<UpdateInfo>> check();
  // Downloads and verifies the release last found by check(). `on_progress` hears rising received
  // counts at most every 250 ms, and the whole count once the body has fully arrived.
  Status download(const DownloadProgressFn& on_progress = {});
  // Replaces the program file with the verified download.
  Status install();

 private:
  UpdaterConfig config_;
  struct Pending {
    std::optional<UpdateInfo> found;
    std::optional<std::filesystem::path> verified_file;
  };
  Guarded<Pending> pending_{LockRank::kUpdaterPending};
};

// The update of a running program: the feed (the first of the "updater" plugin's "endpoints")
// and key ("pubkey") that `config` holds, its version, this program's file. Throws the JSON
// library's error when the plugin's settings lack them.
UpdaterConfig program_updater_config(const AppConfiguration& config);

// plugin:updater|check, download, install, download_and_install, each run as a spawned task; the
// downloads dispatch kUpdateProgressEvent (detail: {"received", "length" or null}) into every
// window of `app`. Defined in updater_commands.cc.
void register_updater_commands(PageInvokeRouter& router, const AppHandle& app,
                               std::shared_ptr<Updater> updater,
                               std::shared_ptr<ShellPlatform> platform);

}  // namespace vesperly
