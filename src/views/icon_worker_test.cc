#include "views/icon_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/stable_hash.h"
#include "events/dom_events.h"
#include "events/runtime_events.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/recording_windows.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"
#include "views/app_bundle_lookup.h"
#include "views/icon_conversion.h"
#include "views/icon_threads.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Hands out TIFF bytes for the bundles and pids it was given, and records what it was asked.
class FakeIconImages final : public IconImageService {
 public:
  std::optional<std::string> workspace_icon_tiff(const std::string& bundle_path) override {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back("workspace " + bundle_path);
    return workspace;
  }
  std::optional<std::string> running_app_icon_tiff(int32_t pid) override {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back("pid " + std::to_string(pid));
    return running;
  }

  std::mutex mutex;  // guards asked
  std::vector<std::string> asked;
  std::optional<std::string> workspace = std::string("II*\0workspace", 13);
  std::optional<std::string> running = std::string("MM\0*running", 11);
};

constexpr const char* kPlistWithIcon =
    "<plist version=\"1.0\"><dict><key>CFBundleIconFile</key><string>{}</string></dict></plist>";

class IconWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows = test::RecordingWindows::install(app, {"main", "agent-status"});
    app.manage(std::make_shared<AppBundleLookup>(clock));
  }

  // HOME/Applications/{name}.app with CFBundleIconFile `icon_name` and the given resources.
  fs::path bundle(const std::string& name, const std::optional<std::string>& icon_name,
                  const std::vector<std::string>& resources) {
    const std::string root = "Applications/" + name + ".app/Contents/";
    std::string plist = "<plist version=\"1.0\"><dict/></plist>";
    if (icon_name) {
      plist = kPlistWithIcon;
      plist.replace(plist.find("{}"), 2, *icon_name);
    }
    home.write_file(root + "Info.plist", plist);
    for (const std::string& file : resources)
      home.write_file(root + "Resources/" + file, "icns" + file);
    return home.home() / "Applications" / (name + ".app");
  }
  // A queue that nobody drains, so requests stay pending as they do before the worker runs.
  void hold_queue() {
    auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
    held = std::move(rx);
    icons.set_request_sender(std::move(tx));
  }
  IconRequest request(const std::string& name, std::optional<int32_t> pid = std::nullopt) {
    return IconRequest{app, name, pid};
  }
  fs::path cache_dir() const { return home.app_data_dir() / "icon-cache"; }
  std::vector<json> sips_inputs() const {
    std::vector<json> inputs;
    for (const json& call : home.calls_of("sips")) inputs.push_back(call["args"][5]);
    return inputs;
  }
  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache_dir(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempHome home;
  AppHandle app;
  std::shared_ptr<test::RecordingWindows> windows;
  test::FakeClock clock{80'000'000};
  IconRequests icons{clock};
  std::shared_ptr<FakeIconImages> images = std::make_shared<FakeIconImages>();
  IconWorker worker{app, {&icons, images, &clock}};
  Receiver<IconRequest> held;
};

TEST_F(IconWorkerTest, a_bundle_icon_is_converted_stored_cached_and_announced) {
  const fs::path notes = bundle("Notes", "NotesIcon", {"NotesIcon.icns", "AppIcon.icns"});
  hold_queue();
  icons.request_app_icon(app, "Notes", std::nullopt);
  ASSERT_EQ(icons.stats_snapshot().pending, 1u);
  ASSERT_EQ(worker.serve(request("Notes")), IconOutcome::kResolved);

  const fs::path png = cache_dir() / "app_notes.png";
  ASSERT_EQ(home.calls_of("sips").size(), 1u);
  EXPECT_EQ(home.calls_of("sips")[0]["args"],
            (json{"-s", "format", "png", "--resampleHeightWidthMax", "64",
                  (notes / "Contents/Resources/NotesIcon.icns").string(), "--out", png.string()}));
  EXPECT_EQ(home.calls_of("plutil")[0]["args"],
            (json{"-extract", "CFBundleIconFile", "raw", "-o", "-",
                  (notes / "Contents/Info.plist").string()}));

  const std::string url = png_data_url(home.read_file(fs::relative(png, home.home())));
  EXPECT_EQ(url.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  EXPECT_EQ(icons.cached_url("app:notes"), url);
  {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    auto row = icon_cache_get(**db, "app:notes");
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(*row, url);
  }
  auto snapshot = icons.stats_snapshot();
  EXPECT_EQ(snapshot.counters.resolved, 1u);
  EXPECT_EQ(snapshot.counters.errors, 0u);
  EXPECT_EQ(snapshot.pending, 0u);
  auto events = recent_runtime_events(app);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().source, "icon");
  EXPECT_EQ(std::get<IconResolved>(events.back().event).app_name, "Notes");
  const std::string script =
      dom_event_script("vesperly:icon-resolved", json{{"appName", "Notes"}, {"iconUrl", url}});
  EXPECT_EQ(windows->window(0).scripts(), std::vector<std::string>{script});
  EXPECT_EQ(windows->window(1).scripts(), std::vector<std::string>{script});
  EXPECT_TRUE(images->asked.empty());
}

TEST_F(IconWorkerTest, when_sips_fails_on_the_bundle_icon_the_workspace_icon_follows) {
  const fs::path mail = bundle("Mail", std::nullopt, {"AppIcon.icns", "Other.icns"});
  home.set_faults({{"sips", {{"match", "AppIcon.icns"}, {"exit", 1}}}});
  ASSERT_EQ(worker.serve(request("Mail", 77)), IconOutcome::kResolved);
  EXPECT_EQ(sips_inputs(), (std::vector<json>{(mail / "Contents/Resources/AppIcon.icns").string(),
                                              (cache_dir() / "app_mail.tiff").string()}))
      << "a second icns file is not tried";
  EXPECT_EQ(images->asked, std::vector<std::string>{"workspace " + mail.string()});
  EXPECT_EQ(cache_files(), std::vector<std::string>{"app_mail.png"}) << "no TIFF left behind";
}

TEST_F(IconWorkerTest, when_every_conversion_fails_the_key_backs_off_for_300000_ms) {
  bundle("Broken", std::nullopt, {"AppIcon.icns"});
  home.set_faults({{"sips", {{"exit", 1}}}});
  ASSERT_EQ(worker.serve(request("Broken", 12)), IconOutcome::kFailed);
  EXPECT_EQ(sips_inputs().size(), 3u) << "bundle file, workspace icon, process icon";
  EXPECT_TRUE(cache_files().empty()) << "neither a TIFF nor a PNG";
  auto snapshot = icons.stats_snapshot();
  EXPECT_EQ(snapshot.counters.errors, 1u);
  EXPECT_EQ(snapshot.pending, 0u);
  EXPECT_TRUE(windows->window(0).scripts().empty());

  hold_queue();
  clock.advance_ms(299'999);
  icons.request_app_icon(app, "Broken", std::nullopt);
  EXPECT_EQ(icons.stats_snapshot().counters.negative_hits, 1u);
  EXPECT_EQ(held.queued(), 0u);
  clock.advance_ms(1);
  icons.request_app_icon(app, "Broken", std::nullopt);
  EXPECT_EQ(held.queued(), 1u);
}

TEST_F(IconWorkerTest, without_bundle_or_pid_a_request_fails_without_running_a_tool) {
  ASSERT_EQ(worker.serve(request("loginwindow")), IconOutcome::kFailed);
  EXPECT_TRUE(home.calls().empty());
  ASSERT_EQ(worker.serve(request("Ghost")), IconOutcome::kFailed);
  ASSERT_EQ(home.calls().size(), 1u) << "only the bundle probe";
  EXPECT_EQ(home.calls()[0]["tool"], "open");
  EXPECT_EQ(icons.stats_snapshot().counters.errors, 2u);
}

TEST_F(IconWorkerTest, a_running_process_gives_the_icon_when_there_is_no_bundle) {
  ASSERT_EQ(worker.serve(request("Helper", 4242)), IconOutcome::kResolved);
  EXPECT_EQ(images->asked, std::vector<std::string>{"pid 4242"});
  EXPECT_EQ(sips_inputs(), std::vector<json>{(cache_dir() / "app_helper.tiff").string()});
}

TEST_F(IconWorkerTest, a_cached_key_is_skipped_without_work) {
  bundle("Zed", std::nullopt, {"AppIcon.icns"});
  hold_queue();
  icons.request_app_icon(app, "zed", std::nullopt);
  icons.remember_url("app:zed", "data:image/png;base64,AA");
  EXPECT_EQ(worker.serve(request("Zed", 3)), IconOutcome::kSkipped);
  EXPECT_TRUE(home.calls().empty());
  EXPECT_TRUE(windows->window(0).scripts().empty());
  EXPECT_EQ(icons.stats_snapshot().counters.resolved, 0u);
  EXPECT_EQ(icons.stats_snapshot().pending, 0u);
}

TEST_F(IconWorkerTest, an_icon_cache_folder_that_cannot_be_made_fails_every_source) {
  bundle("Notes", std::nullopt, {"AppIcon.icns"});
  home.write_file(fs::relative(cache_dir(), home.home()), "a file where the folder belongs");
  ASSERT_EQ(worker.serve(request("Notes", 5)), IconOutcome::kFailed);
  EXPECT_TRUE(home.calls_of("sips").empty());
  EXPECT_EQ(icons.stats_snapshot().counters.errors, 1u);
}

TEST_F(IconWorkerTest, a_name_without_ascii_letters_has_its_own_key_and_file) {
  ASSERT_EQ(worker.serve(request("微信", 9)), IconOutcome::kResolved);
  const std::string key = icon_key("微信");
  EXPECT_EQ(key, "app:#" + stable_hash_hex("微信"));
  EXPECT_NE(icons.cached_url(key), std::nullopt);
  EXPECT_EQ(icons.cached_url(icon_key("—")), std::nullopt);
  EXPECT_EQ(cache_files(), std::vector<std::string>{"app__" + stable_hash_hex("微信") + ".png"});
}

TEST_F(IconWorkerTest, a_failed_row_write_still_delivers_the_icon) {
  bundle("Warp", std::nullopt, {"AppIcon.icns"});
  test::exec_sql(app, "DROP TABLE icon_cache");
  ASSERT_EQ(worker.serve(request("Warp")), IconOutcome::kResolved);
  EXPECT_EQ(icons.stats_snapshot().counters.resolved, 1u);
  EXPECT_EQ(windows->window(0).scripts().size(), 1u);
}

// An icon name from Info.plist that would lead out of Contents/Resources is refused; the
// conventional AppIcon.icns is taken instead, and nothing outside the bundle is read.
class IconNameOutsideTheBundle : public IconWorkerTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(IconNameOutsideTheBundle, falls_through_to_the_conventional_icon) {
  home.write_file("Applications/Secret.icns", "icns-secret");
  home.write_file("Applications/Evil.app/Contents/Secret.icns", "icns-secret");
  const fs::path evil = bundle("Evil", GetParam(), {"AppIcon.icns"});
  ASSERT_EQ(worker.serve(request("Evil")), IconOutcome::kResolved);
  EXPECT_EQ(sips_inputs(), std::vector<json>{(evil / "Contents/Resources/AppIcon.icns").string()});
}

INSTANTIATE_TEST_SUITE_P(Names, IconNameOutsideTheBundle,
                         ::testing::Values("../Secret.icns", "../../../Secret", "..", ".",
                                           "sub\\..\\..\\Secret.icns", "/etc/hosts"));

TEST(IconBundleFile, takes_the_named_then_conventional_then_any_icns_file) {
  test::TempHome home;
  auto make = [&](const std::string& name, const std::string& plist,
                  const std::vector<std::string>& files) {
    home.write_file(name + "/Contents/Info.plist", plist);
    for (const auto& f : files) home.write_file(name + "/Contents/Resources/" + f, "icns");
    return home.home() / name;
  };
  std::string named = kPlistWithIcon;
  named.replace(named.find("{}"), 2, "icon.png");
  fs::path a = make("A.app", named, {"icon.png", "AppIcon.icns"});
  EXPECT_EQ(bundle_icon_file(a), a / "Contents/Resources/icon.png");
  fs::path b = make("B.app", "<plist/>", {".icns", "Logo.ICNS"});
  EXPECT_EQ(bundle_icon_file(b), b / "Contents/Resources/Logo.ICNS");
  fs::path c = make("C.app", "<plist/>", {".icns", "readme.txt"});
  EXPECT_EQ(bundle_icon_file(c), std::nullopt);
}

TEST(IconCacheFileName, keeps_letters_and_digits_and_never_comes_out_empty) {
  EXPECT_EQ(icon_cache_file_name("app:googlechrome"), "app_googlechrome");
  EXPECT_EQ(icon_cache_file_name("App:Z9"), "App_Z9");
  EXPECT_EQ(icon_cache_file_name(""), "icon");
  EXPECT_EQ(png_data_url("\x89PNG"), "data:image/png;base64,iVBORw==");
}

TEST_F(IconWorkerTest, the_threads_serve_requests_and_join_on_stop) {
  bundle("Notes", std::nullopt, {"AppIcon.icns"});
  ASSERT_TRUE(start_app_bundle_index(app).ok());
  ASSERT_TRUE(start_icon_enrichment_worker(app, {&icons, images, &clock}).ok());
  ASSERT_TRUE(start_icon_enrichment_worker(app, {&icons, images, &clock}).ok()) << "once only";
  icons.request_app_icon(app, "Notes", std::nullopt);
  for (int i = 0; i < 500 && icons.stats_snapshot().counters.resolved == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(icons.stats_snapshot().counters.resolved, 1u);
  ::testing::internal::CaptureStderr();
  app.stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[icon-enrichment] worker thread exiting\n");
  EXPECT_TRUE(app.managed<AppBundleLookup>()->index_stored());
}

}  // namespace
}  // namespace vesperly
