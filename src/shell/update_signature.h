// Detached update signatures in the minisign format, verified with the configured public key:
// the key's and the signature's key ids must match, the signature must hold for the file (as
// it is, or its BLAKE2b-512 digest for prehashed signatures), and the global signature must
// hold for the signature and its trusted comment.
// Thread-safety: pure functions (libsodium is initialised on first use).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vesperly {

// `public_key_b64`: base64 of the two-line public key file; `signature_b64`: base64 of the
// signature file. Errors name what failed ("update signature: key id mismatch", ...).
Status verify_update_signature(std::string_view public_key_b64, std::string_view signature_b64,
                               std::string_view file_bytes);

}  // namespace vesperly
