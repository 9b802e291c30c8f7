#include "capture/tick/idle_placeholder.h"

#include <gtest/gtest.h>

#include "testing/metadata_json.h"

namespace vesperly {
namespace {

constexpr int64_t kPassAt = 1'700'000'000'000;

VisibleContextsPass pass() {
  VisibleContextSummary code;
  code.source_type = "app";
  code.app_name = "Code";
  code.title = "main.cc";
  code.is_frontmost_window = true;
  return VisibleContextsPass{"sig-a", {code}, kPassAt};
}

CaptureSettings settings() {
  CaptureSettings s;
  s.capture_level = "full";
  s.excluded_apps = {" slack "};
  return s;
}

IdlePlaceholderInputs inputs(int64_t age, std::string signature = "sig-a") {
  IdlePlaceholderInputs in;
  in.timestamp_ms = kPassAt + age;
  in.idle_seconds = 120;
  in.front_app = "Code";
  in.cached_pass = pass();
  in.current_display_signature = [signature] { return signature; };
  return in;
}

TEST(IdlePlaceholder, is_a_system_snapshot_of_the_front_application) {
  CaptureSettings s = settings();
  s.private_mode = true;
  IdlePlaceholderInputs in = inputs(0);
  in.cached_pass.reset();
  CaptureSnapshot p = build_idle_placeholder(s, in);
  EXPECT_EQ(p.source_type, "system");
  EXPECT_EQ(p.app_name, "Code");
  EXPECT_EQ(p.capture_level, "deep_context");
  EXPECT_EQ(p.timestamp_ms, kPassAt);
  EXPECT_EQ(p.idle_seconds, 120);
  EXPECT_TRUE(p.is_private);
  EXPECT_TRUE(p.is_frontmost_window);
  EXPECT_FALSE(p.excluded);
  EXPECT_FALSE(p.title || p.domain || p.metadata || p.visible_contexts || p.screen_name);
}

TEST(IdlePlaceholder, an_excluded_front_application_marks_it_excluded) {
  IdlePlaceholderInputs in = inputs(0);
  in.front_app = "SLACK";
  EXPECT_TRUE(build_idle_placeholder(settings(), in).excluded);
  in.front_app.reset();
  CaptureSnapshot unknown = build_idle_placeholder(settings(), in);
  EXPECT_FALSE(unknown.excluded);
  EXPECT_FALSE(unknown.app_name);
}

TEST(IdlePlaceholder, carries_the_last_windows_as_stale_for_just_under_ten_minutes) {
  CaptureSnapshot fresh = build_idle_placeholder(settings(), inputs(599'999));
  ASSERT_TRUE(fresh.visible_contexts);
  EXPECT_EQ(*fresh.visible_contexts, pass().windows);
  EXPECT_EQ(
      test::metadata_json(*fresh.metadata),
      (nlohmann::json{{"visibleContextsAgeMs", 599'999}, {"visibleContextsFreshness", "stale"}}));

  CaptureSnapshot old = build_idle_placeholder(settings(), inputs(600'000));
  EXPECT_FALSE(old.visible_contexts);
  EXPECT_FALSE(old.metadata);

  // A monitor added or removed since the pass: the windows may no longer be where they were.
  CaptureSnapshot moved = build_idle_placeholder(settings(), inputs(1'000, "sig-b"));
  EXPECT_FALSE(moved.visible_contexts);
  EXPECT_FALSE(moved.metadata);
}

}  // namespace
}  // namespace vesperly
