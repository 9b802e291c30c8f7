#include "testing/segment_flush_test_support.h"

#include <stdexcept>
#include <utility>

#include "testing/parsed_json.h"

namespace vesperly::test {

OpenSegment cursor_segment(int64_t span_ms) {
  OpenSegment s;
  s.signature = "app::Cursor::::::main.cc::0";
  s.source_type = "app";
  s.app_name = "Cursor";
  s.title = "main.cc";
  s.icon_url = "file:///own-icon.png";
  s.capture_level = "domain_and_title";
  s.started_at_ms = kStart;
  s.last_seen_at_ms = kStart + span_ms;
  s.last_checkpoint_at_ms = kStart;
  s.idle_seconds = 4;
  s.switch_count = 2;
  s.checkpoint_count = 3;
  s.metadata = test::metadata_of(nlohmann::json{{"appWorkspace", "vesperly"}});
  return s;
}

void SegmentFlushStore::SetUp() {
  SegmentStoreTest::SetUp();
  env_->clock = clock_;
  env_->refresh_boot_snapshot = [this](const AppHandle&) { ++refreshes_; };
  app.manage(env_);
}

void SegmentFlushStore::put_open(OpenSegment segment) {
  auto slot = open_segment_slot(app).lock("test");
  ASSERT_TRUE(slot.ok());
  **slot = std::move(segment);
}

std::optional<OpenSegment> SegmentFlushStore::open_now() {
  auto slot = open_segment_slot(app).lock("test");
  EXPECT_TRUE(slot.ok());
  return slot.ok() ? **slot : std::nullopt;
}

void SegmentFlushStore::poison_slot() {
  try {
    auto slot = open_segment_slot(app).lock("test");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

std::vector<nlohmann::json> SegmentFlushStore::blocks() {
  return stored_rows("SELECT * FROM activity_blocks_local ORDER BY started_at_ms");
}

nlohmann::json SegmentFlushStore::metadata_of(const nlohmann::json& row) {
  return parsed_json(row["metadata_json"].get<std::string>());
}

}  // namespace vesperly::test
