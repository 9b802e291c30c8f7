// The whole metadata text the resolver writes for a varied mix of windows, pinned byte for byte:
// member order, number forms, escaping, the replacement of invalid bytes and the members that
// privacy and capture level leave out; the text streamed without the tree, and the flat tree
// with its nested records written afterwards, must be the same bytes, also when the metadata
// already holds an earlier resolution's members. Paths under the
// test's home read as "{home}".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/json_text.h"
#include "context/context_resolution.h"
#include "testing/metadata_json.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

struct PinnedWindow {
  const char* name;
  const char* source_type;
  // Builds the snapshot; `home` holds the folders "atlas" (a repository) and "web" (a workspace).
  std::function<RawAppSnapshot(const std::filesystem::path& home)> snapshot;
  json metadata;  // what the sample held before the resolver ran
  const char* expected;
};

RawAppSnapshot metadata_window(const char* app, const char* title) {
  RawAppSnapshot s;
  s.captured_at_ms = 1'700'000'000'000;
  s.app_name = app;
  if (title != nullptr) s.window_title = title;
  s.capture_level = CaptureLevel::kDeepContext;
  return s;
}

std::string with_home_marked(std::string text, const std::string& home) {
  for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) {
    text.replace(at, home.size(), "{home}");
  }
  return text;
}

class ResolutionMetadata : public ::testing::TestWithParam<PinnedWindow> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.home() / "atlas" / ".git");
    std::filesystem::create_directories(home_.home() / "atlas" / "src");
    std::filesystem::create_directories(home_.home() / "web" / "app");
    home_.write_file("web/package.json", "{}");
  }
  vesperly::test::TempHome home_;
};

TEST_P(ResolutionMetadata, metadata_text_is_unchanged) {
  const PinnedWindow& row = GetParam();
  const RawAppSnapshot snapshot = row.snapshot(home_.home());
  json metadata = row.metadata;
  std::optional<std::string> title;
  (void)resolve_context(snapshot, row.source_type, metadata, title);
  EXPECT_EQ(with_home_marked(json_text(metadata), home_.home().string()), row.expected);
}

TEST_P(ResolutionMetadata, streamed_text_is_the_pinned_text) {
  const PinnedWindow& row = GetParam();
  const RawAppSnapshot snapshot = row.snapshot(home_.home());
  std::optional<std::string> tree_title;
  json tree = row.metadata;
  const ContextResolution from_tree = resolve_context(snapshot, row.source_type, tree, tree_title);

  std::optional<std::string> streamed_title;
  std::string text;
  const ContextResolution streamed =
      resolve_context_text(snapshot, row.source_type, row.metadata, streamed_title, text);
  EXPECT_EQ(with_home_marked(text, home_.home().string()), row.expected);
  EXPECT_EQ(streamed_title, tree_title);
  EXPECT_EQ(streamed.context, from_tree.context);
  EXPECT_EQ(streamed.surface_kind, from_tree.surface_kind);
}

// Capture resolves every window of a pass into typed metadata but prints only the primary one:
// the flat keys alone first, the nested records written later, encoding to the same bytes as
// the tree filled at once.
TEST_P(ResolutionMetadata, flat_tree_with_its_records_written_is_the_pinned_text) {
  const PinnedWindow& row = GetParam();
  const RawAppSnapshot snapshot = row.snapshot(home_.home());
  std::optional<std::string> tree_title;
  json tree = row.metadata;
  const ContextResolution from_tree = resolve_context(snapshot, row.source_type, tree, tree_title);

  BlockMetadata flat = test::metadata_of(row.metadata);
  std::optional<std::string> flat_title;
  ResolutionRecords records;
  const ContextResolution resolution =
      resolve_context_flat(snapshot, row.source_type, flat, flat_title, records);
  for (const char* record : {"rawContext", "candidateFacts", "resolvedContext", "resolutionMeta"}) {
    EXPECT_FALSE(test::metadata_json(flat).contains(record)) << record;
  }
  EXPECT_EQ(flat_title, tree_title);
  EXPECT_EQ(resolution.context, from_tree.context);
  EXPECT_EQ(resolution.surface_kind, from_tree.surface_kind);

  put_resolution_records(flat, std::move(records), resolution.context);
  EXPECT_EQ(with_home_marked(encode_block_metadata(flat), home_.home().string()), row.expected);
}

// Resolving a sample again over its own metadata replaces each member the resolver writes and
// keeps the hint the first resolution left; both forms must agree member for member.
TEST_P(ResolutionMetadata, streamed_text_over_an_earlier_resolution_matches_the_tree) {
  const PinnedWindow& row = GetParam();
  RawAppSnapshot snapshot = row.snapshot(home_.home());
  json earlier = row.metadata;
  std::optional<std::string> title;
  (void)resolve_context(snapshot, row.source_type, earlier, title);
  // A later observation of the same window: every resolved member changes with it.
  if (snapshot.window_title) *snapshot.window_title += " (2)";
  snapshot.captured_at_ms += 1000;

  json tree = earlier;
  std::optional<std::string> tree_title;
  (void)resolve_context(snapshot, row.source_type, tree, tree_title);
  std::string text = "prefix:";
  std::optional<std::string> streamed_title;
  (void)resolve_context_text(snapshot, row.source_type, earlier, streamed_title, text);
  EXPECT_EQ(text, "prefix:" + json_text(tree));
  EXPECT_EQ(streamed_title, tree_title);
}

const PinnedWindow kPinnedWindows[] = {
    {"editor_in_repository", "window",
     [](const std::filesystem::path& home) {
       RawAppSnapshot s = metadata_window("Code", "main.rs - atlas");
       s.process_name = "Code";
       s.bundle_id = "com.example.code";
       s.pid = 4242;
       s.document_path = (home / "atlas" / "src" / "main.rs").string();
       s.cwd = (home / "atlas").string();
       s.focused_element = FocusedElementSnapshot{"AXTextArea", "Editor", std::nullopt, "Type"};
       s.accessibility.visible_labels = {"Explorer", "Outline", "Problems"};
       s.accessibility.selected_tabs = {"main.rs"};
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"main.rs","activityKind":"editing","appWorkspace":"atlas","candidateFacts":[{"confidence":1.0,"field":"surface_kind","source":"surface_classifier","value":"editor"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"main.rs"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"atlas"},{"confidence":0.7799999713897705,"field":"artifact_kind","source":"title_parser","value":"file"},{"confidence":0.7599999904632568,"field":"artifact_name","source":"tab_strip","value":"main.rs"},{"confidence":0.550000011920929,"field":"artifact_kind","source":"tab_strip","value":"tab"},{"confidence":0.8199999928474426,"field":"focus_kind","source":"focused_element","value":"axtextarea"},{"confidence":0.7799999713897705,"field":"focus_name","source":"focused_element","value":"Editor"},{"confidence":0.8500000238418579,"field":"artifact_name","source":"document_path","value":"main.rs"},{"confidence":0.949999988079071,"field":"artifact_path","source":"document_path","value":"{home}/atlas/src/main.rs"},{"confidence":0.8399999737739563,"field":"artifact_kind","source":"document_path","value":"file"},{"confidence":0.8199999928474426,"field":"container_name","source":"document_path","value":"atlas"},{"confidence":0.699999988079071,"field":"container_kind","source":"document_path","value":"repo"},{"confidence":0.7799999713897705,"field":"container_path","source":"document_path","value":"{home}/atlas"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"editing"},{"confidence":0.9200000166893005,"field":"artifact_kind","source":"app_enricher","value":"file"},{"confidence":0.949999988079071,"field":"artifact_name","source":"app_enricher","value":"main.rs"},{"confidence":0.8199999928474426,"field":"container_kind","source":"app_enricher","value":"repo"},{"confidence":0.8799999952316284,"field":"container_name","source":"app_enricher","value":"atlas"},{"confidence":0.8399999737739563,"field":"container_path","source":"app_enricher","value":"{home}/atlas"},{"confidence":0.8199999928474426,"field":"activity_kind","source":"app_enricher","value":"editing"}],"contextTitle":"main.rs","detailType":"file","identityAnchorKey":"{home}/atlas/src/main.rs","identityAnchorName":"main.rs","identityAnchorType":"artifact","identityScore":0.8605555891990662,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":["main.rs"],"visibleLabels":["Explorer","Outline","Problems"]},"appFamily":null,"appName":"Code","bundleId":"com.example.code","captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":"{home}/atlas","documentPath":"{home}/atlas/src/main.rs","domain":null,"engine":null,"executablePath":null,"focusedElement":{"label":"Editor","placeholder":"Type","role":"AXTextArea","valueHint":null},"pid":4242,"privacyMode":false,"processName":"Code","url":null,"windowTitle":"main.rs - atlas"},"resolutionMeta":{"overallConfidence":0.8249305486679077,"strategies":["surface_classifier","document_path","app_enricher","title_parser","tab_strip","focused_element","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.699999988079071,"kind":"editing"},"app":{"bundleId":"com.example.code","name":"Code","process":"Code"},"artifact":{"confidence":0.8605555891990662,"key":"{home}/atlas/src/main.rs","kind":"file","name":"main.rs","path":"{home}/atlas/src/main.rs"},"artifactIdentity":{"confidence":0.8605555891990662,"key":"{home}/atlas/src/main.rs","kind":"artifact","name":"main.rs"},"container":{"confidence":0.7588889002799988,"key":"{home}/atlas","kind":"repo","name":"atlas","path":"{home}/atlas"},"focus":{"confidence":0.7999999523162842,"key":"field:editor","kind":"axtextarea","name":"Editor","path":null},"identityAnchor":{"confidence":0.8605555891990662,"key":"{home}/atlas/src/main.rs","kind":"artifact","name":"main.rs"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"main.rs - atlas"},"source":{"overallConfidence":0.8249305486679077,"strategies":["surface_classifier","document_path","app_enricher","title_parser","tab_strip","focused_element","activity_classifier"]},"surface":{"confidence":1.0,"value":"editor"},"thread":null,"workspaceIdentity":{"confidence":0.7588889002799988,"key":"{home}/atlas","kind":"workspace","name":"atlas"}},"semanticConfidence":0.8249305486679077,"surfaceKind":"editor","workspaceHint":"atlas"})pin"},
    {"browser_issue_page", "browser",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("Safari", "ENG-142 Fix login redirect - Tracker");
       s.url = "https://tracker.example.com/acme/issues/ENG-142?tab=activity";
       s.domain = "tracker.example.com";
       s.app_family = AppFamily::kWebkit;
       s.engine = BrowserEngine::kWebkit;
       s.accessibility.breadcrumbs = {"Acme", "Backlog", "ENG-142"};
       return s;
     },
     {{"browserUrl", "https://tracker.example.com/acme/issues/ENG-142?tab=activity"}},
     R"pin({"activeDetail":"ENG-142 Fix login redirect","activityKind":"browsing","browserUrl":"https://tracker.example.com/acme/issues/ENG-142?tab=activity","candidateFacts":[{"confidence":0.761904776096344,"field":"surface_kind","source":"surface_classifier","value":"tracker"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"ENG-142 Fix login redirect"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"Tracker"},{"confidence":0.8199999928474426,"field":"artifact_kind","source":"title_parser","value":"issue"},{"confidence":0.6499999761581421,"field":"container_name","source":"breadcrumb_parser","value":"Acme"},{"confidence":0.7200000286102295,"field":"artifact_name","source":"breadcrumb_parser","value":"ENG-142"},{"confidence":0.7200000286102295,"field":"container_kind","source":"url_parser","value":"site"},{"confidence":0.8500000238418579,"field":"container_name","source":"url_parser","value":"tracker.example.com"},{"confidence":0.47999998927116394,"field":"artifact_name","source":"url_parser","value":"ENG-142"},{"confidence":0.5199999809265137,"field":"activity_kind","source":"url_parser","value":"browsing"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"browsing"},{"confidence":0.9399999976158142,"field":"artifact_kind","source":"app_enricher","value":"issue"},{"confidence":0.9599999785423279,"field":"artifact_name","source":"app_enricher","value":"ENG-142 Fix login redirect"},{"confidence":0.7200000286102295,"field":"container_kind","source":"app_enricher","value":"tracker_board"},{"confidence":0.800000011920929,"field":"container_name","source":"app_enricher","value":"Backlog"},{"confidence":0.6800000071525574,"field":"activity_kind","source":"app_enricher","value":"planning"}],"contextTitle":"ENG-142 Fix login redirect","detailType":"issue","identityAnchorKey":"field:eng-142-fix-login-redirect","identityAnchorName":"ENG-142 Fix login redirect","identityAnchorType":"artifact","identityScore":0.824999988079071,"rawContext":{"accessibility":{"breadcrumbs":["Acme","Backlog","ENG-142"],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":"webkit","appName":"Safari","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":"tracker.example.com","engine":"webkit","executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":"https://tracker.example.com/acme/issues/ENG-142?tab=activity","windowTitle":"ENG-142 Fix login redirect - Tracker"},"resolutionMeta":{"overallConfidence":0.7619841694831848,"strategies":["surface_classifier","app_enricher","url_parser","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.5499999523162842,"kind":"browsing"},"app":{"bundleId":null,"name":"Safari","process":null},"artifact":{"confidence":0.824999988079071,"key":"field:eng-142-fix-login-redirect","kind":"issue","name":"ENG-142 Fix login redirect","path":null},"artifactIdentity":{"confidence":0.824999988079071,"key":"field:eng-142-fix-login-redirect","kind":"artifact","name":"ENG-142 Fix login redirect"},"container":{"confidence":0.7850000262260437,"key":"field:tracker-example-com","kind":"tracker_board","name":"tracker.example.com","path":null},"focus":null,"identityAnchor":{"confidence":0.824999988079071,"key":"field:eng-142-fix-login-redirect","kind":"artifact","name":"ENG-142 Fix login redirect"},"meetingSeries":null,"raw":{"domain":"tracker.example.com","url":"https://tracker.example.com/acme/issues/ENG-142?tab=activity","windowTitle":"ENG-142 Fix login redirect - Tracker"},"source":{"overallConfidence":0.7619841694831848,"strategies":["surface_classifier","app_enricher","url_parser","title_parser","activity_classifier"]},"surface":{"confidence":0.761904776096344,"value":"tracker"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.7619841694831848,"surfaceKind":"tracker","workspaceHint":"tracker.example.com"})pin"},
    {"chat_channel", "window",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("Slack", "#release - Acme - Slack");
       s.accessibility.visible_labels = {"Channel", "Thread", "Message"};
       s.accessibility.selected_sidebar_items = {"release"};
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"#release","activityKind":"viewing","appWorkspace":"Acme","candidateFacts":[{"confidence":1.0,"field":"surface_kind","source":"surface_classifier","value":"chat"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"#release"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"Acme"},{"confidence":0.800000011920929,"field":"artifact_kind","source":"title_parser","value":"channel"},{"confidence":0.6800000071525574,"field":"container_name","source":"sidebar_selection","value":"release"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"},{"confidence":0.8999999761581421,"field":"artifact_kind","source":"app_enricher","value":"channel"},{"confidence":0.9300000071525574,"field":"artifact_name","source":"app_enricher","value":"#release"},{"confidence":0.699999988079071,"field":"container_kind","source":"app_enricher","value":"workspace"},{"confidence":0.8199999928474426,"field":"container_name","source":"app_enricher","value":"Acme"}],"contextTitle":"#release","detailType":"channel","identityAnchorKey":"field:release","identityAnchorName":"#release","identityAnchorType":"artifact","identityScore":0.8025000095367432,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":["release"],"selectedTabs":[],"visibleLabels":["Channel","Thread","Message"]},"appFamily":null,"appName":"Slack","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"#release - Acme - Slack"},"resolutionMeta":{"overallConfidence":0.7582142949104309,"strategies":["surface_classifier","app_enricher","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.5799999833106995,"kind":"viewing"},"app":{"bundleId":null,"name":"Slack","process":null},"artifact":{"confidence":0.8025000095367432,"key":"field:release","kind":"channel","name":"#release","path":null},"artifactIdentity":{"confidence":0.8025000095367432,"key":"field:release","kind":"artifact","name":"#release"},"container":{"confidence":0.6599999666213989,"key":"field:acme","kind":"workspace","name":"Acme","path":null},"focus":null,"identityAnchor":{"confidence":0.8025000095367432,"key":"field:release","kind":"artifact","name":"#release"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"#release - Acme - Slack"},"source":{"overallConfidence":0.7582142949104309,"strategies":["surface_classifier","app_enricher","title_parser","activity_classifier"]},"surface":{"confidence":1.0,"value":"chat"},"thread":null,"workspaceIdentity":{"confidence":0.6599999666213989,"key":"field:acme","kind":"workspace","name":"Acme"}},"semanticConfidence":0.7582142949104309,"surfaceKind":"chat","threadName":"#release","workspaceHint":"Acme"})pin"},
    {"design_canvas", "window",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("Figma", "Home Page \u2013 Landing");
       s.accessibility.roles_present = {"AXCanvas", "AXGroup"};
       s.accessibility.visible_labels = {"Layers", "Assets", "Frame", "Component"};
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"Home Page","activityKind":"designing","appWorkspace":"Landing","candidateFacts":[{"confidence":0.7777777910232544,"field":"surface_kind","source":"surface_classifier","value":"canvas"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"Home Page"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"Landing"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"},{"confidence":0.8500000238418579,"field":"artifact_kind","source":"app_enricher","value":"component"},{"confidence":0.9000000357627869,"field":"artifact_name","source":"app_enricher","value":"Home Page"},{"confidence":0.699999988079071,"field":"container_kind","source":"app_enricher","value":"workspace"},{"confidence":0.7599999904632568,"field":"container_name","source":"app_enricher","value":"Landing"},{"confidence":0.800000011920929,"field":"activity_kind","source":"app_enricher","value":"designing"}],"contextTitle":"Landing","detailType":"design_frame","extractorConfidence":0.9300000071525574,"extractorId":"figma","identityAnchorKey":"figma_file::landing","identityAnchorName":"Landing","identityAnchorType":"artifact","identityScore":0.9300000071525574,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":["AXCanvas","AXGroup"],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":["Layers","Assets","Frame","Component"]},"appFamily":null,"appName":"Figma","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"Home Page – Landing"},"resolutionMeta":{"overallConfidence":0.9300000071525574,"strategies":["surface_classifier","app_enricher","title_parser"]},"resolvedContext":{"activity":{"confidence":0.8600000143051147,"kind":"designing"},"app":{"bundleId":null,"name":"Figma","process":null},"artifact":{"confidence":0.949999988079071,"key":"figma_file::landing","kind":"figma_file","name":"Landing","path":null},"artifactIdentity":{"confidence":0.7950000166893005,"key":"field:home-page","kind":"artifact","name":"Home Page"},"container":{"confidence":0.7799999713897705,"key":"workspace::landing","kind":"workspace","name":"Landing","path":null},"focus":{"confidence":0.8299999833106995,"key":"design_frame::home page","kind":"design_frame","name":"Home Page","path":null},"identityAnchor":{"confidence":0.9300000071525574,"key":"figma_file::landing","kind":"artifact","name":"Landing"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"Home Page – Landing"},"source":{"overallConfidence":0.9300000071525574,"strategies":["surface_classifier","app_enricher","title_parser"]},"surface":{"confidence":0.7777777910232544,"value":"canvas"},"thread":null,"workspaceIdentity":{"confidence":0.6449999809265137,"key":"field:landing","kind":"workspace","name":"Landing"}},"semanticConfidence":0.9300000071525574,"surfaceKind":"canvas","workspaceHint":"Landing"})pin"},
    {"terminal_in_workspace", "window",
     [](const std::filesystem::path& home) {
       RawAppSnapshot s = metadata_window("Terminal", "web \u2014 zsh");
       s.cwd = (home / "web" / "app").string();
       s.accessibility.roles_present = {"AXTextArea"};
       return s;
     },
     {{"workspaceHint", "web"}},
     R"pin({"activeDetail":"web","activityKind":"editing","appWorkspace":"web","candidateFacts":[{"confidence":0.25,"field":"surface_kind","source":"surface_classifier","value":"terminal"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"web"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"zsh"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.8199999928474426,"field":"container_name","source":"document_path","value":"web"},{"confidence":0.699999988079071,"field":"container_kind","source":"document_path","value":"workspace"},{"confidence":0.7799999713897705,"field":"container_path","source":"document_path","value":"{home}/web"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"editing"},{"confidence":0.8199999928474426,"field":"container_kind","source":"app_enricher","value":"workspace"},{"confidence":0.8799999952316284,"field":"container_name","source":"app_enricher","value":"web"},{"confidence":0.8399999737739563,"field":"container_path","source":"app_enricher","value":"{home}/web"},{"confidence":0.8199999928474426,"field":"activity_kind","source":"app_enricher","value":"editing"},{"confidence":0.7200000286102295,"field":"container_kind","source":"app_enricher","value":"workspace"},{"confidence":0.8500000238418579,"field":"container_name","source":"app_enricher","value":"web"},{"confidence":0.800000011920929,"field":"container_path","source":"app_enricher","value":"{home}/web"},{"confidence":0.75,"field":"artifact_path","source":"app_enricher","value":"{home}/web/app"},{"confidence":0.6200000047683716,"field":"activity_kind","source":"app_enricher","value":"debugging"}],"contextTitle":"web","detailType":"tab","identityAnchorKey":"{home}/web","identityAnchorName":"web","identityAnchorType":"workspace","identityScore":0.8011111617088318,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":["AXTextArea"],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":null,"appName":"Terminal","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":"{home}/web/app","documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"web — zsh"},"resolutionMeta":{"overallConfidence":0.6438094973564148,"strategies":["surface_classifier","document_path","app_enricher","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.699999988079071,"kind":"editing"},"app":{"bundleId":null,"name":"Terminal","process":null},"artifact":{"confidence":0.5766666531562805,"key":"{home}/web/app","kind":"tab","name":"web","path":"{home}/web/app"},"artifactIdentity":{"confidence":0.5766666531562805,"key":"{home}/web/app","kind":"artifact","name":"web"},"container":{"confidence":0.8011111617088318,"key":"{home}/web","kind":"workspace","name":"web","path":"{home}/web"},"focus":null,"identityAnchor":{"confidence":0.8011111617088318,"key":"{home}/web","kind":"workspace","name":"web"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"web — zsh"},"source":{"overallConfidence":0.6438094973564148,"strategies":["surface_classifier","document_path","app_enricher","title_parser","activity_classifier"]},"surface":{"confidence":0.25,"value":"terminal"},"thread":null,"workspaceIdentity":{"confidence":0.8011111617088318,"key":"{home}/web","kind":"workspace","name":"web"}},"semanticConfidence":0.6438094973564148,"surfaceKind":"terminal","workspaceHint":"web"})pin"},
    {"assistant_outside_any_project", "window",
     [](const std::filesystem::path& home) {
       RawAppSnapshot s = metadata_window("Claude", "Refactor parser | Claude");
       s.app_family = AppFamily::kElectron;
       s.cwd = (home / "loose").string();
       s.accessibility.headings = {"Conversation"};
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"Refactor parser","activityKind":"coding","appWorkspace":"loose","candidateFacts":[{"confidence":0.3125,"field":"surface_kind","source":"surface_classifier","value":"document"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"Refactor parser"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.7400000095367432,"field":"container_name","source":"document_path","value":"loose"},{"confidence":0.6000000238418579,"field":"container_kind","source":"document_path","value":"workspace"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"},{"confidence":0.8999999761581421,"field":"artifact_kind","source":"app_enricher","value":"conversation"},{"confidence":0.9300000071525574,"field":"artifact_name","source":"app_enricher","value":"Refactor parser"}],"contextTitle":"Refactor parser","detailType":"repo_task","extractorConfidence":0.8999999761581421,"extractorId":"ai_terminal","identityAnchorKey":"task::refactor parser","identityAnchorName":"Refactor parser","identityAnchorType":"artifact","identityScore":0.8999999761581421,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":["Conversation"],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":"electron","appName":"Claude","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":"{home}/loose","documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"Refactor parser | Claude"},"resolutionMeta":{"overallConfidence":0.8999999761581421,"strategies":["surface_classifier","document_path","app_enricher","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.8399999737739563,"kind":"coding"},"app":{"bundleId":null,"name":"Claude","process":null},"artifact":{"confidence":0.8899999856948853,"key":"task::refactor parser","kind":"task","name":"Refactor parser","path":null},"artifactIdentity":{"confidence":0.8274999856948853,"key":"field:refactor-parser","kind":"artifact","name":"Refactor parser"},"container":{"confidence":0.8700000047683716,"key":"{home}/loose","kind":"workspace","name":"loose","path":"{home}/loose"},"focus":null,"identityAnchor":{"confidence":0.8999999761581421,"key":"task::refactor parser","kind":"artifact","name":"Refactor parser"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"Refactor parser | Claude"},"source":{"overallConfidence":0.8999999761581421,"strategies":["surface_classifier","document_path","app_enricher","title_parser","activity_classifier"]},"surface":{"confidence":0.3125,"value":"document"},"thread":null,"workspaceIdentity":{"confidence":0.6700000166893005,"key":"field:loose","kind":"workspace","name":"loose"}},"semanticConfidence":0.8999999761581421,"surfaceKind":"document","workspaceHint":"loose"})pin"},
    {"music_with_track", "window",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("Spotify", "Spotify");
       s.accessibility.roles_present = {"AXSlider"};
       return s;
     },
     {{"mediaTitle", " Song  A "}, {"mediaArtist", "Artist B"}, {"mediaAlbum", "Album C"}},
     R"pin({"activeDetail":"Artist B","activityKind":"listening","appWorkspace":"Album C","candidateFacts":[{"confidence":0.4545454680919647,"field":"surface_kind","source":"surface_classifier","value":"media"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"}],"contextTitle":"Song A","detailType":"music_track","extractorConfidence":0.8799999952316284,"extractorId":"spotify","identityAnchorKey":"music_track::song a","identityAnchorName":"Song A","identityAnchorType":"artifact","identityScore":0.8799999952316284,"mediaAlbum":"Album C","mediaArtist":"Artist B","mediaTitle":" Song  A ","rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":["AXSlider"],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":null,"appName":"Spotify","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"Spotify"},"resolutionMeta":{"overallConfidence":0.8799999952316284,"strategies":["surface_classifier","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.8999999761581421,"kind":"listening"},"app":{"bundleId":null,"name":"Spotify","process":null},"artifact":{"confidence":0.9399999976158142,"key":"music_track::song a","kind":"music_track","name":"Song A","path":null},"artifactIdentity":{"confidence":0.9399999976158142,"key":"music_track::song a","kind":"artifact","name":"Song A"},"container":{"confidence":0.7200000286102295,"key":"playlist::album c","kind":"playlist","name":"Album C","path":null},"focus":{"confidence":0.7400000095367432,"key":"artist::artist b","kind":"artist","name":"Artist B","path":null},"identityAnchor":{"confidence":0.8799999952316284,"key":"music_track::song a","kind":"artifact","name":"Song A"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"Spotify"},"source":{"overallConfidence":0.8799999952316284,"strategies":["surface_classifier","activity_classifier"]},"surface":{"confidence":0.4545454680919647,"value":"media"},"thread":null,"workspaceIdentity":{"confidence":0.7200000286102295,"key":"playlist::album c","kind":"workspace","name":"Album C"}},"semanticConfidence":0.8799999952316284,"surfaceKind":"media","workspaceHint":"Album C"})pin"},
    {"meeting_window", "meeting",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("Zoom", "Weekly Planning - Zoom Meeting");
       s.accessibility.visible_labels = {"Mute", "Participants", "Leave"};
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"Weekly Planning","activityKind":"presenting","candidateFacts":[{"confidence":0.3125,"field":"surface_kind","source":"surface_classifier","value":"document"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"Weekly Planning"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"presenting"},{"confidence":0.8999999761581421,"field":"artifact_kind","source":"app_enricher","value":"meeting"},{"confidence":0.9200000166893005,"field":"artifact_name","source":"app_enricher","value":"Weekly Planning"},{"confidence":0.8399999737739563,"field":"meeting_series_name","source":"app_enricher","value":"Weekly Planning"},{"confidence":0.7799999713897705,"field":"meeting_series_key","source":"app_enricher","value":"series::weekly-planning"},{"confidence":0.699999988079071,"field":"activity_kind","source":"app_enricher","value":"presenting"}],"contextTitle":"Weekly Planning","detailType":"meeting","identityAnchorKey":"series::weekly-planning","identityAnchorName":"Weekly Planning","identityAnchorType":"meeting_series","identityScore":0.809999942779541,"meetingSeriesKey":"series::weekly-planning","meetingSeriesName":"Weekly Planning","rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":["Mute","Participants","Leave"]},"appFamily":null,"appName":"Zoom","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"Weekly Planning - Zoom Meeting"},"resolutionMeta":{"overallConfidence":0.70374995470047,"strategies":["surface_classifier","app_enricher","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.6399999856948853,"kind":"presenting"},"app":{"bundleId":null,"name":"Zoom","process":null},"artifact":{"confidence":0.824999988079071,"key":"field:weekly-planning","kind":"meeting","name":"Weekly Planning","path":null},"artifactIdentity":{"confidence":0.824999988079071,"key":"field:weekly-planning","kind":"artifact","name":"Weekly Planning"},"container":null,"focus":null,"identityAnchor":{"confidence":0.809999942779541,"key":"series::weekly-planning","kind":"meeting_series","name":"Weekly Planning"},"meetingSeries":{"confidence":0.809999942779541,"key":"series::weekly-planning","kind":"meeting_series","name":"Weekly Planning"},"raw":{"domain":null,"url":null,"windowTitle":"Weekly Planning - Zoom Meeting"},"source":{"overallConfidence":0.70374995470047,"strategies":["surface_classifier","app_enricher","title_parser","activity_classifier"]},"surface":{"confidence":0.3125,"value":"document"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.70374995470047,"surfaceKind":"document"})pin"},
    {"private_window", "window",
     [](const std::filesystem::path& home) {
       RawAppSnapshot s = metadata_window("Notes", "Diary - Notes");
       s.privacy_mode = true;
       s.document_path = (home / "atlas" / "diary.md").string();
       s.accessibility.headings = {"Secret"};
       return s;
     },
     json::object(),
     R"pin({"candidateFacts":[],"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":null,"appName":"Notes","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":true,"processName":null,"url":null,"windowTitle":null},"resolutionMeta":{"overallConfidence":0.0,"strategies":["surface_classifier","document_path","app_enricher","activity_classifier"]},"resolvedContext":{"activity":null,"app":{"bundleId":null,"name":"Notes","process":null},"artifact":null,"artifactIdentity":null,"container":null,"focus":null,"identityAnchor":null,"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":null},"source":{"overallConfidence":0.0,"strategies":["surface_classifier","document_path","app_enricher","activity_classifier"]},"surface":{"confidence":0.3478260934352875,"value":"editor"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.0,"surfaceKind":"editor"})pin"},
    {"domain_only_browser", "browser",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("Google Chrome", "Pricing - Example");
       s.url = "https://example.com/pricing";
       s.domain = "Example.COM";
       s.app_family = AppFamily::kChromium;
       s.capture_level = CaptureLevel::kDomainOnly;
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"Example.COM","candidateFacts":[{"confidence":1.0,"field":"surface_kind","source":"surface_classifier","value":"browser"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"Pricing"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"Example"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.7200000286102295,"field":"container_kind","source":"url_parser","value":"site"},{"confidence":0.8500000238418579,"field":"container_name","source":"url_parser","value":"Example.COM"},{"confidence":0.47999998927116394,"field":"artifact_name","source":"url_parser","value":"pricing"},{"confidence":0.5199999809265137,"field":"activity_kind","source":"url_parser","value":"browsing"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"browsing"}],"contextTitle":"Example.COM","rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":"chromium","appName":"Google Chrome","bundleId":null,"captureLevel":"domain_only","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":"Example.COM","engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":"https://example.com/pricing","windowTitle":"Pricing - Example"},"resolutionMeta":{"overallConfidence":0.6978572010993958,"strategies":["surface_classifier","url_parser","title_parser","activity_classifier"]},"resolvedContext":{"activity":null,"app":{"bundleId":null,"name":"Google Chrome","process":null},"artifact":null,"artifactIdentity":null,"container":{"confidence":0.8999999761581421,"key":"example.com","kind":"site","name":"Example.COM","path":null},"focus":null,"identityAnchor":null,"meetingSeries":null,"raw":{"domain":"Example.COM","url":"https://example.com/pricing","windowTitle":"Pricing - Example"},"source":{"overallConfidence":0.6978572010993958,"strategies":["surface_classifier","url_parser","title_parser","activity_classifier"]},"surface":{"confidence":1.0,"value":"browser"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.6978572010993958,"surfaceKind":"browser","workspaceHint":"Example.COM"})pin"},
    {"app_only_editor", "window",
     [](const std::filesystem::path& home) {
       RawAppSnapshot s = metadata_window("Code", "lib.rs - atlas");
       s.cwd = (home / "atlas").string();
       s.capture_level = CaptureLevel::kAppOnly;
       return s;
     },
     json::object(),
     R"pin({"activeDetail":"atlas","candidateFacts":[{"confidence":0.47826087474823,"field":"surface_kind","source":"surface_classifier","value":"editor"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"lib.rs"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"atlas"},{"confidence":0.7799999713897705,"field":"artifact_kind","source":"title_parser","value":"file"},{"confidence":0.8199999928474426,"field":"container_name","source":"document_path","value":"atlas"},{"confidence":0.699999988079071,"field":"container_kind","source":"document_path","value":"repo"},{"confidence":0.7799999713897705,"field":"container_path","source":"document_path","value":"{home}/atlas"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"editing"},{"confidence":0.9200000166893005,"field":"artifact_kind","source":"app_enricher","value":"file"},{"confidence":0.949999988079071,"field":"artifact_name","source":"app_enricher","value":"lib.rs"},{"confidence":0.8199999928474426,"field":"container_kind","source":"app_enricher","value":"repo"},{"confidence":0.8799999952316284,"field":"container_name","source":"app_enricher","value":"atlas"},{"confidence":0.8399999737739563,"field":"container_path","source":"app_enricher","value":"{home}/atlas"},{"confidence":0.8199999928474426,"field":"activity_kind","source":"app_enricher","value":"editing"}],"contextTitle":"atlas","rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":null,"appName":"Code","bundleId":null,"captureLevel":"app_only","capturedAtMs":1700000000000,"cwd":"{home}/atlas","documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"lib.rs - atlas"},"resolutionMeta":{"overallConfidence":0.7312197685241699,"strategies":["surface_classifier","document_path","app_enricher","title_parser","activity_classifier"]},"resolvedContext":{"activity":null,"app":{"bundleId":null,"name":"Code","process":null},"artifact":null,"artifactIdentity":null,"container":null,"focus":null,"identityAnchor":null,"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"lib.rs - atlas"},"source":{"overallConfidence":0.7312197685241699,"strategies":["surface_classifier","document_path","app_enricher","title_parser","activity_classifier"]},"surface":{"confidence":0.47826087474823,"value":"editor"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.7312197685241699,"surfaceKind":"editor"})pin"},
    {"texts_that_need_care", "window",
     [](const std::filesystem::path&) {
       RawAppSnapshot s = metadata_window("\u0130nfo App", "\u039f\u0394\u039f\u03a3 \"q\"\t\\ \x01 \xff\xfe - \u00c9T\u00c9 \U0001F600");
       s.accessibility.visible_labels = {"Tab\nNew", "\xc3"};
       s.focused_element = FocusedElementSnapshot{std::nullopt, "", "hidden", std::nullopt};
       return s;
     },
     {{"windowTitle", "\xe2\x82"}, {"processId", 7}, {"ratio", 0.1}},
     R"pin({"activeDetail":"ΟΔΟΣ \"q\" \\ \u0001 ��","activityKind":"viewing","candidateFacts":[{"confidence":0.3125,"field":"surface_kind","source":"surface_classifier","value":"document"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"ΟΔΟΣ \"q\" \\ \u0001 ��"},{"confidence":0.41999998688697815,"field":"container_name","source":"title_parser","value":"ÉTÉ 😀"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"}],"contextTitle":"ΟΔΟΣ \"q\" \\ \u0001 ��","detailType":"tab","identityAnchorKey":"field:q","identityAnchorName":"ΟΔΟΣ \"q\" \\ \u0001 ��","identityAnchorType":"artifact","identityScore":0.49000000953674316,"processId":7,"ratio":0.1,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":["Tab\nNew","�"]},"appFamily":null,"appName":"İnfo App","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":{"label":"","placeholder":null,"role":null,"valueHint":"hidden"},"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"ΟΔΟΣ \"q\"\t\\ \u0001 �� - ÉTÉ 😀"},"resolutionMeta":{"overallConfidence":0.4637499749660492,"strategies":["surface_classifier","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.5799999833106995,"kind":"viewing"},"app":{"bundleId":null,"name":"İnfo App","process":null},"artifact":{"confidence":0.49000000953674316,"key":"field:q","kind":"tab","name":"ΟΔΟΣ \"q\" \\ \u0001 ��","path":null},"artifactIdentity":{"confidence":0.49000000953674316,"key":"field:q","kind":"artifact","name":"ΟΔΟΣ \"q\" \\ \u0001 ��"},"container":{"confidence":0.41999998688697815,"key":"field:t","kind":null,"name":"ÉTÉ 😀","path":null},"focus":null,"identityAnchor":{"confidence":0.49000000953674316,"key":"field:q","kind":"artifact","name":"ΟΔΟΣ \"q\" \\ \u0001 ��"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"ΟΔΟΣ \"q\"\t\\ \u0001 �� - ÉTÉ 😀"},"source":{"overallConfidence":0.4637499749660492,"strategies":["surface_classifier","title_parser","activity_classifier"]},"surface":{"confidence":0.3125,"value":"document"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.4637499749660492,"surfaceKind":"document","windowTitle":"�","workspaceHint":"ÉTÉ 😀"})pin"},
    {"untitled_window_without_texts", "window",
     [](const std::filesystem::path&) { return metadata_window("Finder", nullptr); }, json::object(),
     R"pin({"activityKind":"viewing","candidateFacts":[{"confidence":0.0,"field":"surface_kind","source":"surface_classifier","value":"unknown"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"}],"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":null,"appName":"Finder","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":null},"resolutionMeta":{"overallConfidence":0.28999999165534973,"strategies":["surface_classifier","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.5799999833106995,"kind":"viewing"},"app":{"bundleId":null,"name":"Finder","process":null},"artifact":null,"artifactIdentity":null,"container":null,"focus":null,"identityAnchor":null,"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":null},"source":{"overallConfidence":0.28999999165534973,"strategies":["surface_classifier","activity_classifier"]},"surface":{"confidence":0.0,"value":"unknown"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.28999999165534973,"surfaceKind":"unknown"})pin"},
    {"metadata_not_an_object", "window",
     [](const std::filesystem::path&) { return metadata_window("Preview", "Untitled"); }, json::array({1}),
    
     R"pin({"activeDetail":"Untitled","activityKind":"viewing","candidateFacts":[{"confidence":0.0,"field":"surface_kind","source":"surface_classifier","value":"unknown"},{"confidence":0.5799999833106995,"field":"artifact_name","source":"title_parser","value":"Untitled"},{"confidence":0.4000000059604645,"field":"artifact_kind","source":"title_parser","value":"tab"},{"confidence":0.5799999833106995,"field":"activity_kind","source":"activity_classifier","value":"viewing"}],"contextTitle":"Untitled","detailType":"tab","identityAnchorKey":"field:untitled","identityAnchorName":"Untitled","identityAnchorType":"artifact","identityScore":0.49000000953674316,"rawContext":{"accessibility":{"breadcrumbs":[],"headings":[],"menuItems":[],"rolesPresent":[],"selectedSidebarItems":[],"selectedTabs":[],"visibleLabels":[]},"appFamily":null,"appName":"Preview","bundleId":null,"captureLevel":"deep_context","capturedAtMs":1700000000000,"cwd":null,"documentPath":null,"domain":null,"engine":null,"executablePath":null,"focusedElement":null,"pid":null,"privacyMode":false,"processName":null,"url":null,"windowTitle":"Untitled"},"resolutionMeta":{"overallConfidence":0.4099999964237213,"strategies":["surface_classifier","title_parser","activity_classifier"]},"resolvedContext":{"activity":{"confidence":0.5799999833106995,"kind":"viewing"},"app":{"bundleId":null,"name":"Preview","process":null},"artifact":{"confidence":0.49000000953674316,"key":"field:untitled","kind":"tab","name":"Untitled","path":null},"artifactIdentity":{"confidence":0.49000000953674316,"key":"field:untitled","kind":"artifact","name":"Untitled"},"container":null,"focus":null,"identityAnchor":{"confidence":0.49000000953674316,"key":"field:untitled","kind":"artifact","name":"Untitled"},"meetingSeries":null,"raw":{"domain":null,"url":null,"windowTitle":"Untitled"},"source":{"overallConfidence":0.4099999964237213,"strategies":["surface_classifier","title_parser","activity_classifier"]},"surface":{"confidence":0.0,"value":"unknown"},"thread":null,"workspaceIdentity":null},"semanticConfidence":0.4099999964237213,"surfaceKind":"unknown"})pin"},
};

INSTANTIATE_TEST_SUITE_P(Mix, ResolutionMetadata, ::testing::ValuesIn(kPinnedWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
