#include "base/canonical_json.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {
namespace {

using nlohmann::json;

struct TextCase {
  const char* name;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The serializer is the judge: a text is canonical exactly when writing the value it parses to
// gives the text back. A text that does not parse must never be called canonical.
class CanonicalJson : public ::testing::TestWithParam<TextCase> {};

TEST_P(CanonicalJson, agrees_with_writing_the_parsed_value_again) {
  const std::string& text = GetParam().text;
  const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool expected = !parsed.is_discarded() && json_text(parsed) == text;
  EXPECT_EQ(is_canonical_json(text), expected)
      << "text: " << text
      << "\nwritten again: " << (parsed.is_discarded() ? "(invalid)" : json_text(parsed));
  // The value built from a canonical text is the parser's, kinds of number included.
  const std::optional<json> built = canonical_json_value(text);
  ASSERT_EQ(built.has_value(), expected) << text;
  if (built) {
    EXPECT_EQ(*built, parsed) << text;
    EXPECT_EQ(json_text(*built), text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CanonicalJson,
    ::testing::Values(
        // Written as the serializer writes them.
        TextCase{"empty_object", "{}"}, TextCase{"empty_array", "[]"},
        TextCase{"scalars", R"({"a":true,"b":false,"c":null,"d":"x","e":1,"f":-2})"},
        TextCase{"nested", R"({"a":{"b":[1,{"c":[]}],"d":{}},"e":[[],[{}]]})"},
        TextCase{"floats", R"([0.7,1.0,-0.0,1e+100,1e-05,0.0001,123456789012345.0,1.5e+16])"},
        TextCase{"largest_integers", "[18446744073709551615,-9223372036854775808]"},
        TextCase{"integers_of_18_and_19_digits",
                 "[123456789012345678,-123456789012345678,1234567890123456789]"},
        TextCase{"nested_64_deep", std::string(64, '[') + std::string(64, ']')},
        TextCase{"short_escapes", R"(["\"\\\b\f\n\r\t"])"},
        TextCase{"control_escapes", R"(["\u0000\u001f\u0001"])"},
        TextCase{"non_ascii", "[\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \x7f\"]"},
        TextCase{"escaped_names_in_order", R"({"a":1,"a\n":2,"a\u0001b":3})"},
        TextCase{"names_as_unsigned_bytes", "{\"z\":1,\"\xc3\xa9\":2}"},
        TextCase{"string_alone", R"("text")"}, TextCase{"number_alone", "42"},
        // Valid, but not as the serializer writes them.
        TextCase{"white_space", R"({"a": 1})"}, TextCase{"leading_space", " {}"},
        TextCase{"trailing_newline", "{}\n"}, TextCase{"unsorted", R"({"b":1,"a":2})"},
        TextCase{"duplicate_name", R"({"a":1,"a":2})"},
        TextCase{"nested_unsorted", R"({"a":{"y":1,"x":2}})"},
        TextCase{"escaped_name_out_of_order", R"({"a\n":1,"a":2})"},
        TextCase{"solidus_escape", R"(["a\/b"])"}, TextCase{"letter_escape", R"(["\u0041"])"},
        TextCase{"upper_hex_escape", R"(["\u001F"])"}, TextCase{"tab_as_u", R"(["\u0009"])"},
        TextCase{"non_ascii_escape", R"(["\u00e9"])"},
        TextCase{"surrogate_pair_escape", R"(["\ud83d\ude00"])"},
        TextCase{"exponent_form", "[1E5]"}, TextCase{"long_fraction", "[0.70000000000000001]"},
        TextCase{"trailing_zero", "[1.50]"}, TextCase{"negative_zero_integer", "[-0]"},
        TextCase{"integer_past_64_bits", "[18446744073709551616]"},
        TextCase{"negative_past_64_bits", "[-9223372036854775809]"},
        TextCase{"float_overflow", "[1e400]"}, TextCase{"integral_float", "[2e0]"},
        // Not JSON at all.
        TextCase{"empty", ""}, TextCase{"cut_short", R"({"a":1)"}, TextCase{"bare_word", "yes"},
        TextCase{"trailing_comma", "[1,]"}, TextCase{"leading_zero", "[01]"},
        TextCase{"plus_sign", "[+1]"}, TextCase{"sign_inside_integer", "[1-2]"},
        TextCase{"exponent_sign_without_exponent", "[12+3]"}, TextCase{"dot_only", "[1.]"},
        TextCase{"raw_control", "[\"a\x01\"]"}, TextCase{"invalid_utf8", "[\"\xff\"]"},
        TextCase{"overlong_utf8", "[\"\xc0\xaf\"]"},
        TextCase{"surrogate_in_utf8", "[\"\xed\xa0\x80\"]"},
        TextCase{"past_unicode", "[\"\xf4\x90\x80\x80\"]"}, TextCase{"cut_utf8", "[\"\xe2\x80\"]"},
        TextCase{"two_values", "{}{}"}, TextCase{"missing_colon", R"({"a"1})"},
        TextCase{"name_not_string", "{1:2}"}, TextCase{"unclosed_string", "[\"abc"},
        TextCase{"bad_escape", R"(["\x"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// Past the nesting the scanner follows it answers "not canonical", which only sends the caller
// to parse and write the value again.
TEST(CanonicalJsonDepth, a_text_nested_past_the_limit_is_left_to_the_parser) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  ASSERT_EQ(json_text(json::parse(deep)), deep);
  EXPECT_FALSE(is_canonical_json(deep));
}

// A memo filled by earlier rows never changes a verdict: a repeated member is taken as checked
// only when its bytes end where the member does, and a failing row still fails.
TEST(CanonicalJsonMemo, repeated_members_keep_every_verdict) {
  // Long enough to be remembered.
  const std::string context =
      R"({"app":{"name":"Editor","process":null},"surface":"editor","workspace":"vesperly"})";
  const std::string long_text = "\"" + std::string(70, 'x') + "\"";
  struct Row {
    const char* name;
    std::string text;
    bool canonical;
  };
  const std::vector<Row> rows = {
      {"first_sight", R"({"a":)" + context + R"(,"n":)" + long_text + "}", true},
      {"repeated", R"({"a":)" + context + R"(,"b":1,"n":)" + long_text + "}", true},
      {"repeated_then_unsorted", R"({"b":)" + context + R"(,"a":1})", false},
      {"remembered_value_run_on", R"({"n":)" + long_text + "5}", false},
      {"remembered_value_cut_short", R"({"a":)" + context.substr(0, 40) + "}", false},
      {"remembered_value_with_more_after", R"({"a":)" + context + R"(x})", false},
      // As long as the remembered one and alike in its first bytes, but unsorted inside.
      {"same_start_and_size_unsorted_inside",
       R"({"a":{"app":{"process":null,"name":"Editor"},"surface":"editor","workspace":"vesperly"}})",
       false},
  };
  CanonicalMemo memo;
  for (const Row& row : rows) {
    std::vector<JsonMemberSpan> with_memo, without;
    EXPECT_EQ(is_canonical_json(row.text, &with_memo, &memo), row.canonical) << row.name;
    EXPECT_EQ(is_canonical_json(row.text, &without), row.canonical) << row.name;
    ASSERT_EQ(with_memo.size(), without.size()) << row.name;
    for (size_t i = 0; i < without.size(); ++i) {
      EXPECT_EQ(with_memo[i].name, without[i].name) << row.name;
      EXPECT_EQ(with_memo[i].value, without[i].value) << row.name;
    }
  }
  EXPECT_FALSE(memo.values().empty());
}

// Rows of one day share their context while each carries a raw context of its own: the unique
// members must not push the shared one out of the memo, or every row scans it again.
TEST(CanonicalJsonMemo, a_shared_member_outlives_the_members_unique_to_each_row) {
  const std::string context =
      R"({"app":{"name":"Editor","process":null},"surface":"editor","workspace":"vesperly"})";
  CanonicalMemo memo;
  for (int n = 0; n < 100; ++n) {
    const std::string raw = R"({"seq":)" + std::to_string(n) + R"(,"windowTitle":")" +
                            std::string(70, 't') + R"("})";
    ASSERT_TRUE(is_canonical_json(R"({"rawContext":)" + raw + R"(,"resolvedContext":)" +
                                      context + "}",
                                  nullptr, &memo));
    ASSERT_NE(std::find(memo.values().begin(), memo.values().end(), context),
              memo.values().end())
        << "lost after row " << n;
  }
}

TEST(CanonicalJsonMembers, spans_of_a_top_level_object_and_their_string_values) {
  std::vector<JsonMemberSpan> members;
  ASSERT_TRUE(is_canonical_json(R"({"a":{"x":[1,2]},"b":"t\"\u0001\n","c":0.5})", &members));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(find_member_span(members, "a"), R"({"x":[1,2]})");
  EXPECT_EQ(find_member_span(members, "c"), "0.5");
  EXPECT_EQ(find_member_span(members, "x"), std::nullopt);
  EXPECT_EQ(canonical_string_value(*find_member_span(members, "b")), "t\"\x01\n");
  EXPECT_EQ(canonical_string_value("0.5"), std::nullopt);

  // No members for anything but a canonical object.
  EXPECT_TRUE(is_canonical_json("[1]", &members));
  EXPECT_TRUE(members.empty());
  EXPECT_FALSE(is_canonical_json(R"({"b":1,"a":2})", &members));
  EXPECT_TRUE(members.empty());
}

// A text met again, at another address, answers as checking it afresh does: the same verdict,
// members in the new text (not the one checked first) and the same names from the memo, so
// records shared through those names are shared alike. A text that differs in one byte, or in
// its length, is checked on its own.
TEST(CheckedTexts, a_text_met_again_answers_as_a_fresh_check) {
  const std::string context =
      R"({"app":{"name":"Editor","process":null},"surface":"editor","workspace":"vesperly"})";
  const auto object = [&](const std::string& title) {
    return R"({"a":)" + context + R"(,"b":")" + std::string(600, 'x') + R"(","t":")" + title +
           R"(","z":[1,2.5,"q"]})";
  };
  const std::vector<std::string> texts = {
      object("one"),
      object("one"),
      object("onf"),                      // one byte apart
      object("one "),                     // one byte longer
      "[" + std::string(600, '1') + "]",  // in the stored form, no object
      R"({"b":1,"a":")" + std::string(600, 'y') + R"("})",  // names out of order
      R"({"a": ")" + std::string(600, 'y') + R"("})",        // white space
      R"({"a":"short"})",                                    // too short to be kept
      object("one"),
  };
  CheckedTexts checked;
  CanonicalMemo memo, fresh_memo;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", text " << i);
      const std::string text = texts[i];  // a buffer of its own each time
      std::vector<JsonMemberSpan> members, fresh;
      ASSERT_EQ(checked.check(text, &members, &memo),
                is_canonical_json(text, &fresh, &fresh_memo));
      ASSERT_EQ(members.size(), fresh.size());
      for (size_t m = 0; m < fresh.size(); ++m) {
        EXPECT_EQ(members[m].name.data(), fresh[m].name.data());
        EXPECT_EQ(members[m].value.data(), fresh[m].value.data());
        EXPECT_EQ(members[m].value.size(), fresh[m].value.size());
        EXPECT_EQ(members[m].known, fresh[m].known);
      }
      EXPECT_EQ(checked.check(text, nullptr), is_canonical_json(text));
    }
  }
  EXPECT_EQ(memo.values(), fresh_memo.values());
}

// More texts than are kept: every verdict stays that of a fresh check, the first text's too.
TEST(CheckedTexts, texts_past_the_kept_number_are_checked_again) {
  CheckedTexts checked;
  const auto text = [](int n) {
    return R"({"n":)" + std::to_string(n) + R"(,"p":")" + std::string(600, 'p') + R"("})";
  };
  for (int n = 0; n < 10'000; ++n) ASSERT_TRUE(checked.check(text(n), nullptr)) << n;
  std::vector<JsonMemberSpan> members;
  const std::string first = text(0);
  ASSERT_TRUE(checked.check(first, &members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].value, "0");
  EXPECT_FALSE(checked.check(first.substr(0, first.size() - 1) + " ", &members));
  EXPECT_TRUE(members.empty());
}

// Texts met again while the kept ones turn over (a recent one, one from the older generation,
// one both generations have let go): each answers with the members a fresh check finds, in the
// text at hand.
TEST(CheckedTexts, texts_met_again_while_the_kept_ones_turn_over) {
  CheckedTexts checked;
  const auto text = [](int n) {
    return R"({"n":)" + std::to_string(n) + R"(,"p":")" + std::string(600, 'p') +
           R"(","q":[)" + std::to_string(n % 7) + "]}";
  };
  const int texts = 3 * static_cast<int>(CheckedTexts::kMostKeptTexts);
  for (int n = 0; n < texts; ++n) {
    for (const int again : {n, n / 2, n - 3}) {
      if (again < 0) continue;
      SCOPED_TRACE(testing::Message() << "text " << again << " after " << n);
      const std::string t = text(again);
      std::vector<JsonMemberSpan> members, fresh;
      ASSERT_TRUE(checked.check(t, &members));
      ASSERT_TRUE(is_canonical_json(t, &fresh));
      ASSERT_EQ(members.size(), fresh.size());
      for (size_t m = 0; m < fresh.size(); ++m) {
        ASSERT_EQ(members[m].name.data(), fresh[m].name.data());
        ASSERT_EQ(members[m].value.data(), fresh[m].value.data());
        ASSERT_EQ(members[m].value.size(), fresh[m].value.size());
      }
    }
  }
}

}  // namespace
}  // namespace vesperly
