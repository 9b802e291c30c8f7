#include "store/store_passphrase.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/command_runner.h"
#include "platform/keychain_store.h"
#include "store/file_lock.h"
#include "store/store_files.h"

namespace vesperly {
namespace {

// The keychain answers 44 (errSecItemNotFound) for an absent item; only that means "no passphrase".
constexpr int kKeychainItemNotFound = 44;

// The stored passphrase, nothing when the keychain has no (or only a blank) item, or an error
// when the keychain could not be asked: then nothing may be created over a possibly stored one.
Result<std::optional<std::string>> look_up_passphrase(const std::string& service) {
  CommandOptions options;
  options.bounded_by_pass = false;
  auto out = run_command(
      "security", {"find-generic-password", "-a", kDbKeyAccount, "-s", service, "-w"}, options);
  if (!out.ok()) return Error{fmt::format("db_key_lookup: {}", out.error())};
  if (out->timed_out) return Error{"db_key_lookup: security did not answer in time"};
  if (out->exit_code == 0) {
    std::string passphrase = std::string(trim_ascii_space(out->stdout_text));
    if (passphrase.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(passphrase)};
  }
  if (out->exit_code == kKeychainItemNotFound) return std::optional<std::string>{};
  std::string reason = std::string(trim_ascii_space(utf8_sanitize(out->stderr_text)));
  if (reason.empty()) reason = fmt::format("security exited with status {}", out->exit_code);
  return Error{fmt::format("db_key_lookup: {}", reason)};
}

Result<std::string> generate_passphrase() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    char message[256];
    ERR_error_string_n(ERR_get_error(), message, sizeof message);
    return Error{fmt::format("db_key_generate: {}", message)};
  }
  std::string hex;
  hex.reserve(64);
  for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
  return hex;
}

// The passphrase goes through the keychain tool's standard input, never on a command line. Add
// only: an item another process stored meanwhile is kept, never overwritten.
Status store_new_passphrase(const std::string& service, const std::string& passphrase,
                            bool* duplicate) {
  auto failure =
      keychain_store_generic_password(kDbKeyAccount, service, passphrase, KeychainWrite::kAddOnly);
  *duplicate = failure && failure->kind == KeychainStoreFailure::Kind::kAlreadyExists;
  if (!failure || *duplicate) return Ok();
  return Error{fmt::format("db_key_store: {}", failure->text)};
}

// The passphrase as this process knows it, looked up once. Reached through the application handle.
struct StorePassphraseState {
  Guarded<std::optional<std::string>> passphrase{
      LockRank::kStorePassphrase};  // filled once; never replaced
};

// The passphrase of a store that has none yet. Made under an exclusive lock beside the store, so
// of processes starting together exactly one creates it and the others read what it stored; a
// store that already holds data is never given a new passphrase, which would lock its data away
// for good.
Result<std::string> create_passphrase(const std::string& service,
                                      const std::filesystem::path& store) {
  VSP_ASSIGN_OR_RETURN(FileLock lock, FileLock::acquire(store_side_file(store, ".key-lock")));
  VSP_ASSIGN_OR_RETURN(auto stored, look_up_passphrase(service));
  if (stored) return std::move(*stored);

  const uintmax_t store_bytes = store_file_size(store);
  const uintmax_t wal_bytes = store_file_size(store_side_file(store, "-wal"));
  if ((store_bytes > 0 || wal_bytes > 0) && !is_plaintext_store(store)) {
    return Error{fmt::format(
        "db_key_missing: the store's passphrase is missing from the keychain (account \"{}\", "
        "service \"{}\"); {} was left untouched",
        kDbKeyAccount, service, store.string())};
  }
  if (store_bytes == 0 && wal_bytes == 0 && std::filesystem::exists(store)) {
    std::fprintf(stderr, "[db] the store file %s is empty (0 bytes); a new store is made in it\n",
                 store.c_str());
  }

  VSP_ASSIGN_OR_RETURN(std::string passphrase, generate_passphrase());
  bool duplicate = false;
  VSP_RETURN_IF_ERROR(store_new_passphrase(service, passphrase, &duplicate));
  if (!duplicate) return passphrase;
  // Stored by a process that does not take the lock (an older build): use its passphrase.
  VSP_ASSIGN_OR_RETURN(auto theirs, look_up_passphrase(service));
  if (theirs) return std::move(*theirs);
  // The item exists but holds only white space; with no store to lose it is replaced.
  if (auto failure = keychain_store_generic_password(kDbKeyAccount, service, passphrase,
                                                     KeychainWrite::kAddOrReplace)) {
    return Error{fmt::format("db_key_store: {}", failure->text)};
  }
  return passphrase;
}

}  // namespace

Result<std::string> store_passphrase(const AppHandle& app, const std::filesystem::path& store) {
  auto state = app.managed<StorePassphraseState>();
  {
    VSP_ASSIGN_OR_RETURN(auto known, state->passphrase.lock("db_key"));
    if (*known) return **known;
  }
  const std::string& service = app.config().identifier;
  VSP_ASSIGN_OR_RETURN(auto stored, look_up_passphrase(service));
  std::string passphrase;
  if (stored) {
    passphrase = std::move(*stored);
  } else {
    VSP_ASSIGN_OR_RETURN(passphrase, create_passphrase(service, store));
  }
  VSP_ASSIGN_OR_RETURN(auto known, state->passphrase.lock("db_key"));
  if (!*known) *known = passphrase;
  return **known;
}

void install_store_passphrase_part(const AppHandle& app) {
  app.install_part<StorePassphraseState>();
}

}  // namespace vesperly
