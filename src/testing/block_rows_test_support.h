// Test fixture for the block readers: an in-memory store whose activity_blocks_local rows a test
// inserts as SQL text (so any storage type can stand in a column), in the program's schema or an
// older program's, and lists back through collect_activity_blocks.
// Thread-safety: the test's main thread only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "activity/activity_block.h"
#include "store/schema.h"

namespace vesperly::test {

// One block row; every value is placed as SQL text so a case can store any storage type.
struct Row {
  std::string id;
  std::string duration = "5";
  std::string is_private = "0";
  std::string synced_at = "NULL";
  std::string metadata = "NULL";
};

class BlockRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.ok()) << db.error();
    db_ = std::move(db).value();
  }
  void full_schema() { ASSERT_TRUE(init_schema(db_).ok()); }
  // The table as an older program left it: no workflow_class, no meeting_overlay_json.
  void older_schema() {
    ASSERT_TRUE(db_.exec("CREATE TABLE activity_blocks_local (id INTEGER PRIMARY KEY, "
                         "local_block_id TEXT, started_at_ms INTEGER, ended_at_ms INTEGER, "
                         "duration_minutes INTEGER, source_type TEXT, app_name TEXT, domain TEXT, "
                         "title TEXT, capture_level TEXT, idle_seconds INTEGER, "
                         "switch_count INTEGER, sample_count INTEGER, target_category TEXT, "
                         "target_project_id TEXT, is_private INTEGER, synced_at_ms INTEGER, "
                         "created_at_ms INTEGER, metadata_json TEXT, icon_url TEXT, "
                         "local_classification TEXT)")
                    .ok());
  }
  void insert(const Row& row, int64_t started_at = 1000) {
    const std::string sql =
        "INSERT INTO activity_blocks_local (local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, capture_level, idle_seconds, switch_count, "
        "sample_count, is_private, synced_at_ms, created_at_ms, metadata_json) VALUES ('" +
        row.id + "', " + std::to_string(started_at) + ", " + std::to_string(started_at + 60'000) +
        ", " + row.duration + ", 'app', 'domain_only', 0, 0, 1, " + row.is_private + ", " +
        row.synced_at + ", 0, " + row.metadata + ")";
    auto status = db_.exec(sql);
    ASSERT_TRUE(status.ok()) << status.error();
  }
  std::vector<ActivityBlock> list() {
    auto stmt = db_.prepare("SELECT * FROM activity_blocks_local ORDER BY started_at_ms");
    EXPECT_TRUE(stmt.ok());
    return collect_activity_blocks(*stmt);
  }
  ActivityBlock only() {
    auto blocks = list();
    EXPECT_EQ(blocks.size(), 1u);
    return blocks.empty() ? ActivityBlock{} : blocks[0];
  }

  Connection db_;
};

// `text` as an SQL string literal, for a Row's column. Called as test::sql_text: two other
// activity test files keep a sql_text of their own, which a unity batch may put beside these.
inline std::string sql_text(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// A stored metadata text with every member the resolver writes, in the form the codec writes it.
inline const std::string kResolverMetadata =
    R"({"interactionConfidence":0.7,"interactionEvidence":{"clicks":2,"keys":120},)"
    R"("interactionMode":"typing","interactionShape":"steady","resolutionMeta":)"
    R"({"overallConfidence":0.5,"strategies":["title_parser"]},"resolvedContext":{"activity":)"
    R"(null,"app":{"bundleId":null,"name":"Code","process":null},"artifact":null,)"
    R"("artifactIdentity":null,"container":null,"focus":null,"identityAnchor":null,)"
    R"("meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"main.cc"},"source":)"
    R"({"overallConfidence":0.5,"strategies":["title_parser"]},"surface":{"confidence":0.8500000238418579,)"
    R"("value":"editor"},"thread":null,"workspaceIdentity":null},"surfaceKind":"editor"})";

}  // namespace vesperly::test
