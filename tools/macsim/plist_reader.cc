#include "plist_reader.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vesperly::macsim {
namespace {

using nlohmann::json;

void append_code_point(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<json> document() {
    skip_prolog();
    auto tag = next_tag();
    if (!tag.ok()) return Error{tag.error()};
    if (tag->rfind("plist", 0) != 0) return fail("expected <plist>");
    if (tag->back() == '/') return json();
    auto value = parse_value();
    if (!value.ok()) return value;
    auto close = next_tag();
    if (!close.ok() || *close != "/plist") return fail("expected </plist>");
    return value;
  }

 private:
  Error fail(const std::string& what) const {
    return Error{what + " on line " + std::to_string(line_at(pos_))};
  }
  size_t line_at(size_t at) const {
    size_t line = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i) line += text_[i] == '\n';
    return line;
  }

  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Skips the XML declaration, the DOCTYPE and comments.
  void skip_prolog() {
    for (;;) {
      skip_space();
      if (text_.compare(pos_, 2, "<?") == 0 || text_.compare(pos_, 2, "<!") == 0) {
        size_t end = text_.find('>', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // The next tag's inside ("dict", "/dict", "true/"), after white space.
  Result<std::string> next_tag() {
    skip_prolog();
    if (pos_ >= text_.size() || text_[pos_] != '<') return fail("expected a tag");
    size_t end = text_.find('>', pos_);
    if (end == std::string_view::npos) return fail("unclosed tag");
    std::string inside(text_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    while (!inside.empty() && std::isspace(static_cast<unsigned char>(inside.back()))) {
      inside.pop_back();
    }
    return inside;
  }

  // Character data up to the closing tag </name>, entities decoded.
  Result<std::string> text_until(const std::string& name) {
    const std::string close = "</" + name + ">";
    size_t end = text_.find(close, pos_);
    if (end == std::string_view::npos) return fail("expected " + close);
    std::string_view raw = text_.substr(pos_, end - pos_);
    pos_ = end + close.size();
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '<') return fail("unexpected tag inside <" + name + ">");
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) return fail("unterminated entity");
      std::string entity(raw.substr(i + 1, semi - i - 1));
      if (entity == "amp")
        out += '&';
      else if (entity == "lt")
        out += '<';
      else if (entity == "gt")
        out += '>';
      else if (entity == "quot")
        out += '"';
      else if (entity == "apos")
        out += '\'';
      else if (entity.size() > 1 && entity[0] == '#') {
        bool hex = entity[1] == 'x' || entity[1] == 'X';
        char* stop = nullptr;
        unsigned long cp = std::strtoul(entity.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
        if (stop == nullptr || *stop != '\0' || cp > 0x10FFFF)
          return fail("bad character reference");
        append_code_point(out, cp);
      } else {
        return fail("unknown entity &" + entity + ";");
      }
      i = semi;
    }
    return out;
  }

  Result<json> parse_value() {
    auto tag = next_tag();
    if (!tag.ok()) return Error{tag.error()};
    const std::string& t = *tag;
    if (t == "true/") return json(true);
    if (t == "false/") return json(false);
    if (t == "string/") return json("");
    if (t == "dict/") return json::object();
    if (t == "array/") return json::array();
    if (t == "string" || t == "date" || t == "data") {
      auto text = text_until(t);
      if (!text.ok()) return Error{text.error()};
      return json(*text);
    }
    if (t == "integer" || t == "real") {
      auto text = text_until(t);
      if (!text.ok()) return Error{text.error()};
      char* stop = nullptr;
      if (t == "integer") {
        long long v = std::strtoll(text->c_str(), &stop, 10);
        if (text->empty() || *stop != '\0') return fail("bad <integer>");
        return json(v);
      }
      double v = std::strtod(text->c_str(), &stop);
      if (text->empty() || *stop != '\0') return fail("bad <real>");
      return json(v);
    }
    if (t == "array") {
      json items = json::array();
      for (;;) {
        size_t mark = pos_;
        auto close = next_tag();
        if (!close.ok()) return Error{close.error()};
        if (*close == "/array") return items;
        pos_ = mark;
        auto item = parse_value();
        if (!item.ok()) return item;
        items.push_back(std::move(*item));
      }
    }
    if (t == "dict") {
      json members = json::object();
      for (;;) {
        auto key_tag = next_tag();
        if (!key_tag.ok()) return Error{key_tag.error()};
        if (*key_tag == "/dict") return members;
        if (*key_tag != "key") return fail("expected <key> in <dict>");
        auto key = text_until("key");
        if (!key.ok()) return Error{key.error()};
        auto value = parse_value();
        if (!value.ok()) return value;
        members[*key] = std::move(*value);
      }
    }
    return fail("Encountered unknown tag " + t);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Result<nlohmann::json> parse_xml_plist(std::string_view text) { return Parser(text).document(); }

Result<nlohmann::json> read_xml_plist_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return Error{path.string() +
                 ": file does not exist or is not readable or is not a regular file"};
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (!in) {
    return Error{path.string() +
                 ": file does not exist or is not readable or is not a regular file"};
  }
  auto parsed = parse_xml_plist(buffer.str());
  if (!parsed.ok()) return Error{path.string() + ": Property List error: " + parsed.error()};
  return parsed;
}

}  // namespace vesperly::macsim
