// Test fixture for the segment flush: a store with a capture environment whose clock stands at
// kNow and which counts the start-up snapshot refreshes it is asked for, and the open segment
// the flush tests close (a Cursor window seen from kStart, with metadata of its own).
// Thread-safety: the test's main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/core/capture_environment.h"
#include "capture/core/meeting_records.h"
#include "capture/segment/open_segment.h"
#include "capture/segment/segment_flush.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/segment_store_test_support.h"

namespace vesperly::test {

inline constexpr int64_t kStart = 1'700'000'000'000;
inline constexpr int64_t kNow = 1'700'000'500'000;

inline OpenSegment cursor_segment(int64_t span_ms) {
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

inline MeetingOverlayInfo standup() {
  return MeetingOverlayInfo{true, "zoom", "Standup", 0.5, "window_title", kStart};
}

class SegmentFlushStore : public test::SegmentStoreTest {
 protected:
  void SetUp() override {
    SegmentStoreTest::SetUp();
    env_->clock = clock_;
    env_->refresh_boot_snapshot = [this](const AppHandle&) { ++refreshes_; };
    app.manage(env_);
  }

  void put_open(OpenSegment segment) {
    auto slot = open_segment_slot(app).lock("test");
    ASSERT_TRUE(slot.ok());
    **slot = std::move(segment);
  }
  std::optional<OpenSegment> open_now() {
    auto slot = open_segment_slot(app).lock("test");
    EXPECT_TRUE(slot.ok());
    return slot.ok() ? **slot : std::nullopt;
  }
  void poison_slot() {
    try {
      auto slot = open_segment_slot(app).lock("test");
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  std::vector<nlohmann::json> blocks() {
    return stored_rows("SELECT * FROM activity_blocks_local ORDER BY started_at_ms");
  }
  static nlohmann::json metadata_of(const nlohmann::json& row) {
    return nlohmann::json::parse(row["metadata_json"].get<std::string>());
  }

  std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>(kNow);
  std::shared_ptr<CaptureEnvironment> env_ = std::make_shared<CaptureEnvironment>();
  int refreshes_ = 0;
};

}  // namespace vesperly::test
