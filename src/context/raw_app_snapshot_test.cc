#include "context/raw_app_snapshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

RawAppSnapshot worked_snapshot() {
  RawAppSnapshot s;
  s.captured_at_ms = 1'700'000'000'123;
  s.app_name = "VS Code";
  s.process_name = "Code";
  s.bundle_id = "com.microsoft.VSCode";
  s.executable_path = "/Applications/Visual Studio Code.app/Contents/MacOS/Electron";
  s.app_family = AppFamily::kElectron;
  s.engine = BrowserEngine::kChromium;
  s.pid = 4'294'967'295u;
  s.window_title = "main.cc — vesperly";
  s.document_path = "/src/vesperly/main.cc";
  s.cwd = "/src/vesperly";
  s.accessibility.roles_present = {"AXTextArea", "AXTab"};
  s.accessibility.visible_labels = {"main.cc"};
  s.accessibility.selected_tabs = {"main.cc"};
  s.focused_element =
      FocusedElementSnapshot{"AXTextArea", std::nullopt, "int main()", std::nullopt};
  s.privacy_mode = false;
  s.capture_level = CaptureLevel::kDeepContext;
  return s;
}

TEST(RawAppSnapshotJson, writes_every_member_with_nulls_and_reads_back_equal) {
  RawAppSnapshot s = worked_snapshot();
  json value = raw_app_snapshot_to_json(s);
  EXPECT_EQ(value.size(), 17u);
  EXPECT_EQ(value["appFamily"], "electron");
  EXPECT_EQ(value["captureLevel"], "deep_context");
  EXPECT_TRUE(value["url"].is_null());
  EXPECT_TRUE(value["focusedElement"]["label"].is_null());
  EXPECT_EQ(value["accessibility"].size(), 7u);
  EXPECT_TRUE(value["accessibility"]["menuItems"].is_array());
  auto read = read_raw_app_snapshot(value);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, s);
}

TEST(RawAppSnapshotJson, array_forms_with_exact_counts_read_like_objects) {
  const json accessibility =
      json::array({json::array(), json::array(), json::array(), json::array(),
                   json::array({"Inbox"}), json::array(), json::array({"AXTab"})});
  const json focused = json::array({"AXTextField", nullptr, nullptr, "Search"});
  const json snapshot =
      json::array({5, "Mail", nullptr, nullptr, nullptr, "native", nullptr, 42, "Inbox", nullptr,
                   nullptr, nullptr, nullptr, accessibility, focused, true, "workspace_context"});
  auto read = read_raw_app_snapshot(snapshot);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->app_name, "Mail");
  EXPECT_EQ(read->pid, 42u);
  EXPECT_EQ(read->app_family, AppFamily::kNative);
  EXPECT_EQ(read->accessibility.visible_labels, (std::vector<std::string>{"Inbox"}));
  EXPECT_EQ(read->focused_element->placeholder, "Search");
  EXPECT_TRUE(read->privacy_mode);

  json short_snapshot = snapshot;
  short_snapshot.erase(16);
  EXPECT_FALSE(read_raw_app_snapshot(short_snapshot).ok());
  json long_focused = snapshot;
  long_focused[14].push_back(nullptr);
  EXPECT_FALSE(read_raw_app_snapshot(long_focused).ok());
  json six_lists = snapshot;
  six_lists[13].erase(6);
  EXPECT_FALSE(read_raw_app_snapshot(six_lists).ok());
}

// One change to a well-formed stored snapshot, and whether it still reads.
struct ReadRow {
  std::string label;
  std::function<void(json&)> change;
  bool reads;
};

void PrintTo(const ReadRow& row, std::ostream* os) { *os << row.label; }

class RawAppSnapshotRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(RawAppSnapshotRead, is_strict_about_required_members_and_kinds) {
  json value = raw_app_snapshot_to_json(worked_snapshot());
  GetParam().change(value);
  auto read = read_raw_app_snapshot(value);
  EXPECT_EQ(read.ok(), GetParam().reads) << (read.ok() ? "" : read.error());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RawAppSnapshotRead,
    ::testing::Values(
        ReadRow{"unchanged", [](json&) {}, true},
        ReadRow{"extra_member_ignored",
                [](json& v) {
                  v["future"] = {1, 2};
                },
                true},
        ReadRow{"no_focused_element", [](json& v) { v.erase("focusedElement"); }, true},
        ReadRow{"pid_null", [](json& v) { v["pid"] = nullptr; }, true},
        ReadRow{"family_and_engine_null",
                [](json& v) { v["appFamily"] = nullptr, v["engine"] = nullptr; }, true},
        ReadRow{"family_as_single_member_object",
                [](json& v) {
                  v["appFamily"] = {{"webkit", nullptr}};
                },
                true},
        ReadRow{"pid_top_of_range", [](json& v) { v["pid"] = 4294967295u; }, true},
        ReadRow{"pid_past_range", [](json& v) { v["pid"] = 4294967296u; }, false},
        ReadRow{"pid_negative", [](json& v) { v["pid"] = -1; }, false},
        ReadRow{"pid_fraction", [](json& v) { v["pid"] = 4.5; }, false},
        ReadRow{"captured_at_negative", [](json& v) { v["capturedAtMs"] = -5; }, true},
        ReadRow{"captured_at_fraction", [](json& v) { v["capturedAtMs"] = 1.5; }, false},
        ReadRow{"captured_at_past_int64", [](json& v) { v["capturedAtMs"] = 9223372036854775808u; },
                false},
        ReadRow{"captured_at_missing", [](json& v) { v.erase("capturedAtMs"); }, false},
        ReadRow{"app_name_null", [](json& v) { v["appName"] = nullptr; }, false},
        ReadRow{"accessibility_missing", [](json& v) { v.erase("accessibility"); }, false},
        ReadRow{"one_list_missing", [](json& v) { v["accessibility"].erase("menuItems"); }, false},
        ReadRow{"list_element_not_text",
                [](json& v) {
                  v["accessibility"]["headings"] = {"a", 1};
                },
                false},
        ReadRow{"privacy_as_text", [](json& v) { v["privacyMode"] = "false"; }, false},
        ReadRow{"capture_level_full", [](json& v) { v["captureLevel"] = "full"; }, false},
        ReadRow{"capture_level_null", [](json& v) { v["captureLevel"] = nullptr; }, false},
        ReadRow{"engine_electron", [](json& v) { v["engine"] = "electron"; }, false},
        ReadRow{"title_as_number", [](json& v) { v["windowTitle"] = 3; }, false},
        ReadRow{"focused_role_as_number", [](json& v) { v["focusedElement"]["role"] = 1; }, false},
        ReadRow{"not_an_object", [](json& v) { v = "snapshot"; }, false}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vesperly
