// What a flushed block takes from beyond the segment: the interruption mark of a short
// notification, the icon the icon map holds, the input counted since the last summary, and the
// evidence edge it leaves.
#include "capture/segment/segment_flush.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/core/capture_icons.h"
#include "capture/segment/native_input.h"
#include "testing/segment_flush_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::cursor_segment;
using test::kNow;
using test::kStart;
using test::SegmentFlushStore;

struct TitleCase {
  const char* title;
  bool notification;
};

class NotificationTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(NotificationTitle, judged_by_the_lower_cased_title) {
  EXPECT_EQ(is_notification_title(GetParam().title), GetParam().notification) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, NotificationTitle,
    ::testing::Values(TitleCase{"Team Reminders", true}, TitleCase{"Dentist Reminder:", true},
                      TitleCase{"Build NOTIFICATION centre", true},
                      TitleCase{"Meeting is starting now", true},
                      TitleCase{"Software Update Available", true},
                      TitleCase{"Sign-in required", true},
                      TitleCase{"Authentication Required", true},
                      TitleCase{"Reminders app tips", false}, TitleCase{"Remind me later", false},
                      TitleCase{"Quarterly report.docx", false}, TitleCase{"", false}));

TEST_F(SegmentFlushStore, only_short_blocks_with_a_notification_title_are_interruptions) {
  start_writer();
  OpenSegment brief = cursor_segment(60'000);
  brief.title = "New NOTIFICATION";
  OpenSegment longer = brief;
  longer.started_at_ms = kStart + 1;
  longer.last_seen_at_ms = kStart + 1 + 180'000;
  ASSERT_TRUE(enqueue_segment_flush(app, brief, FlushReason::kContextSwitch, *clock_).ok());
  ASSERT_TRUE(enqueue_segment_flush(app, longer, FlushReason::kContextSwitch, *clock_).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(metadata_of(rows[0]).value("isInterrupt", false), true);
  EXPECT_FALSE(metadata_of(rows[1]).contains("isInterrupt"));
}

TEST_F(SegmentFlushStore, an_app_block_takes_the_icon_the_icon_map_holds) {
  start_writer();
  // The icon map knows Cursor's icon alone.
  struct MappedIcons final : CaptureIcons {
    std::optional<std::string> cached_app_icon(const AppHandle&,
                                               const std::string& app) override {
      if (app == "Cursor") return "data:image/png;base64,AAA";
      return std::nullopt;
    }
    std::optional<std::string> request_app_icon(const AppHandle&, std::string_view,
                                                std::optional<int32_t>) override {
      return std::nullopt;
    }
    std::optional<std::string> favicon_url(std::string_view) override { return std::nullopt; }
  };
  install_capture_icons(app, std::make_shared<MappedIcons>());
  ASSERT_TRUE(enqueue_segment_flush(app, cursor_segment(60'000), FlushReason::kContextSwitch, *clock_).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["icon_url"], "data:image/png;base64,AAA");
}

class FlushCountingInput final : public InputCounterSource {
 public:
  std::optional<InputCounters> read_counters() override { return counters; }
  InputCounters counters;
};

TEST_F(SegmentFlushStore, the_block_counts_the_input_since_the_segments_last_summary) {
  start_writer();
  home.write_file("macsim/desktop.json", json{{"inputMonitoring", true}}.dump());
  auto input = std::make_shared<FlushCountingInput>();
  env_->input_counters = input;
  OpenSegment live = cursor_segment(90'000);
  native_input_summary(app, live, input.get(), *clock_);  // the tick's last run sets the baseline
  put_open(live);
  input->counters.key_down += 7;

  ASSERT_TRUE(flush_open_segment(app, FlushReason::kContextSwitch).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  const json metadata = metadata_of(rows[0]);
  EXPECT_EQ(metadata["interactionPrimitiveSummary"]["keypressCount"], 7);
  EXPECT_EQ(metadata["interactionSource"], "native_input");
}

TEST_F(SegmentFlushStore, the_evidence_edge_leads_where_the_block_metadata_and_domain_say) {
  start_writer();
  OpenSegment code = cursor_segment(60'000);
  code.metadata = test::metadata_of(json{{"cwd", "/Users/me/src/engine"}, {"workspaceHint", ""}});
  ASSERT_TRUE(enqueue_segment_flush(app, code, FlushReason::kContextSwitch, *clock_).ok());
  OpenSegment page = cursor_segment(60'000);
  page.source_type = "browser";
  page.app_name = "Safari";
  page.domain = "github.com";
  page.started_at_ms = kStart + 1;
  page.metadata = test::metadata_of(json{{"browserUrl", "https://github.com/acme/app/pull/3"}});
  ASSERT_TRUE(enqueue_segment_flush(app, page, FlushReason::kContextSwitch, *clock_).ok());

  EXPECT_EQ(stored_rows("SELECT context_key, destination_key FROM evidence_graph "
                        "ORDER BY context_key"),
            (std::vector<json>{json{{"context_key", "Cursor|"},
                                    {"destination_key", "workspace:engine"}},
                               json{{"context_key", "Safari|github.com"},
                                    {"destination_key", "repo:acme/app"}}}));
}

}  // namespace
}  // namespace vesperly
