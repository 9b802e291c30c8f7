// The page key of an encrypted store, derived from the keychain's passphrase and the salt the
// store file begins with, by the same derivation the engine runs for a passphrase: a connection
// keyed with it in raw form reads and writes the file exactly as a passphrase-keyed one does,
// without deriving again. The key lives in this process's memory only; it is never logged or
// written anywhere, and its bytes are wiped when the last holder lets it go.
// Thread-safety: a DerivedStoreKey is immutable once made; every function is safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vesperly {

inline constexpr size_t kStoreSaltBytes = 16;
using StoreSalt = std::array<unsigned char, kStoreSaltBytes>;

class DerivedStoreKey {
 public:
  // PBKDF2 with HMAC-SHA512, 256,000 rounds, a 32-byte key: the engine's own default for a
  // passphrase. Slow by design (a large part of a second); derive once, share the result.
  static Result<std::shared_ptr<const DerivedStoreKey>> derive(std::string_view passphrase,
                                                               const StoreSalt& salt);

  DerivedStoreKey(const DerivedStoreKey&) = delete;
  DerivedStoreKey& operator=(const DerivedStoreKey&) = delete;
  ~DerivedStoreKey();

  const StoreSalt& salt() const { return salt_; }
  // What the key call takes for a raw key with its salt: x'<64 hex digits of the key><32 hex
  // digits of the salt>'. A secret: hand it to the engine, never to a log or an error text.
  std::string_view raw_key_text() const { return {text_.data(), text_.size()}; }

 private:
  DerivedStoreKey() = default;
  StoreSalt salt_{};
  std::array<char, 3 + 2 * (32 + kStoreSaltBytes)> text_{};
};

// The salt an encrypted store file begins with: nothing for a missing file, one shorter than the
// salt, or one that begins as an unencrypted database does.
std::optional<StoreSalt> read_store_salt(const std::filesystem::path& store);

// A salt for a store not made yet, from the secure random source; the engine writes it at the
// head of the file with the first page.
Result<StoreSalt> random_store_salt();

}  // namespace vesperly
