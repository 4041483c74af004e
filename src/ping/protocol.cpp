#include "ping/protocol.hpp"

#include <vector>

#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace quorvane {

void append_varint(std::string& out, std::int32_t value) {
  auto rest = static_cast<std::uint32_t>(value);
  do {
    auto group = static_cast<unsigned char>(rest & 0x7F);
    rest >>= 7;
    if (rest != 0) group |= 0x80;
    out += static_cast<char>(group);
  } while (rest != 0);
}

void append_protocol_string(std::string& out, std::string_view text) {
  append_varint(out, static_cast<std::int32_t>(text.size()));
  out.append(text);
}

std::string frame_packet(std::string_view payload) {
  std::string packet;
  append_varint(packet, static_cast<std::int32_t>(payload.size() + 1));
  packet += '\0';
  packet.append(payload);
  return packet;
}

std::string handshake_packet(std::string_view host, std::uint16_t port, std::uint8_t next_state) {
  std::string payload;
  append_varint(payload, kProtocolVersion);
  append_protocol_string(payload, host);
  payload += static_cast<char>(port >> 8);
  payload += static_cast<char>(port & 0xFF);
  payload += static_cast<char>(next_state);
  return frame_packet(payload);
}

std::string status_request_packet() { return frame_packet({}); }

namespace {

std::string uuid_bytes(std::string_view uuid) {
  const std::string digits = hex_digits_only(uuid);
  if (digits.size() != 32) return std::string(16, '\0');
  std::string bytes;
  for (std::size_t i = 0; i < 32; i += 2)
    bytes += static_cast<char>(hex_digit_value(digits[i]) * 16 + hex_digit_value(digits[i + 1]));
  return bytes;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string login_start_packet(std::string_view player_name, std::string_view uuid) {
  std::string payload;
  append_protocol_string(payload, player_name);
  payload += uuid_bytes(uuid);
  return frame_packet(payload);
}

std::string chat_text(const nlohmann::json& component) {
  // Walked with a stack of its own rather than by recursion, so no nesting can exhaust the thread's stack.
  std::string text;
  std::vector<const nlohmann::json*> pending{&component};
  while (!pending.empty()) {
    const nlohmann::json& part = *pending.back();
    pending.pop_back();
    if (part.is_string()) {
      text += part.get_ref<const std::string&>();
      continue;
    }
    const nlohmann::json* children = &part;
    if (part.is_object()) {
      const nlohmann::json* own = json_member(part, "text");
      if (own != nullptr && own->is_string()) text += own->get_ref<const std::string&>();
      children = &json_array_member(part, "extra");
    }
    if (children->is_array())
      for (auto child = children->rbegin(); child != children->rend(); ++child) pending.push_back(&*child);
  }
  return text;
}

bool is_sleeping_motd(std::string_view motd) {
  const std::string lower = to_lower_unicode(motd);
  return contains(lower, "спить") || contains(lower, "\U0001F4A4") || contains(lower, "sleeping");
}

bool is_transitioning_motd(std::string_view motd) {
  const std::string lower = to_lower_unicode(motd);
  return contains(lower, "\u23F3") || contains(lower, "прокида") || contains(lower, "засина");
}

}  // namespace quorvane
