// Streams the value form of one record as text without building the tree: the caller adds the
// members in ascending byte order of their names, as the tree (JsonMembers) would hold them, and
// gets the bytes json_text writes for that tree.
// Thread-safety: a plain builder used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"

namespace vesperly {

// Appends one object's text to `out`, the bytes json_text writes for the JsonMembers value of
// the same members: confidences as float_value, absent texts as null. Names must be plain ASCII
// member names (they are written unescaped); call close() once after the last member. The
// confidences go through `numbers`, the memo of the whole text being written.
class ValueTextWriter {
 public:
  ValueTextWriter(std::string& out, JsonNumberMemo& numbers) : out_(out), numbers_(numbers) {
    out_ += '{';
  }

  // The name and colon; the caller then appends the member's value text to out().
  ValueTextWriter& name(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return *this;
  }
  ValueTextWriter& text(std::string_view name, std::string_view value) {
    this->name(name);
    append_json_string(value, out_);
    return *this;
  }
  ValueTextWriter& text(std::string_view name, const std::string& value) {
    return text(name, std::string_view(value));
  }
  ValueTextWriter& text(std::string_view name, const std::optional<std::string>& value) {
    this->name(name);
    if (value) {
      append_json_string(*value, out_);
    } else {
      out_ += "null";
    }
    return *this;
  }
  ValueTextWriter& confidence(std::string_view name, float value) {
    this->name(name);
    numbers_.append(static_cast<double>(value), out_);
    return *this;
  }
  ValueTextWriter& integer(std::string_view name, int64_t value) {
    this->name(name);
    append_json_integer(value, out_);
    return *this;
  }
  ValueTextWriter& boolean(std::string_view name, bool value) {
    this->name(name);
    out_ += value ? "true" : "false";
    return *this;
  }
  ValueTextWriter& null(std::string_view name) {
    this->name(name);
    out_ += "null";
    return *this;
  }
  ValueTextWriter& texts(std::string_view name, const std::vector<std::string>& values) {
    this->name(name);
    out_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      append_json_string(values[i], out_);
    }
    out_ += ']';
    return *this;
  }

  std::string& out() { return out_; }
  void close() { out_ += '}'; }

 private:
  std::string& out_;
  JsonNumberMemo& numbers_;
  bool first_ = true;
};

}  // namespace vesperly
