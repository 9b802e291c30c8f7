#include "context/re_resolution.h"

#include <gtest/gtest.h>

#include "context/raw_app_snapshot.h"
#include "testing/metadata_json.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

// A simulated desktop whose frontmost application has texts of its own, so that a rebuilt
// snapshot carrying any of them would show it read the desktop at flush time.
class ReResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    json process = {{"pid", 501}, {"name", "Mail"}, {"frontmost", true},
                    {"windows", json::array({{{"title", "Inbox"}}})}};
    home_.write_file("macsim/desktop.json", json{{"processes", json::array({process})}}.dump());
  }
  static SegmentForResolution segment() {
    SegmentForResolution s;
    s.app_name = "Code";
    s.source_type = "window";
    s.capture_level = "deep_context";
    s.domain = "example.com";
    s.title = "main.rs - atlas";
    s.last_seen_at_ms = 5'000;
    s.is_frontmost = true;
    return s;
  }
  static RawAppSnapshot stored_snapshot() {
    RawAppSnapshot s;
    s.captured_at_ms = 1'000;
    s.app_name = "Code";
    s.window_title = "lib.rs - atlas";
    s.url = "https://stored.example/page";
    s.domain = "stored.example";
    s.accessibility.visible_labels = {"Explorer"};
    s.focused_element = FocusedElementSnapshot{"AXTextArea"};
    s.capture_level = CaptureLevel::kDeepContext;
    return s;
  }
  // The resolution of the metadata `metadata` stands for, written back into it.
  static ResolvedContext resolve(const SegmentForResolution& segment, json& metadata) {
    BlockMetadata typed = vesperly::test::metadata_of(metadata);
    ResolvedContext context = resolve_from_metadata(segment, typed);
    metadata = vesperly::test::metadata_json(typed);
    return context;
  }
  RawAppSnapshot raw_of(const json& metadata) const {
    return read_raw_app_snapshot(metadata.at("rawContext")).value();
  }
  vesperly::test::TempHome home_;
};

TEST_F(ReResolution, stored_snapshot_is_corrected_by_the_segment) {
  json metadata = {{"rawContext", raw_app_snapshot_to_json(stored_snapshot())}};
  SegmentForResolution seg = segment();
  seg.capture_level = "full";
  const ResolvedContext context = resolve(seg, metadata);
  const RawAppSnapshot used = raw_of(metadata);
  EXPECT_EQ(used.captured_at_ms, 5'000);
  EXPECT_EQ(used.capture_level, CaptureLevel::kDeepContext);
  EXPECT_EQ(used.domain, "example.com");
  EXPECT_EQ(used.window_title, "main.rs - atlas");
  EXPECT_EQ(used.url, "https://stored.example/page");
  EXPECT_EQ(used.accessibility.visible_labels, std::vector<std::string>{"Explorer"});
  EXPECT_EQ(used.focused_element, stored_snapshot().focused_element);
  EXPECT_EQ(context.raw.domain, "example.com");
  EXPECT_TRUE(home_.calls_of("osascript").empty());
  EXPECT_TRUE(metadata.contains("resolvedContext"));
  EXPECT_TRUE(metadata.contains("surfaceKind"));
}

TEST_F(ReResolution, flat_keys_correct_the_stored_snapshot) {
  json metadata = {{"rawContext", raw_app_snapshot_to_json(stored_snapshot())},
                   {"browserUrl", "https://flat.example/x"},
                   {"windowTitle", "Flat title"},
                   {"documentPath", "/a/b.rs"},
                   {"cwd", 7}};
  SegmentForResolution seg = segment();
  seg.domain.reset();
  resolve(seg, metadata);
  const RawAppSnapshot used = raw_of(metadata);
  EXPECT_EQ(used.url, "https://flat.example/x");
  EXPECT_EQ(used.window_title, "Flat title");
  EXPECT_EQ(used.document_path, "/a/b.rs");
  EXPECT_FALSE(used.cwd);  // a number is no working folder
  EXPECT_FALSE(used.domain);
}

TEST_F(ReResolution, unreadable_snapshot_is_rebuilt_from_flat_keys) {
  json raw = raw_app_snapshot_to_json(stored_snapshot());
  raw["captureLevel"] = "full";  // not one of the five texts inside a record
  json metadata = {{"rawContext", raw}, {"processId", 12.0}, {"processName", "code-helper"}};
  resolve(segment(), metadata);
  const RawAppSnapshot used = raw_of(metadata);
  EXPECT_EQ(used.window_title, "main.rs - atlas");
  EXPECT_FALSE(used.pid);
  EXPECT_EQ(used.process_name, "code-helper");
  EXPECT_TRUE(used.accessibility.visible_labels.empty());
  EXPECT_FALSE(used.focused_element);
}

struct LevelCase {
  const char* level;
  bool frontmost;
};

class RebuildRunsNothing : public ReResolution, public ::testing::WithParamInterface<LevelCase> {};

// Whatever the level, the rebuild never reads the desktop as it is at flush time.
TEST_P(RebuildRunsNothing, no_outside_program) {
  SegmentForResolution seg = segment();
  seg.capture_level = GetParam().level;
  seg.is_frontmost = GetParam().frontmost;
  json metadata = json::object();
  resolve(seg, metadata);
  EXPECT_TRUE(home_.calls_of("osascript").empty());
  const RawAppSnapshot used = raw_of(metadata);
  EXPECT_TRUE(used.accessibility.visible_labels.empty());
  EXPECT_FALSE(used.focused_element);
  EXPECT_EQ(used.capture_level, parse_capture_level(GetParam().level));
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildRunsNothing,
                         ::testing::Values(LevelCase{"workspace_context", true},
                                           LevelCase{"deep_context", true}, LevelCase{"full", true},
                                           LevelCase{"workspace_context", false},
                                           LevelCase{"domain_and_title", true}));

TEST_F(ReResolution, blank_app_name_resolves_as_unknown) {
  SegmentForResolution seg = segment();
  seg.app_name = "  ";
  seg.capture_level = "something";
  json metadata = json::object();
  const ResolvedContext context = resolve(seg, metadata);
  EXPECT_EQ(context.app.name, "Unknown");
  EXPECT_EQ(raw_of(metadata).capture_level, CaptureLevel::kDomainOnly);
}

TEST_F(ReResolution, private_segment_stores_no_title) {
  SegmentForResolution seg = segment();
  seg.is_private = true;
  json metadata = {{"rawContext", raw_app_snapshot_to_json(stored_snapshot())}};
  resolve(seg, metadata);
  EXPECT_TRUE(metadata["rawContext"]["windowTitle"].is_null());
  EXPECT_EQ(metadata["candidateFacts"], json::array());
}

}  // namespace
}  // namespace vesperly
