#include "host/framing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/request_id.h"

namespace vesperly {
namespace {


std::string length_prefix(uint32_t n) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xff);
  return out;
}

std::string frame(const std::string& payload) {
  return length_prefix(static_cast<uint32_t>(payload.size())) + payload;
}

// A pipe holding `bytes` with its writing end closed, read by read_message.
class PipeInput {
 public:
  explicit PipeInput(const std::string& bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    writer_ = std::thread([this, bytes] {
      size_t at = 0;
      while (at < bytes.size()) {
        ssize_t n = ::write(fds_[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(fds_[1]);
    });
  }
  ~PipeInput() {
    ::close(fds_[0]);
    writer_.join();
  }
  int fd() const { return fds_[0]; }
  // What is still in the pipe after the reads.
  std::string rest() {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2];
  std::thread writer_;
};

TEST(ReadMessage, frames_up_to_the_limit_are_read_and_longer_ones_end_the_conversation_unread) {
  {
    PipeInput in(frame(std::string(MAX_NATIVE_MESSAGE_BYTES, 'x')) + frame("next"));
    auto payload = read_message(in.fd());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), MAX_NATIVE_MESSAGE_BYTES);
    EXPECT_EQ(read_message(in.fd()), "next");
  }
  {
    PipeInput in(length_prefix(MAX_NATIVE_MESSAGE_BYTES + 1) + "payload");
    EXPECT_EQ(read_message(in.fd()), std::nullopt);
    EXPECT_EQ(in.rest(), "payload");  // not a byte of it was read
  }
}

TEST(ReadMessage, input_that_ends_inside_a_frame_ends_the_conversation) {
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"two of the four length bytes", std::string("\x05\x00", 2)},
      {"inside the payload", frame("hello").substr(0, 7)},
      {"nothing", ""},
  };
  for (const Row& row : rows) {
    PipeInput in(row.bytes);
    EXPECT_EQ(read_message(in.fd()), std::nullopt) << row.name;
  }
  PipeInput empty(frame(""));
  EXPECT_EQ(read_message(empty.fd()), "");
}

TEST(WriteMessage, prefixes_the_byte_count_little_endian) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(write_message(fds[1], "\"\xc3\xa9\"").ok());
  ::close(fds[1]);
  char buffer[16];
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), std::string("\x04\x00\x00\x00\"\xc3\xa9\"", 8));
}

TEST(RequestId, is_a_top_level_string_only) {
  EXPECT_EQ(request_id_of(R"({"requestId":"q1","type":"x"})"), "q1");
  EXPECT_EQ(request_id_of(R"({"requestId":7,"type":"x"})"), std::nullopt);
  EXPECT_EQ(request_id_of(R"({"data":{"requestId":"inner"}})"), std::nullopt);
  EXPECT_EQ(request_id_of(R"(["requestId"])"), std::nullopt);
  EXPECT_EQ(request_id_of(""), std::nullopt);
}

TEST(AttachRequestId, sets_the_id_on_objects_and_leaves_anything_else_alone) {
  struct Row {
    const char* name;
    std::string reply;
    std::string written;
  } rows[] = {
      {"members in ascending order", R"({"b":1,"a":2})", R"({"a":2,"b":1,"requestId":"r9"})"},
      {"an id already there is replaced", R"({"requestId":"other","z":0})", R"({"requestId":"r9","z":0})"},
      {"a repeated key keeps its later value", R"({"a":1,"a":2})", R"({"a":2,"requestId":"r9"})"},
      {"nested members keep their order",
       R"({"blocks":[{"localBlockId":"x","appName":"A"}]})",
       R"({"blocks":[{"localBlockId":"x","appName":"A"}],"requestId":"r9"})"},
      {"white space around", " {\"a\":1} \n", R"({"a":1,"requestId":"r9"})"},
      {"an array", "[1,2]", "[1,2]"},
      {"not json", "<html>", "<html>"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(attach_request_id(row.reply, "r9"), row.written) << row.name;
}

}  // namespace
}  // namespace vesperly
