#include "activity/column_values.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <string_view>

#include "base/utf8.h"

namespace vesperly {
namespace {

std::string_view storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

Error type_error(const Statement& stmt, int index, std::string_view expected) {
  return Error{fmt::format("column {} (index {}): expected {}, found {}", stmt.column_name(index),
                           index, expected, storage_name(stmt.column_type(index)))};
}

Result<std::string_view> unchecked_text_view_column(const Statement& stmt, int index) {
  if (stmt.column_type(index) != SQLITE_TEXT) return type_error(stmt, index, "text");
  return stmt.column_text_view(index);
}

Result<std::string_view> text_view_column(const Statement& stmt, int index) {
  VSP_ASSIGN_OR_RETURN(std::string_view text, unchecked_text_view_column(stmt, index));
  if (!is_valid_utf8(text)) return invalid_utf8_error(stmt, index);
  return text;
}

}  // namespace

Error invalid_utf8_error(const Statement& stmt, int index) {
  return Error{fmt::format("column {} (index {}): invalid UTF-8", stmt.column_name(index), index)};
}

Result<std::string> text_column(const Statement& stmt, int index) {
  VSP_ASSIGN_OR_RETURN(std::string_view text, text_view_column(stmt, index));
  return std::string(text);
}

Result<std::optional<std::string>> optional_text_column(const Statement& stmt, int index) {
  if (stmt.column_is_null(index)) return std::optional<std::string>();
  VSP_ASSIGN_OR_RETURN(std::string text, text_column(stmt, index));
  return std::optional<std::string>(std::move(text));
}

Status read_text_column(const Statement& stmt, int index, std::string& out) {
  VSP_ASSIGN_OR_RETURN(std::string_view text, text_view_column(stmt, index));
  out.assign(text);
  return Ok();
}

Status read_optional_text_column(const Statement& stmt, int index,
                                 std::optional<std::string>& out) {
  if (stmt.column_is_null(index)) {
    out.reset();
    return Ok();
  }
  VSP_ASSIGN_OR_RETURN(std::string_view text, text_view_column(stmt, index));
  if (out) {
    out->assign(text);
  } else {
    out.emplace(text);
  }
  return Ok();
}

Result<std::optional<std::string_view>> optional_text_view_column(const Statement& stmt,
                                                                  int index) {
  if (stmt.column_is_null(index)) return std::optional<std::string_view>();
  VSP_ASSIGN_OR_RETURN(std::string_view text, text_view_column(stmt, index));
  return std::optional<std::string_view>(text);
}

Result<std::optional<std::string_view>> optional_unchecked_text_view_column(const Statement& stmt,
                                                                            int index) {
  if (stmt.column_is_null(index)) return std::optional<std::string_view>();
  VSP_ASSIGN_OR_RETURN(std::string_view text, unchecked_text_view_column(stmt, index));
  return std::optional<std::string_view>(text);
}

Result<int64_t> integer_column(const Statement& stmt, int index) {
  if (stmt.column_type(index) != SQLITE_INTEGER) return type_error(stmt, index, "integer");
  return stmt.column_int64(index);
}

Result<std::optional<int64_t>> optional_integer_column(const Statement& stmt, int index) {
  if (stmt.column_is_null(index)) return std::optional<int64_t>();
  VSP_ASSIGN_OR_RETURN(int64_t value, integer_column(stmt, index));
  return std::optional<int64_t>(value);
}

Result<double> real_column(const Statement& stmt, int index) {
  const int type = stmt.column_type(index);
  if (type == SQLITE_INTEGER) return static_cast<double>(stmt.column_int64(index));
  if (type != SQLITE_FLOAT) return type_error(stmt, index, "real");
  return stmt.column_double(index);
}

Result<std::optional<double>> optional_real_column(const Statement& stmt, int index) {
  if (stmt.column_is_null(index)) return std::optional<double>();
  VSP_ASSIGN_OR_RETURN(double value, real_column(stmt, index));
  return std::optional<double>(value);
}

}  // namespace vesperly
