#include "bridge/log_text.h"

#include <cstdio>

#include "base/utf8.h"

namespace vesperly {
namespace {

void append_hex(std::string& out, unsigned char byte) {
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  out += buffer;
}

}  // namespace

std::string log_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    Utf8Step step = decode_utf8_at(text, at);
    if (!step.valid) {
      for (size_t i = 0; i < step.length; ++i) append_hex(out, static_cast<unsigned char>(text[at + i]));
    } else if (step.code_point == '\n') {
      out += "\\n";
    } else if (step.code_point == '\r') {
      out += "\\r";
    } else if (step.code_point == '\t') {
      out += "\\t";
    } else if (step.code_point == '\\') {
      out += "\\\\";
    } else if (step.code_point < 0x20 || step.code_point == 0x7f ||
               (step.code_point >= 0x80 && step.code_point < 0xa0) ||
               step.code_point == 0x2028 || step.code_point == 0x2029) {
      for (size_t i = 0; i < step.length; ++i) append_hex(out, static_cast<unsigned char>(text[at + i]));
    } else {
      out.append(text.substr(at, step.length));
    }
    at += step.length;
  }
  return out;
}

}  // namespace vesperly
