#include "store/store_key.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <cstring>

#include "store/sqlite.h"

namespace vesperly {
namespace {

constexpr int kDerivationRounds = 256'000;
constexpr size_t kKeyBytes = 32;

std::string openssl_message() {
  char message[256];
  ERR_error_string_n(ERR_get_error(), message, sizeof message);
  return message;
}

char hex_digit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

}  // namespace

DerivedStoreKey::~DerivedStoreKey() { OPENSSL_cleanse(text_.data(), text_.size()); }

Result<std::shared_ptr<const DerivedStoreKey>> DerivedStoreKey::derive(std::string_view passphrase,
                                                                       const StoreSalt& salt) {
  std::array<unsigned char, kKeyBytes> key{};
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                        static_cast<int>(salt.size()), kDerivationRounds, EVP_sha512(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    return Error{fmt::format("db_key_derive: {}", openssl_message())};
  }
  std::shared_ptr<DerivedStoreKey> out(new DerivedStoreKey());
  out->salt_ = salt;
  char* at = out->text_.data();
  *at++ = 'x';
  *at++ = '\'';
  for (unsigned char byte : key) {
    *at++ = hex_digit(byte >> 4);
    *at++ = hex_digit(byte);
  }
  for (unsigned char byte : salt) {
    *at++ = hex_digit(byte >> 4);
    *at++ = hex_digit(byte);
  }
  *at = '\'';
  OPENSSL_cleanse(key.data(), key.size());
  return std::shared_ptr<const DerivedStoreKey>(std::move(out));
}

std::optional<StoreSalt> read_store_salt(const std::filesystem::path& store) {
  static constexpr char kPlainMagic[kStoreSaltBytes] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::optional<std::string> head = read_database_head(store, kStoreSaltBytes);
  if (!head) return std::nullopt;
  if (std::memcmp(head->data(), kPlainMagic, kStoreSaltBytes) == 0) return std::nullopt;
  StoreSalt salt;
  std::memcpy(salt.data(), head->data(), salt.size());
  return salt;
}

Result<StoreSalt> random_store_salt() {
  StoreSalt salt;
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return Error{fmt::format("db_key_generate: {}", openssl_message())};
  }
  return salt;
}

}  // namespace vesperly
