#include "bridge_server/bridge_deadlines.h"

#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

namespace vesperly {
namespace {

namespace asio = boost::asio;

// The completion of both timers' waits: one handler type, so the timer's wait operation is
// instantiated once.
struct DeadlineWait {
  std::shared_ptr<BridgeDeadlineSink> sink;
  void (*expired)(BridgeDeadlines::Timers&, BridgeDeadlineSink&, boost::system::error_code);
  BridgeDeadlines::Timers* timers;
  void operator()(boost::system::error_code ec) const { expired(*timers, *sink, ec); }
};

}  // namespace

struct BridgeDeadlines::Timers {
  explicit Timers(const asio::any_io_executor& executor) : read(executor), send(executor) {}
  asio::steady_timer read;
  asio::steady_timer send;
};

BridgeDeadlines::BridgeDeadlines(const asio::any_io_executor& executor)
    : timers_(std::make_unique<Timers>(executor)) {}

BridgeDeadlines::~BridgeDeadlines() = default;

void BridgeDeadlines::arm_read(std::chrono::milliseconds after,
                               std::shared_ptr<BridgeDeadlineSink> sink) {
  timers_->read.expires_after(after);
  timers_->read.async_wait(DeadlineWait{
      std::move(sink),
      [](Timers&, BridgeDeadlineSink& sink, boost::system::error_code ec) {
        if (!ec) sink.on_read_deadline();
      },
      timers_.get()});
}

void BridgeDeadlines::cancel_read() { timers_->read.cancel(); }

void BridgeDeadlines::arm_send(std::chrono::milliseconds after,
                               std::shared_ptr<BridgeDeadlineSink> sink) {
  timers_->send.expires_after(after);
  timers_->send.async_wait(DeadlineWait{
      std::move(sink),
      [](Timers& timers, BridgeDeadlineSink& sink, boost::system::error_code ec) {
        if (ec || timers.send.expiry() > asio::steady_timer::clock_type::now()) return;
        sink.on_send_deadline();
      },
      timers_.get()});
}

void BridgeDeadlines::disarm_send() {
  timers_->send.expires_at(asio::steady_timer::time_point::max());
}

void BridgeDeadlines::cancel_send() { timers_->send.cancel(); }

}  // namespace vesperly
