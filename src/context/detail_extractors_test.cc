#include "context/detail_extractors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

RawAppSnapshot detail_window(std::string app, const std::function<void(RawAppSnapshot&)>& change = {}) {
  RawAppSnapshot s;
  s.app_name = std::move(app);
  if (change) change(s);
  return s;
}

std::optional<ActiveDetail> describe(const DetailExtractor& extractor, const RawAppSnapshot& s,
                                     const nlohmann::json& metadata = nlohmann::json::object(),
                                     const ResolvedContext& context = {}) {
  const DetailInput input{"window", s, metadata};
  return extractor.describe(input, context);
}

TEST(DetailHelpers, texts_and_fields) {
  EXPECT_EQ(collapse_whitespace("  a \t\n b\u00a0 "), "a b");
  EXPECT_TRUE(same_text_ignoring_case(" Home  Page", "home page"));
  EXPECT_FALSE(same_text_ignoring_case("Home", "Homes"));
  EXPECT_FALSE(structured_field_from_parts("x", std::nullopt, std::nullopt, 0.5f));
  EXPECT_EQ(structured_field_from_parts("task", " Update  Login ", std::nullopt, 0.5f)->key,
            "task::update login");
  EXPECT_EQ(structured_field_from_parts("file", "a", "", 0.5f)->key, "");
  const nlohmann::json metadata = {{"a", "  x  y "}, {"b", "   "}, {"c", 3}};
  EXPECT_EQ(metadata_text(metadata, "a"), "x y");
  EXPECT_FALSE(metadata_text(metadata, "b"));
  EXPECT_FALSE(metadata_text(metadata, "c"));
  EXPECT_FALSE(metadata_text(metadata, "d"));
  EXPECT_FALSE(metadata_text(nlohmann::json::array(), "a"));
}

struct DisplayCase {
  const char* path;
  std::optional<std::string> name;
};

class PathDisplayName : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(PathDisplayName, stem_of_last_name) {
  EXPECT_EQ(path_display_name(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathDisplayName,
                         ::testing::Values(DisplayCase{"/d/Landing.fig", "Landing"},
                                         DisplayCase{"/d/a.tar.gz", "a.tar"},
                                         DisplayCase{"/d/.profile", ".profile"},
                                         DisplayCase{"/d/proj/", "proj"},
                                         DisplayCase{"/d/  my   file.txt", "my file"},
                                         DisplayCase{"", std::nullopt}));

TEST(DesignDetail, applies_on_roles_words_or_design_address) {
  const DesignDetailExtractor design;
  const nlohmann::json empty = nlohmann::json::object();
  auto applies = [&](const RawAppSnapshot& s) { return design.applies({"window", s, empty}); };
  EXPECT_TRUE(applies(detail_window("X", [](auto& s) { s.accessibility.roles_present = {"AXSVG"}; })));
  EXPECT_TRUE(applies(detail_window("X", [](auto& s) { s.window_title = "Layers and Frame"; })));
  EXPECT_FALSE(applies(detail_window("X", [](auto& s) { s.window_title = "frame frame"; })));
  EXPECT_TRUE(applies(detail_window("X", [](auto& s) { s.url = "https://x/file/abc"; })));
  EXPECT_FALSE(applies(detail_window("X", [](auto& s) { s.url = "https://x/FILE/abc"; })));
}

TEST(DesignDetail, frame_and_file_from_title) {
  const auto d = describe(DesignDetailExtractor(),
                          detail_window("Figma", [](auto& s) { s.window_title = "Home Page - Landing"; }));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->extractor_id, "figma");
  EXPECT_EQ(d->detail_type, "design_frame");
  EXPECT_EQ(d->active_detail, "Home Page");
  EXPECT_EQ(d->context_title, "Landing");
  EXPECT_EQ(d->artifact->key, "figma_file::landing");
  EXPECT_EQ(d->focus->key, "design_frame::home page");
  EXPECT_EQ(d->anchor_key, "figma_file::landing");
  EXPECT_EQ(d->activity, (ResolvedActivityField{ActivityKind::kDesigning, 0.86f}));
  EXPECT_FLOAT_EQ(d->confidence, 0.93f);
  EXPECT_FALSE(d->container);
}

TEST(DesignDetail, single_segment_and_nothing_to_name) {
  const auto file_only =
      describe(DesignDetailExtractor(), detail_window("Figma", [](auto& s) { s.window_title = "Landing"; }));
  ASSERT_TRUE(file_only);
  EXPECT_EQ(file_only->detail_type, "figma_file");
  EXPECT_FALSE(file_only->focus);
  EXPECT_FALSE(describe(DesignDetailExtractor(), detail_window("Figma")));
  ResolvedContext context;
  context.artifact = ResolvedStructuredField{"file", "Board", std::nullopt, "k", 0.5f};
  context.container = ResolvedStructuredField{std::nullopt, "Team", std::nullopt, "t", 0.5f};
  const auto from_context = describe(DesignDetailExtractor(), detail_window("Figma"), {}, context);
  ASSERT_TRUE(from_context);
  EXPECT_EQ(from_context->context_title, "Board");
  EXPECT_EQ(from_context->container->kind, "workspace");
  EXPECT_EQ(from_context->app_workspace, "Team");
}

class AssistantDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = home_.home() / "proj";
    std::filesystem::create_directories(proj_ / ".git");
  }
  RawAppSnapshot terminal(std::optional<std::string> title) const {
    return detail_window("Terminal", [&](RawAppSnapshot& s) {
      s.cwd = proj_.string();
      s.window_title = title;
    });
  }
  vesperly::test::TempHome home_;
  std::filesystem::path proj_;
};

TEST_F(AssistantDetail, project_name_alone_is_a_terminal_session) {
  const auto d = describe(AssistantDetailExtractor(), terminal("proj - Terminal"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->extractor_id, "ai_terminal");
  EXPECT_EQ(d->detail_type, "terminal_session");
  EXPECT_EQ(d->active_detail, "proj");
  EXPECT_EQ(d->context_title, "proj");
  EXPECT_EQ(d->anchor_type, "workspace");
  EXPECT_EQ(d->anchor_key, proj_.string());
  EXPECT_EQ(d->container->kind, "repo");
  EXPECT_FALSE(d->artifact);
  EXPECT_FLOAT_EQ(d->confidence, 0.72f);
  EXPECT_EQ(d->activity, (ResolvedActivityField{ActivityKind::kCoding, 0.84f}));
}

struct ItemCase {
  const char* title;
  const char* type;
  const char* key;
};

class AssistantItem : public AssistantDetail, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(AssistantItem, file_or_task_by_name) {
  const auto d = describe(AssistantDetailExtractor(), terminal(GetParam().title));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->detail_type, GetParam().type);
  EXPECT_EQ(d->artifact->key, GetParam().key);
  EXPECT_EQ(d->anchor_key, GetParam().key);
  EXPECT_FLOAT_EQ(d->confidence, 0.90f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssistantItem,
    ::testing::Values(ItemCase{"main.py - proj", "repo_file", "file::main.py"},
                    ItemCase{"Update login form - proj", "repo_task", "task::update login form"},
                    ItemCase{"Plan.Final - proj", "repo_task", "task::plan.final"},
                    ItemCase{"a.c - proj", "repo_task", "task::a.c"},
                    ItemCase{"a.TS - proj", "repo_file", "file::a.ts"}));

TEST_F(AssistantDetail, document_path_gives_stem_and_path_key) {
  RawAppSnapshot s = terminal("whatever - proj");
  s.document_path = (proj_ / "src" / "main.rs").string();
  const auto d = describe(AssistantDetailExtractor(), s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->detail_type, "repo_file");
  EXPECT_EQ(d->artifact->name, "main");
  EXPECT_EQ(d->artifact->key, *s.document_path);
}

TEST_F(AssistantDetail, applies_only_with_a_folder_and_assistant_words) {
  const AssistantDetailExtractor assistant;
  const nlohmann::json empty = nlohmann::json::object();
  auto applies = [&](const RawAppSnapshot& s) { return assistant.applies({"window", s, empty}); };
  EXPECT_FALSE(applies(detail_window("X", [](auto& s) { s.window_title = "Chat"; })));
  EXPECT_TRUE(applies(terminal("Chat with model")));
  EXPECT_FALSE(applies(terminal("proj")));
  RawAppSnapshot electron = terminal("proj");
  electron.app_family = AppFamily::kElectron;
  EXPECT_TRUE(applies(electron));
}

TEST(MediaDetail, track_artist_album) {
  const RawAppSnapshot s = detail_window("Spotify", [](auto& s) { s.window_title = "Spotify"; });
  const auto d = describe(MediaDetailExtractor(), s,
                          {{"mediaTitle", "Song A"}, {"mediaArtist", "Artist B"},
                           {"mediaAlbum", "Album C"}});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->extractor_id, "spotify");
  EXPECT_EQ(d->active_detail, "Artist B");
  EXPECT_EQ(d->context_title, "Song A");
  EXPECT_EQ(d->app_workspace, "Album C");
  EXPECT_EQ(d->container->name, "Album C");
  EXPECT_EQ(d->focus->key, "artist::artist b");
  EXPECT_EQ(d->anchor_key, "music_track::song a");
  EXPECT_FLOAT_EQ(d->confidence, 0.88f);

  const auto no_album =
      describe(MediaDetailExtractor(), s, {{"mediaTitle", "Song A"}, {"mediaArtist", "Artist B"}});
  EXPECT_EQ(no_album->app_workspace, "Artist B");
  EXPECT_EQ(no_album->container->name, "Artist B");
}

TEST(MediaDetail, artist_only_in_a_title_of_the_app_name_is_not_described) {
  const RawAppSnapshot s = detail_window("Spotify", [](auto& s) { s.window_title = "Spotify"; });
  const nlohmann::json metadata = {{"mediaArtist", "Artist B"}};
  EXPECT_TRUE(MediaDetailExtractor().applies({"window", s, metadata}));
  EXPECT_FALSE(describe(MediaDetailExtractor(), s, metadata));
}

TEST(DetailExtractors, registry_order) {
  const auto& list = detail_extractors();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_NE(dynamic_cast<const DesignDetailExtractor*>(list[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const AssistantDetailExtractor*>(list[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<const MediaDetailExtractor*>(list[2].get()), nullptr);
}

}  // namespace
}  // namespace vesperly
