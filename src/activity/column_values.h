// Typed readings of one result column for the row readers of this subsystem. A column holds its
// type or it cannot be read: integers only from integer storage, reals from integer or real
// storage, texts only from text storage and only when they are valid UTF-8. The error is the
// reading's own message ("column occurrences (index 0): expected integer, found real"), which
// the caller prefixes with its step or uses to skip the row.
// Thread-safety: as for the Statement it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/sqlite.h"

namespace vesperly {

Result<std::string> text_column(const Statement& stmt, int index);
Result<std::optional<std::string>> optional_text_column(const Statement& stmt, int index);
// The same reading as a view of the row's bytes, for a text used before the statement moves on.
Result<std::optional<std::string_view>> optional_text_view_column(const Statement& stmt, int index);
// The same view with its UTF-8 not yet checked, for a reader whose own scan of the bytes checks
// it; a text that scan finds invalid is refused with invalid_utf8_error, as the checked reading
// refuses it.
Result<std::optional<std::string_view>> optional_unchecked_text_view_column(const Statement& stmt,
                                                                            int index);
Error invalid_utf8_error(const Statement& stmt, int index);
// The same readings into a record's own member, sparing a move of each text through a result;
// on an error the member is left as it was.
Status read_text_column(const Statement& stmt, int index, std::string& out);
Status read_optional_text_column(const Statement& stmt, int index,
                                 std::optional<std::string>& out);
Result<int64_t> integer_column(const Statement& stmt, int index);
Result<std::optional<int64_t>> optional_integer_column(const Statement& stmt, int index);
Result<double> real_column(const Statement& stmt, int index);
Result<std::optional<double>> optional_real_column(const Statement& stmt, int index);

}  // namespace vesperly
