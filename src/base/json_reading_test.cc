// The readers of whole JSON texts: arrays and objects recognised, the compact text of any value,
// an object's members in arrival order, and the typed member readers with their errors.
#include "base/json_text.h"
#include "base/json_object_members.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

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
