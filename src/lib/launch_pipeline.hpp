// The launch from ticket to started game: player identity, build manifest, installers, server
// list, server check, command line, the game process with its log, and its exit watcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/pack_sync.hpp"
#include "lib/app_state.hpp"
#include "lib/launch_request.hpp"
#include "lib/servers_dat.hpp"
#include "platform/result.hpp"
#include "util/clock.hpp"
#include "util/events.hpp"
#include "util/json.hpp"

namespace quorvane {

inline constexpr std::uint32_t kLeastRamMb = 2048;
inline constexpr std::uint32_t kMostRamMb = 65536;
inline constexpr std::uint64_t kGameFilesTimeoutSecs = 900;

// The ticket answer: "ticket" (empty unless a text) and "stableUuid" when it is a text.
struct GameTicket {
  std::string ticket;
  std::optional<std::string> stable_uuid;
};
GameTicket read_game_ticket(const Json& answer);

// The name-based UUID of "OfflinePlayer:" + seed (SHA-1, version nibble 4, RFC 4122 variant).
std::string offline_uuid(std::string_view seed);
// stableUuid when it is a text (an empty one included), else the player name, trimmed: its 32
// digits when it is a UUID, else offline_uuid.
std::string player_uuid(const std::optional<std::string>& stable_uuid, std::string_view player_name);

struct LaunchResult {
  std::uint32_t pid = 0;
  std::string version;
  std::filesystem::path log;
  PackSyncSummary files;
};
Json serialize_pack_sync_summary(const PackSyncSummary& summary);
// {"files", "log", "pid", "version"}
Json launch_result_json(const LaunchResult& result);

// The chosen server first, then the request's other servers whose address is not listed yet.
std::vector<ServerDatEntry> server_list_entries(const LaunchRequest& request);
std::uint32_t clamp_ram_mb(std::uint32_t ram_mb);

// The whole launch; the LaunchResult JSON or the one text the player sees. wait_clock paces
// the server wait.
Result<Json> launch_pipeline(AppState& state, EventSink& events, LaunchRequest request,
                             Clock& wait_clock = system_clock());

}  // namespace quorvane
