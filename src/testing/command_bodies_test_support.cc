#include "testing/command_bodies_test_support.h"

#include <fmt/format.h>

#include "capture/segment/open_segment.h"
#include "commands/invoke.h"
#include "store/database.h"
#include "testing/metadata_json.h"
#include "testing/store_sql.h"

namespace vesperly::test {

using nlohmann::json;

std::string CommandBodies::call(const std::string& name, const std::string& args) {
  Result<std::string> r = invoke_command_and_wait(app_, InvokeCall{name, args, "main"});
  return r.ok() ? r.value() : "error: " + r.error();
}

json CommandBodies::call_json(const std::string& name, const std::string& args) {
  const std::string text = call(name, args);
  EXPECT_TRUE(json::accept(text)) << text;
  return json::accept(text) ? json::parse(text) : json();
}

void CommandBodies::exec(const std::string& sql) { exec_sql(app_, sql); }
void CommandBodies::block(const std::string& id, int64_t start_ms, const std::string& app_name,
                          const std::string& domain, const std::string& title) {
  exec(fmt::format(
      "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
      "duration_minutes, source_type, app_name, domain, title, capture_level, created_at_ms) "
      "VALUES('{}', {}, {}, 1, 'app', '{}', {}, '{}', 'deep_context', 1)",
      id, start_ms, start_ms + 60'000, app_name, domain.empty() ? "NULL" : "'" + domain + "'",
      title));
}

std::vector<std::string> CommandBodies::ids(const json& blocks) {
  std::vector<std::string> out;
  for (const json& b : blocks) out.push_back(b["localBlockId"].get<std::string>());
  return out;
}

void CommandBodies::open_segment(int64_t started_ms, int64_t last_seen_ms) {
  OpenSegment segment;
  segment.signature = "sig";
  segment.source_type = "app";
  segment.app_name = "Editor";
  segment.capture_level = "deep_context";
  segment.started_at_ms = started_ms;
  segment.last_seen_at_ms = last_seen_ms;
  segment.metadata = metadata_of(json::object());
  auto slot = open_segment_slot(app_).lock("test");
  ASSERT_TRUE(slot.ok());
  **slot = segment;
}

bool CommandBodies::segment_open() {
  auto slot = open_segment_slot(app_).lock("test");
  return slot.ok() && (*slot)->has_value();
}

std::string CommandBodies::setting(const std::string& key) {
  auto db = db_read_lock(app_);
  EXPECT_TRUE(db.ok());
  auto stmt = (*db)->prepare("SELECT value FROM local_settings WHERE key = ?1");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind_text(1, key).ok());
  auto row = stmt->step();
  return row.ok() && *row ? stmt->column_text(0) : "(absent)";
}

}  // namespace vesperly::test
