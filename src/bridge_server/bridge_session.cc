// The connection's state machine: what it answers when a read fails or runs out of time, the 100
// Continue, the writes and the closing; the request's parsing is bridge_request_reader.cc's, the
// deadlines' timers bridge_deadlines.cc's, the head's contents and the reply's bytes
// bridge_http_text.cc's.
#include "bridge_server/bridge_session.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include "bridge_server/bridge_deadlines.h"
#include "bridge_server/bridge_http_text.h"
#include "bridge_server/bridge_request_reader.h"

namespace vesperly {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class Session;

// The completion of every write a session starts and of its discarding reads (a request's reads
// complete through the reader's own type): one handler type, so each of Asio's operations is
// instantiated once, not once for each step's lambda.
struct Resume {
  std::shared_ptr<Session> self;
  void (Session::*step)(beast::error_code, size_t);
  void operator()(beast::error_code ec, size_t bytes) const { ((*self).*step)(ec, bytes); }
};

class Session : public BridgeReadSink,
                public BridgeDeadlineSink,
                public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, BridgeContext& context, std::chrono::milliseconds deadline)
      : socket_(std::move(socket)),
        context_(context),
        deadline_(deadline),
        deadlines_(socket_.get_executor()) {}

  void start() { read_head(); }

 private:
  // The routes answer an oversized declared length themselves (413, after noting the
  // transport); the limit is set for the body once they have asked for it.
  void read_head() {
    reader_.start_request(kBridgeHeaderLimit);
    reading_body_ = false;
    arm_read_deadline();
    reader_.read_head(socket_, shared_from_this());
  }

  void on_request_read(beast::error_code ec) override {
    deadlines_.cancel_read();
    if (timed_out_) ec = beast::error::timeout;
    if (reading_body_) return on_body(ec);
    on_head(ec);
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      if (ec == beast::error::timeout && reader_.got_some()) {
        return send(bridge_error_response(400, "failed to read body"), false);
      }
      if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return send_bad_request();
      }
      return close();
    }
    const BridgeParsedHead& request = reader_.head();
    if (std::optional<BridgeReply> refusal = bridge_framing_refusal(request)) {
      return send(std::move(*refusal), false);
    }
    request_version_ = request.version();
    RouteDecision decision =
        route_bridge_request(bridge_request_head(request, reader_.content_length()), context_);
    if (decision.reply) {
      // A body the routes did not ask for is not read: the connection ends after the reply.
      return send(std::move(*decision.reply), reader_.keep_alive() && reader_.is_done());
    }
    route_ = *decision.body_route;
    if (bridge_expects_continue(request)) {
      arm_send_deadline(deadline_);
      asio::async_write(socket_, asio::const_buffer(kContinue, sizeof kContinue - 1),
                        resume(&Session::on_continue_sent));
      return;
    }
    read_body();
  }

  void on_continue_sent(beast::error_code ec, size_t) {
    if (ec) return close();
    read_body();
  }

  void read_body() {
    reader_.limit_body(BRIDGE_MAX_BODY_BYTES);
    reading_body_ = true;
    arm_read_deadline();
    reader_.read_body(socket_, shared_from_this());
  }

  // A read that runs out of time must still be answered, so it is cancelled, not closed.
  void arm_read_deadline() {
    timed_out_ = false;
    disarm_send_deadline();
    deadlines_.arm_read(deadline_, shared_from_this());
  }

  void on_read_deadline() override {
    timed_out_ = true;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

  // A write, or the discarding after the last reply, that runs out of time ends the connection:
  // the socket is closed and the operation fails. A wait that had already run out when the
  // deadline was moved sees the new expiry and closes nothing.
  void arm_send_deadline(std::chrono::milliseconds after) {
    deadlines_.arm_send(after, shared_from_this());
  }

  void disarm_send_deadline() { deadlines_.disarm_send(); }

  void on_send_deadline() override { close(); }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return send(bridge_error_response(413, "request body too large"), false);
    }
    if (ec) return send(bridge_error_response(400, "failed to read body"), false);
    BridgeReply reply = handle_bridge_body(route_, reader_.body(), context_);
    send(std::move(reply), reader_.keep_alive());
  }

  void send(BridgeReply reply, bool keep_alive) {
    write_reply(bridge_reply_bytes(std::move(reply), keep_alive, request_version_), keep_alive);
  }

  // A request the parser cannot read never reaches the routes.
  void send_bad_request() { write_reply(bridge_bad_request_bytes(), false); }

  // A reply goes out as one buffer of its bytes, kept until the next reply replaces them: one
  // write operation for every reply, where Beast's asynchronous serializer instantiated the
  // stream's operations again for each of its buffer types.
  void write_reply(std::string bytes, bool keep_alive) {
    reply_bytes_ = std::move(bytes);
    keep_alive_ = keep_alive;
    arm_send_deadline(deadline_);
    asio::async_write(socket_, asio::const_buffer(reply_bytes_.data(), reply_bytes_.size()),
                      resume(&Session::on_sent));
  }

  void on_sent(beast::error_code ec, size_t) {
    if (ec || !keep_alive_) return linger_close();
    read_head();
  }

  // Ends the sending side and discards what the client still sends for a moment, so an unread
  // body does not reset the connection before the client has read the reply.
  void linger_close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm_send_deadline(std::chrono::seconds(1));
    discard();
  }

  void discard() {
    socket_.async_read_some(asio::buffer(scratch_), resume(&Session::on_discarded));
  }

  void on_discarded(beast::error_code ec, size_t) {
    if (ec) return close();
    discard();
  }

  Resume resume(void (Session::*step)(beast::error_code, size_t)) {
    return Resume{shared_from_this(), step};
  }

  // The send deadline's wait holds the session too: it is let go with the socket.
  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
    deadlines_.cancel_send();
  }

  static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

  tcp::socket socket_;
  BridgeRequestReader reader_;
  bool reading_body_ = false;
  BridgeContext& context_;
  std::chrono::milliseconds deadline_;
  BridgeDeadlines deadlines_;
  bool timed_out_ = false;
  unsigned request_version_ = 11;
  BodyRoute route_ = BodyRoute::kNative;
  std::string reply_bytes_;
  bool keep_alive_ = false;
  char scratch_[16 * 1024];
};

}  // namespace

void serve_bridge_connection(tcp::socket socket, BridgeContext& context,
                             std::chrono::milliseconds deadline) {
  std::make_shared<Session>(std::move(socket), context, deadline)->start();
}

}  // namespace vesperly
