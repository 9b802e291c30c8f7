// Test fixture for the segment flush: a store with a capture environment whose clock stands at
// kNow and which counts the start-up snapshot refreshes it is asked for, and the open segment
// the flush tests close (a Cursor window seen from kStart, with metadata of its own).
// Compiled once, in segment_flush_test_support.cc, for the three files that share it.
// Thread-safety: the test's main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// A Cursor window seen from kStart for `span_ms`, with metadata of its own.
OpenSegment cursor_segment(int64_t span_ms);

inline MeetingOverlayInfo standup() {
  return MeetingOverlayInfo{true, "zoom", "Standup", 0.5, "window_title", kStart};
}

class SegmentFlushStore : public test::SegmentStoreTest {
 protected:
  void SetUp() override;

  void put_open(OpenSegment segment);
  std::optional<OpenSegment> open_now();
  void poison_slot();

  std::vector<nlohmann::json> blocks();
  static nlohmann::json metadata_of(const nlohmann::json& row);

  std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>(kNow);
  std::shared_ptr<CaptureEnvironment> env_ = std::make_shared<CaptureEnvironment>();
  int refreshes_ = 0;
};

}  // namespace vesperly::test
