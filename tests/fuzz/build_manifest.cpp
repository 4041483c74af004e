// A server's build manifest as the API answers it (any bytes, envelope removed): every reader
// gives a value, the loader is lower case, "javaVersion" reads as written or 21, pinned library
// digests are well-formed, and every planned pack file lands inside the instance and comes from
// an own host, never from the vendor or a mod site.
#include <charconv>

#include "api/api_client.hpp"
#include "fuzz_support.hpp"
#include "install/library_items.hpp"
#include "install/pack_manifest.hpp"
#include "install/pack_sync.hpp"
#include "url_oracle.hpp"
#include "util/build_info.hpp"
#include "util/hex.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace {

using namespace quorvane;

const std::string kApiBase = builtin_api_base();

// Reads the member by its own rules, apart from manifest_java_version(), so that check_readers()
// can hold one against the other. Only a string counts: the JSON number 17 gives
// kDefaultJavaMajor, the string "17" gives 17.
std::uint32_t expected_java_version(const Json& manifest) {
  const Json* value = json_member(manifest, "javaVersion");
  if (value == nullptr || !value->is_string()) return kDefaultJavaMajor;
  std::string_view text = value->get_ref<const std::string&>();
  // from_chars takes no plus sign, so one is dropped here: "+17" reads as 17, while "++17" and a
  // lone "+" fall back to the default.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return kDefaultJavaMajor;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Digits alone can still overflow 32 bits: "4294967295" is kept, "4294967296" gives an error and
  // so the default.
  return error == std::errc() && end == text.data() + text.size() ? number : kDefaultJavaMajor;
}

void check_readers(const PackManifest& manifest) {
  for (const bool selection : {false, true}) {
    const LoaderChoice loader = effective_loader(manifest, selection);
    fuzz::require(!loader.loader.empty() && to_lower_unicode(loader.loader) == loader.loader,
                  "the loader in effect is lower case", loader.loader);
  }
  fuzz::require(manifest_java_version(manifest) == expected_java_version(manifest),
                "\"javaVersion\" reads as written, else 21");
  (void)manifest_java_descriptor(manifest);
  (void)manifest_game_version(manifest);
  (void)manifest_version_json_pin(manifest);
  (void)manifest_loader_installer(manifest);
  (void)manifest_install_dir_name(manifest);
  for (const auto& [path, pin] : pinned_pack_libraries(manifest))
    fuzz::require(is_hex_text(pin.hash.digest, pin.hash.kind == HashKind::Sha1 ? 40 : 64) &&
                      to_lower_ascii(pin.hash.digest) == pin.hash.digest,
                  "a pinned library digest is lower-case hexadecimal of its kind's length", pin.hash.digest);
}

// Both loops feed one plan, and what plan_pack_file() returns is dropped: what counts is the tasks
// left in the plan, judged together at the end.
void check_plan(const PackManifest& manifest) {
  PackPlan plan{data_dir() / "instances" / "lobby", kApiBase, {}, {}, {}};
  for (const Json& entry : manifest_files(manifest)) {
    const auto path = file_entry_path(entry);
    if (!path) continue;
    // An entry with neither address is still planned, with an empty one, so the planner meets that
    // case too.
    const std::string raw = file_entry_download_url(entry).value_or(file_entry_url(entry).value_or(""));
    (void)plan_pack_file(plan, *path, raw, pick_entry_hash(entry), file_entry_size(entry));
  }
  for (const Json& entry : manifest_optional_mods(manifest)) {
    (void)optional_mod_id(entry);
    (void)optional_mod_slug(entry);
    const auto path = optional_mod_target_path(entry);
    const auto name = optional_mod_file_name(entry);
    // A path wins over a file name; with a name alone, "a.jar" is planned as "mods/a.jar". With
    // neither there is no target to plan.
    if (!path && !name) continue;
    (void)plan_pack_file(plan, path ? *path : "mods/" + *name, optional_mod_download_url(entry).value_or(""),
                         pick_entry_hash(entry), optional_mod_size(entry));
  }
  for (const auto& task : plan.tasks) {
    fuzz::check_task(task, plan.instance, kApiBase);
    fuzz::require(!task.official, "pack files never come from the vendor's hosts", task.url);
  }
}

}  // namespace

// run_dir() has to come first, as it sets the environment before check_plan() asks for data_dir().
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::run_dir();
  // The fixed status 200 takes the bytes down the branch for good answers; bytes that are not JSON
  // give no manifest and end the input here.
  const auto manifest = answer_json(ApiAnswer{200, std::string(fuzz::as_text(data, size)), kApiBase}, "manifest");
  if (!manifest) return 0;
  check_readers(*manifest);
  check_plan(*manifest);
  return 0;
}
