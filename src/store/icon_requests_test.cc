#include "store/icon_requests.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "base/stable_hash.h"
#include "store/schema.h"
#include "testing/fake_clock.h"

namespace vesperly {
namespace {

// Its own icon state with a settable wall clock and a bounded queue nobody drains.
class IconRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
    queue = std::move(rx);
    icons.set_request_sender(std::move(tx));
  }

  std::vector<std::string> queued_names() {
    std::vector<std::string> names;
    while (auto r = queue.try_recv()) names.push_back(r->app_name);
    return names;
  }

  test::FakeClock clock{10'000'000};
  IconRequests icons{clock};
  Receiver<IconRequest> queue;
  AppHandle app;
};

TEST(IconKey, keeps_ascii_letters_and_digits_lowercased) {
  EXPECT_EQ(icon_key("Google Chrome"), "app:googlechrome");
  EXPECT_EQ(icon_key("google-chrome"), "app:googlechrome");
  EXPECT_EQ(icon_key("Café 2"), "app:caf2");
}

TEST(IconKey, names_without_ascii_letters_or_digits_get_keys_of_their_own) {
  EXPECT_EQ(icon_key("—"), "app:#" + stable_hash_hex("—"));
  EXPECT_EQ(icon_key("微信"), "app:#" + stable_hash_hex("微信"));
  EXPECT_NE(icon_key("微信"), icon_key("—"));
  EXPECT_NE(icon_key(""), icon_key(" "));
}

TEST_F(IconRequestsTest, names_sharing_a_key_hit_the_cache_and_count_each_hit) {
  icons.remember_url("app:googlechrome", "data:image/png;base64,AA");
  EXPECT_EQ(icons.request_app_icon(app, "Google Chrome", std::nullopt), "data:image/png;base64,AA");
  EXPECT_EQ(icons.request_app_icon(app, "google-chrome", 42), "data:image/png;base64,AA");
  EXPECT_EQ(icons.stats_snapshot().counters.cache_hits, 2u);
  EXPECT_TRUE(queued_names().empty());
}

TEST_F(IconRequestsTest, a_pending_key_is_queued_once_until_the_worker_finishes_it) {
  EXPECT_EQ(icons.request_app_icon(app, "Notes", 7), std::nullopt);
  EXPECT_EQ(icons.request_app_icon(app, "notes", std::nullopt), std::nullopt);
  auto snapshot = icons.stats_snapshot();
  EXPECT_EQ(snapshot.pending, 1u);
  EXPECT_EQ(snapshot.counters.cache_hits + snapshot.counters.dropped, 0u);
  auto request = queue.try_recv();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->app_name, "Notes");
  EXPECT_EQ(request->pid, 7);
  icons.finish_request(icon_key("Notes"));
  icons.request_app_icon(app, "Notes", std::nullopt);
  EXPECT_EQ(queued_names(), std::vector<std::string>{"Notes"});
}

TEST_F(IconRequestsTest, a_recent_failure_is_refused_until_it_is_300000_ms_old) {
  icons.record_failure(icon_key("Broken"));
  clock.advance_ms(299'999);
  EXPECT_EQ(icons.request_app_icon(app, "Broken", std::nullopt), std::nullopt);
  EXPECT_EQ(icons.stats_snapshot().counters.negative_hits, 1u);
  EXPECT_TRUE(queued_names().empty());
  clock.advance_ms(1);
  icons.request_app_icon(app, "Broken", std::nullopt);
  EXPECT_EQ(queued_names(), std::vector<std::string>{"Broken"});
  // The entry went with that request: a later failure-free request is not refused.
  icons.finish_request(icon_key("Broken"));
  icons.request_app_icon(app, "Broken", std::nullopt);
  EXPECT_EQ(icons.stats_snapshot().counters.negative_hits, 1u);
}

TEST_F(IconRequestsTest, a_full_queue_drops_with_a_count_and_leaves_no_pending_key) {
  for (int i = 0; i < 100; ++i) icons.request_app_icon(app, "App" + std::to_string(i), {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(icons.request_app_icon(app, "One Too Many", std::nullopt), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[icon-enrichment] queue full, dropping request for One Too Many\n");
  auto snapshot = icons.stats_snapshot();
  EXPECT_EQ(snapshot.counters.dropped, 1u);
  EXPECT_EQ(snapshot.pending, 100u);
}

TEST_F(IconRequestsTest, a_gone_worker_is_logged_and_nothing_is_counted) {
  { auto gone = std::move(queue); }
  testing::internal::CaptureStderr();
  EXPECT_EQ(icons.request_app_icon(app, "Mail", std::nullopt), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[icon-enrichment] worker disconnected\n");
  auto snapshot = icons.stats_snapshot();
  EXPECT_EQ(snapshot.pending, 0u);
  EXPECT_EQ(snapshot.counters.dropped, 0u);
}

TEST(IconRequestsBeforeSetUp, requests_return_nothing_and_leave_nothing_pending) {
  IconRequests icons;
  EXPECT_EQ(icons.request_app_icon(AppHandle(), "Mail", std::nullopt), std::nullopt);
  EXPECT_EQ(icons.stats_snapshot().pending, 0u);
}

class IconCacheTableTest : public IconRequestsTest {
 protected:
  void SetUp() override {
    IconRequestsTest::SetUp();
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    db = std::move(opened).value();
    ASSERT_TRUE(init_schema(db).ok());
  }
  Connection db;
};

TEST_F(IconCacheTableTest, url_only_in_the_table_is_returned_and_remembered_without_counting) {
  ASSERT_TRUE(db.exec("INSERT INTO icon_cache VALUES('app:slack', 'data:slack', 1)").ok());
  EXPECT_EQ(icons.app_icon_url_or_enqueue(db, app, "Slack"), "data:slack");
  EXPECT_EQ(icons.cached_url("app:slack"), "data:slack");
  auto snapshot = icons.stats_snapshot();
  EXPECT_EQ(snapshot.counters.cache_hits, 0u);
  EXPECT_EQ(snapshot.pending, 0u);
  EXPECT_TRUE(queued_names().empty());
}

TEST_F(IconCacheTableTest, unknown_or_unreadable_icons_are_requested) {
  EXPECT_EQ(icons.app_icon_url_or_enqueue(db, app, "Zed"), std::nullopt);
  ASSERT_TRUE(db.exec("DROP TABLE icon_cache").ok());
  EXPECT_EQ(icons.app_icon_url_or_enqueue(db, app, "Warp"), std::nullopt);
  EXPECT_EQ(queued_names(), (std::vector<std::string>{"Zed", "Warp"}));
}

TEST_F(IconCacheTableTest, the_warm_up_skips_only_pending_keys_not_recent_failures) {
  ASSERT_TRUE(db.exec("INSERT INTO icon_cache VALUES('app:slack', 'data:slack', 1)").ok());
  icons.record_failure(icon_key("Broken"));
  icons.request_app_icon(app, "Pending", std::nullopt);
  (void)queued_names();

  for (const char* name : {"Slack", "Broken", "Pending", "Fresh"}) {
    icons.warm_up_app_icon(db, app, name);
  }
  EXPECT_EQ(icons.cached_url("app:slack"), "data:slack");
  EXPECT_EQ(queued_names(), (std::vector<std::string>{"Broken", "Fresh"}));
  EXPECT_EQ(icons.stats_snapshot().counters.negative_hits, 0u);
}

TEST_F(IconCacheTableTest, a_full_queue_costs_the_warm_up_one_line_and_one_drop_per_name) {
  for (int i = 0; i < 100; ++i) icons.request_app_icon(app, "App" + std::to_string(i), {});
  testing::internal::CaptureStderr();
  icons.warm_up_app_icon(db, app, "Late");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[icon-enrichment] queue full, dropping enqueue for Late\n");
  EXPECT_EQ(icons.stats_snapshot().counters.dropped, 1u);
}

TEST(IconCacheGet, errors_name_the_key) {
  auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(icon_cache_get(*opened, "app:warp").error(),
            "icon_cache_get prepare app:warp: no such table: icon_cache");
}

TEST(SerializeIconStats, members_in_declared_order) {
  IconStatsSnapshot snapshot;
  snapshot.pending = 3;
  JsonObjectWriter writer;
  serialize_icon_stats(writer, snapshot);
  EXPECT_EQ(
      writer.text(),
      R"({"icons":{"pending":3,"resolved":0,"cacheHits":0,"negativeHits":0,"errors":0,"dropped":0}})");
}

TEST(FaviconUrl, carries_the_normalized_domain_or_nothing) {
  EXPECT_EQ(favicon_url("Example.COM:8080"),
            "https://www.google.com/s2/favicons?domain=example.com&sz=64");
  EXPECT_EQ(favicon_url("..."), std::nullopt);
}

TEST(FaviconUrl, a_domain_cannot_rewrite_the_query) {
  EXPECT_EQ(favicon_url("evil.com&sz=1#x?y z"),
            "https://www.google.com/s2/favicons?domain=evil.com%26sz%3D1%23x%3Fy%20z&sz=64");
  EXPECT_EQ(favicon_url("a-b_c~d.example"),
            "https://www.google.com/s2/favicons?domain=a-b_c~d.example&sz=64");
}

}  // namespace
}  // namespace vesperly
