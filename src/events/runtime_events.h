// The in-process runtime event bus: any thread publishes a RuntimeEvent with a short source text;
// the bus numbers and timestamps it, keeps the 50 newest records and hands a copy to every
// subscriber's unbounded queue. A publisher never waits and never learns who listened. Each
// application's runtime owns one bus (runtime_event_bus(app)); tests may build their own.
// Thread-safety: every function may be called from any thread. The history lock and the
// subscriber lock are never held together (history first, released, then subscribers).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/json_text.h"
#include "platform/app_handle.h"

namespace vesperly {

struct CaptureTickCompleted {
  uint64_t revision = 0;
  std::string app_name;
  bool idle = false;
};

struct SegmentUpdated {
  uint64_t revision = 0;
  std::string signature;
};

struct BlockFlushed {
  std::string block_id;  // the block's local_block_id
  double duration_minutes = 0.0;
};

struct WriteCommitted {
  uint32_t count = 0;
  uint64_t duration_ms = 0;
};

struct EnrichmentReceived {
  std::optional<std::string> domain;
  std::string transport;
};

struct IconResolved {
  std::string app_name;
};

struct MeetingStateChanged {
  std::string state;
  std::optional<std::string> provider;
};

// The seven kinds, in their declared order.
using RuntimeEvent =
    std::variant<CaptureTickCompleted, SegmentUpdated, BlockFlushed, WriteCommitted,
                 EnrichmentReceived, IconResolved, MeetingStateChanged>;

// The kind's name, as the member "type" carries it ("block_flushed", ...).
std::string_view runtime_event_type(const RuntimeEvent& event);

struct RuntimeEventRecord {
  uint64_t event_id = 0;
  int64_t emitted_at_ms = 0;
  std::string source;
  RuntimeEvent event;
};

inline constexpr size_t kRuntimeEventHistory = 50;

class RuntimeEventBus {
 public:
  RuntimeEventBus();
  explicit RuntimeEventBus(const Clock& clock);

  void publish(std::string_view source, RuntimeEvent event);
  Receiver<RuntimeEventRecord> subscribe(std::string_view name);
  // A copy of the history, oldest first.
  std::vector<RuntimeEventRecord> history();

 private:
  const Clock& clock_;
  std::atomic<uint64_t> next_id_{0};
  // The newest records, oldest first, never more than kRuntimeEventHistory. Lock order: never
  // held together with subscribers_.
  Guarded<std::deque<RuntimeEventRecord>> history_{LockRank::kRuntimeEventHistory};
  // The subscribers' sending ends in registration order. Never held together with history_.
  Guarded<std::vector<Sender<RuntimeEventRecord>>> subscribers_{LockRank::kRuntimeEventSubscribers};
};

// The application's bus, created on first use; it lives as long as the runtime of `app`.
RuntimeEventBus& runtime_event_bus(const AppHandle& app);

// Set-up's first step: creates the bus and prints "[event-bus] initialized".
void announce_runtime_event_bus(const AppHandle& app);

void publish_runtime_event(const AppHandle& app, std::string_view source, RuntimeEvent event);
// Prints "[event-bus] subscriber registered: {name}"; only later records reach the queue.
Receiver<RuntimeEventRecord> subscribe_runtime_events(const AppHandle& app, std::string_view name);
std::vector<RuntimeEventRecord> recent_runtime_events(const AppHandle& app);

// Appends the member "recentEvents" (records oldest first) to the object being written.
void serialize_recent_events(JsonObjectWriter& writer,
                             const std::vector<RuntimeEventRecord>& records);

}  // namespace vesperly
