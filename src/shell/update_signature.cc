#include "shell/update_signature.h"

#include <sodium.h>

#include <vector>

namespace vesperly {
namespace {

Result<std::string> from_base64(std::string_view text, const char* what) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n\t", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return Error{std::string("update signature: ") + what + " is not base64"};
  }
  out.resize(length);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

Status verify_update_signature(std::string_view public_key_b64, std::string_view signature_b64,
                               std::string_view file_bytes) {
  if (sodium_init() < 0) return Error{"update signature: libsodium failed to start"};
  VSP_ASSIGN_OR_RETURN(std::string key_file, from_base64(public_key_b64, "the public key"));
  VSP_ASSIGN_OR_RETURN(std::string sig_file, from_base64(signature_b64, "the signature"));

  const std::vector<std::string> key_lines = lines_of(key_file);
  if (key_lines.size() < 2) return Error{"update signature: malformed public key"};
  VSP_ASSIGN_OR_RETURN(std::string key, from_base64(key_lines[1], "the public key line"));
  if (key.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key.compare(0, 2, "Ed") != 0) {
    return Error{"update signature: malformed public key"};
  }

  const std::vector<std::string> sig_lines = lines_of(sig_file);
  if (sig_lines.size() < 4 || sig_lines[2].rfind("trusted comment: ", 0) != 0) {
    return Error{"update signature: malformed signature"};
  }
  VSP_ASSIGN_OR_RETURN(std::string sig, from_base64(sig_lines[1], "the signature line"));
  VSP_ASSIGN_OR_RETURN(std::string global, from_base64(sig_lines[3], "the global signature"));
  if (sig.size() != 2 + 8 + crypto_sign_BYTES || global.size() != crypto_sign_BYTES) {
    return Error{"update signature: malformed signature"};
  }
  const std::string algorithm = sig.substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return Error{"update signature: unknown algorithm"};
  }
  if (sig.compare(2, 8, key, 2, 8) != 0) return Error{"update signature: key id mismatch"};

  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
  const auto* signature = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  std::string message(file_bytes);
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(file_bytes.data()),
                       file_bytes.size(), nullptr, 0);
    message.assign(reinterpret_cast<char*>(digest), sizeof digest);
  }
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), pk) != 0) {
    return Error{"update signature: the signature does not match the file"};
  }
  const std::string trusted = sig_lines[2].substr(std::string("trusted comment: ").size());
  std::string signed_comment = sig.substr(10) + trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), pk) != 0) {
    return Error{"update signature: the trusted comment does not match"};
  }
  return Ok();
}

}  // namespace vesperly
