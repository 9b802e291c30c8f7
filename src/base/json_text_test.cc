#include "base/json_text.h"
#include "base/json_object_members.h"
#include "testing/case_names.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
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

TEST(JsonObjectWriterTest, writes_members_in_order_with_short_floats) {
  JsonObjectWriter inner;
  inner.add("strategies", ordered_json::array({"title_parser", "url_parser"}))
      .add_float("overallConfidence", 0.5f);
  JsonObjectWriter outer;
  outer.add("name", "Q\"uote\n")
      .add("missing", nullptr)
      .add_float("confidence", 0.85f)
      .add_float("absent", std::nullopt)
      .add_float("broken", std::numeric_limits<float>::quiet_NaN())
      .add_raw("source", inner.text());
  EXPECT_EQ(inner.text(),
            R"({"strategies":["title_parser","url_parser"],"overallConfidence":0.5})");
  EXPECT_EQ(outer.text(),
            R"({"name":"Q\"uote\n","missing":null,"confidence":0.85,"absent":null,"broken":null,)"
            R"("source":{"strategies":["title_parser","url_parser"],"overallConfidence":0.5}})");
  EXPECT_EQ(JsonObjectWriter().text(), "{}");
  EXPECT_NO_THROW(json::parse(outer.text()));
}

// Texts, flags, whole numbers and optional texts are written without a value in between, and
// give the bytes the same members give through values.
TEST(JsonObjectWriterTest, plain_members_write_the_bytes_of_their_values) {
  const std::string invalid = "v\xfe\x01\"\\";
  const std::optional<std::string> some = "caf\xc3\xa9\n", none;
  JsonObjectWriter plain;
  plain.add("text", invalid)
      .add("view", std::string_view("a\tb"))
      .add("literal", "lit")
      .add("some", some)
      .add("none", none)
      .add("yes", true)
      .add("no", false)
      .add("small", int32_t{-7})
      .add("least", std::numeric_limits<int64_t>::min())
      .add("most", std::numeric_limits<uint64_t>::max())
      .add("byte", uint8_t{200})
      .add("null", nullptr)
      .add("someCount", std::optional<int64_t>(-3))
      .add("noCount", std::optional<int64_t>())
      .add("someSize", std::optional<uint32_t>(4000000000u))
      .add("texts", std::vector<std::string>{"a", invalid})
      .add("noTexts", std::vector<std::string>{})
      .add_number("fraction", 0.1)
      .add_number("whole", 3.0)
      .add_number("widened", static_cast<double>(0.85f))
      .add_number("negativeZero", -0.0)
      .add_number("notFinite", std::nan(""))
      .add_number("infinite", std::numeric_limits<double>::infinity())
      .add_number("absent", std::nullopt);
  JsonObjectWriter valued;
  valued.add("text", ordered_json(invalid))
      .add("view", ordered_json("a\tb"))
      .add("literal", ordered_json("lit"))
      .add("some", ordered_json(*some))
      .add("none", ordered_json(nullptr))
      .add("yes", ordered_json(true))
      .add("no", ordered_json(false))
      .add("small", ordered_json(int32_t{-7}))
      .add("least", ordered_json(std::numeric_limits<int64_t>::min()))
      .add("most", ordered_json(std::numeric_limits<uint64_t>::max()))
      .add("byte", ordered_json(uint8_t{200}))
      .add("null", ordered_json(nullptr))
      .add("someCount", ordered_json(-3))
      .add("noCount", ordered_json(nullptr))
      .add("someSize", ordered_json(4000000000u))
      .add("texts", ordered_json::array({"a", invalid}))
      .add("noTexts", ordered_json::array())
      .add("fraction", ordered_json(0.1))
      .add("whole", ordered_json(3.0))
      .add("widened", ordered_json(static_cast<double>(0.85f)))
      .add("negativeZero", ordered_json(-0.0))
      .add("notFinite", ordered_json(std::nan("")))
      .add("infinite", ordered_json(std::numeric_limits<double>::infinity()))
      .add("absent", ordered_json(nullptr));
  EXPECT_EQ(plain.text(), valued.text());
  EXPECT_EQ(json_array_text({plain.text(), "[]", "null"}),
            json_text(ordered_json::array(
                {ordered_json::parse(plain.text()), ordered_json::array(), nullptr})));
  EXPECT_EQ(json_array_text({}), "[]");
}

TEST(JsonObjectWriterTest, escapes_invalid_utf8_in_names_and_texts) {
  JsonObjectWriter writer;
  writer.add("t\xff", std::string("v\xfe"));
  EXPECT_EQ(writer.text(), "{\"t\xef\xbf\xbd\":\"v\xef\xbf\xbd\"}");
}

// Stored lists and request arguments are told apart from other texts without throwing.
TEST(JsonTextReaders, text_arrays_and_objects_are_recognised_as_whole_texts) {
  using Elements = std::vector<std::optional<std::string>>;
  struct Case {
    std::string text;
    std::optional<Elements> elements;
    bool object;
  };
  const Case cases[] = {
      {R"(["a","b"])", Elements{"a", "b"}, false},
      {"[]", Elements{}, false},
      {R"(["a",1,null,["b"],"\u00e9"])", Elements{"a", std::nullopt, std::nullopt, std::nullopt,
                                                   "\xc3\xa9"},
       false},
      {R"({"a":1})", std::nullopt, true},
      {"{}", std::nullopt, true},
      {R"("a")", std::nullopt, false},
      {R"(["a")", std::nullopt, false},
      {R"({"a":1} x)", std::nullopt, false},
      {"[\"bad \xff\"]", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_json_text_array(c.text), c.elements) << c.text;
    EXPECT_EQ(is_json_object_text(c.text), c.object) << c.text;
  }
}

TEST(JsonText, compact_text_of_any_value_or_nothing_for_invalid_json) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"( { "b" : [1, 2.50], "a" : "é" } )", "{\"a\":\"\xc3\xa9\",\"b\":[1,2.5]}"},
      {"42", "42"},
      {R"("t")", R"("t")"},
      {"null", "null"},
      {"[1,", std::nullopt},
      {"\"bad \xff\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, compact] : cases) EXPECT_EQ(compact_json_text(text), compact) << text;
}

TEST(JsonObjectMembers, keep_arrival_order_and_the_later_of_a_repeated_name) {
  using Members = std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>;
  struct Case {
    std::string text;
    std::optional<Members> members;
  } cases[] = {
      {R"({"z":{"b":1,"a":[2.50,"\u00e9"]},"y":"t","z2":null})",
       Members{{"z", "{\"b\":1,\"a\":[2.5,\"\xc3\xa9\"]}", std::nullopt},
               {"y", R"("t")", "t"},
               {"z2", "null", std::nullopt}}},
      {R"({"a":"x","b":0,"a":"y"})", Members{{"a", R"("y")", "y"}, {"b", "0", std::nullopt}}},
      {"{}", Members{}},
      {R"(["a"])", std::nullopt},
      {"{\"a\":\"bad \xff\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Members> read;
    if (auto members = read_json_object_members(c.text)) {
      read.emplace();
      for (const JsonMemberText& m : *members) read->emplace_back(m.name, m.value_text, m.text);
    }
    EXPECT_EQ(read, c.members) << c.text;
  }
}

const json kRecord = json::parse(R"({
  "text": "hello", "empty": "", "none": null, "flag": true, "count": -42,
  "big": 18446744073709551615, "whole": 1, "fraction": 0.4000000059604645,
  "list": [], "Text": 5
})");

TEST(JsonReaders, read_members_of_the_right_kind) {
  EXPECT_EQ(read_optional_string(kRecord, "text").value(), std::optional<std::string>("hello"));
  EXPECT_EQ(read_optional_string(kRecord, "empty").value(), std::optional<std::string>(""));
  EXPECT_EQ(read_required_string(kRecord, "text").value(), "hello");
  EXPECT_EQ(read_optional_bool(kRecord, "flag").value(), std::optional<bool>(true));
  EXPECT_EQ(read_required_int64(kRecord, "count").value(), -42);
  EXPECT_EQ(read_required_float(kRecord, "whole").value(), 1.0f);
  // The stored widening narrows back to the same 32-bit value.
  EXPECT_EQ(read_required_float(kRecord, "fraction").value(), 0.4f);
  EXPECT_EQ(read_required_float(kRecord, "count").value(), -42.0f);
}

TEST(JsonReaders, missing_or_null_optional_members_read_as_nothing) {
  for (const char* name : {"none", "absent"}) {
    EXPECT_EQ(read_optional_string(kRecord, name).value(), std::nullopt) << name;
    EXPECT_EQ(read_optional_bool(kRecord, name).value(), std::nullopt) << name;
    EXPECT_EQ(read_optional_int64(kRecord, name).value(), std::nullopt) << name;
    EXPECT_EQ(read_optional_float(kRecord, name).value(), std::nullopt) << name;
  }
}

struct FailCase {
  const char* name;
  std::function<Status()> read;
  std::string error;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class JsonReaderFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(JsonReaderFailures, fail_with_the_member_named) {
  Status status = GetParam().read();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), GetParam().error);
}

template <typename R>
Status as_status(R result) {
  if (!result.ok()) return Error{result.error()};
  return Ok();
}

INSTANTIATE_TEST_SUITE_P(
    Records, JsonReaderFailures,
    ::testing::Values(
        FailCase{"required_null", [] { return as_status(read_required_string(kRecord, "none")); },
                 "member \"none\" is missing"},
        FailCase{"required_missing",
                 [] { return as_status(read_required_float(kRecord, "absent")); },
                 "member \"absent\" is missing"},
        // Names match exactly: "Text" is a number, not the text member.
        FailCase{"case_sensitive_names",
                 [] { return as_status(read_optional_string(kRecord, "Text")); },
                 "member \"Text\" is not a text"},
        FailCase{"text_for_a_float", [] { return as_status(read_required_float(kRecord, "text")); },
                 "member \"text\" is not a number"},
        FailCase{"number_for_a_bool",
                 [] { return as_status(read_optional_bool(kRecord, "count")); },
                 "member \"count\" is not a boolean"},
        FailCase{"fraction_for_an_integer",
                 [] { return as_status(read_optional_int64(kRecord, "fraction")); },
                 "member \"fraction\" is not an integer"},
        FailCase{"integer_out_of_range",
                 [] { return as_status(read_required_int64(kRecord, "big")); },
                 "member \"big\" is not a signed 64-bit integer"},
        FailCase{"array_for_a_text",
                 [] { return as_status(read_optional_string(kRecord, "list")); },
                 "member \"list\" is not a text"},
        FailCase{"not_an_object",
                 [] { return as_status(read_optional_string(json::array({1}), "text")); },
                 "not an object, reading \"text\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
