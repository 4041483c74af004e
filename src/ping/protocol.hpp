// The few packets of the game server protocol the launcher speaks: handshake, status request,
// Login Start, and the plain text of a chat component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

inline constexpr std::int32_t kProtocolVersion = 767;
inline constexpr std::uint8_t kNextStateStatus = 1;
inline constexpr std::uint8_t kNextStateLogin = 2;
inline constexpr const char* kInvalidAnswerText = "некоректна відповідь сервера";

// VarInt of a non-negative value, lowest 7-bit group first.
void append_varint(std::string& out, std::int32_t value);
// A protocol string: VarInt byte length, then the bytes.
void append_protocol_string(std::string& out, std::string_view text);
// VarInt(payload length + 1), packet id 0, payload.
std::string frame_packet(std::string_view payload);
std::string handshake_packet(std::string_view host, std::uint16_t port, std::uint8_t next_state);
// The status request: an empty packet of id 0.
std::string status_request_packet();
// The player name and the 16 bytes of the UUID (zeros when its digits do not give 16 bytes).
std::string login_start_packet(std::string_view player_name, std::string_view uuid);

// A text is itself, an array the join of its elements, an object its "text" then its "extra".
std::string chat_text(const nlohmann::json& component);
bool is_sleeping_motd(std::string_view motd);
// The server is on its way up or down: no wake attempt, just wait.
bool is_transitioning_motd(std::string_view motd);

}  // namespace quorvane
