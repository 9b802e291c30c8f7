// The evidence destination read from a block's metadata value, against the one the block
// statements read from its printed text.
#include "store/block_statements.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "rules/evidence_destination.h"

namespace vesperly {
namespace {

// The destination a producer takes from the metadata value must be the one the writer would
// read from the value's printed text; where it cannot be sure it leaves the text to decide.
struct ValueDestinationCase {
  const char* name;
  nlohmann::json metadata;
  std::optional<std::string> domain;
  bool derived;
};

class ValueDestinationTest : public ::testing::TestWithParam<ValueDestinationCase> {};

TEST_P(ValueDestinationTest, matches_the_destination_read_from_the_printed_text) {
  const ValueDestinationCase& c = GetParam();
  const auto from_value = evidence_destination_of_value(c.metadata, c.domain);
  ASSERT_EQ(from_value.has_value(), c.derived);
  if (from_value) {
    EXPECT_EQ(from_value->key, evidence_destination_key_of_text(json_text(c.metadata), c.domain));
  }
}

const ValueDestinationCase kValueDestinationTestCases[] = {
    ValueDestinationCase{"project_first",
                         {{"effectiveProjectId", "proj_1"}, {"workspaceHint", "w"}},
                         "a.test", true},
    ValueDestinationCase{"empty_project_falls_to_hint",
                         {{"effectiveProjectId", ""}, {"workspaceHint", "docs.example"}},
                         std::nullopt, true},
    ValueDestinationCase{"hint_that_is_no_string", {{"workspaceHint", 7}, {"cwd", "/u/me/app"}},
                         std::nullopt, true},
    ValueDestinationCase{"windows_folder", {{"cwd", "C:\\src\\engine"}}, std::nullopt, true},
    ValueDestinationCase{"folder_ending_in_a_slash", {{"cwd", "/u/me/"}}, "a.test", true},
    ValueDestinationCase{"repository_page",
                         {{"browserUrl", "https://github.com/acme/app/pull/3"}}, "github.com",
                         true},
    ValueDestinationCase{"no_member_no_domain", nlohmann::json::object(), std::nullopt, true},
    ValueDestinationCase{"escapes_and_non_ascii",
                         {{"workspaceHint", "caf\u00e9 \"q\"\n\u2014"}}, std::nullopt, true},
    // The printing replaces the bad byte in the path's first part, never in the part kept.
    ValueDestinationCase{"invalid_byte_outside_the_key", {{"cwd", "/u/m\xff" "e/app"}},
                         std::nullopt, true},
    ValueDestinationCase{"invalid_byte_in_the_key", {{"workspaceHint", "w\xff"}},
                         std::nullopt, false},
    ValueDestinationCase{"no_object", nlohmann::json::array({1}), "a.test", false},
};

INSTANTIATE_TEST_SUITE_P(
    Metadata, ValueDestinationTest, ::testing::ValuesIn(kValueDestinationTestCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
