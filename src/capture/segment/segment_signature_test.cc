#include "capture/segment/segment_signature.h"

#include <gtest/gtest.h>

#include "testing/metadata_json.h"

namespace vesperly {
namespace {

using nlohmann::json;

struct SignatureTitleCase {
  std::string title;
  std::string app;
  std::string normalized;
};

class TitleNormalization : public ::testing::TestWithParam<SignatureTitleCase> {};

TEST_P(TitleNormalization, noise_in_titles_does_not_split_a_segment) {
  EXPECT_EQ(normalize_segment_title(GetParam().title, GetParam().app), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleNormalization,
    ::testing::Values(
        // Counters and the app-name suffix.
        SignatureTitleCase{"Budget.xlsx - Excel (3)", "Excel", "Budget.xlsx"},
        SignatureTitleCase{"Budget.xlsx - Excel (12)", "Excel", "Budget.xlsx"},
        SignatureTitleCase{"Inbox [4]", "", "Inbox"}, SignatureTitleCase{"Inbox ()", "", "Inbox"},
        SignatureTitleCase{"Release (final)", "", "Release (final)"},
        // The suffix is dropped only for the exact app name.
        SignatureTitleCase{"Budget.xlsx - excel", "Excel", "Budget.xlsx - excel"},
        // Edit markers, each once, in order.
        SignatureTitleCase{"\u25CF main.cc", "", "main.cc"}, SignatureTitleCase{"[edited] notes.md", "", "notes.md"},
        SignatureTitleCase{"\u25CF * draft", "", "draft"}, SignatureTitleCase{"* \u25CF draft", "", "\u25CF draft"},
        SignatureTitleCase{"\u270E plan", "", "plan"}, SignatureTitleCase{"\u2022 todo", "", "todo"},
        // "N new" tails after a separator.
        SignatureTitleCase{"Team chat - 3 new", "", "Team chat"},
        SignatureTitleCase{"Team chat \u2014 12 NEW", "", "Team chat"},
        SignatureTitleCase{"Team chat - 3 new messages", "", "Team chat - 3 new messages"},
        SignatureTitleCase{"Team chat - x new", "", "Team chat - x new"},
        // Progress percentages.
        SignatureTitleCase{"Uploading - 45%", "", "Uploading"}, SignatureTitleCase{"Upload 100%", "", "Upload"},
        SignatureTitleCase{"Copy \u2013 7%%", "", "Copy"}, SignatureTitleCase{"50%", "", "50%"},
        SignatureTitleCase{"Done %", "", "Done %"},
        // The character before the run is kept whole even when it is not ASCII.
        SignatureTitleCase{"caf\u00e9 12%", "", "caf\u00e9"}, SignatureTitleCase{"\u00e912%", "", "\u00e9"},
        SignatureTitleCase{"  spaced title  ", "", "spaced title"}, SignatureTitleCase{"", "Finder", ""}));

CaptureSnapshot snapshot(std::string source, std::string app, std::string title,
                         std::optional<json> metadata = std::nullopt) {
  CaptureSnapshot s;
  s.source_type = std::move(source);
  s.app_name = std::move(app);
  s.title = std::move(title);
  if (metadata) s.metadata = test::metadata_of(*metadata);
  return s;
}

TEST(SegmentSignature, parts_in_order_for_native_and_browser_windows) {
  CaptureSnapshot native =
      snapshot("app", "Code", "main.cc - Code",
               json{{"identityAnchorKey", "repo:vesperly"}, {"appWorkspace", "vesperly"}});
  native.domain = "github.com";
  EXPECT_EQ(segment_signature(native),
            "app::Code::repo:vesperly::vesperly::github.com::main.cc::0");

  CaptureSnapshot browser =
      snapshot("browser", "Safari", "Docs", json{{"tabKey", "k1"}, {"appWorkspace", 7}});
  browser.domain = "example.com";
  browser.is_private = true;
  // A member of the wrong kind reads as empty.
  EXPECT_EQ(segment_signature(browser), "browser::Safari::example.com::Docs::k1::::1");

  CaptureSnapshot same_as_native = browser;
  same_as_native.source_type = "app";
  same_as_native.metadata.reset();
  EXPECT_EQ(segment_signature(same_as_native), "app::Safari::::::example.com::Docs::1");
}

TEST(SegmentSignature, context_title_stands_in_for_the_window_title) {
  EXPECT_EQ(segment_signature(snapshot("app", "Notes", "Window", json{{"contextTitle", "Plan"}})),
            "app::Notes::::::::Plan::0");
  EXPECT_EQ(segment_signature(snapshot("app", "Notes", "Window", json{{"contextTitle", ""}})),
            "app::Notes::::::::Window::0");
}

TEST(SegmentSignature, window_identity_counts_only_when_several_windows_show) {
  json metadata = {{"windowIdentity", "w2"}};
  EXPECT_EQ(segment_signature(snapshot("app", "Code", "a", metadata)), "app::Code::::::::a::0");
  metadata["visibleWindowCount"] = 2;
  EXPECT_EQ(segment_signature(snapshot("app", "Code", "a", metadata)), "app::Code::::::::a::0::w2");
  metadata["visibleWindowCount"] = 1;
  metadata["multiWindowActive"] = true;
  EXPECT_EQ(segment_signature(snapshot("app", "Code", "a", metadata)), "app::Code::::::::a::0::w2");
  metadata["windowIdentity"] = "";
  EXPECT_EQ(segment_signature(snapshot("app", "Code", "a", metadata)), "app::Code::::::::a::0");
}

}  // namespace
}  // namespace vesperly
