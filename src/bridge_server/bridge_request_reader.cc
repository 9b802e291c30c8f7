#include "bridge_server/bridge_request_reader.h"

#include <limits>
#include <utility>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vesperly {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

struct BridgeRequestReader::Parsing {
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
};

namespace {

// The completion of every read: one type, so the parser's read operation is compiled once.
// Reads on until the head (or the whole message) is in, as Beast's whole-head and whole-message
// reads do.
struct ReadStep {
  BridgeRequestReader::Parsing* parsing;
  tcp::socket* socket;
  std::shared_ptr<BridgeReadSink> sink;
  bool whole_message;

  bool complete() const {
    return whole_message ? parsing->parser->is_done() : parsing->parser->is_header_done();
  }

  void operator()(beast::error_code ec, size_t) {
    if (!ec && !complete()) return read_some(std::move(*this));
    sink->on_request_read(ec);
  }

  static void read_some(ReadStep step) {
    auto& parsing = *step.parsing;
    auto& socket = *step.socket;
    http::async_read_some(socket, parsing.buffer, *parsing.parser, std::move(step));
  }
};

}  // namespace

BridgeRequestReader::BridgeRequestReader() : parsing_(std::make_unique<Parsing>()) {}
BridgeRequestReader::~BridgeRequestReader() = default;

void BridgeRequestReader::start_request(uint32_t header_limit) {
  parsing_->parser.emplace();
  parsing_->parser->header_limit(header_limit);
  parsing_->parser->body_limit(std::numeric_limits<std::uint64_t>::max());
}

void BridgeRequestReader::limit_body(uint64_t limit) { parsing_->parser->body_limit(limit); }

void BridgeRequestReader::read_head(tcp::socket& socket, std::shared_ptr<BridgeReadSink> sink) {
  ReadStep::read_some(ReadStep{parsing_.get(), &socket, std::move(sink), false});
}

void BridgeRequestReader::read_body(tcp::socket& socket, std::shared_ptr<BridgeReadSink> sink) {
  if (parsing_->parser->is_done()) return sink->on_request_read({});
  ReadStep::read_some(ReadStep{parsing_.get(), &socket, std::move(sink), true});
}

const BridgeParsedHead& BridgeRequestReader::head() const { return parsing_->parser->get(); }
const std::string& BridgeRequestReader::body() const { return parsing_->parser->get().body(); }
bool BridgeRequestReader::got_some() const { return parsing_->parser->got_some(); }
bool BridgeRequestReader::is_done() const { return parsing_->parser->is_done(); }
bool BridgeRequestReader::keep_alive() const { return parsing_->parser->keep_alive(); }

std::optional<uint64_t> BridgeRequestReader::content_length() const {
  if (auto length = parsing_->parser->content_length()) return *length;
  return std::nullopt;
}

}  // namespace vesperly
