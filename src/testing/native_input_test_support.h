// Test support for native input's tests: counters that the test sets, a segment as the segment
// store holds it, the metadata native input writes, and the fixture that runs it with the input
// monitoring permission given.
// Thread-safety: the test's own thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/segment/native_input.h"
#include "testing/fake_clock.h"
#include "testing/probe_fixture_test_support.h"

namespace vesperly::test {

class FakeCounters final : public InputCounterSource {
 public:
  std::optional<InputCounters> read_counters() override {
    ++reads;
    return available ? std::optional(counters) : std::nullopt;
  }
  InputCounters counters;
  bool available = true;
  int reads = 0;
};

// An app segment; metadata that is no object is kept as text, as a stored segment of an older
// build may hold it.
OpenSegment segment_of(std::string signature, int64_t started_at_ms,
                       std::optional<nlohmann::json> metadata = std::nullopt);

// The segment's metadata as its stored text reads.
std::optional<nlohmann::json> stored_metadata(const OpenSegment& segment);

// The metadata native input writes for these totals.
nlohmann::json native(nlohmann::json totals);

class NativeInput : public ProbeTest {
 protected:
  void SetUp() override;
  void run(OpenSegment& segment);

  AppHandle app_;
  FakeCounters counters_;
  FakeClock clock_{1'700'000'000'000};
};

}  // namespace vesperly::test
