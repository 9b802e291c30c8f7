// The block readers and a block's stored metadata: which members are lifted out of it into the
// record, and the reply bytes its stored text gives, whatever form or encoding the text is in.
#include "activity/activity_block.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json_text.h"
#include "testing/block_rows_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::BlockRows;
using test::kResolverMetadata;
using test::Row;

struct MetadataCase {
  const char* name;
  std::string metadata;  // as SQL
  bool has_metadata;
  std::optional<std::string> shape;
  std::optional<double> confidence;
  bool has_evidence;
};

class LiftedMetadata : public BlockRows, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(LiftedMetadata, lifts_members_of_the_expected_kind) {
  full_schema();
  insert({"m", "5", "0", "NULL", GetParam().metadata});
  const ActivityBlock block = only();
  EXPECT_EQ(block.metadata_json.has_value(), GetParam().has_metadata);
  EXPECT_EQ(block.interaction_shape, GetParam().shape);
  EXPECT_EQ(block.interaction_confidence, GetParam().confidence);
  EXPECT_EQ(block.interaction_evidence.has_value(), GetParam().has_evidence);
}

INSTANTIATE_TEST_SUITE_P(
    Members, LiftedMetadata,
    ::testing::Values(MetadataCase{"array", "'[1,2]'", true, std::nullopt, std::nullopt, false},
                      MetadataCase{"not_json", "'{oops'", false, std::nullopt, std::nullopt, false},
                      MetadataCase{"null_column", "NULL", false, std::nullopt, std::nullopt, false},
                      MetadataCase{"whole_confidence",
                                   R"('{"interactionConfidence":1,"interactionShape":"typing"}')",
                                   true, "typing", 1.0, false},
                      MetadataCase{"text_confidence_and_numeric_shape",
                                   R"('{"interactionConfidence":"0.5","interactionShape":3}')",
                                   true, std::nullopt, std::nullopt, false},
                      MetadataCase{"null_evidence_is_kept", R"('{"interactionEvidence":null}')",
                                   true, std::nullopt, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockRows, resolver_members_are_lifted_only_when_they_read_as_records) {
  full_schema();
  ResolvedContext context;
  context.app.name = "Code";
  context.surface = {SurfaceKind::kEditor, 0.85f};
  context.source = {{ResolutionStrategy::kTitleParser}, 0.5f};
  const json summary = {{"sourceType", "app"},
                        {"appName", "Code"},
                        {"screenIndex", -1},
                        {"isFrontmostWindow", true},
                        {"resolvedContext", nullptr}};
  json metadata = {{"surfaceKind", "editor"},
                   {"resolvedContext", resolved_context_to_json(context)},
                   {"resolutionMeta", {{"strategies", json::array()}, {"overallConfidence", 0}}},
                   {"visibleContexts", {summary}}};
  insert({"good", "5", "0", "NULL", "'" + metadata.dump() + "'"}, 1);
  metadata["surfaceKind"] = 3;
  metadata["resolvedContext"].erase("raw");
  metadata["visibleContexts"] = {
      summary, json{{"sourceType", "app"}, {"screenIndex", 1.0}, {"isFrontmostWindow", false}}};
  insert({"bad", "5", "0", "NULL", "'" + metadata.dump() + "'"}, 2);

  auto blocks = list();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].surface_kind, "editor");
  EXPECT_EQ(blocks[0].resolved_context, context);
  EXPECT_EQ(blocks[0].resolution_meta, (ResolutionMeta{{}, 0.0f}));
  ASSERT_TRUE(blocks[0].visible_contexts);
  EXPECT_EQ(*blocks[0].visible_contexts,
            (std::vector<VisibleContextSummary>{{"app", "Code", std::nullopt, std::nullopt, -1,
                                                 std::nullopt, true, std::nullopt, std::nullopt}}));
  // One unreadable member leaves the others.
  EXPECT_EQ(blocks[1].surface_kind, std::nullopt);
  EXPECT_EQ(blocks[1].resolved_context, std::nullopt);
  EXPECT_TRUE(blocks[1].resolution_meta);
  EXPECT_EQ(blocks[1].visible_contexts, std::nullopt);
}

struct StoredMetadataCase {
  const char* name;
  std::string stored;
  std::string in_reply;  // the "metadata" member of the block's reply text
};

void PrintTo(const StoredMetadataCase& c, std::ostream* os) { *os << c.name; }


// The stored text is written into replies as the value it holds is written: a text in that form
// already goes out as it is, any other valid text as its value written again, an invalid one as
// null. Either way the block is the one its value's own text gives (or a null column gives).
class StoredMetadata : public BlockRows,
                       public ::testing::WithParamInterface<StoredMetadataCase> {};

TEST_P(StoredMetadata, reply_bytes_and_lifted_members_follow_the_value) {
  full_schema();
  const StoredMetadataCase& c = GetParam();
  insert({"m", "5", "0", "NULL", test::sql_text(c.stored)}, 1);
  const json parsed = json::parse(c.stored, nullptr, /*allow_exceptions=*/false);
  insert({"m_value", "5", "0", "NULL", parsed.is_discarded() ? "NULL" : test::sql_text(parsed.dump())},
         2);
  auto blocks = list();
  ASSERT_EQ(blocks.size(), 2u);
  blocks[1].local_block_id = blocks[0].local_block_id;
  blocks[1].started_at_ms = blocks[0].started_at_ms;
  blocks[1].ended_at_ms = blocks[0].ended_at_ms;
  EXPECT_EQ(blocks[0], blocks[1]);

  const std::string reply = serialize_activity_block({blocks[0]});
  const std::string member = "\"metadata\":" + c.in_reply + ",\"interactionShape\"";
  EXPECT_NE(reply.find(member), std::string::npos) << reply;
  EXPECT_EQ(serialize_activity_block({blocks[1]}), reply);
}


INSTANTIATE_TEST_SUITE_P(
    Texts, StoredMetadata,
    ::testing::Values(
        StoredMetadataCase{"resolver_object", kResolverMetadata, kResolverMetadata},
        StoredMetadataCase{
            "resolver_object_spaced_and_unsorted",
            json::parse(kResolverMetadata).dump(2).insert(1, "\"z\": [1.50, 1E2],"),
            kResolverMetadata.substr(0, kResolverMetadata.size() - 1) + R"(,"z":[1.5,100.0]})"},
        StoredMetadataCase{"escapes", R"({"a":"tab\tquote\"back\\\u0001","b":"\/\u0041"})",
                           R"({"a":"tab\tquote\"back\\\u0001","b":"/A"})"},
        StoredMetadataCase{"non_ascii", "{\"interactionShape\":\"caf\xc3\xa9 \\u00e9\"}",
                           "{\"interactionShape\":\"caf\xc3\xa9 \xc3\xa9\"}"},
        StoredMetadataCase{"array", "[1, 2]", "[1,2]"},
        StoredMetadataCase{"string", R"("just text")", R"("just text")"},
        StoredMetadataCase{"number", "1.0e1", "10.0"},
        StoredMetadataCase{"invalid", "{oops", "null"},
        StoredMetadataCase{"lone_surrogate_escape", R"({"a":"\ud800"})", "null"},
        StoredMetadataCase{"trailing_text", "{} {}", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

// A metadata text that is not UTF-8 makes its row unreadable whatever its form, while the
// rows beside it, one of them sharing a remembered context, are read.
TEST_F(BlockRows, metadata_that_is_not_utf8_leaves_its_row_out) {
  full_schema();
  const std::string& good = kResolverMetadata;
  std::string not_utf8 = good;
  not_utf8.replace(not_utf8.find("steady"), 6, "st\xff");
  const auto hex = [](const std::string& text) {
    std::string out = "CAST(x'";
    for (unsigned char c : text) out += fmt::format("{:02x}", c);
    return out + "' AS TEXT)";
  };
  insert({"good", "1", "0", "NULL", test::sql_text(good)}, 1);
  insert({"form_kept", "1", "0", "NULL", hex(not_utf8)}, 2);
  insert({"form_not_kept", "1", "0", "NULL", hex("{ \"interactionShape\": \"\xc3\x28\" }")}, 3);
  insert({"good_again", "1", "0", "NULL", test::sql_text(good)}, 4);
  const auto blocks = list();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].local_block_id, "good");
  EXPECT_EQ(blocks[1].local_block_id, "good_again");
  EXPECT_EQ(blocks[1].metadata_json, good);
  EXPECT_EQ(blocks[1].interaction_shape, "steady");
  ASSERT_TRUE(blocks[1].resolved_context);
  EXPECT_EQ((*blocks[1].resolved_context)->app.name, "Code");
  EXPECT_EQ(blocks[0].resolved_context, blocks[1].resolved_context);
}

}  // namespace
}  // namespace vesperly
