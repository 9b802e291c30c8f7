#include "store/store_files.h"

#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "store/sqlite.h"

namespace vesperly {

uintmax_t store_file_size(const std::filesystem::path& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::filesystem::path store_side_file(const std::filesystem::path& store, std::string_view suffix) {
  return std::filesystem::path(store.string() + std::string(suffix));
}

bool is_plaintext_store(const std::filesystem::path& path) {
  static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                      'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::optional<std::string> head = read_database_head(path, sizeof kMagic);
  return head && std::memcmp(head->data(), kMagic, sizeof kMagic) == 0;
}

}  // namespace vesperly
