#include "bridge_server/cloexec_acceptor.h"

#include <fcntl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

namespace vesperly {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool closes_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(CloexecAcceptor, the_listener_and_every_accepted_connection_close_on_exec) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  ASSERT_FALSE(open_cloexec_listener(acceptor, {asio::ip::make_address_v4("127.0.0.1"), 0}));
  EXPECT_TRUE(closes_on_exec(acceptor.native_handle()));

  // Two clients in a row: the accept after the first still takes the second.
  tcp::socket first(io), second(io);
  first.connect(acceptor.local_endpoint());
  second.connect(acceptor.local_endpoint());
  std::vector<tcp::socket> accepted;
  std::function<void()> accept_one = [&] {
    async_accept_cloexec(acceptor, [&](boost::system::error_code ec, tcp::socket socket) {
      ASSERT_FALSE(ec) << ec.message();
      accepted.push_back(std::move(socket));
      if (accepted.size() < 2) accept_one();
    });
  };
  accept_one();
  io.run();
  ASSERT_EQ(accepted.size(), 2u);
  for (tcp::socket& socket : accepted) EXPECT_TRUE(closes_on_exec(socket.native_handle()));

  // The accepted socket is the client's connection, usable through asio as any other.
  asio::write(first, asio::buffer(std::string("ping")));
  std::string received(4, '\0');
  asio::read(accepted[0], asio::buffer(received));
  EXPECT_EQ(received, "ping");
}

TEST(CloexecAcceptor, a_closed_listener_ends_the_wait_with_an_error) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  ASSERT_FALSE(open_cloexec_listener(acceptor, {asio::ip::make_address_v4("127.0.0.1"), 0}));
  std::optional<boost::system::error_code> outcome;
  async_accept_cloexec(acceptor, [&](boost::system::error_code ec, tcp::socket) { outcome = ec; });
  asio::post(io, [&] { acceptor.close(); });
  io.run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, asio::error::operation_aborted);
}

TEST(CloexecAcceptor, a_port_in_use_is_the_bind_error) {
  asio::io_context io;
  tcp::acceptor holder(io), second(io);
  ASSERT_FALSE(open_cloexec_listener(holder, {asio::ip::make_address_v4("127.0.0.1"), 0}));
  EXPECT_EQ(open_cloexec_listener(second, holder.local_endpoint()), asio::error::address_in_use);
}

}  // namespace
}  // namespace vesperly
