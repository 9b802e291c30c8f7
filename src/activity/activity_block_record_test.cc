// One block record for capture, the writer and the readers: what the writer stores reads back as
// the same record, and the record's reply forms.
#include "activity/activity_block.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "store/schema.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

using nlohmann::json;

// Capture, the writer and the readers share one block record: what goes in comes back.
TEST(BlockRecord, a_row_flushed_through_the_writer_reads_back_as_the_same_record) {
  auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(init_schema(*opened).ok());
  Guarded<Connection> db(LockRank::kDbWriter, std::move(opened).value());

  const BlockRow written{.local_block_id = "block_1",
                         .started_at_ms = 1'700'000'000'000,
                         .ended_at_ms = 1'700'000'120'000,
                         .duration_minutes = 2,
                         .source_type = "browser",
                         .app_name = "Safari",
                         .domain = "docs.rs",
                         .title = "serde - Rust",
                         .icon_url = "data:image/png;base64,QQ",
                         .capture_level = "deep_context",
                         .idle_seconds = 7,
                         .switch_count = 3,
                         .sample_count = 1,
                         .target_category = "deep_work",
                         .local_classification = "deep_work",
                         .is_private = false,
                         .created_at_ms = 1'700'000'120'001,
                         .metadata_json = json_text(json{{"flushReason", "context_switch"}, {"tabKey", "t1"}}),
                         .meeting_overlay_json = R"({"meetingActive":false})"};
  {
    auto [tx, rx] = make_channel<WriteOp>();
    tx.send(FlushBlock{written, FlushReason::kContextSwitch, false});
    { auto closed = std::move(tx); }
    WriterOptions options;
    options.write_lock = [&](const AppHandle&) -> Result<DbGuard> {
      return db.lock("db_write_lock");
    };
    options.log = [](const std::string&) {};
    run_write_queue_writer(std::move(rx), AppHandle(), options);
  }

  auto conn = db.lock("test");
  ASSERT_TRUE(conn.ok());
  auto stmt = (*conn)->prepare("SELECT * FROM activity_blocks_local");
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  std::vector<ActivityBlock> blocks = collect_activity_blocks(*stmt);
  ASSERT_EQ(blocks.size(), 1u);
  // The row read back is the row written, its metadata the very text capture made.
  EXPECT_EQ(static_cast<const BlockRow&>(blocks[0]), written);
  EXPECT_EQ(blocks[0].metadata_json, R"({"flushReason":"context_switch","tabKey":"t1"})");
}

TEST(BlockJson, every_optional_value_absent) {
  ActivityBlock block;
  block.local_block_id = "block_1_2";
  block.started_at_ms = 1000;
  block.ended_at_ms = 61000;
  block.duration_minutes = 1;
  block.source_type = "app";
  block.capture_level = "domain_only";
  EXPECT_EQ(serialize_activity_block({}), "[]");
  EXPECT_EQ(serialize_activity_block({block}),
            R"([{"localBlockId":"block_1_2","startedAtMs":1000,"endedAtMs":61000,)"
            R"("durationMinutes":1,"sourceType":"app","appName":null,"domain":null,)"
            R"("title":null,"iconUrl":null,"captureLevel":"domain_only","idleSeconds":0,)"
            R"("switchCount":0,"sampleCount":0,"targetCategory":null,"targetProjectId":null,)"
            R"("localClassification":null,"synced":false,"isPrivate":false,"metadata":null,)"
            R"("interactionShape":null,"interactionMode":null,"interactionConfidence":null,)"
            R"("interactionSource":null,"interactionEvidence":null,"surfaceKind":null,)"
            R"("resolvedContext":null,"resolutionMeta":null,"visibleContexts":null}])");

  auto value = activity_blocks_to_json({block});
  ASSERT_TRUE(value.ok());
  ASSERT_EQ((*value)[0].size(), 28u);
  EXPECT_EQ((*value)[0].begin().key(), "appName");  // a JSON value: members in name order
  block.workflow_class = "deep_work";
  block.interaction_confidence = 0.25;
  EXPECT_EQ((*activity_blocks_to_json({block}))[0]["workflowClass"], "deep_work");
  EXPECT_NE(serialize_activity_block({block}).find(R"("interactionConfidence":0.25,)"),
            std::string::npos);
}

}  // namespace
}  // namespace vesperly
