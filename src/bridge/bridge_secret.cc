#include "bridge/bridge_secret.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/keychain_store.h"

namespace vesperly {
namespace {

uint64_t now_seconds(const Clock& clock) {
  int64_t ms = clock.now_ms();
  return ms <= 0 ? 0 : static_cast<uint64_t>(ms / 1000);
}

uint64_t age_of(uint64_t created, uint64_t now) { return now > created ? now - created : 0; }

bool is_current(uint64_t created, uint64_t now) {
  return created != 0 && age_of(created, now) < BRIDGE_SECRET_MAX_AGE_S;
}

// The first secret of the run, made now when there is none yet; empty when the source fails.
std::string first_secret_or_make(BridgeSecretState& state) {
  auto first = state.first_secret.lock("bridge first secret");
  if (!first.ok()) return {};
  if ((*first)->empty()) {
    if (auto made = random_hex_32(); made.ok()) **first = *made;
  }
  return **first;
}

}  // namespace

Result<std::string> random_hex_32_from(int fd) {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::string("random source: ") + std::strerror(errno)};
    if (n == 0) return Error{"random source: ended after " + std::to_string(got) + " bytes"};
    got += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0f];
  }
  return hex;
}

Result<std::string> random_hex_32() {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{std::string("random source: ") + std::strerror(errno)};
  Result<std::string> hex = random_hex_32_from(fd);
  ::close(fd);
  return hex;
}

std::string current_bridge_secret(const AppHandle& app, const Clock& clock) {
  BridgeSecretState& state = *app.managed<BridgeSecretState>();
  const uint64_t now = now_seconds(clock);

  if (is_current(state.created_at_s.load(), now)) {
    if (auto held = state.secret.read("bridge secret"); held.ok() && (*held)->has_value()) {
      return ***held;
    }
  }

  std::string fresh;
  uint64_t replaced_age = 0;
  bool store_in_keychain = false;
  {
    auto held = state.secret.write("bridge secret");
    if (!held.ok()) return first_secret_or_make(state);
    const uint64_t created = state.created_at_s.load();
    if (is_current(created, now)) {
      if ((*held)->has_value()) return ***held;
      return first_secret_or_make(state);
    }
    Result<std::string> made = state.random_source ? state.random_source() : random_hex_32();
    if (!made.ok()) {
      if (created == 0) state.first_attempt_failed.store(true);
      std::fprintf(stderr, "[bridge] secure random source unavailable: %s\n",
                   made.error().c_str());
      return {};
    }
    fresh = *made;
    if (created == 0 && state.first_attempt_failed.load()) store_in_keychain = true;
    if (created != 0) {
      store_in_keychain = true;
      replaced_age = age_of(created, now);
      std::fprintf(stderr, "[bridge] rotating bridge secret (age: %llus)\n",
                   static_cast<unsigned long long>(replaced_age));
    }
    // A creation time of 0 means "none", so a clock before the epoch still stamps 1.
    state.created_at_s.store(now == 0 ? 1 : now);
    **held = fresh;
    if (auto first = state.first_secret.lock("bridge first secret"); first.ok() && (*first)->empty()) {
      **first = fresh;
    }
  }
  if (store_in_keychain) store_bridge_secret_in_keychain(fresh);
  return fresh;
}

void store_bridge_secret_in_keychain(std::string_view secret) {
  std::optional<KeychainStoreFailure> failure =
      keychain_store_generic_password(kBridgeSecretAccount, kBridgeSecretService, secret);
  if (failure) {
    std::fprintf(stderr, "[bridge] failed to write bridge secret to keychain: %s\n",
                 failure->text.c_str());
  }
}

bool bridge_secret_matches(std::string_view secret, std::string_view presented) {
  if (secret.empty() || secret.size() != presented.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(secret[i] ^ presented[i]);
  }
  // Keeps the compiler from ending the loop at the first difference.
  volatile unsigned char sink = difference;
  return sink == 0;
}

}  // namespace vesperly
