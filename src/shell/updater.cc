#include "shell/updater.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/payload_fields.h"
#include "shell/generated_context.h"
#include "shell/update_signature.h"

namespace vesperly {
namespace {

constexpr size_t kMaxDownloadBytes = size_t{1} << 30;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// One transfer's body and, for a download the page watches, its progress reports.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  const DownloadProgressFn* on_progress = nullptr;
  std::optional<std::chrono::steady_clock::time_point> last_report;
  uint64_t reported = 0;

  std::optional<uint64_t> announced_length() const {
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced < 0) return std::nullopt;
    return static_cast<uint64_t>(announced);
  }
  bool successful_status() const {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
  }
  void report(bool finished) {
    if (on_progress == nullptr || !*on_progress || body.size() == reported) return;
    const auto now = std::chrono::steady_clock::now();
    if (!finished && last_report && now - *last_report < kProgressInterval) return;
    // An error page's bytes are not the release's.
    if (!successful_status()) return;
    last_report = now;
    reported = body.size();
    (*on_progress)(DownloadProgress{reported, announced_length()});
  }
};

size_t collect(char* data, size_t size, size_t count, void* out) {
  auto* transfer = static_cast<Transfer*>(out);
  if (transfer->body.size() + size * count > kMaxDownloadBytes) return 0;
  transfer->body.append(data, size * count);
  transfer->report(/*finished=*/false);
  return size * count;
}

// The body of a 2xx answer; a body shorter than its announced length is an error.
Result<std::string> http_get(const std::string& url, const char* what,
                             const DownloadProgressFn* on_progress = nullptr) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Error{std::string(what) + ": curl failed to start"};
  Transfer transfer;
  transfer.curl = curl;
  transfer.on_progress = on_progress;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const bool successful = transfer.successful_status();
  const std::optional<uint64_t> announced = transfer.announced_length();
  // The last count reaches the page only for a body that arrived whole.
  const bool whole = code == CURLE_OK && successful &&
                     (!announced || transfer.body.size() == *announced);
  if (whole) transfer.report(/*finished=*/true);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return Error{std::string(what) + ": " + curl_easy_strerror(code)};
  if (!successful) {
    return Error{std::string(what) + ": HTTP status " + std::to_string(status)};
  }
  if (announced && transfer.body.size() != *announced) {
    return Error{std::string(what) + ": truncated download"};
  }
  return std::move(transfer.body);
}

std::optional<std::array<long, 3>> parse_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::array<long, 3> parts{};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end - at > 9) return std::nullopt;
    parts[i] = std::stol(std::string(text.substr(at, end - at)));
    if (i < 2) {
      if (end >= text.size() || text[end] != '.') return std::nullopt;
      at = end + 1;
    } else if (end != text.size() && text[end] != '-' && text[end] != '+') {
      return std::nullopt;
    }
  }
  return parts;
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  return a && b && *a > *b;
}

Result<std::optional<UpdateInfo>> Updater::check() {
  VSP_ASSIGN_OR_RETURN(std::string text, http_get(config_.endpoint, "update check"));
  auto parsed = parse_payload_json(text);
  if (!parsed.ok()) return Error{"update check: invalid feed: " + parsed.error()};
  UpdateInfo info;
  try {
    const nlohmann::json& feed = parsed.value();
    info.version = feed.at("version").get<std::string>();
    if (feed.contains("pub_date") && feed["pub_date"].is_string()) info.date = feed["pub_date"];
    if (feed.contains("notes") && feed["notes"].is_string()) info.body = feed["notes"];
    const nlohmann::json* target = &feed;
    if (feed.contains("platforms")) target = &feed["platforms"].at(config_.platform_key);
    info.url = target->at("url").get<std::string>();
    info.signature = target->at("signature").get<std::string>();
  } catch (const std::exception& e) {
    return Error{std::string("update check: invalid feed: ") + e.what()};
  }
  info.current_version = config_.current_version;
  std::optional<UpdateInfo> found;
  if (is_newer_version(info.version, config_.current_version)) found = info;
  VSP_ASSIGN_OR_RETURN(auto pending, pending_.lock("updater"));
  pending->found = found;
  return found;
}

Status Updater::download(const DownloadProgressFn& on_progress) {
  std::optional<UpdateInfo> found;
  {
    VSP_ASSIGN_OR_RETURN(auto pending, pending_.lock("updater"));
    found = pending->found;
  }
  if (!found) return Error{"update download: no update was found by a check"};
  VSP_ASSIGN_OR_RETURN(std::string bytes, http_get(found->url, "update download", &on_progress));
  VSP_RETURN_IF_ERROR(verify_update_signature(config_.public_key, found->signature, bytes));
  // Only verified bytes reach the disk, under a temporary name beside the program file.
  const std::filesystem::path temp =
      config_.install_path.parent_path() /
      ("." + config_.install_path.filename().string() + ".update-" + std::to_string(::getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return Error{"update download: cannot write " + temp.string()};
    }
  }
  ::chmod(temp.c_str(), 0755);
  VSP_ASSIGN_OR_RETURN(auto pending, pending_.lock("updater"));
  pending->verified_file = temp;
  return Ok();
}

Status Updater::install() {
  std::optional<std::filesystem::path> file;
  {
    VSP_ASSIGN_OR_RETURN(auto pending, pending_.lock("updater"));
    file = pending->verified_file;
  }
  if (!file) return Error{"update install: no verified download"};
  std::error_code ec;
  std::filesystem::rename(*file, config_.install_path, ec);
  if (ec) return Error{"update install: " + ec.message()};
  VSP_ASSIGN_OR_RETURN(auto pending, pending_.lock("updater"));
  pending->verified_file.reset();
  return Ok();
}

UpdaterConfig program_updater_config(const AppConfiguration& app_config) {
  const nlohmann::json& settings = app_config.plugins.at("updater");
  std::error_code ec;
  UpdaterConfig config;
  config.endpoint = settings["endpoints"][0].get<std::string>();
  config.public_key = settings["pubkey"].get<std::string>();
  config.current_version = app_config.version;
  config.install_path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return config;
}

}  // namespace vesperly
