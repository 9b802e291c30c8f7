// Test fixture for the capture tick: a fresh store with the real write queue, a simulated
// desktop the test rewrites between ticks, and a capture environment whose wall and monotonic
// clocks only move when the test says so. The open segment slot is process-wide; the fixture
// empties it first.
// Thread-safety: the test's main thread only (the supervisor tests add their own thread).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "capture/core/capture_environment.h"
#include "capture/segment/open_segment.h"
#include "capture/tick/capture_tick.h"
#include "testing/fake_clock.h"
#include "testing/segment_store_test_support.h"
#include "testing/simulated_desktops.h"

namespace vesperly::test {

class CaptureTickTest : public SegmentStoreTest {
 protected:
  static constexpr int64_t kStartMs = 1'700'000'000'000;
  static constexpr int64_t kStartMono = 10'000'000;

  void SetUp() override {
    SegmentStoreTest::SetUp();
    start_writer();
    env_ = std::make_shared<CaptureEnvironment>();
    env_->clock = clock_;
    // The simulated tools are programs of this build: under a sanitizer on a loaded machine one
    // can take seconds to start, which must not read as a tool that did not answer.
    env_->tool_limits = {std::chrono::seconds(120), std::chrono::seconds(600)};
    app.manage(env_);
    auto slot = open_segment_slot(app).lock("test");
    ASSERT_TRUE(slot.ok());
    slot->get()->reset();
  }

  void desktop(const nlohmann::json& document) {
    home.write_file("macsim/desktop.json", document.dump());
  }

  CaptureTickResult tick() { return run_capture_tick(app); }
  // Moves the wall clock by `wall_ms` and the monotonic clock by `mono_ms`.
  void advance(int64_t wall_ms, int64_t mono_ms) {
    clock_->advance_ms(mono_ms);
    clock_->set_now_ms(clock_->now_ms() + wall_ms - mono_ms);
  }
  void advance(int64_t ms) { clock_->advance_ms(ms); }
  int64_t now() const { return clock_->now_ms(); }

  std::optional<OpenSegment> open_segment() {
    auto slot = open_segment_slot(app).lock("test");
    if (!slot.ok()) return std::nullopt;
    return **slot;
  }
  std::vector<nlohmann::json> blocks() {
    return stored_rows(
        "SELECT source_type, app_name, title, started_at_ms, ended_at_ms, switch_count, "
        "ended_by, metadata_json FROM activity_blocks_local ORDER BY started_at_ms, id");
  }
  std::vector<nlohmann::json> gaps() {
    return stored_rows(
        "SELECT started_at_ms, ended_at_ms, gap_type FROM device_gaps ORDER BY started_at_ms");
  }
  std::vector<nlohmann::json> stored_segment() {
    return stored_rows(
        "SELECT signature, app_name, title, started_at_ms, last_seen_at_ms, "
        "last_checkpoint_at_ms, switch_count, checkpoint_count FROM open_activity_segment");
  }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kStartMs, kStartMono);
  std::shared_ptr<CaptureEnvironment> env_;
};

}  // namespace vesperly::test
