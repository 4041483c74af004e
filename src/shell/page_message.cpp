#include "shell/page_message.hpp"

namespace quorvane {

PageMessage read_page_message(const std::optional<Json>& message) {
  if (!message || !message->is_object()) return RefusedMessage{};
  if (const auto operation = message->find("window"); operation != message->end()) {
    if (*operation != "drag") return RefusedMessage{};
    return WindowDrag{};
  }
  const auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return RefusedMessage{};
  CommandCall call{cmd->get<std::string>(), {}};
  if (const auto bytes = message->find("bytes"); bytes != message->end() && *bytes == true)
    call.args.json.reset();
  else if (const auto given = message->find("args"); given != message->end())
    call.args.json = *given;
  return call;
}

}  // namespace quorvane
