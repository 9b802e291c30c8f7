// Where a stored application block without an icon of its own gets one: the runtime's icon
// requests (memory, then the icon_cache table through the caller's connection, else a request
// that is never waited for); a test's own lookup records what was asked.
// Thread-safety: called on the writer connection with db_write_lock held; never waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

class BlockIconLookup {
 public:
  virtual ~BlockIconLookup() = default;
  virtual std::optional<std::string> app_icon_url(Connection& db, const AppHandle& app,
                                                  std::string_view app_name) = 0;
};

}  // namespace vesperly
