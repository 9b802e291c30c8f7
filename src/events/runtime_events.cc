#include "events/runtime_events.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "base/overloaded.h"

namespace vesperly {
namespace {

std::string event_text(const RuntimeEvent& event) {
  JsonObjectWriter out;
  out.add("type", runtime_event_type(event));
  std::visit(Overloaded{
                 [&](const CaptureTickCompleted& e) {
                   out.add("revision", e.revision).add("app_name", e.app_name).add("idle", e.idle);
                 },
                 [&](const SegmentUpdated& e) {
                   out.add("revision", e.revision).add("signature", e.signature);
                 },
                 [&](const BlockFlushed& e) {
                   out.add("block_id", e.block_id).add_number("duration_minutes", e.duration_minutes);
                 },
                 [&](const WriteCommitted& e) {
                   out.add("count", e.count).add("duration_ms", e.duration_ms);
                 },
                 [&](const EnrichmentReceived& e) {
                   out.add("domain", e.domain).add("transport", e.transport);
                 },
                 [&](const IconResolved& e) { out.add("app_name", e.app_name); },
                 [&](const MeetingStateChanged& e) {
                   out.add("state", e.state).add("provider", e.provider);
                 },
             },
             event);
  return out.text();
}

}  // namespace

std::string_view runtime_event_type(const RuntimeEvent& event) {
  return std::visit(Overloaded{
                        [](const CaptureTickCompleted&) { return "capture_tick_completed"; },
                        [](const SegmentUpdated&) { return "segment_updated"; },
                        [](const BlockFlushed&) { return "block_flushed"; },
                        [](const WriteCommitted&) { return "write_committed"; },
                        [](const EnrichmentReceived&) { return "enrichment_received"; },
                        [](const IconResolved&) { return "icon_resolved"; },
                        [](const MeetingStateChanged&) { return "meeting_state_changed"; },
                    },
                    event);
}

RuntimeEventBus::RuntimeEventBus() : RuntimeEventBus(system_clock()) {}

RuntimeEventBus::RuntimeEventBus(const Clock& clock) : clock_(clock) {}

void RuntimeEventBus::publish(std::string_view source, RuntimeEvent event) {
  RuntimeEventRecord record;
  record.event_id = next_id_.fetch_add(1);
  record.emitted_at_ms = clock_.now_ms();
  record.source = std::string(source);
  record.event = std::move(event);

  // A poisoned lock means a holder failed while copying a record; publishing still cannot fail,
  // so that step is skipped for this record.
  if (auto history = history_.lock("event bus history"); history.ok()) {
    auto& records = **history;
    while (records.size() >= kRuntimeEventHistory) records.pop_front();
    records.push_back(record);
  }

  if (auto subscribers = subscribers_.lock("event bus subscribers"); subscribers.ok()) {
    auto& list = **subscribers;
    for (auto it = list.begin(); it != list.end();) {
      if (it->send(record) == SendOutcome::kDisconnected) {
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
}

Receiver<RuntimeEventRecord> RuntimeEventBus::subscribe(std::string_view name) {
  auto [tx, rx] = make_channel<RuntimeEventRecord>();
  if (auto subscribers = subscribers_.lock("event bus subscribers"); subscribers.ok()) {
    (*subscribers)->push_back(std::move(tx));
  }
  std::fprintf(stderr, "[event-bus] subscriber registered: %.*s\n", static_cast<int>(name.size()),
               name.data());
  return std::move(rx);
}

std::vector<RuntimeEventRecord> RuntimeEventBus::history() {
  auto records = history_.lock("event bus history");
  if (!records.ok()) return {};
  return std::vector<RuntimeEventRecord>((*records)->begin(), (*records)->end());
}

RuntimeEventBus& runtime_event_bus(const AppHandle& app) {
  // The runtime joins every thread that publishes before the bus goes with it.
  return *app.managed<RuntimeEventBus>();
}

void announce_runtime_event_bus(const AppHandle& app) {
  (void)runtime_event_bus(app);
  std::fprintf(stderr, "[event-bus] initialized\n");
}

void publish_runtime_event(const AppHandle& app, std::string_view source, RuntimeEvent event) {
  runtime_event_bus(app).publish(source, std::move(event));
}

Receiver<RuntimeEventRecord> subscribe_runtime_events(const AppHandle& app, std::string_view name) {
  return runtime_event_bus(app).subscribe(name);
}

std::vector<RuntimeEventRecord> recent_runtime_events(const AppHandle& app) {
  return runtime_event_bus(app).history();
}

void serialize_recent_events(JsonObjectWriter& writer,
                             const std::vector<RuntimeEventRecord>& records) {
  std::vector<std::string> items;
  items.reserve(records.size());
  for (const auto& record : records) {
    items.push_back(JsonObjectWriter()
                        .add("event_id", record.event_id)
                        .add("emitted_at_ms", record.emitted_at_ms)
                        .add("source", record.source)
                        .add_raw("event", event_text(record.event))
                        .text());
  }
  writer.add_raw("recentEvents", json_array_text(items));
}

}  // namespace vesperly
