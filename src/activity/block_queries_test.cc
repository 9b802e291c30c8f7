#include "activity/block_queries.h"

#include <sqlite3.h>
#include <time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "activity/live_block.h"
#include "base/json_text.h"
#include "bridge/extension_state.h"
#include "capture/segment/open_segment.h"
#include "metadata/metadata_lookups.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/fake_clock.h"
#include "testing/scoped_time_zone.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;

int64_t utc_ms(int y, int m, int d, int hour = 0, int minute = 0) {
  struct tm parts {};
  parts.tm_year = y - 1900;
  parts.tm_mon = m - 1;
  parts.tm_mday = d;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  return static_cast<int64_t>(timegm(&parts)) * 1000;
}

std::vector<std::string> ids(const std::vector<ActivityBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.local_block_id);
  return out;
}

std::vector<std::string> ids(const Result<std::vector<ActivityBlock>>& blocks) {
  EXPECT_TRUE(blocks.ok()) << blocks.error();
  return blocks.ok() ? ids(*blocks) : std::vector<std::string>{};
}

// A store in a temporary home, rows written through the writer connection, and the process's
// open segment set or cleared by the test.
class BlockQueries : public ::testing::Test {
 protected:
  void TearDown() override { set_open(std::nullopt); }

  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  static std::string sql_text(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "NULL";
  }

  void block(const std::string& id, int64_t started_at, std::optional<std::string> app = "Code",
             std::optional<std::string> domain = std::nullopt, bool synced = false) {
    exec(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, capture_level, created_at_ms, "
        "synced_at_ms) VALUES('" +
        id + "', " + std::to_string(started_at) + ", " + std::to_string(started_at + kMinute) +
        ", 1, 'app', " + sql_text(app) + ", " + sql_text(domain) + ", 'deep_context', 1, " +
        (synced ? "1" : "NULL") + ")");
  }

  void set_setting(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }

  void set_open(std::optional<OpenSegment> segment) {
    auto slot = open_segment_slot(app_).lock("test");
    ASSERT_TRUE(slot.ok());
    **slot = std::move(segment);
  }

  static OpenSegment segment(int64_t started_at, int64_t last_seen_at,
                             std::string app = "Terminal") {
    OpenSegment s;
    s.signature = "sig-" + app;
    s.source_type = "app";
    s.app_name = app;
    s.capture_level = "deep_context";
    s.started_at_ms = started_at;
    s.last_seen_at_ms = last_seen_at;
    return s;
  }

  static std::string live_id(int64_t started_at, std::string app = "Terminal") {
    return live_block_from_segment(segment(started_at, started_at, app)).local_block_id;
  }

  // Runs `body` on the reader connection, as the commands' callers do.
  template <typename Body>
  auto on_reader(Body body) {
    auto db = db_read_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    return body(**db);
  }

  test::TempHome home_;
  AppHandle app_;
};

TEST_F(BlockQueries, recent_activity_counts_the_live_block_and_drops_excluded_rows) {
  set_setting("excludedApps", R"(["Hidden"])");
  for (int i = 0; i < 10; ++i) {
    block("b" + std::to_string(i), 1000 + i * kMinute, i % 3 == 0 ? "Hidden" : "Code");
  }
  set_open(segment(1000 + 20 * kMinute, 1000 + 21 * kMinute));
  const std::string live = live_id(1000 + 20 * kMinute);

  // Ten rows read, three hidden, the live block added: eight, newest first.
  EXPECT_THAT(ids(on_reader([this](Connection& db) { return recent_activity(app_, db, 10); })),
              ElementsAre(live, "b8", "b7", "b5", "b4", "b2", "b1"));
  // Three rows read, one hidden, the live block newest: the oldest row gives way to it.
  EXPECT_THAT(ids(on_reader([this](Connection& db) { return recent_activity(app_, db, 3); })),
              ElementsAre(live, "b8", "b7"));
  EXPECT_THAT(ids(on_reader([this](Connection& db) { return recent_activity(app_, db, 0); })),
              IsEmpty());
}

// A reply written block by block as the rows are read carries the bytes of the list's reply,
// the live block in its place; a sink that stops ends the reading there.
TEST_F(BlockQueries, a_listing_written_as_it_is_read_gives_the_bytes_of_its_list) {
  test::ScopedTimeZone zone("UTC");
  set_setting("excludedApps", R"(["Hidden"])");
  const int64_t day = utc_ms(2025, 3, 4, 9);
  for (int i = 0; i < 6; ++i) {
    block("b" + std::to_string(i), day + i * kMinute, i == 2 ? "Hidden" : "Code");
  }
  set_open(segment(day + 3 * kMinute, day + 4 * kMinute));
  test::FakeClock clock(day + 8 * kHour);

  const auto written = [&](const std::function<Status(const BlockSink&)>& list) {
    ActivityBlockListText reply;
    EXPECT_TRUE(list([&](ActivityBlock&& b) { return reply.add(b); }).ok());
    return std::move(reply).finish();
  };
  on_reader([&](Connection& db) {
    auto recent = recent_activity(app_, db, 4);
    ASSERT_TRUE(recent.ok());
    EXPECT_EQ(
        written([&](const BlockSink& out) { return recent_activity_into(app_, db, 4, out); }),
        serialize_activity_block(*recent));
    auto today = today_blocks(app_, db, clock);
    ASSERT_TRUE(today.ok());
    EXPECT_THAT(ids(*today),
                ElementsAre("b0", "b1", "b3", live_id(day + 3 * kMinute), "b4", "b5"));
    EXPECT_EQ(written([&](const BlockSink& out) {
                return today_blocks_into(app_, db, clock, MetadataParts::all(), out);
              }),
              serialize_activity_block(*today));

    std::vector<std::string> handed;
    ASSERT_TRUE(today_blocks_into(app_, db, clock, MetadataParts::all(), [&](ActivityBlock&& b) {
                  handed.push_back(b.local_block_id);
                  return handed.size() < 2;
                }).ok());
    EXPECT_THAT(handed, ElementsAre("b0", "b1"));
  });
  EXPECT_EQ(written([&](const BlockSink& out) {
              return list_local_blocks_into(app_, std::nullopt, out, clock);
            }),
            serialize_activity_block(*list_local_blocks(app_, std::nullopt, clock)));
  const RangeArgs morning{day, day + kHour};
  EXPECT_EQ(written([&](const BlockSink& out) {
              return list_local_blocks_range_into(app_, morning.start_ms, morning.end_ms, out);
            }),
            serialize_activity_block(*list_local_blocks(app_, morning)));
  EXPECT_EQ(std::move(ActivityBlockListText()).finish(), "[]");
}

// The reply of a listing shows the records its reader decodes from each stored text; they are
// those the metadata lookups read from the parsed value, whatever the texts hold: escapes,
// characters beyond ASCII, members the program does not know, absent parts, the array form.
TEST_F(BlockQueries, listed_records_are_those_the_metadata_lookups_read) {
  test::ScopedTimeZone zone("UTC");
  using nlohmann::json;
  ResolvedContext context;
  context.app = ResolvedApp{"Code", std::nullopt, "com.example.code"};
  context.surface = ResolvedField{SurfaceKind::kEditor, 0.75f};
  context.artifact = ResolvedStructuredField{"file", "main.rs", "/a/main.rs", std::nullopt, 0.9f};
  context.raw.window_title = "main.rs";
  context.source = ResolutionMeta{{ResolutionStrategy::kTitleParser}, 0.8f};
  VisibleContextSummary summary;
  summary.source_type = "window";
  summary.app_name = "Code";
  summary.title = "main.rs";
  summary.is_frontmost_window = true;
  summary.resolved_context = context;
  const auto metadata = [&](const std::function<void(json&, json&)>& edit) {
    json visible = visible_context_summary_to_json(summary);
    json resolved = resolved_context_to_json(context);
    edit(visible, resolved);
    return json{{"resolutionMeta", resolution_meta_to_json(context.source)},
                {"resolvedContext", resolved},
                {"visibleContexts", json::array({visible})}};
  };
  const std::vector<json> texts = {
      metadata([](json& v, json& r) {
        v["title"] = "say \"hi\" \\ back\nnext\ttab\x01 end\\";
        r["app"]["name"] = "a\\\"b";
        r["raw"]["windowTitle"] = "\x1f\"quoted\"";
      }),
      metadata([](json& v, json& r) {
        v["title"] = "Caf\u00e9 \u65e5\u672c \U0001F600";
        r["raw"]["url"] = "https://example.com/\u00fc?q=\u2014";
      }),
      metadata([](json& v, json& r) {
        v["aaa"] = {{"x", json::array({1, "]}\"", json::object()})}};
        v["zzz"] = "}";
        r["extra"] = {{"nested", {{"deep", "[{"}}}};
        r["app"]["version"] = 3;
        r["source"]["zNote"] = nullptr;
      }),
      metadata([](json& v, json& r) {
        v.erase("appName");
        v.erase("title");
        v["resolvedContext"] = nullptr;
        r["artifact"] = nullptr;
        r.erase("container");
        r["raw"] = json::object();
      }),
      // The array form, which only the general reading reads.
      metadata([](json&, json& r) { r["surface"] = json::array({"editor", 0.75}); }),
      // Refused by every reading: the block lists without its visible contexts.
      metadata([](json& v, json&) { v["screenIndex"] = 1.5; }),
      json{{"visibleContexts", json::array()}},
      json::object(),
  };
  const int64_t day = utc_ms(2025, 3, 4, 9);
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string text = json_text(texts[i]);
    for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) {
      text.insert(at, "'");
    }
    exec(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, capture_level, created_at_ms, metadata_json) VALUES('m" +
        std::to_string(i) + "', " + std::to_string(day + static_cast<int64_t>(i) * kMinute) +
        ", " + std::to_string(day + static_cast<int64_t>(i + 1) * kMinute) +
        ", 1, 'app', 'deep_context', 1, '" + text + "')");
  }
  test::FakeClock clock(day + 8 * kHour);
  on_reader([&](Connection& db) {
    ActivityBlockListText reply;
    ASSERT_TRUE(today_blocks_into(app_, db, clock, MetadataParts::all(), [&](ActivityBlock&& b) {
                  return reply.add(b);
                }).ok());
    auto listed = today_blocks(app_, db, clock);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), texts.size());
    std::vector<ActivityBlock> expected = *listed;
    for (size_t i = 0; i < expected.size(); ++i) {
      ActivityBlock& b = expected[i];
      const json& value = texts[i];
      b.resolved_context.reset();
      b.resolution_meta.reset();
      b.visible_contexts.reset();
      if (auto c = lookup_resolved_context(&value)) b.resolved_context = std::move(*c);
      if (auto m = lookup_resolution_meta(&value)) b.resolution_meta = std::move(*m);
      if (auto v = lookup_visible_contexts(&value)) b.visible_contexts = std::move(*v);
      EXPECT_EQ(b, (*listed)[i]) << "block " << i;
    }
    // The cases above do reach the records they are about.
    EXPECT_TRUE(expected[0].visible_contexts && expected[4].resolved_context);
    EXPECT_FALSE(expected[5].visible_contexts);
    EXPECT_EQ(std::move(reply).finish(), serialize_activity_block(expected));
  });
}

// The reader connection keeps what checking its rows' texts taught it: listing the same rows
// again gives the same blocks, and a row whose text changed since (to one of the same length, or
// to the same value in another form) is read from its new text.
TEST_F(BlockQueries, a_listing_again_reads_each_row_from_the_text_it_holds_now) {
  test::ScopedTimeZone zone("UTC");
  const auto text = [](const std::string& shape, const std::string& separator = ":") {
    return R"({"interactionShape")" + separator + "\"" + shape + R"(","note":")" +
           std::string(600, 'n') + R"(","surfaceKind":"editor"})";
  };
  const int64_t day = utc_ms(2025, 3, 4, 9);
  for (int i = 0; i < 3; ++i) {
    block("b" + std::to_string(i), day + i * kMinute);
    exec("UPDATE activity_blocks_local SET metadata_json = '" + text("steady") +
         "' WHERE local_block_id = 'b" + std::to_string(i) + "'");
  }
  test::FakeClock clock(day + 8 * kHour);
  const auto listed = [&] {
    return on_reader([&](Connection& db) { return today_blocks(app_, db, clock); });
  };
  const auto first = listed();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ(serialize_activity_block(*listed()), serialize_activity_block(*first));

  exec("UPDATE activity_blocks_local SET metadata_json = '" + text("bursty") +
       "' WHERE local_block_id = 'b1'");
  exec("UPDATE activity_blocks_local SET metadata_json = '" + text("steady", ": ") +
       "' WHERE local_block_id = 'b2'");
  const auto again = listed();
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(again->size(), 3u);
  EXPECT_EQ((*again)[0], (*first)[0]);
  EXPECT_EQ((*again)[1].metadata_json, text("bursty"));
  EXPECT_EQ((*again)[1].interaction_shape, "bursty");
  // Read in another form, kept in the stored one.
  EXPECT_EQ((*again)[2].metadata_json, text("steady"));
  EXPECT_EQ((*again)[2].interaction_shape, "steady");
  EXPECT_EQ((*again)[2].surface_kind, "editor");
}

TEST_F(BlockQueries, recent_activity_with_a_count_beyond_the_engines_range_lists_everything) {
  block("a", 1000);
  block("b", 2000);
  EXPECT_THAT(
      ids(on_reader([this](Connection& db) { return recent_activity(app_, db, UINT64_MAX); })),
      ElementsAre("b", "a"));
}

// Today's window on ordinary and daylight-saving days: the local calendar day, 23 or 25 hours
// long where the clocks change, rather than 24 hours from midnight.
struct TodayCase {
  std::string name;
  std::string zone;
  int64_t now;
  int64_t day_start;
  int64_t day_end;
};

void PrintTo(const TodayCase& c, std::ostream* os) { *os << c.name; }

class TodayBlocks : public BlockQueries, public ::testing::WithParamInterface<TodayCase> {
 protected:
  test::ScopedTimeZone zone_{GetParam().zone};
};

TEST_P(TodayBlocks, lists_the_local_calendar_day_and_nothing_of_its_neighbours) {
  const TodayCase& c = GetParam();
  test::FakeClock clock(c.now);
  const LocalDayWindow window = today_window(clock);
  EXPECT_EQ(window.start_ms, c.day_start);
  EXPECT_EQ(window.end_ms, c.day_end);

  block("before", c.day_start - 1);
  block("first", c.day_start);
  block("last", c.day_end - 1);
  block("next_day", c.day_end);
  EXPECT_THAT(ids(on_reader([&](Connection& db) { return today_blocks(app_, db, clock); })),
              ElementsAre("first", "last"));
}

INSTANTIATE_TEST_SUITE_P(
    Days, TodayBlocks,
    ::testing::Values(
        TodayCase{"new_york_plain", "America/New_York", utc_ms(2024, 7, 4, 15),
                  utc_ms(2024, 7, 4, 4), utc_ms(2024, 7, 5, 4)},
        TodayCase{"new_york_spring_forward", "America/New_York", utc_ms(2024, 3, 10, 20),
                  utc_ms(2024, 3, 10, 5), utc_ms(2024, 3, 11, 4)},
        TodayCase{"new_york_fall_back", "America/New_York", utc_ms(2024, 11, 3, 20),
                  utc_ms(2024, 11, 3, 4), utc_ms(2024, 11, 4, 5)},
        TodayCase{"berlin_spring_forward", "Europe/Berlin", utc_ms(2024, 3, 31, 12),
                  utc_ms(2024, 3, 30, 23), utc_ms(2024, 3, 31, 22)},
        TodayCase{"berlin_fall_back_last_hour", "Europe/Berlin", utc_ms(2024, 10, 27, 22, 30),
                  utc_ms(2024, 10, 26, 22), utc_ms(2024, 10, 27, 23)},
        // Midnight is skipped (00:00 becomes 01:00): the day starts at 01:00.
        TodayCase{"havana_skipped_midnight", "America/Havana", utc_ms(2024, 3, 10, 12),
                  utc_ms(2024, 3, 10, 5), utc_ms(2024, 3, 11, 4)}),
    [](const auto& info) { return info.param.name; });

TEST_F(BlockQueries, today_appends_the_live_block_once_even_when_it_began_before_midnight) {
  test::ScopedTimeZone zone("Europe/Berlin");
  const int64_t midnight = utc_ms(2024, 7, 3, 22);
  test::FakeClock clock(midnight + 2 * kHour);
  block("late", midnight + 30 * kMinute);
  block("early", midnight + 5 * kMinute);
  set_open(segment(midnight - 10 * kMinute, midnight + 2 * kHour));
  const std::string live = live_id(midnight - 10 * kMinute);

  EXPECT_THAT(ids(on_reader([&](Connection& db) { return today_blocks(app_, db, clock); })),
              ElementsAre(live, "early", "late"));
  EXPECT_THAT(ids(list_local_blocks(app_, std::nullopt, clock)),
              ElementsAre(live, "early", "late"));
}

// Fault mended: excluded rows at the head of the unsynced list are read past, so they can never
// hold back the upload of the blocks after them.
TEST_F(BlockQueries, pending_blocks_read_past_excluded_and_synced_rows) {
  const ExclusionLists lists{{"Hidden"}, {"private.example"}};
  block("hidden", 1000, "Hidden");
  block("synced", 2000, "Code", std::nullopt, /*synced=*/true);
  block("private_page", 3000, "Safari", "mail.private.example");
  block("one", 4000);
  block("two", 5000);
  block("three", 6000);

  auto pending = [&](int64_t limit) {
    return ids(on_reader([&](Connection& db) { return list_pending_blocks(db, limit, lists); }));
  };
  EXPECT_THAT(pending(1), ElementsAre("one"));
  EXPECT_THAT(pending(2), ElementsAre("one", "two"));
  EXPECT_THAT(pending(10), ElementsAre("one", "two", "three"));
  EXPECT_THAT(pending(-1), ElementsAre("one", "two", "three"));
  EXPECT_THAT(pending(0), IsEmpty());
}

// Fault mended: an engine failure part way through the rows is logged with the step's name; the
// rows read before it are still returned.
TEST_F(BlockQueries, an_engine_error_while_stepping_is_logged_and_the_partial_list_returned) {
  for (int i = 0; i < 200; ++i) block("b" + std::to_string(i), 1000 + i);
  auto db = db_read_lock(app_);
  ASSERT_TRUE(db.ok()) << db.error();
  // Interrupts the statement after a few thousand engine instructions: a few rows in.
  int calls = 0;
  sqlite3_progress_handler((*db)->raw(), 100,
                           [](void* count) { return ++*static_cast<int*>(count) > 40 ? 1 : 0; },
                           &calls);
  ::testing::internal::CaptureStderr();
  auto blocks = list_pending_blocks(**db, -1, ExclusionLists{});
  const std::string log = ::testing::internal::GetCapturedStderr();
  sqlite3_progress_handler((*db)->raw(), 0, nullptr, nullptr);

  ASSERT_TRUE(blocks.ok()) << blocks.error();
  EXPECT_GT(blocks->size(), 0u);
  EXPECT_LT(blocks->size(), 200u);
  EXPECT_EQ(blocks->front().local_block_id, "b0");
  EXPECT_THAT(log, HasSubstr("pending_query_map"));
  EXPECT_THAT(log, HasSubstr("interrupted"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// The bridge's range read, gathered as its sink is handed the blocks.
Result<std::vector<ActivityBlock>> local_range_gathered(const AppHandle& app, int64_t start,
                                                        int64_t end) {
  std::vector<ActivityBlock> blocks;
  VSP_RETURN_IF_ERROR(list_local_blocks_range_into(app, start, end, [&](ActivityBlock&& b) {
    blocks.push_back(std::move(b));
    return true;
  }));
  return blocks;
}

// The three range reads share the inclusive bounds; only the two local ones add the live block.
struct RangeRead {
  std::string name;
  std::function<Result<std::vector<ActivityBlock>>(const AppHandle&, int64_t, int64_t)> read;
  bool has_live_block;
};

void PrintTo(const RangeRead& c, std::ostream* os) { *os << c.name; }

class RangeReads : public BlockQueries, public ::testing::WithParamInterface<RangeRead> {
 protected:
  std::vector<std::string> read(int64_t start, int64_t end) {
    return ids(GetParam().read(app_, start, end));
  }
};

TEST_P(RangeReads, bounds_are_inclusive_and_excluded_blocks_hidden) {
  set_setting("excludedDomains", R"(["Secret.example"])");
  block("before", 999);
  block("at_start", 1000);
  block("hidden", 1500, "Safari", "www.secret.example");
  block("at_end", 2000);
  block("after", 2001);
  EXPECT_THAT(read(1000, 2000), ElementsAre("at_start", "at_end"));
}

TEST_P(RangeReads, live_block_is_listed_only_when_it_overlaps_the_range) {
  const int64_t start = 10 * kHour;
  const int64_t end = 12 * kHour;
  block("inside", start + kMinute);
  block("later", start + 20 * kMinute);

  // Began before the range and still running inside it: listed, sorted by its own start.
  set_open(segment(start - kHour, start + 10 * kMinute));
  std::vector<std::string> expected{"inside", "later"};
  if (GetParam().has_live_block) expected.insert(expected.begin(), live_id(start - kHour));
  EXPECT_EQ(read(start, end), expected);

  // Ended before the range began, or begins after it ends: not listed.
  set_open(segment(start - kHour, start - 1));
  EXPECT_THAT(read(start, end), ElementsAre("inside", "later"));
  set_open(segment(end + 1, end + kMinute));
  EXPECT_THAT(read(start, end), ElementsAre("inside", "later"));

  // An excluded application's segment never shows.
  set_setting("excludedApps", R"(["terminal"])");
  set_open(segment(start + 5 * kMinute, start + 6 * kMinute));
  EXPECT_THAT(read(start, end), ElementsAre("inside", "later"));
}

TEST_P(RangeReads, the_extensions_buffered_blocks_are_handed_on_before_the_read) {
  BufferedExtensionBlock buffered;
  buffered.local_block_id = "ext_1";
  buffered.started_at_ms = 1000;
  buffered.ended_at_ms = 61'000;
  buffered.title = "Docs";
  append_extension_blocks(extension_state(app_), {buffered});
  read(0, 5000);
  auto buffer = extension_state(app_).block_buffer.lock("test");
  ASSERT_TRUE(buffer.ok());
  EXPECT_THAT(**buffer, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, RangeReads,
    ::testing::Values(RangeRead{"list_blocks",
                                [](const AppHandle& app, int64_t s, int64_t e) {
                                  return list_blocks(app, RangeArgs{s, e});
                                },
                                false},
                      RangeRead{"list_local_blocks",
                                [](const AppHandle& app, int64_t s, int64_t e) {
                                  return list_local_blocks(app, RangeArgs{s, e});
                                },
                                true},
                      RangeRead{"list_local_blocks_range_into", local_range_gathered, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(BlockQueries, failures_name_their_step_and_return_no_list) {
  block("a", 1000);
  exec("DROP TABLE activity_blocks_local");
  EXPECT_THAT(list_blocks(app_, RangeArgs{0, 5000}).error(),
              ::testing::StartsWith("list_blocks_prepare: no such table"));
  EXPECT_THAT(list_local_blocks(app_, RangeArgs{0, 5000}).error(),
              ::testing::StartsWith("list_local_blocks_prepare: no such table"));
  EXPECT_THAT(local_range_gathered(app_, 0, 5000).error(),
              ::testing::StartsWith("list_local_blocks_range_prepare: no such table"));
  EXPECT_THAT(on_reader([this](Connection& db) { return recent_activity(app_, db, 5); }).error(),
              ::testing::StartsWith("recent_activity_prepare: no such table"));
  EXPECT_THAT(on_reader([this](Connection& db) { return today_blocks(app_, db); }).error(),
              ::testing::StartsWith("today_blocks_prepare: no such table"));
  EXPECT_THAT(on_reader([](Connection& db) {
                return list_pending_blocks(db, 5, ExclusionLists{});
              }).error(),
              ::testing::StartsWith("pending_prepare: no such table"));

  exec("DROP TABLE local_settings");
  EXPECT_THAT(list_local_blocks(app_, std::nullopt).error(),
              ::testing::StartsWith("get_setting_string"));
}

TEST_F(BlockQueries, unreadable_rows_are_skipped_and_malformed_exclusions_hide_nothing) {
  set_setting("excludedApps", R"("Code")");
  set_setting("excludedDomains", "not json");
  block("a", 1000);
  block("broken", 1500);
  block("b", 2000, "Safari", "example.com");
  exec("UPDATE activity_blocks_local SET idle_seconds = 'soon' WHERE local_block_id = 'broken'");
  EXPECT_THAT(ids(list_blocks(app_, RangeArgs{0, 5000})), ElementsAre("a", "b"));
}

}  // namespace
}  // namespace vesperly
