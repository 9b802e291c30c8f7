// The store file as the opening of a connection and the making of its passphrase look at it: the
// files the engine keeps beside it, their sizes, and whether the file is an unencrypted database.
// Thread-safety: pure functions over the file system; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vesperly {

// The file beside the store whose name is the store's followed by `suffix` ("-wal", ".key-lock").
std::filesystem::path store_side_file(const std::filesystem::path& store, std::string_view suffix);

// The file's size in bytes; 0 when it is missing or cannot be read.
uintmax_t store_file_size(const std::filesystem::path& path);

// Whether the file begins as an unencrypted database does; an encrypted one begins with salt.
bool is_plaintext_store(const std::filesystem::path& path);

}  // namespace vesperly
