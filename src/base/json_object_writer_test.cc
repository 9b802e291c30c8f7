// The object writer: members in order, plain members written as the bytes of their values, and
// invalid UTF-8 escaped in names and texts.
#include "base/json_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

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

}  // namespace
}  // namespace vesperly
