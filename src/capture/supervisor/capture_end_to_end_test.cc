// The supervisor's real thread ticking against the simulated desktop: each of its sleeps moves
// the fake clock on and shows the next scene; the stored rows tell what the user's day became.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/extension_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "capture/supervisor/supervisor_state.h"
#include "store/settings.h"
#include "testing/capture_tick_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

class CaptureEndToEnd : public test::CaptureTickTest {
 protected:
  void SetUp() override {
    CaptureTickTest::SetUp();
    env_->start_thread = [this](const AppHandle&, std::function<void()> body) -> Status {
      thread_ = std::thread(std::move(body));
      return Ok();
    };
    env_->sleep_ms = [this](const AppHandle&, int64_t ms) { next_scene(ms); };
  }
  void TearDown() override {
    if (thread_.joinable()) thread_.join();
    CaptureTickTest::TearDown();
  }

  void set(std::string_view key, std::string value) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(**db, key, std::move(value)).ok());
  }

  // Shows each scene for one tick, in order, then stops the supervisor.
  void play(std::vector<json> scenes) {
    scenes_ = std::move(scenes);
    desktop(scenes_[0]);
    auto started = spawn_capture_supervisor(app);
    ASSERT_TRUE(started.ok()) << started.error();
    thread_.join();
  }

  std::vector<json> blocks_of(const std::string& app_name) {
    std::vector<json> out;
    for (const json& b : blocks()) {
      if (b["app_name"] == app_name) out.push_back(b);
    }
    return out;
  }

  std::vector<int64_t> sleeps_;

 private:
  void next_scene(int64_t ms) {
    sleeps_.push_back(ms);
    clock_->advance_ms(ms);
    if (++shown_ < scenes_.size()) {
      desktop(scenes_[shown_]);
      return;
    }
    auto state = capture_supervisor_state(app)->lock("test");
    if (state.ok()) (*state)->running = false;
  }

  std::vector<json> scenes_;
  size_t shown_ = 0;
  std::thread thread_;
};

TEST_F(CaptureEndToEnd, a_window_seen_for_three_ticks_then_another_gives_one_block) {
  const json code = test::front_window("Code", "main.cc");
  const json notes = test::front_window("Notes", "Plan");
  play({code, code, code, notes, notes});
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["app_name"], "Code");
  EXPECT_EQ(stored[0]["ended_by"], "context_switch");
  EXPECT_EQ(stored[0]["started_at_ms"], kStartMs);
  // Titled native windows are ticked every 2 s while they settle.
  EXPECT_EQ(stored[0]["ended_at_ms"], kStartMs + 4'000);
  EXPECT_EQ(std::vector<int64_t>(sleeps_.begin(), sleeps_.begin() + 3),
            (std::vector<int64_t>{2'000, 2'000, 2'000}));
  auto open = stored_segment();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["app_name"], "Notes");
  EXPECT_EQ(open[0]["started_at_ms"], kStartMs + 6'000);
  EXPECT_TRUE(gaps().empty());
}

TEST_F(CaptureEndToEnd, a_window_seen_once_is_absorbed_into_the_next_segment) {
  const json notes = test::front_window("Notes", "Plan");
  play({test::front_window("Code", "main.cc"), notes, notes});
  EXPECT_TRUE(blocks().empty());
  auto open = stored_segment();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["app_name"], "Notes");
  EXPECT_EQ(open[0]["started_at_ms"], kStartMs);
  EXPECT_EQ(open[0]["switch_count"], 1);
}

TEST_F(CaptureEndToEnd, phantom_alternation_while_idle_stops_the_tick) {
  const json a = test::front_window("Code", "main.cc", 95);
  const json b = test::front_window("Notes", "Plan", 95);
  play({a, b, a, b, a, b, a, b});
  // Until the sixth flip the flips are ordinary switches (every other one folded in as a
  // flicker); from then on nothing is recorded while the user stays away.
  std::vector<std::string> ended_by;
  for (const json& b : blocks()) ended_by.push_back(b["ended_by"]);
  EXPECT_EQ(ended_by,
            (std::vector<std::string>{"context_switch", "context_switch", "phantom_alternation"}));
  EXPECT_TRUE(stored_segment().empty());
  // An idle user is looked at every 8 s, gated or not.
  EXPECT_EQ(sleeps_.front(), 8'000);
  EXPECT_EQ(sleeps_.back(), 4'000);  // a gated tick yields no snapshot
}

TEST_F(CaptureEndToEnd, an_excluded_app_or_domain_is_never_stored) {
  set("excludedApps", R"(["slack"])");
  set("excludedDomains", R"(["example.com"])");
  json safari = test::front_window("Safari", "Private page");
  safari["browsers"] = {{"Safari", {{"url", "https://www.example.com/x"}, {"title", "X"}}}};
  const json slack = test::front_window("Slack", "general");
  const json code = test::front_window("Code", "main.cc");
  play({slack, slack, code, code, safari, safari, code, code});
  for (const json& b : blocks()) {
    EXPECT_NE(b["app_name"], "Slack") << b.dump();
    EXPECT_NE(b["app_name"], "Safari") << b.dump();
  }
  auto code_blocks = blocks_of("Code");
  ASSERT_EQ(code_blocks.size(), 1u);
  EXPECT_EQ(code_blocks[0]["ended_by"], "excluded_context");
  auto open = stored_segment();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["app_name"], "Code");
}

json two_screens_browser_in_front() {
  json d = test::front_window("Google Chrome", "Docs");
  d["monitors"].push_back({{"name", "Studio"}, {"x", 1512}, {"y", 0}, {"w", 2560}, {"h", 1440}});
  d["processes"].push_back(
      {{"pid", 701},
       {"name", "Code"},
       {"windows", {{{"title", "main.cc"}, {"x", 1600}, {"y", 40}, {"w", 2000}, {"h", 1200}}}}});
  d["browsers"] = {{"Google Chrome", {{"url", "https://docs.example.org/a"}, {"title", "Docs"}}}};
  return d;
}

TEST_F(CaptureEndToEnd,
       the_browser_gives_way_to_a_window_on_another_screen_when_the_extension_reports) {
  record_bridge_transport(app, extension_state(app), "http", *clock_);
  const json scene = two_screens_browser_in_front();
  play({scene, scene});
  auto open = stored_segment();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["app_name"], "Code");
}

TEST_F(CaptureEndToEnd, the_browser_stays_primary_without_the_extension) {
  const json scene = two_screens_browser_in_front();
  play({scene, scene});
  auto open = stored_segment();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["app_name"], "Google Chrome");
}

}  // namespace
}  // namespace vesperly
