// ZIP archives (the Java runtime, loader installers): reading entries by index and name gives a
// value or an error text, and after an unpack nothing outside the target folder has changed.
#include "fuzz_support.hpp"
#include "install/archive.hpp"
#include "unpack_rig.hpp"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;

// Every entry read by index, then found again by its name (a later entry of the same name wins).
void read_entries(const fs::path& archive) {
  auto zip = ZipArchive::open(archive, "zip: ");
  if (!zip) return;
  for (std::uint64_t index = 0; index < zip->entry_count(); ++index) {
    auto entry = zip->entry(index);
    if (!entry) continue;
    if (const auto found = zip->find(entry->name))
      fuzz::require(zip->entry(*found).has_value(), "an entry found by name can be read", entry->name);
    (void)zip->read(index);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::UnpackRig rig(fuzz::as_text(data, size));
  read_entries(rig.archive());
  (void)extract_zip(rig.archive(), rig.target());
  rig.check();
  return 0;
}
