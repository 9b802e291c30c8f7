#include "bridge/block_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/extension_drain.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr int64_t kNowMs = 1'760'000'000'000;

json block(const std::string& id) {
  return {{"localBlockId", id}, {"startedAtMs", kNowMs - 60'000}, {"endedAtMs", kNowMs},
          {"day", "2025-10-09"}};
}

json with(json b, const json& changes) {
  b.update(changes);
  return b;
}

class BlockIntakeTest : public ::testing::Test {
 protected:
  // The reply and the lines written to standard error for one body.
  std::pair<BridgeReply, std::string> post(const std::string& body) {
    ::testing::internal::CaptureStderr();
    BridgeReply reply = handle_extension_blocks(app, state_, body, clock_);
    return {reply, ::testing::internal::GetCapturedStderr()};
  }
  std::pair<BridgeReply, std::string> post_one(const json& b) {
    return post(json{{"blocks", {b}}}.dump());
  }
  std::vector<BufferedExtensionBlock> buffered() {
    auto buffer = state_.block_buffer.lock("test");
    return **buffer;
  }

  AppHandle app;
  ExtensionState state_;
  test::FakeClock clock_{kNowMs};
};

TEST_F(BlockIntakeTest, bodies_without_a_blocks_array_are_refused_whole) {
  EXPECT_EQ(post(R"({"blocks":[]})").first.body, R"({"accepted":0})");
  for (const char* body : {R"({"blocks":{}})", "[]", R"({"other":[]})"}) {
    BridgeReply reply = post(body).first;
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"missing blocks array"})") << body;
  }
  BridgeReply broken = post("{").first;
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body.rfind(R"({"error":"invalid json: )", 0), 0u) << broken.body;
}

TEST_F(BlockIntakeTest, validation_rules_skip_with_one_line_each) {
  const std::string id256(256, 'i');
  struct Row {
    const char* name;
    json block;
    std::string line;  // empty: accepted
  } rows[] = {
      {"start one below 2020", with(block("a"), {{"startedAtMs", 1'577'836'799'999}}),
       "[bridge] block 0 (a): startedAtMs 1577836799999 out of range, skipping\n"},
      {"start at 2020", with(block("a"), {{"startedAtMs", 1'577'836'800'000}}), ""},
      {"end a day ahead", with(block("a"), {{"endedAtMs", kNowMs + 86'400'000}}), ""},
      {"end a day and 1 ms ahead", with(block("a"), {{"endedAtMs", kNowMs + 86'400'001}}),
       "[bridge] block 0 (a): endedAtMs 1760086400001 out of range, skipping\n"},
      {"start as a string", with(block("a"), {{"startedAtMs", "1760000000000"}}),
       "[bridge] block 0 (a): startedAtMs 0 out of range, skipping\n"},
      {"start with a fraction", with(block("a"), {{"startedAtMs", 1760000000000.5}}),
       "[bridge] block 0 (a): startedAtMs 0 out of range, skipping\n"},
      {"id of 256 bytes", block(id256), ""},
      {"id of 257 bytes", block(id256 + "i"), "[bridge] block 0: invalid localBlockId, skipping\n"},
      {"empty id", block(""), "[bridge] block 0: invalid localBlockId, skipping\n"},
      {"block that is a number", json(5), "[bridge] block 0: invalid localBlockId, skipping\n"},
      {"day of 10 bytes", with(block("a"), {{"day", "2025-10-09"}}), ""},
      {"day of 11 bytes", with(block("a"), {{"day", "2025-10-091"}}),
       "[bridge] block 0 (a): invalid day, skipping\n"},
      {"empty day", with(block("a"), {{"day", ""}}), "[bridge] block 0 (a): invalid day, skipping\n"},
      {"id with a line feed is escaped", with(block("x\n[bridge] y"), {{"day", 7}}),
       "[bridge] block 0 (x\\n[bridge] y): invalid day, skipping\n"},
  };
  for (const Row& row : rows) {
    auto [reply, log] = post_one(row.block);
    EXPECT_EQ(log, row.line) << row.name;
    EXPECT_EQ(reply.body, row.line.empty() ? R"({"accepted":1})" : R"({"accepted":0})") << row.name;
  }
  // An exponent form is not an integer either (the JSON library would read it as a float).
  auto [reply, log] = post(R"({"blocks":[{"localBlockId":"e","startedAtMs":1.76e12,"endedAtMs":1760000000000,"day":"d"}]})");
  EXPECT_EQ(log, "[bridge] block 0 (e): startedAtMs 0 out of range, skipping\n");
}

TEST_F(BlockIntakeTest, a_skipped_element_keeps_its_position_in_the_count) {
  auto [reply, log] = post(json{{"blocks", {block("a"), block(""), block("c")}}}.dump());
  EXPECT_EQ(reply.body, R"({"accepted":2})");
  EXPECT_EQ(log, "[bridge] block 1: invalid localBlockId, skipping\n");
  ASSERT_EQ(buffered().size(), 2u);
  EXPECT_EQ(buffered()[1].local_block_id, "c");
}

TEST_F(BlockIntakeTest, texts_are_bounded_on_character_boundaries) {
  std::string domain_cut = std::string(254, 'd') + "\xe2\x82\xac" + "tail";  // € at bytes 255-257
  std::string title;
  for (int i = 0; i < 600; ++i) title += "\xc3\xa9";
  post_one(with(block("a"), {{"domain", std::string(300, 'd')}}));
  post_one(with(block("b"), {{"domain", domain_cut}, {"title", title}}));
  auto records = buffered();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].domain, std::string(256, 'd'));
  EXPECT_EQ(records[1].domain, std::string(254, 'd'));
  EXPECT_EQ(records[1].title.size(), 512u * 2);
}

TEST_F(BlockIntakeTest, app_and_browser_names_follow_their_members) {
  post_one(block("none"));
  post_one(with(block("arc"), {{"appName", "Arc"}}));
  post_one(with(block("number"), {{"appName", "Arc"}, {"browserName", 5}}));
  auto records = buffered();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].app_name, "Browser");
  EXPECT_EQ(records[0].browser_name, std::nullopt);
  EXPECT_EQ(records[1].app_name, "Arc");
  EXPECT_EQ(records[1].browser_name, "Arc");
  EXPECT_EQ(records[2].browser_name, std::nullopt);
}

TEST_F(BlockIntakeTest, blocks_waiting_to_be_stored_past_the_limit_refuse_a_request_whole) {
  auto batch = [](size_t count) {
    json blocks = json::array();
    for (size_t i = 0; i < count; ++i) blocks.push_back(block("b-" + std::to_string(i)));
    blocks.push_back(json{{"localBlockId", ""}});  // skipped: it does not count
    return json{{"blocks", blocks}}.dump();
  };
  struct Case {
    size_t queued;
    size_t buffered;
    size_t sent;
    int status;
  };
  const size_t limit = kExtensionBlocksInFlightLimit;
  for (const Case& c : {
           Case{limit - 3, 0, 3, 200},
           Case{limit - 3, 0, 4, 503},
           Case{limit - 13, 10, 3, 200},
           Case{limit - 13, 10, 4, 503},  // the buffer counts with the queue
           Case{limit + 50, 0, 0, 200},   // nothing to add, nothing refused
           Case{0, 0, limit + 1, 200},    // an idle intake takes any batch
       }) {
    ExtensionState state;
    state.queued_blocks->store(c.queued);
    std::vector<BufferedExtensionBlock> earlier(c.buffered);
    for (size_t i = 0; i < c.buffered; ++i) earlier[i].local_block_id = "e-" + std::to_string(i);
    append_extension_blocks(state, std::move(earlier));
    ::testing::internal::CaptureStderr();
    BridgeReply reply = handle_extension_blocks(app, state, batch(c.sent), clock_);
    ::testing::internal::GetCapturedStderr();
    const std::string where = "queued " + std::to_string(c.queued) + ", buffered " +
                              std::to_string(c.buffered) + ", sent " + std::to_string(c.sent);
    EXPECT_EQ(reply.status, c.status) << where;
    const bool retry_after = std::find(reply.headers.begin(), reply.headers.end(),
                                       std::pair<std::string, std::string>{"Retry-After", "1"}) !=
                             reply.headers.end();
    EXPECT_EQ(retry_after, c.status == 503) << where;
    if (c.status == 503) {
      EXPECT_EQ(reply.body, R"({"error":"too many blocks waiting to be stored"})");
      EXPECT_EQ(extension_blocks_in_flight(state), c.queued + c.buffered) << where;
    } else {
      EXPECT_EQ(reply.body, json({{"accepted", c.sent}}).dump()) << where;
    }
  }
}

TEST(TruncateToBytes, keeps_whole_characters) {
  EXPECT_EQ(truncate_to_bytes(std::nullopt, 3), std::nullopt);
  EXPECT_EQ(truncate_to_bytes(std::string("abc"), 3), "abc");
  EXPECT_EQ(truncate_to_bytes(std::string("ab\xe2\x82\xac"), 4), "ab");
  EXPECT_EQ(truncate_to_bytes(std::string("ab\xe2\x82\xac"), 5), "ab\xe2\x82\xac");
}

int64_t stored_block_count(const AppHandle& app) {
  auto db = db_read_lock(app);
  EXPECT_TRUE(db.ok());
  auto stmt = (*db)->prepare("SELECT COUNT(*) FROM activity_blocks_local");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(*stmt->step());
  return stmt->column_int64(0);
}

// Without the drain, the cap would push the oldest accepted blocks out unstored.
TEST(BlockIntakeOverflow, a_full_buffer_goes_to_the_store_before_more_are_appended) {
  test::TempHome home;
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  ASSERT_TRUE(ensure_db_connections(app).ok());
  ASSERT_TRUE(start_write_queue(app).ok());
  ExtensionState state;
  test::FakeClock clock(kNowMs);
  json first = json::array();
  for (int i = 0; i < 1990; ++i) first.push_back(block("early-" + std::to_string(i)));
  ASSERT_EQ(handle_extension_blocks(app, state, json{{"blocks", first}}.dump(), clock).body,
            R"({"accepted":1990})");
  json more = json::array();
  for (int i = 0; i < 20; ++i) more.push_back(block("late-" + std::to_string(i)));
  EXPECT_EQ(handle_extension_blocks(app, state, json{{"blocks", more}}.dump(), clock).body,
            R"({"accepted":20})");
  {
    auto buffer = state.block_buffer.lock("test");
    EXPECT_EQ((*buffer)->size(), 10u);
  }
  drain_extension_blocks(app, state, clock);
  ASSERT_TRUE(test::flush_write_queue_patiently(app));
  EXPECT_EQ(stored_block_count(app), 2010);
}

}  // namespace
}  // namespace vesperly
