// One bridge connection's request parser and its reads: a proven parser (its header and body
// limits), the bytes read past one request kept for the next, and a read that loops until the
// head, or the whole message, is in. Apart from the connection's state machine so that the
// parser and its read operation are compiled here alone, for one completion type.
// Thread-safety: as the socket's; used from the thread that runs its io_context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "bridge_server/bridge_parsed_head.h"

namespace vesperly {

// What a read reports to: the connection that owns the reader.
class BridgeReadSink {
 public:
  // The read has the head (read_head) or the whole message (read_body), or failed with `ec`.
  virtual void on_request_read(boost::system::error_code ec) = 0;

 protected:
  ~BridgeReadSink() = default;
};

class BridgeRequestReader {
 public:
  BridgeRequestReader();
  ~BridgeRequestReader();
  BridgeRequestReader(const BridgeRequestReader&) = delete;
  BridgeRequestReader& operator=(const BridgeRequestReader&) = delete;

  // A fresh parser for the next request: at most `header_limit` bytes of head, no body limit.
  void start_request(uint32_t header_limit);
  void limit_body(uint64_t limit);

  // Reads from `socket` until the head (or the whole message) is parsed or a read fails, then
  // tells `sink` once; the sink is held until then. A message already whole is told at once.
  void read_head(boost::asio::ip::tcp::socket& socket, std::shared_ptr<BridgeReadSink> sink);
  void read_body(boost::asio::ip::tcp::socket& socket, std::shared_ptr<BridgeReadSink> sink);

  const BridgeParsedHead& head() const;
  const std::string& body() const;
  bool got_some() const;
  bool is_done() const;
  bool keep_alive() const;
  std::optional<uint64_t> content_length() const;

  // The parser and the bytes read ahead of it (defined with the reads).
  struct Parsing;

 private:
  std::unique_ptr<Parsing> parsing_;
};

}  // namespace vesperly
