// The local database's schema: thirteen tables, seven indexes, the columns added to older files and
// the default settings. Every step is idempotent and runs on every connection db_open opens; there
// is no schema version. Thread-safety: runs on a connection its caller owns exclusively.
#pragma once

#include <string_view>

#include "base/result.h"
#include "store/sqlite.h"

namespace vesperly {

Status init_schema(Connection& db);

// `column` is a name followed by its type, as in "icon_url TEXT". An existing column counts as
// added.
Status ensure_optional_column(Connection& db, std::string_view table, std::string_view column);

// Inserts the setting only when the key has no row; an existing value is never reset.
Status ensure_default_setting(Connection& db, std::string_view key, std::string_view value);

}  // namespace vesperly
