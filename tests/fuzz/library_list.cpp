// A version description's library list with its rules, beside the build manifest's library
// pins, read as the vanilla and loader installers read it: every admitted artifact becomes a
// task inside the libraries folder or a text; the vendor's own libraries only over https from
// its hosts, every other library only from own hosts, none from a mod site.
#include "fuzz_support.hpp"
#include "install/library_items.hpp"
#include "url_oracle.hpp"
#include "util/build_info.hpp"
#include "util/json.hpp"

namespace {

using namespace quorvane;

const std::string kApiBase = builtin_api_base();

const Json* artifact_of(const Json& library) {
  const Json* downloads = json_member(library, "downloads");
  return downloads == nullptr ? nullptr : json_member(*downloads, "artifact");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::run_dir();
  const auto input = parse_json(fuzz::as_text(data, size));
  if (!input) return 0;
  const Json* manifest = json_member(*input, "manifest");
  const LibraryPins pins = pinned_pack_libraries(manifest ? *manifest : Json());
  const Json* description = json_member(*input, "description");
  for (const Json& library : json_array_member(description ? *description : Json(), "libraries")) {
    if (!rules_allow(json_member(library, "rules"))) continue;
    const Json* artifact = artifact_of(library);
    if (artifact == nullptr) continue;
    const std::string name = json_nonempty_str(library, "name").value_or("");
    const auto item = library_item(kApiBase, name, *artifact, pins);
    if (!item) {
      fuzz::require(!item.error().empty(), "a refused library comes with a text");
      continue;
    }
    if (!*item) continue;
    fuzz::check_task(**item, libraries_dir(), kApiBase);
    fuzz::require((*item)->official == is_vendor_library(name),
                  "exactly the vendor's own libraries come from the vendor's hosts", name);
  }
  return 0;
}
