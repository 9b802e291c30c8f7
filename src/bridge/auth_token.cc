#include "bridge/auth_token.h"

#include <fmt/format.h>

#include <utility>

#include "base/guarded.h"
#include "base/utf8.h"
#include "platform/command_runner.h"
#include "platform/keychain_store.h"
#include "store/boot_snapshot_cache.h"

namespace vesperly {
namespace {

struct TokenCache {
  std::optional<std::string> token;
  int64_t fetched_at_ms = 0;
};

// The runtime's cached token. Its lock is taken after a database lock, never before one; a leaf
// otherwise.
struct AuthTokenCache {
  GuardedRw<TokenCache> cache{LockRank::kAuthTokenCache};
};

GuardedRw<TokenCache>& token_cache(const AppHandle& app) {
  return app.managed<AuthTokenCache>()->cache;
}

bool fresh(const TokenCache& cache, int64_t now) {
  if (!cache.token) return false;
  int64_t age = now < cache.fetched_at_ms ? 0 : now - cache.fetched_at_ms;
  return age < AUTH_TOKEN_CACHE_TTL_MS;
}

std::string trimmed_error_output(const CommandOutput& out) {
  std::string text = utf8_sanitize(out.stderr_text);
  return std::string(trim_unicode_white_space(text));
}

}  // namespace

std::optional<std::string> read_auth_token_from_keychain() {
  auto out = run_command("security", {"find-generic-password", "-a", kAuthTokenAccount, "-s",
                                      kAuthTokenService, "-w"});
  if (!out.ok() || !out->succeeded()) return std::nullopt;
  std::string text = utf8_sanitize(out->stdout_text);
  std::string_view token = trim_unicode_white_space(text);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> cached_auth_token(const AppHandle& app, const Clock& clock) {
  GuardedRw<TokenCache>& guard = token_cache(app);
  if (auto cache = guard.read("auth token cache"); cache.ok()) {
    if (fresh(**cache, clock.now_ms())) return (*cache)->token;
  } else {
    return read_auth_token_from_keychain();
  }
  auto cache = guard.write("auth token cache");
  if (!cache.ok()) return read_auth_token_from_keychain();
  // Another caller may have refreshed the entry while this one waited for the write lock.
  if (fresh(**cache, clock.now_ms())) return (*cache)->token;
  std::optional<std::string> token = read_auth_token_from_keychain();
  if (!token) {
    **cache = TokenCache{};
    return std::nullopt;
  }
  **cache = TokenCache{token, clock.now_ms()};
  return token;
}

bool has_stored_auth_token(const AppHandle& app, const Clock& clock) {
  return cached_auth_token(app, clock).has_value();
}

Result<bool> set_auth_token_blocking(const AppHandle& app, const std::string& token,
                                     const Clock& clock) {
  auto failure = keychain_store_generic_password(kAuthTokenAccount, kAuthTokenService, token);
  if (failure) {
    if (failure->kind == KeychainStoreFailure::Kind::kToolFailed) return Error{failure->text};
    return Error{fmt::format("set_auth_token: {}", failure->text)};
  }
  mark_boot_snapshot_dirty(app);
  if (auto cache = token_cache(app).write("auth token cache"); cache.ok()) {
    **cache = TokenCache{token, clock.now_ms()};
  }
  return true;
}

Status delete_auth_token_from_keychain(const AppHandle& app) {
  auto out = run_command(
      "security", {"delete-generic-password", "-a", kAuthTokenAccount, "-s", kAuthTokenService});
  if (!out.ok()) return Error{fmt::format("clear_auth_token: {}", out.error())};
  if (!out->succeeded()) {
    std::string reason = trimmed_error_output(*out);
    if (reason.find("could not be found") == std::string::npos) {
      if (reason.empty()) reason = fmt::format("security exited with status {}", out->exit_code);
      return Error{std::move(reason)};
    }
  }
  mark_boot_snapshot_dirty(app);
  if (auto cache = token_cache(app).write("auth token cache"); cache.ok()) **cache = TokenCache{};
  return Ok();
}

std::optional<std::string> get_auth_token_blocking(const AppHandle& app, const Clock& clock) {
  return cached_auth_token(app, clock);
}

std::optional<std::string> get_auth_header_blocking(const AppHandle& app, const Clock& clock) {
  std::optional<std::string> token = cached_auth_token(app, clock);
  if (!token) return std::nullopt;
  return fmt::format("Bearer {}", *token);
}

void install_auth_token_part(const AppHandle& app) { app.install_part<AuthTokenCache>(); }

}  // namespace vesperly
