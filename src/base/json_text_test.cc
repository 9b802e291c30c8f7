// The compact text of JSON values in each form, its streamed pieces and the shortest text of a
// 32-bit value.
#include "base/json_text.h"
#include "testing/case_names.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct FloatCase {
  float value;
  std::string text;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << test::case_text(c.text); }

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, is_the_shortest_text_that_reads_back) {
  const FloatCase& c = GetParam();
  const std::string text = float_text(c.value);
  EXPECT_EQ(text, c.text);
  if (std::isfinite(c.value)) {
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value);
    EXPECT_NO_THROW(json::parse(text));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, FloatText,
    ::testing::Values(FloatCase{0.85f, "0.85"}, FloatCase{0.4f, "0.4"}, FloatCase{1.0f, "1.0"},
                      FloatCase{0.0f, "0.0"}, FloatCase{-0.5f, "-0.5"}, FloatCase{1e-7f, "1e-07"},
                      FloatCase{3.4028235e38f, "3.4028235e+38"},
                      FloatCase{std::numeric_limits<float>::infinity(), "null"},
                      FloatCase{-std::numeric_limits<float>::infinity(), "null"},
                      FloatCase{std::nanf(""), "null"}));

TEST(FloatValue, holds_the_64_bit_widening) {
  EXPECT_EQ(json_text(float_value(0.4f)), "0.4000000059604645");
  EXPECT_EQ(json_text(float_value(0.85f)), "0.8500000238418579");
  EXPECT_TRUE(float_value(std::nanf("")).is_null());
  EXPECT_TRUE(float_value(std::numeric_limits<float>::infinity()).is_null());
}

TEST(JsonText, is_compact_and_keeps_each_forms_member_order) {
  ordered_json record = ordered_json::object();
  record["zeta"] = 1;
  record["alpha"] = ordered_json::array({true, nullptr});
  EXPECT_EQ(json_text(record), R"({"zeta":1,"alpha":[true,null]})");

  json value = json::object();
  value["zeta"] = 1;
  value["alpha"] = "x";
  EXPECT_EQ(json_text(value), R"({"alpha":"x","zeta":1})");
}

TEST(JsonText, replaces_invalid_utf8_instead_of_throwing) {
  json value = {{"title", std::string("bad \xff byte")}};
  std::string text;
  EXPECT_NO_THROW(text = json_text(value));
  EXPECT_EQ(text, "{\"title\":\"bad \xef\xbf\xbd byte\"}");
}

struct JsonTextCase {
  const char* name;
  json value;
};

class JsonTextForms : public ::testing::TestWithParam<JsonTextCase> {};

// The program's writer and the library's own dump give the same bytes for every kind of value.
TEST_P(JsonTextForms, matches_the_library_dump) {
  const json& value = GetParam().value;
  EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A value's text put together from the streaming pieces, one memo for the whole text.
void append_by_pieces(const json& value, std::string& out, JsonNumberMemo& numbers) {
  if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      append_by_pieces(value[i], out, numbers);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      append_json_string(name, out);
      out += ':';
      append_by_pieces(member, out, numbers);
    }
    out += '}';
  } else if (value.is_number_float()) {
    numbers.append(value.get<double>(), out);
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    append_json_integer(value.get<int64_t>(), out);
  } else if (value.is_string()) {
    append_json_string(value.get_ref<const std::string&>(), out);
  } else {
    append_json_value(value, out);
  }
}

// Writers that stream a value's text without building it get the same bytes from the pieces.
TEST_P(JsonTextForms, streaming_pieces_write_the_same_bytes) {
  const json& value = GetParam().value;
  std::string whole = "prefix";
  append_json_value(value, whole);
  EXPECT_EQ(whole, "prefix" + json_text(value));
  std::string pieces;
  JsonNumberMemo numbers;
  append_by_pieces(value, pieces, numbers);
  EXPECT_EQ(pieces, json_text(value));
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsonTextForms,
    ::testing::Values(
        JsonTextCase{"scalars", json::array({nullptr, true, false, 0, -1, 42})},
        JsonTextCase{"integer_limits", json::array({std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max(),
                                                std::numeric_limits<uint64_t>::max()})},
        JsonTextCase{"doubles", json::array({0.1, -0.0, 1.0, 1e20, 1e-7, 123456789012345678.0,
                                         0.8500000238418579, std::nan(""),
                                         std::numeric_limits<double>::infinity()})},
        // Numbers written once are remembered for the rest of the value: a repeat, a zero of
        // the other sign, and more distinct numbers than are remembered at once.
        JsonTextCase{"repeated_doubles",
                 json::array({0.85, 0.5, 0.85, -0.0, 0.0, -0.0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8,
                              0.9, 0.85, 0.5, 1e300, 0.1, json{{"a", 0.85}, {"b", 0.5}}})},
        JsonTextCase{"escapes", json::array({"q\"uote", "back\\slash", "tab\tnew\nline",
                                         std::string("nul\0byte", 8), "\x01\x1f\x7f"})},
        // The plain-text check steps eight bytes at a time: a byte to escape in a later step,
        // in the tail after the last full step, or on a step's edge must still be found.
        JsonTextCase{"escapes_past_the_first_bytes",
                 json::array({"a plain text of exactly 24", "0123456789abcdef\"", "01234567\n",
                              "0123456\x7f", "012345678901234\\", "01234567890123456789\t",
                              "plain words then \u00e9 late"})},
        JsonTextCase{"utf8_and_invalid_bytes",
                 json::array({"\u00e9t\u00e9 \u2014 \U0001F600", "bad \xff\xfe", "cut \xe2\x82",
                              "overlong \xc0\xaf", "surrogate \xed\xa0\x80",
                              "past unicode \xf4\x90\x80\x80", "four bytes \xf0\x9f\x98\x80 ok",
                              "del \x7f and \xc3\xa9"})},
        JsonTextCase{"nested_members",
                 json{{"", json::object()},
                      {"b\"key", json::array({json::array(), json::object({{"x", 1.5}})})},
                      {"\xc3", "bad key"},
                      {"a", {{"z", nullptr}, {"m", "text"}}}}},
        JsonTextCase{"binary", json::binary({1, 2, 3})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
