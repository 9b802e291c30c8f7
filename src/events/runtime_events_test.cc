#include "events/runtime_events.h"
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vesperly {
namespace {

using std::chrono::milliseconds;

// A bus of its own with a fixed wall clock, so times are exact.
class RuntimeEventBusTest : public ::testing::Test {
 protected:
  test::FakeClock clock{1'700'000'000'000};
  RuntimeEventBus bus{clock};
};

std::vector<uint64_t> ids_of(const std::vector<RuntimeEventRecord>& records) {
  std::vector<uint64_t> ids;
  for (const auto& r : records) ids.push_back(r.event_id);
  return ids;
}

std::vector<uint64_t> drain_ids(Receiver<RuntimeEventRecord>& rx) {
  std::vector<uint64_t> ids;
  while (auto r = rx.try_recv()) ids.push_back(r->event_id);
  return ids;
}

TEST_F(RuntimeEventBusTest, ids_start_at_zero_and_the_record_carries_source_and_time) {
  bus.publish("writer", WriteCommitted{3, 12});
  clock.advance_ms(5);
  bus.publish("capture", BlockFlushed{"block_1", 2.5});
  auto history = bus.history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].event_id, 0u);
  EXPECT_EQ(history[0].source, "writer");
  EXPECT_EQ(history[0].emitted_at_ms, 1'700'000'000'000);
  EXPECT_EQ(history[1].event_id, 1u);
  EXPECT_EQ(history[1].emitted_at_ms, 1'700'000'000'005);
  EXPECT_EQ(std::get<BlockFlushed>(history[1].event).block_id, "block_1");
}

TEST_F(RuntimeEventBusTest, history_keeps_the_fifty_newest_oldest_first) {
  // Also shows that a publish while nobody has subscribed still lands in the history.
  for (int i = 0; i < 51; ++i) bus.publish("icon", IconResolved{"App"});
  auto ids = ids_of(bus.history());
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), 50u);
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
}

TEST_F(RuntimeEventBusTest, subscribers_get_only_later_records_in_the_same_order) {
  bus.publish("icon", IconResolved{"Before"});
  auto first = bus.subscribe("projection");
  bus.publish("icon", IconResolved{"A"});
  auto second = bus.subscribe("analytics");
  bus.publish("icon", IconResolved{"B"});
  bus.publish("icon", IconResolved{"C"});
  EXPECT_EQ(drain_ids(first), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(drain_ids(second), (std::vector<uint64_t>{2, 3}));
}

TEST_F(RuntimeEventBusTest, a_gone_subscriber_is_removed_and_later_ones_still_receive) {
  auto first = bus.subscribe("first");
  auto gone = bus.subscribe("gone");
  auto last = bus.subscribe("last");
  { auto dropped = std::move(gone); }
  bus.publish("capture", SegmentUpdated{7, "sig"});
  bus.publish("capture", SegmentUpdated{8, "sig"});
  EXPECT_EQ(drain_ids(first), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(drain_ids(last), (std::vector<uint64_t>{0, 1}));
}

TEST_F(RuntimeEventBusTest, subscriber_owns_a_full_copy) {
  auto rx = bus.subscribe("projection");
  bus.publish("meeting", MeetingStateChanged{"active", "Zoom"});
  auto got = rx.try_recv();
  ASSERT_TRUE(got.has_value());
  auto history = bus.history();
  std::get<MeetingStateChanged>(got->event).provider = "changed";
  EXPECT_EQ(std::get<MeetingStateChanged>(history[0].event).provider, "Zoom");
}

struct SerializeCase {
  RuntimeEvent event;
  std::string event_text;
};

class SerializeRecentEventsTest : public ::testing::TestWithParam<SerializeCase> {};

TEST_P(SerializeRecentEventsTest, event_object_starts_with_type_then_fields_in_order) {
  RuntimeEventRecord record{9, 1234, "src", GetParam().event};
  JsonObjectWriter writer;
  serialize_recent_events(writer, {record});
  EXPECT_EQ(writer.text(),
            R"({"recentEvents":[{"event_id":9,"emitted_at_ms":1234,"source":"src","event":)" +
                GetParam().event_text + "}]}");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SerializeRecentEventsTest,
    ::testing::Values(
        SerializeCase{
            CaptureTickCompleted{4, "Code", true},
            R"({"type":"capture_tick_completed","revision":4,"app_name":"Code","idle":true})"},
        SerializeCase{SegmentUpdated{5, "a::b"},
                      R"({"type":"segment_updated","revision":5,"signature":"a::b"})"},
        SerializeCase{BlockFlushed{"b1", 2.5},
                      R"({"type":"block_flushed","block_id":"b1","duration_minutes":2.5})"},
        SerializeCase{BlockFlushed{"b2", std::numeric_limits<double>::quiet_NaN()},
                      R"({"type":"block_flushed","block_id":"b2","duration_minutes":null})"},
        SerializeCase{WriteCommitted{3, 17},
                      R"({"type":"write_committed","count":3,"duration_ms":17})"},
        SerializeCase{EnrichmentReceived{std::nullopt, "http"},
                      R"({"type":"enrichment_received","domain":null,"transport":"http"})"},
        SerializeCase{IconResolved{"Slack"}, R"({"type":"icon_resolved","app_name":"Slack"})"},
        SerializeCase{MeetingStateChanged{"inactive", std::nullopt},
                      R"({"type":"meeting_state_changed","state":"inactive","provider":null})"}),
    [](const auto& info) {
      return std::to_string(info.index) + "_" + std::string(runtime_event_type(info.param.event));
    });

TEST(SerializeRecentEvents, empty_history_follows_earlier_members) {
  JsonObjectWriter writer;
  writer.add("running", true);
  serialize_recent_events(writer, {});
  EXPECT_EQ(writer.text(), R"({"running":true,"recentEvents":[]})");
}

TEST(ApplicationBus, copies_of_a_handle_share_one_bus_and_a_handle_built_apart_has_its_own) {
  AppHandle app;
  AppHandle copy = app;
  AppHandle other;
  auto rx = subscribe_runtime_events(app, "projection");
  auto other_rx = subscribe_runtime_events(other, "projection");
  publish_runtime_event(copy, "bridge", EnrichmentReceived{"example.com", "http"});
  auto history = recent_runtime_events(app);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].event_id, 0u);
  RuntimeEventRecord got;
  EXPECT_EQ(rx.recv_for(milliseconds(0), got), RecvOutcome::kItem);
  EXPECT_EQ(got.source, "bridge");
  EXPECT_TRUE(recent_runtime_events(other).empty());
  EXPECT_EQ(other_rx.recv_for(milliseconds(0), got), RecvOutcome::kTimeout);
}

}  // namespace
}  // namespace vesperly
