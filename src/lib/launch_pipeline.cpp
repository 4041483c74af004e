/*
 * Takes a launch request from the account check to a running game. The stages run in a fixed order
 * because later ones use what earlier ones return: player identity and ticket, manifest, installed
 * files, then the server list, the server wait and the process start. A failed stage ends the
 * launch with its error text, but a failed server list write or an unreachable server does not.
 * The process passes to a detached watcher thread, while AppState keeps a record of the game.
 */
#include "lib/launch_pipeline.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "api/api_client.hpp"
#include "api/session.hpp"
#include "config/launch_args.hpp"
#include "install/install_context.hpp"
#include "install/java_runtime.hpp"
#include "install/library_items.hpp"
#include "install/neoforge.hpp"
#include "install/pack_manifest.hpp"
#include "install/vanilla.hpp"
#include "lib/game_watcher.hpp"
#include "lib/progress_emitter.hpp"
#include "ping/server_wait.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "util/clock.hpp"
#include "util/digest.hpp"
#include "util/file_io.hpp"
#include "util/hex.hpp"
#include "util/http.hpp"
#include "util/paths.hpp"
#include "util/progress.hpp"
#include "util/text.hpp"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameLogName = "launcher-game.log";

// Needs 32 digits and groups them 8-4-4-4-12; substr throws when the text ends before a group's
// start. Both callers pass exactly 32.
std::string dashed(std::string_view digits) {
  return fill("{}-{}-{}-{}-{}", {digits.substr(0, 8), digits.substr(8, 4), digits.substr(12, 4), digits.substr(16, 4),
                                 digits.substr(20, 12)});
}

// Replaces "servers.dat" in one step; a failure leaves the old list and the launch goes on.
void write_server_list(const fs::path& instance, const std::vector<ServerDatEntry>& entries) {
  (void)replace_file(instance / "servers.dat", encode_servers_dat(entries));
}

struct GameLog {
  fs::path path;
  UniqueFd out;
  UniqueFd err;
};

// Empties the instance's game log and opens it twice, one descriptor per output stream.
Result<GameLog> open_game_log(const fs::path& instance) {
  GameLog log;
  std::error_code ec;
  fs::create_directories(instance / "logs", ec);
  if (ec) return fail(os_error_text(ec));
  log.path = instance / "logs" / kGameLogName;
  log.out = UniqueFd(::open(log.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log.out.is_open()) return fail(last_os_error_text());
  // A duplicate shares the file offset with the first descriptor, so output and errors follow one
  // another in the log; a second open() would start at 0 and overwrite. Close-on-exec keeps both
  // from leaking into unrelated child processes.
  log.err = UniqueFd(::fcntl(log.out.get(), F_DUPFD_CLOEXEC, 0));
  if (!log.err.is_open()) return fail(last_os_error_text());
  return log;
}

Result<fs::path> make_instance_dir(const PackManifest& manifest, const std::string& slug) {
  const fs::path instance = instance_dir(manifest_install_dir_name(manifest).value_or(slug));
  std::error_code ec;
  fs::create_directories(instance, ec);
  if (ec) return fail(os_error_text(ec));
  return instance;
}

void start_watcher(EventSink& events, platform::Process game, const fs::path& instance, const fs::path& log,
                   const std::string& slug, std::uint64_t started_at) {
  try {
    // The thread gets its own copies of the paths and the slug, but events goes by reference, so
    // the sink must outlive the detached thread, which runs as long as the game.
    std::thread(watch_game_exit, std::ref(events), std::move(game), instance, log, slug, started_at).detach();
  } catch (const std::system_error& error) {
    throw ProgrammingError(std::string("failed to spawn the game watcher thread: ") + error.what());
  }
}

// What the installers leave for the command line.
struct Installed {
  fs::path java;
  VanillaInstall vanilla;
  std::optional<LoaderInstall> loader;
  fs::path instance;
  PackSyncSummary files;
};

// Java, the vanilla files, the loader and the pack, in that order.
Result<Installed> install_game(const InstallContext& ctx, const PackManifest& manifest, const LaunchRequest& request) {
  const LoaderChoice loader = effective_loader(manifest, !request.optional_mods.empty());
  Installed out;
  // Java and the vanilla files come first because install_neoforge takes both as input.
  auto java = ensure_java(ctx, manifest, request.java_path);
  if (!java) return fail(java.error());
  out.java = *java;
  auto vanilla = install_vanilla(ctx, manifest);
  if (!vanilla) return fail(vanilla.error());
  out.vanilla = std::move(*vanilla);
  if (loader.loader == "neoforge") {
    auto installed = install_neoforge(ctx, manifest, loader.version, out.vanilla, out.java);
    if (!installed) return fail(installed.error());
    out.loader = std::move(*installed);
  } else if (loader.loader != "vanilla") {
    return fail(fill("Завантажувач «{}» поки не підтримується лаунчером.", {loader.loader}));
  }
  auto instance = make_instance_dir(manifest, request.slug);
  if (!instance) return fail(instance.error());
  out.instance = *instance;
  // Without a loader the chosen optional mods are dropped, so a vanilla sync gets an empty
  // selection.
  const std::vector<std::string> selection = out.loader ? request.optional_mods : std::vector<std::string>{};
  auto files = sync_pack_files(ctx, manifest, out.instance, selection);
  if (!files) return fail(files.error());
  out.files = std::move(*files);
  return out;
}

// Goes on unless the wait says stop: a cancel or a full server.
Result<> check_server(AppState& state, const LaunchRequest& request, std::string_view player, std::string_view uuid,
                      const StageProgress& progress, Clock& clock) {
  using Kind = ServerWaitResult::Kind;
  const auto waited = wait_for_server(request.host, request.port, player, uuid, state.cancel_flag(), progress, clock);
  if (!waited) return fail(waited.error());
  switch (waited->kind) {
    case Kind::Ready: break;
    // Neither this case nor the next stops the launch: an unreachable server is noted on stderr, a
    // timed-out wait in the progress text.
    case Kind::Unreachable: std::fprintf(stderr, "server ping: %s\n", waited->text.c_str()); break;
    case Kind::TimedOut:
      progress(stage::kServer, "Сервер ще запускається — гра підключиться, щойно він буде готовий", 0, 0, 0, 0);
      break;
    case Kind::Full: return fail(waited->text);
  }
  return {};
}

struct Player {
  std::string name;
  std::string uuid;
  std::string ticket;
};

Result<Player> sign_for_game(AppState& state, const LaunchRequest& request) {
  const auto answer =
      authed_request(state.api(), ApiMethod::Post, "/game/auth/ticket", Json{{"serverSlug", request.slug}}, "ticket");
  if (!answer) return fail(answer.error());
  GameTicket ticket = read_game_ticket(*answer);
  Player player;
  // Without a known username the name falls back to "Player", and without a stable UUID in the
  // answer that name also seeds the UUID, so it has to be set first.
  player.name = current_username(state.api()).value_or("Player");
  player.uuid = player_uuid(ticket.stable_uuid, player.name);
  player.ticket = std::move(ticket.ticket);
  return player;
}

Result<PackManifest> fetch_manifest(AppState& state, const LaunchRequest& request) {
  // An empty build_id counts as absent, so the slug is used.
  const std::string id = request.build_id && !request.build_id->empty() ? *request.build_id : request.slug;
  return api_build_manifest(state.api(), id);
}

Result<LaunchResult> start_game(AppState& state, EventSink& events, const LaunchRequest& request,
                                const Installed& installed, const Player& player) {
  const LaunchArgs command =
      build_launch_args({installed.vanilla, installed.instance, player.name, player.uuid, player.ticket, request.host,
                         request.server_name, installed.loader ? &*installed.loader : nullptr,
                         clamp_ram_mb(request.ram_mb), request.port, rules_allow});
  // Opened before the spawn so that the child can be given its streams; log keeps both descriptors
  // open until this function returns.
  auto log = open_game_log(installed.instance);
  if (!log) return fail(log.error());
  platform::ProcessSpec spec;
  spec.program = installed.java;
  spec.args = command.args;
  spec.working_dir = installed.instance;
  spec.stdout_fd = log->out.get();
  spec.stderr_fd = log->err.get();
  spec.stdin_null = false;
  auto game = platform::spawn_process(spec);
  if (!game) return fail(fill("Не вдалося запустити гру: {}", {game.error()}));
  // Read before the process is moved into the watcher below.
  const std::uint32_t pid = game->pid();
  const std::uint64_t started_at = unix_now_secs();
  state.record_game(RunningGame{request.slug, log->path, started_at, pid});
  start_watcher(events, std::move(*game), installed.instance, log->path, request.slug, started_at);
  return LaunchResult{pid, command.version_id, log->path, installed.files};
}

}  // namespace

GameTicket read_game_ticket(const Json& answer) {
  GameTicket ticket;
  // Missing fields and wrong types are not errors: the field keeps its default, and without
  // stableUuid the player's name becomes the seed.
  if (!answer.is_object()) return ticket;
  if (auto found = answer.find("ticket"); found != answer.end() && found->is_string()) ticket.ticket = *found;
  if (auto found = answer.find("stableUuid"); found != answer.end() && found->is_string()) ticket.stable_uuid = *found;
  return ticket;
}

std::string offline_uuid(std::string_view seed) {
  // Takes the first 16 of SHA-1's 20 bytes and sets the version to 4 and the variant bits to 10: a
  // byte 6 of AB becomes 4B, a byte 8 of FF becomes BF. The result depends on the seed alone, so
  // changing the prefix or the hash gives players a new identity. It differs from the MD5-based
  // version 3 UUID that Java's nameUUIDFromBytes makes of the same text.
  std::string digest = sha1_raw(fill("OfflinePlayer:{}", {seed}));
  digest[6] = static_cast<char>((static_cast<unsigned char>(digest[6]) & 0x0F) | 0x40);
  digest[8] = static_cast<char>((static_cast<unsigned char>(digest[8]) & 0x3F) | 0x80);
  return dashed(lower_hex(reinterpret_cast<const unsigned char*>(digest.data()), 16));
}

std::string player_uuid(const std::optional<std::string>& stable_uuid, std::string_view player_name) {
  // A stableUuid text is the seed even when it is empty after trimming; the network's servers
  // reckon the same identity from it.
  const std::string seed = trim(stable_uuid ? std::string_view(*stable_uuid) : player_name);
  const std::string digits = hex_digits_only(seed);
  // A seed that already has the size of a UUID, 32 characters bare or 36 with dashes, and holds 32
  // hex digits is just normalised to lower case with dashes. Anything else is hashed, so the name
  // Steve, 5 characters long, goes to offline_uuid.
  if ((seed.size() == 32 || seed.size() == 36) && digits.size() == 32) return dashed(to_lower_ascii(digits));
  return offline_uuid(seed);
}

Json serialize_pack_sync_summary(const PackSyncSummary& summary) {
  return Json{{"files", summary.files},       {"downloaded", summary.downloaded},
              {"verified", summary.verified}, {"quarantined", summary.quarantined},
              {"rejected", summary.rejected}, {"kept", summary.kept}};
}

Json launch_result_json(const LaunchResult& result) {
  return Json{{"pid", result.pid},
              {"version", result.version},
              {"log", result.log.string()},
              {"files", serialize_pack_sync_summary(result.files)}};
}

std::vector<ServerDatEntry> server_list_entries(const LaunchRequest& request) {
  std::vector<ServerDatEntry> entries = {
      {request.server_name, fill("{}:{}", {request.host, std::to_string(request.port)})}};
  for (const auto& server : request.servers) {
    std::string ip = fill("{}:{}", {server.host, std::to_string(server.port)});
    // Compares host and port as exact text. The chosen server is already in the list, so if
    // servers repeats its address under another name, the entry keeps request.server_name and the
    // repeat is dropped.
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.ip == ip; });
    if (!listed) entries.push_back({server.name, std::move(ip)});
  }
  return entries;
}

// Out-of-range values move to the nearest limit and are not refused, so 0 gives kLeastRamMb.
std::uint32_t clamp_ram_mb(std::uint32_t ram_mb) { return std::clamp(ram_mb, kLeastRamMb, kMostRamMb); }

// Blocks through the whole install and server wait. The cancel flag must be clear on entry, since
// this function does not clear it and a set flag ends the launch before the game starts.
Result<Json> launch_pipeline(AppState& state, EventSink& events, LaunchRequest request, Clock& wait_clock) {
  ProgressEmitter emitter(events);
  const StageProgress progress = emitter.stage_progress();
  // Read once, so the HTTP client and the installers keep one address even if the settings change
  // it meanwhile.
  const std::string api_base = state.api().current_api_base();

  progress(stage::kAuth, "Перевірка акаунта", 0, 0, 0, 0);
  const auto player = sign_for_game(state, request);
  if (!player) return fail(player.error());

  progress(stage::kManifest, "Отримання маніфесту збірки", 0, 0, 0, 0);
  const auto manifest = fetch_manifest(state, request);
  if (!manifest) return fail(manifest.error());

  const auto client = build_http_client(api_base, kGameFilesTimeoutSecs);
  if (!client) return fail(client.error());
  (*client)->cancel_with(state.cancel_flag());  // a cancel ends any wait of the installers' transfers
  const InstallContext ctx{api_base, **client, state.cancel_flag(), progress};
  const auto installed = install_game(ctx, *manifest, request);
  if (!installed) return fail(installed.error());

  // Comes after the install, which creates the instance directory, and before the spawn, so the
  // list is in place when the game starts.
  write_server_list(installed->instance, server_list_entries(request));

  progress(stage::kServer, "Перевірка сервера", 0, 0, 0, 0);
  if (auto checked = check_server(state, request, player->name, player->uuid, progress, wait_clock); !checked)
    return fail(checked.error());
  // The last look at the cancel flag: from here on a cancel no longer stops the launch.
  if (auto cancelled = check_cancelled(state.cancel_flag()); !cancelled) return fail(cancelled.error());

  progress(stage::kLaunch, "Запуск гри", 0, 0, 0, 0);
  const auto started = start_game(state, events, request, *installed, *player);
  if (!started) return fail(started.error());
  return launch_result_json(*started);
}

}  // namespace quorvane
