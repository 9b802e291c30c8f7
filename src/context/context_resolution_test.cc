#include "context/context_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/json_text.h"
#include "base/stable_hash.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

RawAppSnapshot resolution_window(std::string app, const std::function<void(RawAppSnapshot&)>& change = {}) {
  RawAppSnapshot s;
  s.app_name = std::move(app);
  s.capture_level = CaptureLevel::kDeepContext;
  if (change) change(s);
  return s;
}

struct Resolved {
  ContextResolution resolution;
  json metadata;
  std::optional<std::string> title;
};

Resolved resolve(const RawAppSnapshot& s, std::string_view source = "window",
                 json metadata = json::object(), std::optional<std::string> title = {}) {
  ContextResolution r = resolve_context(s, source, metadata, title);
  return Resolved{std::move(r), std::move(metadata), std::move(title)};
}

class EditorResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = home_.home() / "atlas";
    std::filesystem::create_directories(repo_ / ".git");
    std::filesystem::create_directories(repo_ / "src");
  }
  RawAppSnapshot editor() const {
    return resolution_window("Code", [&](RawAppSnapshot& s) {
      s.captured_at_ms = 1700000000000;
      s.process_name = "Code";
      s.bundle_id = "com.example.code";
      s.window_title = "main.rs - atlas";
      s.document_path = (repo_ / "src" / "main.rs").string();
      s.cwd = repo_.string();
      s.focused_element = FocusedElementSnapshot{"AXTextArea", "Editor", std::nullopt, std::nullopt};
    });
  }
  vesperly::test::TempHome home_;
  std::filesystem::path repo_;
};

TEST_F(EditorResolution, fully_worked_editor_window) {
  const Resolved r = resolve(editor());
  const json& m = r.metadata;
  std::string keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys += it.key() + " ";
  EXPECT_EQ(keys,
            "activeDetail activityKind appWorkspace candidateFacts contextTitle detailType "
            "identityAnchorKey identityAnchorName identityAnchorType identityScore rawContext "
            "resolutionMeta resolvedContext semanticConfidence surfaceKind workspaceHint ");
  EXPECT_EQ(r.resolution.surface_kind, "editor");
  EXPECT_EQ(m["surfaceKind"], "editor");
  EXPECT_EQ(m["contextTitle"], "main.rs");
  EXPECT_EQ(r.title, "main.rs");
  EXPECT_EQ(m["activeDetail"], "main.rs");
  EXPECT_EQ(m["detailType"], "file");
  EXPECT_EQ(m["activityKind"], "editing");
  EXPECT_EQ(m["appWorkspace"], "atlas");
  EXPECT_EQ(m["workspaceHint"], "atlas");
  EXPECT_EQ(m["identityAnchorType"], "artifact");
  EXPECT_EQ(m["identityAnchorName"], "main.rs");
  EXPECT_EQ(m["identityAnchorKey"], (repo_ / "src" / "main.rs").string());
  EXPECT_EQ(m["rawContext"], raw_app_snapshot_to_json(editor()));
  EXPECT_EQ(m["resolvedContext"], resolved_context_to_json(r.resolution.context));
  EXPECT_EQ(m["resolutionMeta"], resolution_meta_to_json(r.resolution.meta));
  EXPECT_EQ(r.resolution.meta, r.resolution.context.source);
  EXPECT_EQ(m["semanticConfidence"], float_value(r.resolution.meta.overall_confidence));
  EXPECT_EQ(m["identityScore"], float_value(r.resolution.context.identity_anchor->confidence));
  EXPECT_FLOAT_EQ(r.resolution.context.surface.confidence, 1.0f);
  ASSERT_TRUE(m["candidateFacts"].is_array());
  EXPECT_EQ(m["candidateFacts"][0],
            (json{{"field", "surface_kind"}, {"value", "editor"}, {"confidence", 1.0},
                  {"source", "surface_classifier"}}));
  EXPECT_EQ(r.resolution.context.container->kind, "repo");
  EXPECT_EQ(r.resolution.context.workspace_identity->key, repo_.string());
}

TEST_F(EditorResolution, private_snapshot_stores_no_private_text) {
  RawAppSnapshot s = editor();
  s.privacy_mode = true;
  s.url = "https://example.com/secret";
  s.accessibility.visible_labels = {"Secret label"};
  const Resolved r = resolve(s, "meeting");
  const json& m = r.metadata;
  const json& raw = m["rawContext"];
  EXPECT_TRUE(raw["windowTitle"].is_null());
  EXPECT_TRUE(raw["url"].is_null());
  EXPECT_TRUE(raw["documentPath"].is_null());
  EXPECT_TRUE(raw["cwd"].is_null());
  EXPECT_TRUE(raw["focusedElement"].is_null());
  EXPECT_EQ(raw["accessibility"]["visibleLabels"], json::array());
  EXPECT_EQ(raw["appName"], "Code");
  EXPECT_EQ(m["candidateFacts"], json::array());
  EXPECT_FALSE(m.contains("contextTitle"));
  EXPECT_FALSE(m.contains("extractorId"));
  EXPECT_FALSE(r.title);
  EXPECT_TRUE(m["resolvedContext"]["raw"]["windowTitle"].is_null());
  EXPECT_TRUE(m["resolvedContext"]["raw"]["url"].is_null());
  EXPECT_EQ(m["semanticConfidence"], 0.0);
  const std::string text = json_text(m);
  EXPECT_EQ(text.find("main.rs"), std::string::npos);
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  // A meeting still gets a series key, made from nothing but the application's name.
  EXPECT_EQ(m["meetingSeriesKey"], stable_hash_hex("meeting::Code::Code"));
}

TEST(ContextResolution, browser_samples_get_no_detail) {
  const RawAppSnapshot s = resolution_window("Figma", [](auto& s) {
    s.window_title = "Home Page - Landing";
    s.accessibility.roles_present = {"AXCanvas"};
  });
  const Resolved design = resolve(s);
  EXPECT_EQ(design.metadata["extractorId"], "figma");
  EXPECT_EQ(design.metadata["extractorConfidence"], float_value(0.93f));
  EXPECT_EQ(design.metadata["contextTitle"], "Landing");
  EXPECT_EQ(design.metadata["detailType"], "design_frame");
  EXPECT_EQ(design.metadata["activityKind"], "designing");
  const Resolved browser = resolve(s, "browser");
  EXPECT_FALSE(browser.metadata.contains("extractorId"));
  EXPECT_FALSE(browser.metadata.contains("extractorConfidence"));
  EXPECT_NE(browser.metadata["contextTitle"], "Landing");
  EXPECT_TRUE(browser.metadata.contains("semanticConfidence"));
}

TEST(ContextResolution, first_applicable_extractor_alone_speaks) {
  // Design applies (canvas role) but has nothing to name; media would describe the track.
  const RawAppSnapshot s = resolution_window("Player", [](auto& s) {
    s.accessibility.roles_present = {"AXCanvas", "AXSlider"};
  });
  const json metadata = {{"mediaTitle", "Song A"}};
  const Resolved r = resolve(s, "window", metadata);
  EXPECT_FALSE(r.metadata.contains("extractorId"));
  // value() rather than the const operator[], which is undefined for a missing key.
  EXPECT_NE(r.metadata.value("contextTitle", json()), "Song A");
}

TEST(ContextResolution, media_sample_and_earlier_keys_survive) {
  const RawAppSnapshot s = resolution_window("Spotify", [](auto& s) { s.window_title = "Spotify"; });
  Resolved first = resolve(s, "window",
                           {{"mediaTitle", "Song A"}, {"mediaArtist", "Artist B"},
                            {"mediaAlbum", "Album C"}});
  EXPECT_EQ(first.metadata["extractorId"], "spotify");
  EXPECT_EQ(first.metadata["contextTitle"], "Song A");
  EXPECT_EQ(first.metadata["activeDetail"], "Artist B");
  EXPECT_EQ(first.metadata["appWorkspace"], "Album C");
  EXPECT_EQ(first.metadata["detailType"], "music_track");
  EXPECT_EQ(first.metadata["identityAnchorKey"], "music_track::song a");
  EXPECT_EQ(first.metadata["activityKind"], "listening");
  // Again without the media keys: no detail, but the first run's extractor keys stay.
  json metadata = first.metadata;
  metadata.erase("mediaTitle");
  metadata.erase("mediaArtist");
  const Resolved second = resolve(s, "window", metadata);
  EXPECT_EQ(second.metadata["extractorId"], "spotify");
  EXPECT_EQ(second.metadata["extractorConfidence"], float_value(0.88f));
}

TEST(ContextResolution, workspace_hint_kept_and_site_gives_hint_only) {
  const RawAppSnapshot site = resolution_window("Safari", [](auto& s) {
    s.domain = "example.com";
    s.capture_level = CaptureLevel::kDomainOnly;
  });
  const Resolved r = resolve(site, "browser");
  EXPECT_FALSE(r.metadata.contains("appWorkspace"));
  EXPECT_EQ(r.metadata["workspaceHint"], "example.com");
  const Resolved kept = resolve(site, "browser", {{"workspaceHint", "mine"}});
  EXPECT_EQ(kept.metadata["workspaceHint"], "mine");
}

TEST_F(EditorResolution, existing_workspace_hint_stays_while_app_workspace_is_written) {
  const Resolved r = resolve(editor(), "window", {{"workspaceHint", "earlier"}, {"extra", 1}});
  EXPECT_EQ(r.metadata["workspaceHint"], "earlier");
  EXPECT_EQ(r.metadata["appWorkspace"], "atlas");
  EXPECT_EQ(r.metadata["extra"], 1);
}

// No thread member: a channel artifact names the thread.
TEST(ContextResolution, channel_artifact_names_the_thread) {
  const RawAppSnapshot chat = resolution_window("Slack", [](auto& s) {
    s.window_title = "#release - Acme - Slack";
    s.accessibility.visible_labels = {"Channel", "Thread", "Message"};
  });
  const Resolved r = resolve(chat);
  EXPECT_FALSE(r.resolution.context.thread);
  EXPECT_EQ(r.metadata["surfaceKind"], "chat");
  EXPECT_EQ(r.metadata["detailType"], "channel");
  EXPECT_EQ(r.metadata["threadName"], "#release");
  EXPECT_EQ(r.metadata["appWorkspace"], "Acme");
  EXPECT_EQ(r.metadata["identityAnchorKey"], "field:release");
}

TEST(ContextResolution, meeting_sample_without_series_gets_hashed_key) {
  const RawAppSnapshot s = resolution_window("Notes", [](auto& s) { s.window_title = "Quarterly Review Plan"; });
  const Resolved r = resolve(s, "meeting");
  EXPECT_FALSE(r.metadata.contains("meetingSeriesName"));
  const std::string title = r.metadata["contextTitle"];
  EXPECT_EQ(r.metadata["meetingSeriesKey"], stable_hash_hex("meeting::Notes::" + title));
  const std::string key = r.metadata["meetingSeriesKey"];
  EXPECT_GE(key.size(), 1u);
  EXPECT_LE(key.size(), 16u);
  const Resolved plain = resolve(s, "window");
  EXPECT_FALSE(plain.metadata.contains("meetingSeriesKey"));
  EXPECT_FALSE(plain.metadata.contains("meetingSeriesName"));
}

TEST(ContextResolution, meeting_series_of_the_context_is_written) {
  const RawAppSnapshot s = resolution_window("Zoom", [](auto& s) {
    s.window_title = "Weekly Planning - Zoom Meeting";
    s.accessibility.visible_labels = {"Mute", "Participants"};
  });
  const Resolved r = resolve(s);
  ASSERT_TRUE(r.resolution.context.meeting_series);
  EXPECT_EQ(r.metadata["meetingSeriesName"], *r.resolution.context.meeting_series->name);
  EXPECT_EQ(r.metadata["meetingSeriesKey"], *r.resolution.context.meeting_series->key);
}

TEST(ContextResolution, title_slot_is_filled_only_when_empty) {
  const RawAppSnapshot s = resolution_window("TextEdit", [](auto& s) { s.window_title = "notes.txt - Project Atlas Plan"; });
  const Resolved r = resolve(s, "window", json::object(), std::string("mine"));
  EXPECT_EQ(r.title, "mine");
  EXPECT_TRUE(r.metadata.contains("contextTitle"));
}

struct HintCase {
  const char* app;
  const char* title;
  std::optional<std::string> hint;
};

class TitleHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(TitleHint, best_piece) {
  const RawAppSnapshot s = resolution_window(GetParam().app, [](auto& s) { s.window_title = GetParam().title; });
  EXPECT_EQ(title_hint(s), GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleHint,
    ::testing::Values(HintCase{"TextEdit", "notes.txt - Project Atlas Plan", "Project Atlas Plan"},
                      HintCase{"TextEdit", "TextEdit", std::nullopt},
                      HintCase{"TextEdit", "   ", std::nullopt},
                      HintCase{"Finder", "/Users/x/Reports", "Reports"},
                      HintCase{"X", "Budget | Team Sync", "Team Sync"},
                      HintCase{"X", "ab", "ab"}));

TEST(ContextResolution, field_helpers) {
  const ResolvedStructuredField strong{"k", "n", std::nullopt, "key", 0.9f};
  const ResolvedStructuredField rich{"k", "n", "/p", "/p", 0.5f};
  EXPECT_EQ(keep_stronger_field(strong, rich), rich);  // fewer parts: second wins
  EXPECT_EQ(keep_stronger_field(rich, strong), strong);
  EXPECT_EQ(keep_stronger_field(std::nullopt, strong), strong);
  const ResolvedStructuredField equal{"k", "m", std::nullopt, "key", 0.9f};
  EXPECT_EQ(keep_stronger_field(strong, equal), equal);
  EXPECT_FALSE(identity_from_field("artifact", ResolvedStructuredField{"only kind"}));
  EXPECT_EQ(identity_from_field("artifact",
                                ResolvedStructuredField{"k", " Big  Plan", std::nullopt,
                                                        std::nullopt, 0.4f})
                ->key,
            "big plan");
}

}  // namespace
}  // namespace vesperly
