// The game command line from any version descriptions and launch values: the ticket reaches
// the command line only through its own property and where a "${auth_access_token}" placeholder
// stood. Three builds are compared: with the ticket, without it, and with every such placeholder
// changed to "${clientid}" (whose value "0" is the token's value without a ticket).
#include <algorithm>
#include <string>
#include <vector>

#include "config/launch_args.hpp"
#include "fuzz_support.hpp"
#include "install/library_items.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"

namespace {

using namespace quorvane;

constexpr std::size_t kTicketArg = 3;
constexpr std::string_view kTicketProperty = "-Dkelvetra.ticket=";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The description with "${auth_access_token}" made "${clientid}" in every text of its
// "arguments", the only member whose texts are filled in ("mainClass" and "id" are used as they
// are). Iterative: the document's depth is the input's.
Json without_token_placeholders(Json description) {
  if (!description.is_object() || !description.contains("arguments")) return description;
  std::vector<Json*> pending{&description["arguments"]};
  while (!pending.empty()) {
    Json* value = pending.back();
    pending.pop_back();
    if (value->is_string())
      replace_all(value->get_ref<std::string&>(), "${auth_access_token}", "${clientid}");
    else if (value->is_structured())
      for (auto& child : *value) pending.push_back(&child);
  }
  return description;
}

std::string text_of(const Json& input, std::string_view key) {
  const Json* value = json_member(input, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::vector<fs::path> library_paths(const Json& input, std::string_view key) {
  std::vector<fs::path> paths;
  for (const Json& path : json_array_member(input, key))
    if (path.is_string())
      if (auto joined = safe_join(data_dir() / "libraries", path.get<std::string>())) paths.push_back(*joined);
  return paths;
}

template <class T>
T number_of(const Json& input, std::string_view key) {
  const Json* value = json_member(input, key);
  return value != nullptr && value->is_number_unsigned() ? static_cast<T>(value->get<std::uint64_t>()) : T{};
}

// What the installers and the launch hand the command line, read from the input.
struct Launch {
  VanillaInstall vanilla;
  std::optional<LoaderInstall> loader;
  std::string player, uuid, host, server;
  std::uint32_t ram_mb = 0;
  std::uint16_t port = 0;

  std::vector<std::string> build(std::string ticket, bool token_placeholders) const {
    VanillaInstall vanilla_copy = vanilla;
    LoaderInstall loader_copy = loader.value_or(LoaderInstall{});
    if (!token_placeholders) {
      vanilla_copy.version_description = without_token_placeholders(vanilla.version_description);
      loader_copy.version_description = without_token_placeholders(loader_copy.version_description);
    }
    const LaunchArgsInput input{vanilla_copy, data_dir() / "instances" / "lobby", player, uuid, std::move(ticket), host,
                                server,       loader ? &loader_copy : nullptr,    ram_mb, port, rules_allow};
    return build_launch_args(input).args;
  }
};

std::optional<Launch> read_launch(const Json& input) {
  Launch launch;
  auto& vanilla = launch.vanilla;
  vanilla.version_id = text_of(input, "versionId");
  // The vanilla installer refuses a version id that is not one plain name.
  if (!safe_join_name(versions_dir(), vanilla.version_id)) return std::nullopt;
  vanilla.client_jar = versions_dir() / vanilla.version_id / (vanilla.version_id + ".jar");
  vanilla.library_paths = library_paths(input, "vanillaLibraries");
  vanilla.asset_index_id = text_of(input, "assetIndex");
  if (const Json* description = json_member(input, "vanilla")) vanilla.version_description = *description;
  if (const Json* loader = json_member(input, "loader"); loader != nullptr && !loader->is_null())
    launch.loader = LoaderInstall{library_paths(input, "loaderLibraries"), versions_dir() / "loader.jar", *loader};
  launch.player = text_of(input, "player");
  launch.uuid = text_of(input, "uuid");
  launch.host = text_of(input, "host");
  launch.server = text_of(input, "server");
  launch.ram_mb = number_of<std::uint32_t>(input, "ramMb");
  launch.port = number_of<std::uint16_t>(input, "port");
  return launch;
}

bool contains_anywhere(const std::vector<std::string>& args, std::string_view text) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& arg) { return arg.find(text) != std::string::npos; });
}

// "<ticket-N>" opens and closes with characters it holds nowhere else, so no two of its
// occurrences overlap; the first N that no argument holds without a ticket.
std::string unused_ticket(const std::vector<std::string>& args) {
  for (int n = 0;; ++n) {
    std::string ticket = "<ticket-" + std::to_string(n) + ">";
    if (!contains_anywhere(args, ticket)) return ticket;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::run_dir();
  const auto input = parse_json(fuzz::as_text(data, size));
  if (!input) return 0;
  const auto launch = read_launch(*input);
  if (!launch) return 0;

  const auto plain = launch->build("", false);
  fuzz::require(launch->build("", true) == plain, "without a ticket the token placeholder is \"0\", like clientid");
  fuzz::require(plain.size() > kTicketArg && plain[kTicketArg] == kTicketProperty,
                "without a ticket its property is empty");
  const std::string ticket = unused_ticket(plain);
  const auto ticket_only = launch->build(ticket, false);
  const auto full = launch->build(ticket, true);
  fuzz::require(ticket_only.size() == plain.size() && full.size() == plain.size(),
                "the ticket changes no argument count");
  fuzz::require(
      full[kTicketArg] == std::string(kTicketProperty) + ticket && ticket_only[kTicketArg] == full[kTicketArg],
      "the ticket property carries the ticket");
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i == kTicketArg) continue;
    fuzz::require(ticket_only[i] == plain[i], "without a token placeholder the ticket reaches no other argument",
                  ticket_only[i]);
    std::string placed = full[i];
    replace_all(placed, ticket, "0");
    fuzz::require(placed == ticket_only[i], "the ticket appears only where its placeholder stood", full[i]);
  }
  return 0;
}
