#include "config/launch_args.hpp"

#include <algorithm>

#include "platform/os.hpp"
#include "util/build_info.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kDefaultMainClass = "net.minecraft.client.main.Main";

std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

void append_substituted(std::vector<std::string>& out, const json& value, const Placeholders& values) {
  if (value.is_string()) out.push_back(substitute_placeholders(value.get<std::string>(), values));
}

const json* arguments_of(const json& description, const char* kind) {
  const json* arguments = json_member(description, "arguments");
  return arguments == nullptr ? nullptr : json_member(*arguments, kind);
}

std::optional<std::string> nonempty_text(const json& object, const char* key) {
  const json* value = json_member(object, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

// Loader libraries first, then vanilla ones, each path once at its first place; the game jar last.
std::string classpath_text(const LaunchArgsInput& input) {
  std::vector<fs::path> paths;
  const auto add_unique = [&](const std::vector<fs::path>& libraries) {
    for (const auto& path : libraries)
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  if (input.loader != nullptr) add_unique(input.loader->library_paths);
  add_unique(input.vanilla.library_paths);
  paths.push_back(input.loader != nullptr ? input.loader->game_jar : input.vanilla.client_jar);
  std::string text;
  for (const auto& path : paths) {
    if (!text.empty()) text += platform::kClasspathSeparator;
    text += path_text(path);
  }
  return text;
}

std::string version_id_of(const LaunchArgsInput& input) {
  if (input.loader != nullptr)
    if (auto id = nonempty_text(input.loader->version_description, "id")) return *id;
  return input.vanilla.version_id;
}

std::string main_class_of(const LaunchArgsInput& input) {
  if (input.loader != nullptr)
    if (auto main = nonempty_text(input.loader->version_description, "mainClass")) return *main;
  return nonempty_text(input.vanilla.version_description, "mainClass").value_or(kDefaultMainClass);
}

Placeholders placeholder_table(const LaunchArgsInput& input, const fs::path& natives, const std::string& version_id) {
  return {
      {"natives_directory", path_text(natives)},
      {"launcher_name", fill("{}Launcher", {kBrand})},
      {"launcher_version", kVersion},
      {"classpath", classpath_text(input)},
      {"classpath_separator", platform::kClasspathSeparator},
      {"library_directory", path_text(data_dir() / "libraries")},
      {"version_name", version_id},
      {"auth_player_name", input.player_name},
      {"game_directory", path_text(input.instance_dir)},
      {"assets_root", path_text(data_dir() / "assets")},
      {"assets_index_name", input.vanilla.asset_index_id},
      {"auth_uuid", input.uuid},
      {"auth_access_token", input.ticket.empty() ? "0" : input.ticket},
      {"clientid", "0"},
      {"auth_xuid", "0"},
      {"user_type", "mojang"},
      {"version_type", kBrand},
  };
}

void append_all(std::vector<std::string>& out, std::vector<std::string> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::string substitute_placeholders(std::string_view text, const Placeholders& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('}', open + 2);
    const auto value =
        close == std::string_view::npos ? values.end() : values.find(text.substr(open + 2, close - open - 2));
    if (value != values.end()) {
      out += value->second;
      pos = close + 1;
    } else {
      out += '$';
      pos = open + 1;
    }
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::vector<std::string> expand_args(const json* arguments, const Placeholders& values,
                                     const ArgumentRules& rules_allow) {
  std::vector<std::string> out;
  if (arguments == nullptr || !arguments->is_array()) return out;
  for (const auto& element : *arguments) {
    if (element.is_string()) {
      append_substituted(out, element, values);
      continue;
    }
    if (!rules_allow(json_member(element, "rules"))) continue;
    const json* value = json_member(element, "value");
    if (value == nullptr) continue;
    if (value->is_array()) {
      for (const auto& part : *value) append_substituted(out, part, values);
    } else {
      append_substituted(out, *value, values);
    }
  }
  return out;
}

LaunchArgs build_launch_args(const LaunchArgsInput& input) {
  const fs::path natives = data_dir() / "versions" / input.vanilla.version_id / "natives";
  std::error_code ignored;
  fs::create_directories(natives, ignored);
  const std::string version_id = version_id_of(input);
  const Placeholders values = placeholder_table(input, natives, version_id);
  const std::string address = fill("{}:{}", {input.host, std::to_string(input.port)});

  std::vector<std::string> args = {
      fill("-Xms{}M", {std::to_string(std::min<std::uint32_t>(input.ram_mb, 512))}),
      fill("-Xmx{}M", {std::to_string(std::max<std::uint32_t>(input.ram_mb, 2048))}),
      "-Dkelvetra.user=" + input.player_name,
      "-Dkelvetra.ticket=" + input.ticket,
      "-Dkelvetra.address=" + address,
      "-Dkelvetra.serverName=" + input.server_name,
  };
  append_all(args, expand_args(arguments_of(input.vanilla.version_description, "jvm"), values, input.rules_allow));
  if (input.loader != nullptr)
    append_all(args, expand_args(arguments_of(input.loader->version_description, "jvm"), values, input.rules_allow));
  args.push_back(main_class_of(input));
  append_all(args, expand_args(arguments_of(input.vanilla.version_description, "game"), values, input.rules_allow));
  if (input.loader != nullptr)
    append_all(args, expand_args(arguments_of(input.loader->version_description, "game"), values, input.rules_allow));
  if (!input.host.empty()) {
    args.push_back("--quickPlayMultiplayer");
    args.push_back(address);
  }
  return {std::move(args), version_id};
}

}  // namespace quorvane
