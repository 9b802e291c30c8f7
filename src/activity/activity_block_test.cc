// The block readers: which rows a listing keeps, the optional columns and older tables, records
// read long after their rows, and the parts and columns a view asks for.
#include "activity/activity_block.h"

#include <sqlite3.h>

#include <ostream>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json_text.h"
#include "store/schema.h"
#include "testing/block_rows_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

using test::BlockRows;
using test::kResolverMetadata;
using test::Row;

TEST_F(BlockRows, only_is_private_1_is_private_and_any_sync_time_is_synced) {
  full_schema();
  insert({"a", "5", "1", "NULL"}, 1);
  insert({"b", "5", "2", "0"}, 2);
  insert({"c", "5", "0", "1700000000000"}, 3);
  auto blocks = list();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_TRUE(blocks[0].is_private);
  EXPECT_FALSE(blocks[0].synced);
  EXPECT_FALSE(blocks[1].is_private);
  EXPECT_TRUE(blocks[1].synced);
  EXPECT_TRUE(blocks[2].synced);
}

TEST_F(BlockRows, fractional_minutes_keep_the_block_but_unreadable_rows_are_left_out) {
  full_schema();
  insert({"fractional", "12.5"}, 1);
  insert({"text_minutes", "'twelve'"}, 2);
  insert({"fine", "3"}, 3);
  insert({"metadata_not_text", "3", "0", "NULL", "x'00'"}, 4);
  auto blocks = list();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].local_block_id, "fractional");
  EXPECT_EQ(blocks[0].duration_minutes, 12);
  EXPECT_EQ(blocks[1].local_block_id, "fine");
}

TEST_F(BlockRows, a_database_without_the_optional_columns_still_lists_its_blocks) {
  older_schema();
  insert({"old"});
  const ActivityBlock block = only();
  EXPECT_EQ(block.workflow_class, std::nullopt);
  EXPECT_EQ(block.meeting_overlay_json, std::nullopt);
  const std::string text = serialize_activity_block({block});
  EXPECT_EQ(text.find("workflowClass"), std::string::npos);
  EXPECT_EQ(text.find("meetingOverlayJson"), std::string::npos);
}

TEST_F(BlockRows, the_two_optional_columns_are_read_when_present) {
  full_schema();
  insert({"new"});
  ASSERT_TRUE(db_.exec("UPDATE activity_blocks_local SET workflow_class = 'deep_work', "
                       "meeting_overlay_json = '{\"active\":true}'")
                  .ok());
  const ActivityBlock block = only();
  EXPECT_EQ(block.workflow_class, "deep_work");
  EXPECT_EQ(block.meeting_overlay_json, "{\"active\":true}");
  const std::string text = serialize_activity_block({block});
  EXPECT_NE(text.find(R"("visibleContexts":null,"meetingOverlayJson":"{\"active\":true}",)"
                      R"("workflowClass":"deep_work"})"),
            std::string::npos);
}

// A listing reads its blocks' records only when asked, long after their rows and statement are
// gone: each must still be what reading it at once gives (none for a malformed one), shared
// where rows repeat a text, and give the same reply bytes.
TEST_F(BlockRows, records_read_when_asked_are_those_the_row_held) {
  full_schema();
  json value = json::parse(kResolverMetadata);
  value["visibleContexts"] = {{{"sourceType", "app"},
                               {"appName", "Code"},
                               {"screenIndex", -1},
                               {"isFrontmostWindow", true},
                               {"resolvedContext", nullptr}}};
  const std::string stored = value.dump();
  json malformed = value;
  malformed["resolvedContext"] = {{"app", 3}};
  malformed["resolutionMeta"] = "title_parser";
  malformed["visibleContexts"] = {{{"sourceType", 1}}};
  malformed["interactionEvidence"] = nullptr;
  insert({"stored", "1", "0", "NULL", test::sql_text(stored)}, 1);
  insert({"other_form", "1", "0", "NULL", test::sql_text(value.dump(1))}, 2);
  insert({"malformed", "1", "0", "NULL", test::sql_text(malformed.dump())}, 3);
  insert({"stored_again", "1", "0", "NULL", test::sql_text(stored)}, 4);

  std::vector<ActivityBlock> listed = list();
  ASSERT_EQ(listed.size(), 4u);
  // Copies made before any record was read read them on their own.
  const std::vector<ActivityBlock> copies = listed;
  ASSERT_TRUE(db_.exec("DELETE FROM activity_blocks_local").ok());
  db_ = Connection{};

  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i].local_block_id);
    ActivityBlock eager = listed[i];
    eager.resolved_context.reset();
    eager.resolution_meta.reset();
    eager.visible_contexts.reset();
    eager.interaction_evidence.reset();
    lift_metadata_members(eager);
    EXPECT_EQ(serialize_activity_block({listed[i]}), serialize_activity_block({eager}));
    EXPECT_EQ(listed[i], eager);
    EXPECT_EQ(copies[i], eager);
    EXPECT_EQ(activity_blocks_to_json({copies[i]}).value(), activity_blocks_to_json({eager}).value());
  }
  EXPECT_EQ(listed[1].metadata_json, stored);
  EXPECT_TRUE(listed[0].resolved_context && listed[0].visible_contexts);
  EXPECT_EQ(listed[1].resolved_context, listed[0].resolved_context);
  EXPECT_EQ(listed[2].resolved_context, std::nullopt);
  EXPECT_EQ(listed[2].resolution_meta, std::nullopt);
  EXPECT_EQ(listed[2].visible_contexts, std::nullopt);
  EXPECT_EQ(listed[2].interaction_evidence, json(nullptr));
  // Rows that repeat a member text share its one record.
  EXPECT_EQ(&**listed[3].resolved_context, &**listed[0].resolved_context);
  EXPECT_EQ(&**listed[3].visible_contexts, &**listed[0].visible_contexts);
}

// A view that asks for fewer parts gets only those, and the same rows as every other view.
TEST_F(BlockRows, the_parts_a_view_asks_for_change_what_is_lifted_never_which_rows) {
  full_schema();
  const std::string& good = kResolverMetadata;
  std::string not_utf8 = good;
  not_utf8.replace(not_utf8.find("steady"), 6, "st\xff");
  insert({"good", "1", "0", "NULL", test::sql_text(good)}, 1);
  insert({"not_utf8", "1", "0", "NULL", "CAST(x'" + [&] {
            std::string out;
            for (unsigned char c : not_utf8) out += fmt::format("{:02x}", c);
            return out;
          }() + "' AS TEXT)"}, 2);
  insert({"not_json", "1", "0", "NULL", "'{not json'"}, 3);
  insert({"other_form", "1", "0", "NULL", test::sql_text("{ \"surfaceKind\" : \"editor\" }")}, 4);

  struct Case {
    MetadataParts parts;
    bool interaction;
    bool context;
  };
  for (const Case& c : std::vector<Case>{{MetadataParts::all(), true, true},
                                         {{MetadataPart::kResolvedContext}, false, true},
                                         {{}, false, false}}) {
    auto stmt = db_.prepare("SELECT * FROM activity_blocks_local ORDER BY started_at_ms");
    ASSERT_TRUE(stmt.ok());
    const auto blocks = collect_activity_blocks(*stmt, "test", 0, c.parts);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].metadata_json, good);
    EXPECT_EQ(blocks[0].interaction_shape.has_value(), c.interaction);
    EXPECT_EQ(blocks[0].resolved_context.has_value(), c.context);
    EXPECT_EQ(blocks[1].local_block_id, "not_json");
    EXPECT_FALSE(blocks[1].metadata_json.has_value());
    EXPECT_EQ(blocks[2].metadata_json, "{\"surfaceKind\":\"editor\"}");
  }
}

// A view that reads only the columns must see the same rows as every other reader.
TEST_F(BlockRows, the_columns_reading_keeps_the_rows_the_whole_reading_keeps) {
  full_schema();
  std::string not_utf8 = kResolverMetadata;
  not_utf8.replace(not_utf8.find("steady"), 6, "st\xff");
  std::string hex = "CAST(x'";
  for (unsigned char c : not_utf8) hex += fmt::format("{:02x}", c);
  hex += "' AS TEXT)";
  insert({"resolver", "1", "0", "NULL", test::sql_text(kResolverMetadata)}, 1);
  insert({"not_utf8", "1", "0", "NULL", hex}, 2);
  insert({"not_json", "2", "0", "NULL", "'{not json'"}, 3);
  insert({"text_minutes", "'twelve'"}, 4);
  insert({"metadata_not_text", "3", "0", "NULL", "x'00'"}, 5);
  insert({"synced_private", "4", "1", "77", "NULL"}, 6);

  const auto read_all = [&](MetadataParts parts) {
    auto stmt = db_.prepare("SELECT * FROM activity_blocks_local ORDER BY started_at_ms");
    EXPECT_TRUE(stmt.ok());
    BlockRowReader reader(parts);
    std::vector<ActivityBlock> blocks;
    while (stmt->step().value_or(false)) {
      if (auto block = reader.read(*stmt); block.ok()) blocks.push_back(std::move(*block));
    }
    return blocks;
  };
  const std::vector<ActivityBlock> whole = read_all(MetadataParts::all());
  const std::vector<ActivityBlock> columns = read_all(MetadataParts::checked_only());
  EXPECT_EQ(whole, list());
  ASSERT_EQ(columns.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(whole[i].local_block_id);
    // The columns as the whole reading has them, with nothing of the metadata.
    ActivityBlock expected = whole[i];
    ActivityBlock stripped;
    static_cast<BlockRow&>(stripped) = expected;
    stripped.metadata_json.reset();
    stripped.target_project_id = expected.target_project_id;
    stripped.synced = expected.synced;
    stripped.workflow_class = expected.workflow_class;
    EXPECT_EQ(columns[i], stripped);
  }
  std::vector<std::string> ids;
  for (const ActivityBlock& block : columns) ids.push_back(block.local_block_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"resolver", "not_json", "synced_private"}));
}

}  // namespace
}  // namespace vesperly
