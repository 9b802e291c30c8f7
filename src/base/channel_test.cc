#include "base/channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace vesperly {
namespace {

using std::chrono::milliseconds;

TEST(ChannelTest, items_from_one_sender_arrive_in_order) {
  auto [tx, rx] = make_channel<int>();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(tx.send(i), SendOutcome::kSent);
  std::vector<int> got;
  while (auto item = rx.try_recv()) got.push_back(*item);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ChannelTest, taking_everything_at_once_keeps_the_order_and_what_was_held) {
  auto [tx, rx] = make_channel<std::string>();
  std::deque<std::string> got;
  EXPECT_EQ(rx.try_recv_all(got), 0u);
  EXPECT_EQ(rx.recv_all_for(milliseconds(0), got), RecvOutcome::kTimeout);
  for (const char* item : {"a", "b"}) tx.send(item);
  EXPECT_EQ(rx.recv_all_for(milliseconds(0), got), RecvOutcome::kItem);
  // Appended behind what the receiver already holds.
  for (const char* item : {"c", "d"}) tx.send(item);
  EXPECT_EQ(rx.try_recv_all(got), 2u);
  EXPECT_EQ(got, (std::deque<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(rx.queued(), 0u);
  // The channel goes on: later items arrive, and closing is seen once the queue is empty.
  tx.send("e");
  { auto gone = std::move(tx); }
  std::deque<std::string> rest;
  EXPECT_EQ(rx.recv_all_for(milliseconds(0), rest), RecvOutcome::kItem);
  EXPECT_EQ(rest, (std::deque<std::string>{"e"}));
  EXPECT_EQ(rx.recv_all_for(milliseconds(0), rest), RecvOutcome::kClosed);
}

TEST(ChannelTest, a_receiver_waiting_for_everything_wakes_for_an_item_from_another_thread) {
  auto [tx, rx] = make_channel<int>();
  std::thread sender([tx = std::move(tx)]() mutable { tx.send(7); });
  std::deque<int> got;
  EXPECT_EQ(rx.recv_all_for(std::chrono::seconds(30), got), RecvOutcome::kItem);
  EXPECT_EQ(got, (std::deque<int>{7}));
  sender.join();
}

TEST(ChannelTest, receiver_sees_closed_only_after_the_queue_is_drained) {
  auto [tx, rx] = make_channel<std::string>();
  tx.send("last words");
  { auto gone = std::move(tx); }
  std::string out;
  EXPECT_EQ(rx.recv_for(milliseconds(0), out), RecvOutcome::kItem);
  EXPECT_EQ(out, "last words");
  EXPECT_EQ(rx.recv_for(milliseconds(0), out), RecvOutcome::kClosed);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(ChannelTest, copies_of_a_sender_keep_the_channel_open) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> copy = tx;
  { auto gone = std::move(tx); }
  int out = 0;
  EXPECT_EQ(rx.recv_for(milliseconds(0), out), RecvOutcome::kTimeout);
  copy.send(3);
  EXPECT_EQ(rx.recv_for(milliseconds(0), out), RecvOutcome::kItem);
  EXPECT_EQ(out, 3);
}

TEST(ChannelTest, bounded_channel_refuses_when_full_and_accepts_again_after_a_take) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.send(1), SendOutcome::kSent);
  EXPECT_EQ(tx.send(2), SendOutcome::kSent);
  EXPECT_EQ(tx.send(3), SendOutcome::kFull);
  rx.try_recv();
  EXPECT_EQ(tx.send(4), SendOutcome::kSent);
}

TEST(ChannelTest, dropping_the_receiver_disconnects_senders_and_destroys_what_was_queued) {
  auto [reply_tx, reply_rx] = make_channel<int>();
  auto [tx, rx] = make_channel<Sender<int>>();
  tx.send(std::move(reply_tx));
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.send(Sender<int>()), SendOutcome::kDisconnected);
  // The reply end inside the queued item went with the receiver, so its waiter is released.
  int out = 0;
  EXPECT_EQ(reply_rx.recv_for(milliseconds(0), out), RecvOutcome::kClosed);
}

TEST(ChannelTest, a_waiting_receiver_wakes_for_an_item_sent_from_another_thread) {
  auto [tx, rx] = make_channel<int>();
  std::thread sender([tx = std::move(tx)]() mutable { tx.send(42); });
  int out = 0;
  // A generous deadline: the wait ends with the item, never by the deadline.
  EXPECT_EQ(rx.recv_for(std::chrono::seconds(30), out), RecvOutcome::kItem);
  EXPECT_EQ(out, 42);
  sender.join();
}

// The waits without a deadline: the writer and the icon worker sleep in them, so each must end
// for an item, for the last sender's going, and for an ender, whichever comes while it waits.
TEST(ChannelTest, a_wait_without_a_deadline_ends_for_an_item_the_last_sender_or_an_ender) {
  {
    auto [tx, rx] = make_channel<int>();
    std::thread sender([tx = std::move(tx)]() mutable { tx.send(5); });
    std::deque<int> got;
    EXPECT_EQ(rx.recv_all(got), RecvOutcome::kItem);
    EXPECT_EQ(got, (std::deque<int>{5}));
    sender.join();
    // The sender's copy went with its thread.
    EXPECT_EQ(rx.recv_all(got), RecvOutcome::kClosed);
  }
  {
    auto [tx, rx] = make_channel<int>();
    std::thread ending([ender = rx.ender()] { ender.end(); });
    std::deque<int> got;
    EXPECT_EQ(rx.recv_all(got), RecvOutcome::kClosed);
    EXPECT_FALSE(rx.recv().has_value());
    ending.join();
    // Ended while a sender still holds its end: the sender is refused from then on.
    EXPECT_EQ(tx.send(1), SendOutcome::kDisconnected);
    EXPECT_TRUE(rx.senders_gone());
  }
}

TEST(ChannelTest, an_ended_channel_still_hands_out_what_was_queued_before_closing) {
  auto [tx, rx] = make_channel<std::string>();
  tx.send("queued");
  rx.ender().end();
  rx.ender().end();  // a second end changes nothing
  std::string out;
  EXPECT_EQ(rx.recv_for(milliseconds(0), out), RecvOutcome::kItem);
  EXPECT_EQ(out, "queued");
  EXPECT_EQ(rx.recv_for(milliseconds(0), out), RecvOutcome::kClosed);
  // An ender of no channel does nothing.
  ChannelEnder<int>().end();
}

}  // namespace
}  // namespace vesperly
