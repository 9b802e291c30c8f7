#include "events/dom_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/recording_windows.h"

namespace vesperly {
namespace {

using test::RecordingWindows;

struct ScriptCase {
  std::string name;
  nlohmann::json detail;
  std::string expected;
};

class DomEventScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(DomEventScript, builds_the_dispatch_line) {
  EXPECT_EQ(dom_event_script(GetParam().name, GetParam().detail), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomEventScript,
    ::testing::Values(
        ScriptCase{
            "vesperly:icon-resolved",
            {{"appName", "Notes"}},
            R"(window.dispatchEvent(new CustomEvent("vesperly:icon-resolved", { detail: {"appName":"Notes"} }));)"},
        ScriptCase{"odd\"name\\",
                   {{"a", 1}},
                   R"(window.dispatchEvent(new CustomEvent("odd\"name\\", { detail: {"a":1} }));)"},
        ScriptCase{
            "vesperly:live-snapshot", nullptr,
            R"(window.dispatchEvent(new CustomEvent("vesperly:live-snapshot", { detail: null }));)"},
        // A title with a broken byte still reaches the page, with the byte replaced.
        ScriptCase{
            "e",
            {{"title", std::string("a\xff")}},
            "window.dispatchEvent(new CustomEvent(\"e\", { detail: {\"title\":\"a\xef\xbf\xbd\"} "
            "}));"}));

TEST(EmitDomEvent, every_window_receives_the_script_even_when_another_refuses) {
  AppHandle app;
  auto windows = RecordingWindows::install(app, {"main", "agent-status"});
  windows->window(0).set_refuse(true);

  emit_dom_event_with_detail(app, "vesperly:supervisor-status", {{"running", true}});
  windows->window(0).set_refuse(false);
  emit_dom_event_with_detail(app, "vesperly:supervisor-status", {{"running", false}});

  const std::string first =
      R"(window.dispatchEvent(new CustomEvent("vesperly:supervisor-status", { detail: {"running":true} }));)";
  const std::string second =
      R"(window.dispatchEvent(new CustomEvent("vesperly:supervisor-status", { detail: {"running":false} }));)";
  EXPECT_EQ(windows->window(0).scripts(), std::vector<std::string>{second});
  EXPECT_EQ(windows->window(1).scripts(), (std::vector<std::string>{first, second}));
}

}  // namespace
}  // namespace vesperly
