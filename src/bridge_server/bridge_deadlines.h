// A bridge connection's two deadlines: the read deadline, whose expiry cancels the read so it can
// still be answered, and the send deadline, whose expiry ends the connection; each wait holds its
// connection until it completes. Apart from the connection's state machine so that Asio's timer
// service and its waits are compiled here alone.
// Thread-safety: as the socket's; used from the thread that runs its io_context.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace vesperly {

// What an expired deadline reports to: the connection that owns the deadlines.
class BridgeDeadlineSink {
 public:
  // The read deadline ran out before the read completed.
  virtual void on_read_deadline() = 0;
  // The send deadline ran out and was not moved meanwhile.
  virtual void on_send_deadline() = 0;

 protected:
  ~BridgeDeadlineSink() = default;
};

class BridgeDeadlines {
 public:
  explicit BridgeDeadlines(const boost::asio::any_io_executor& executor);
  ~BridgeDeadlines();
  BridgeDeadlines(const BridgeDeadlines&) = delete;
  BridgeDeadlines& operator=(const BridgeDeadlines&) = delete;

  // Starts the read deadline; `sink` is held until its wait completes.
  void arm_read(std::chrono::milliseconds after, std::shared_ptr<BridgeDeadlineSink> sink);
  void cancel_read();

  // Starts (or moves) the send deadline. A wait that had already run out when the deadline was
  // moved sees the new expiry and reports nothing.
  void arm_send(std::chrono::milliseconds after, std::shared_ptr<BridgeDeadlineSink> sink);
  // No send deadline until the next arm_send; a pending wait completes with nothing reported.
  void disarm_send();
  void cancel_send();

  // The two timers (defined with the waits).
  struct Timers;

 private:
  std::unique_ptr<Timers> timers_;
};

}  // namespace vesperly
