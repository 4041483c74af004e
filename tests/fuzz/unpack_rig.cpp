/*
 * Builds a small folder tree around one unpack and afterwards inspects it for escapes. The
 * constructor lays out target, canary and archive as siblings, so an entry that climbs one level
 * lands in the folder whose names check() compares. The unpack has to run between construction and
 * check(). Types, modes and link counts come from lstat, so a link is judged itself and not by
 * what it points to.
 */
#include "unpack_rig.hpp"

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::fuzz {
namespace {

constexpr std::string_view kCanaryText = "canary";

struct stat lstat_of(const fs::path& path) {
  struct stat st{};
  require(::lstat(path.c_str(), &st) == 0, "an unpacked entry can be looked at", path.string());
  return st;
}

// A folder that cannot be listed gives the names read so far, possibly none. check() compares with
// non-empty sets for equality, so a missing name ends the run as well.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

void check_symlink(const fs::path& link, const fs::path& inside) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(link, ec);
  if (ec.value() == ELOOP) return;  // the kernel refuses to follow it at all
  require(!ec, "a symlink's target can be resolved", link.string());
  require(lies_below(inside, resolved, 0), "every symlink resolves inside the target folder",
          link.string() + " -> " + resolved.string());
}

}  // namespace

UnpackRig::UnpackRig(std::string_view archive_bytes)
    : root_(fresh_dir("unpack")), target_(root_ / "target"), canary_(root_ / "canary"), archive_(root_ / "archive") {
  fs::create_directories(target_);
  test::write_file(canary_ / "keep", kCanaryText);
  test::write_file(archive_, archive_bytes);
}

void UnpackRig::check() const {
  require(names_in(root_) == std::set<std::string>{"archive", "canary", "target"},
          "nothing appears beside the target folder");
  require(names_in(canary_) == std::set<std::string>{"keep"}, "the canary folder is unchanged");
  const struct stat keep = lstat_of(canary_ / "keep");
  // A hard link to this file made by the unpack would raise the count to 2 while the text stays
  // the same.
  require(S_ISREG(keep.st_mode) && keep.st_nlink == 1 && test::read_file(canary_ / "keep") == kCanaryText,
          "the canary file is unchanged and has no new hard link");
  require(lstat_of(archive_).st_nlink == 1, "the archive has no new hard link");

  // Keyed by inode: a file with two names in the target is seen twice and must report 2 links; a
  // reported 3 means one name lies elsewhere.
  std::map<ino_t, nlink_t> links_seen;
  std::map<ino_t, nlink_t> links_total;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(target_, ec), end; it != end; it.increment(ec)) {
    require(!ec, "the target folder can be walked", ec.message());
    const struct stat st = lstat_of(it->path());
    // 07777 keeps the setuid, setgid and sticky bits, so 04755 does not pass as 0755.
    const mode_t mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
      check_symlink(it->path(), target_);
    } else if (S_ISDIR(st.st_mode)) {
      require(mode == 0755, "folders are 0755", it->path().string());
    } else {
      require(S_ISREG(st.st_mode), "only folders, regular files and symlinks are unpacked", it->path().string());
      require(mode == 0644 || mode == 0755, "file modes are masked to 0644 or 0755", it->path().string());
      ++links_seen[st.st_ino];
      links_total[st.st_ino] = st.st_nlink;
    }
  }
  // On an error the iterator becomes the end iterator, so the loop stops before its own check can
  // see ec.
  require(!ec, "the target folder can be walked", ec.message());
  for (const auto& [inode, seen] : links_seen)
    require(seen == links_total[inode], "no hard link leads out of the target folder");
}

}  // namespace quorvane::fuzz
