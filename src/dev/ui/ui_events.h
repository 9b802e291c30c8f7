// The console's DOM events: what the program evaluates in its windows is read back as events
// and fanned out to the open /events streams of the console's web server.
// Thread-safety: parse_dom_event_script is pure; the hub is locked and may be fed, subscribed
// to and closed from any thread; a Subscriber's queue is guarded by its own mutex.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "platform/app_windows.h"

namespace vesperly::dev {

// One DOM event as a page would receive it.
struct UiEvent {
  std::string name;
  std::string detail_json;  // "null" when the event has none
};

// Reads back the event of a script made by dom_event_script; none for any other script.
std::optional<UiEvent> parse_dom_event_script(std::string_view script);

// One open /events stream: what is waiting to be written to it.
struct Subscriber {
  std::mutex mutex;  // guards `queue` and `closed`
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool closed = false;  // the server is stopping: the stream ends
};

class UiEventHub {
 public:
  std::shared_ptr<Subscriber> subscribe();
  // Ends every open stream's wait; the streams then end.
  void close_all();
  // Queues the event, as a Server-Sent Events message, on every open stream.
  void publish(const UiEvent& event);

 private:
  // The open streams; held only to add, prune or copy the list.
  Guarded<std::vector<std::weak_ptr<Subscriber>>> subscribers_{LockRank::kUiSubscribers};
};

// The console's one "window" ("ui"), whose evaluated DOM-event scripts go to the hub.
std::shared_ptr<AppWindows> ui_event_windows(std::shared_ptr<UiEventHub> hub);

}  // namespace vesperly::dev
