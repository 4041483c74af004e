// Packet bytes, VarInt reading limits, answer packet checks and chat component text.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ping/fake_game_server.hpp"
#include "ping/protocol.hpp"
#include "ping/server_socket.hpp"

namespace quorvane {
namespace {

using test::text_packet;
using test::varint_bytes;

const std::atomic<bool> kNoCancel{false};

// A connected socket pair whose far end has sent the given bytes and closed.
ServerSocket socket_with_input(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_EQ(::send(fds[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  return ServerSocket(fds[0], exchange_from_now(kNoCancel));
}

TEST(PingPackets, HandshakeCarriesProtocolHostPortAndState) {
  // 767 = 0xFF 0x05; "mc.example" (10 bytes); port 25565 = 0x63DD; state 2.
  const std::string expected = std::string("\x11\x00\xFF\x05\x0A", 5) + "mc.example" + "\x63\xDD\x02";
  EXPECT_EQ(handshake_packet("mc.example", 25565, kNextStateLogin), expected);
  EXPECT_EQ(status_request_packet(), std::string("\x01\x00", 2));
}

TEST(PingPackets, LoginStartSendsUuidBytesOrZeros) {
  const std::string name_part = std::string("\x00\x04", 2) + "Alex";
  std::string uuid_bytes;
  for (int i = 0; i < 16; ++i) uuid_bytes += static_cast<char>(i * 0x11);
  EXPECT_EQ(login_start_packet("Alex", "00112233-4455-6677-8899-aabbccddeeff"),
            std::string(1, static_cast<char>(22)) + name_part + uuid_bytes);
  EXPECT_EQ(login_start_packet("Alex", "not-a-uuid-0123"),
            std::string(1, static_cast<char>(22)) + name_part + std::string(16, '\0'));
}

TEST(PingPackets, VarIntReaderTable) {
  struct Case {
    std::string bytes;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {std::string("\x00", 1), 0},
      {"\x7F", 127},
      {"\x80\x01", 128},
      {"\xFF\x05", 767},
      {"\xFF\xFF\xFF\xFF\x07", 0x7FFFFFFF},
      {"\xFF\xFF\xFF\xFF\x0F", -1},
      {"\xFF\xFF\xFF\xFF\x7F", -1},  // only the low 4 bits of the fifth byte fit
      {"\x80\x80\x80\x80\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    auto socket = socket_with_input(c.bytes + "\x01");
    const auto value = read_varint(socket);
    if (c.value) {
      ASSERT_TRUE(value.has_value()) << value.error();
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error(), kInvalidAnswerText);
    }
  }
}

TEST(PingPackets, AnswerPacketChecks) {
  auto good = socket_with_input(text_packet("{\"a\":\"Сервер\"}"));
  EXPECT_EQ(read_status_packet(good).value(), "{\"a\":\"Сервер\"}");

  auto broken_utf8 = socket_with_input(text_packet("ab\xD0"));
  EXPECT_EQ(read_status_packet(broken_utf8).value(), "ab\uFFFD");

  auto wrong_id = socket_with_input(text_packet("{}", 1));
  EXPECT_EQ(read_status_packet(wrong_id).error(), kInvalidAnswerText);

  // The length is refused before any of the text is read.
  auto too_long = socket_with_input(varint_bytes(5) + varint_bytes(0) + varint_bytes(0x100001));
  EXPECT_EQ(read_status_packet(too_long).error(), kInvalidAnswerText);

  auto at_limit_but_short = socket_with_input(varint_bytes(5) + varint_bytes(0) + varint_bytes(0x100000) + "abc");
  const auto cut = read_status_packet(at_limit_but_short);
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(cut.error(), kInvalidAnswerText);
  EXPECT_FALSE(cut.error().empty());
}

TEST(PingChatText, ComponentTable) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("plain")", "plain"},
      {R"({"text":"","extra":[{"text":"Сервер "},{"text":"спить"}]})", "Сервер спить"},
      {R"(["a",{"text":"b","extra":["c"]},1,null])", "abc"},
      {R"({"text":5,"extra":[{"text":"x"}]})", "x"},
      {R"({"extra":"not an array"})", ""},
      {"null", ""},
      {"42", ""},
      {"true", ""},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(chat_text(nlohmann::json::parse(json)), text) << json;
}

TEST(PingChatText, NestingDeeperThanAnyReaderAllowsIsStillWalked) {
  nlohmann::json component = {{"text", "спить"}};
  for (int level = 0; level < 200000; ++level) {
    nlohmann::json outer = {{"text", ""}, {"extra", nlohmann::json::array()}};
    outer["extra"].push_back(std::move(component));
    component = std::move(outer);
  }
  nlohmann::json message = nlohmann::json::array({"Сервер "});
  message.push_back(std::move(component));
  EXPECT_EQ(chat_text(message), "Сервер спить");
}

TEST(PingChatText, SleepingAndTransitioningMessages) {
  EXPECT_TRUE(is_sleeping_motd("Сервер спить"));
  EXPECT_TRUE(is_sleeping_motd("СЕРВЕР СПИТЬ"));
  EXPECT_TRUE(is_sleeping_motd("Server is SLEEPING"));
  EXPECT_TRUE(is_sleeping_motd("\U0001F4A4"));
  EXPECT_FALSE(is_sleeping_motd("Ласкаво просимо"));
  EXPECT_TRUE(is_transitioning_motd("\u23F3 зачекайте"));
  EXPECT_TRUE(is_transitioning_motd("Сервер ПРОКИДАЄТЬСЯ"));
  EXPECT_TRUE(is_transitioning_motd("Сервер засинає"));
  EXPECT_FALSE(is_transitioning_motd("Сервер спить"));
}

}  // namespace
}  // namespace quorvane
