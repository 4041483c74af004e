/*
 * Runs the installer profile's processors, Java programs that build the client files, and skips
 * them when a stamp shows they already finished. The stamp holds the installer's digest and counts
 * only while the expected outputs exist. Otherwise the data entries are turned into variables,
 * each client processor is started in turn with its arguments expanded from them, and the outputs
 * are checked before a new stamp is written. ProcessorRun carries the paths and variables shared
 * by these steps.
 */
#include "install/neoforge_processors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <vector>

#include "install/archive.hpp"
#include "install/library_items.hpp"
#include "platform/os.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "util/file_io.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Data entries whose bracketed client coordinates name the files that must exist after a run.
constexpr std::array<const char*, 3> kOutputNames = {"PATCHED", "MC_SRG", "MC_EXTRA"};

bool is_wrapped(std::string_view text, char open, char close) {
  // The length test keeps a single quote mark from counting as both ends, and keeps inner from
  // subtracting past zero.
  return text.size() >= 2 && text.front() == open && text.back() == close;
}

// Call only after is_wrapped has accepted the text.
std::string_view inner(std::string_view text) { return text.substr(1, text.size() - 2); }

std::string_view without_leading_slashes(std::string_view name) {
  // A name made only of slashes gives npos, which is clamped to the size so that substr returns an
  // empty text instead of throwing.
  return name.substr(std::min(name.find_first_not_of('/'), name.size()));
}

// A coordinate's file under the libraries directory; none when it has no path.
Result<std::optional<fs::path>> library_file(std::string_view coordinate) {
  auto relative = maven_path(coordinate);
  if (!relative) return std::optional<fs::path>();
  auto joined = safe_join(libraries_dir(), *relative);
  if (!joined) return fail(joined.error());
  return std::optional<fs::path>(*joined);
}

// Empty when the entry, its "client" member or a text value is missing, so callers cannot tell
// that from an empty value.
std::string client_value(const Json& data, const std::string& name) {
  auto entry = data.find(name);
  if (entry == data.end() || !entry->is_object()) return {};
  auto client = entry->find("client");
  return client != entry->end() && client->is_string() ? client->get<std::string>() : std::string();
}

Result<std::vector<fs::path>> expected_outputs(const Json& data) {
  std::vector<fs::path> outputs;
  for (const char* name : kOutputNames) {
    const std::string value = client_value(data, name);
    if (!is_wrapped(value, '[', ']')) continue;
    auto file = library_file(inner(value));
    if (!file) return fail(file.error());
    if (*file) outputs.push_back(**file);
  }
  return outputs;
}

bool is_file(const fs::path& path) {
  // The error code overload makes an unreadable path count as absent instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool stamp_current(const fs::path& stamp, std::string_view digest, const std::vector<fs::path>& outputs) {
  auto text = read_file_bytes(stamp);
  // The digest is compared byte for byte, without trimming or changing case. With no expected
  // outputs the stamp alone decides.
  return text && *text == digest && std::all_of(outputs.begin(), outputs.end(), is_file);
}

struct ProcessorRun {
  // The context and installer path are held by reference and must outlive the run.
  const InstallContext& ctx;
  const fs::path& installer;
  fs::path work;
  fs::path log;
  fs::path java;
  std::map<std::string, std::string> variables;
};

// A data entry's "client" value as the processors see it.
Result<std::string> data_value(const ProcessorRun& run, const std::string& value) {
  // The form of the value decides: 'text' loses its quotes, "/name" is unpacked from the
  // installer, "[coordinate]" becomes a library path, and anything else is passed on as it is.
  if (is_wrapped(value, '\'', '\'')) return std::string(inner(value));
  if (value.starts_with("/")) {
    auto bytes = read_zip_entry_text(run.installer, value);
    if (!bytes) return fail(bytes.error());
    // The leading slash must go before joining: "/data/x.bin" lands at "data/x.bin" under the work
    // folder, and the variable holds that full path.
    auto dest = safe_join(run.work, without_leading_slashes(value));
    if (!dest) return fail(dest.error());
    std::error_code ec;
    fs::create_directories(dest->parent_path(), ec);
    // The result of creating the folder is not tested, because a missing folder makes this write
    // fail.
    if (auto written = replace_file(*dest, *bytes); !written) return fail(written.error());
    return dest->string();
  }
  if (is_wrapped(value, '[', ']')) {
    auto file = library_file(inner(value));
    if (!file) return fail(file.error());
    if (!*file) return fail("Некоректна координата " + std::string(inner(value)));
    return (*file)->string();
  }
  return value;
}

Result<std::map<std::string, std::string>> build_variables(const ProcessorRun& run, const Json& data,
                                                           const VanillaInstall& vanilla) {
  std::map<std::string, std::string> variables = {
      {"SIDE", "client"},
      {"MINECRAFT_JAR", vanilla.client_jar.string()},
      {"MINECRAFT_VERSION", vanilla.version_id},
      {"ROOT", data_dir().string()},
      {"INSTALLER", run.installer.string()},
      {"LIBRARY_DIR", libraries_dir().string()},
  };
  for (const auto& [name, _] : data.items()) {
    auto value = data_value(run, client_value(data, name));
    if (!value) return fail(value.error());
    // Assignment lets a data entry replace a built-in variable of the same name, such as "SIDE".
    // An entry without a client text becomes an empty variable.
    variables[name] = *value;
  }
  return variables;
}

bool runs_on_client(const Json& processor) {
  auto sides = processor.find("sides");
  if (sides == processor.end() || !sides->is_array()) return true;
  // A missing "sides" means every side, but an empty list names none, so that processor is
  // skipped.
  return std::any_of(sides->begin(), sides->end(), [](const Json& side) { return side == "client"; });
}

std::vector<std::string> text_elements(const Json& processor, const char* key) {
  std::vector<std::string> texts;
  auto member = processor.find(key);
  if (member == processor.end() || !member->is_array()) return texts;
  for (const auto& element : *member)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

Result<std::vector<fs::path>> processor_classpath(const Json& processor) {
  auto jar = processor.find("jar");
  // A missing jar becomes an empty coordinate, for which maven_path gives none, so it ends in the
  // same error as a malformed one.
  const std::string coordinate = jar != processor.end() && jar->is_string() ? jar->get<std::string>() : "";
  auto jar_file = library_file(coordinate);
  if (!jar_file) return fail(jar_file.error());
  if (!*jar_file) return fail("Процесор без jar");
  // The processor's own jar must stay first, since run_processor reads the main class from the
  // front. Later duplicates are dropped and the order is kept.
  std::vector<fs::path> classpath = {**jar_file};
  for (const auto& entry : text_elements(processor, "classpath")) {
    auto file = library_file(entry);
    if (!file) return fail(file.error());
    if (*file && std::find(classpath.begin(), classpath.end(), **file) == classpath.end()) classpath.push_back(**file);
  }
  return classpath;
}

Result<std::string> main_class(const fs::path& jar) {
  auto manifest = read_zip_entry_text(jar, "META-INF/MANIFEST.MF");
  if (!manifest) return fail(manifest.error());
  std::string_view rest = *manifest;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // Lines may end in CR LF. For "A: 1\r\nMain-Class: x.Y\r\n" the first line is cut to "A: 1",
    // and the next pass finds the class.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // 11 is the length of "Main-Class:".
    if (line.starts_with("Main-Class:")) return trim(line.substr(11));
    // A last line without a newline has end equal to the size, so the clamp stops remove_prefix
    // from going past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return fail(jar.string() + " не має Main-Class");
}

// Replaces whole arguments only: "{SIDE}" becomes "client" by default, but "--side={SIDE}" stays
// as written. An unknown variable or a coordinate without a path is also passed on unchanged.
std::string expand_argument(const ProcessorRun& run, const std::string& arg) {
  if (is_wrapped(arg, '[', ']')) {
    if (auto relative = maven_path(inner(arg))) return (libraries_dir() / *relative).string();
    return arg;
  }
  if (is_wrapped(arg, '{', '}')) {
    auto variable = run.variables.find(std::string(inner(arg)));
    return variable != run.variables.end() ? variable->second : arg;
  }
  return arg;
}

// The text after "--task", or the main class when there is none. It serves only the progress line
// and the error text.
std::string step_label(const std::vector<std::string>& args, const std::string& main) {
  auto task = std::find(args.begin(), args.end(), "--task");
  return task != args.end() && task + 1 != args.end() ? *(task + 1) : main;
}

// The log opened for appending, once for each output stream.
struct LogHandles {
  // -1 marks a descriptor that is not open, so the destructor closes just what open_log obtained,
  // also when it fails halfway. Pass this by reference: a copy would close the same descriptors
  // again.
  int out = -1;
  int err = -1;
  ~LogHandles() {
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }
};

Result<> open_log(const fs::path& log, LogHandles& handles) {
  handles.out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (handles.out < 0) return fail(last_os_error_text());
  // The duplicate shares the open file with the first descriptor, so both streams append to one
  // log. Close-on-exec is set on both to keep them from leaking into other programs.
  handles.err = ::fcntl(handles.out, F_DUPFD_CLOEXEC, 0);
  if (handles.err < 0) return fail(last_os_error_text());
  return {};
}

std::string join_classpath(const std::vector<fs::path>& classpath) {
  std::string joined;
  for (const auto& entry : classpath) {
    if (!joined.empty()) joined += platform::kClasspathSeparator;
    joined += entry.string();
  }
  return joined;
}

Result<> run_processor(const ProcessorRun& run, const Json& processor) {
  auto classpath = processor_classpath(processor);
  if (!classpath) return fail(classpath.error());
  auto main = main_class(classpath->front());
  if (!main) return fail(main.error());
  std::vector<std::string> args;
  for (const auto& arg : text_elements(processor, "args")) args.push_back(expand_argument(run, arg));
  const std::string label = step_label(args, *main);
  run.ctx.progress(stage::kLoader, "NeoForge: " + label, 0, 0, 0, 0);

  LogHandles log;
  if (auto opened = open_log(run.log, log); !opened) return fail(opened.error());
  std::vector<std::string> argv = {"-cp", join_classpath(*classpath), *main};
  // Java takes everything after the main class as the program's own arguments, so these have to
  // come last.
  argv.insert(argv.end(), args.begin(), args.end());
  auto process = platform::spawn_process({run.java, argv, run.work, log.out, log.err, true});
  if (!process) return fail("Не вдалося запустити Java для NeoForge: " + process.error());
  auto status = process->wait();
  // A failed wait, a signal or a non-zero exit code all stop the install here, since later
  // processors may need this one's files.
  if (!status || status->signaled || status->code != 0)
    return fail("Встановлення NeoForge зупинилось на кроці " + label + ". Журнал: " + run.log.string());
  return {};
}

// javaw shows no console output; the processors run with the console launcher beside it.
fs::path console_java(const fs::path& java) {
  // A path with another file name is left alone, as is every path on a platform where both names
  // are the same.
  if (java.filename() == platform::kJavaExecutable && java.filename() != platform::kJavaConsoleExecutable)
    return java.parent_path() / platform::kJavaConsoleExecutable;
  return java;
}

Result<> run_all_processors(ProcessorRun& run, const Json& profile, const Json& data, const VanillaInstall& vanilla) {
  std::error_code ec;
  fs::remove_all(run.work, ec);
  fs::create_directories(run.work, ec);
  if (ec) return fail(install_io_error_text(ec));
  // The work folder must be fresh and present by now, because building the variables unpacks
  // installer entries into it.
  auto variables = build_variables(run, data, vanilla);
  if (!variables) return fail(variables.error());
  run.variables = std::move(*variables);
  fs::create_directories(run.log.parent_path(), ec);
  auto processors = profile.find("processors");
  if (processors == profile.end() || !processors->is_array()) return {};
  for (const auto& processor : *processors) {
    // Cancelling takes effect between processors; this check does not interrupt one that is
    // already running.
    if (auto live = check_cancelled(run.ctx); !live) return live;
    if (!runs_on_client(processor)) continue;
    if (auto ran = run_processor(run, processor); !ran) return ran;
  }
  return {};
}

}  // namespace

// Maps "group:artifact:version[:classifier][@extension]" to a repository path: "org.a:b:1.0:c@zip"
// gives "org/a/b/1.0/b-1.0-c.zip". The extension defaults to "jar", fewer than three parts give
// none, and parts after the fourth are ignored. The parts are not checked for unsafe names.
std::optional<std::string> maven_path(std::string_view coordinate) {
  std::string extension = "jar";
  if (const auto at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  std::vector<std::string> parts;
  for (std::size_t pos = 0;;) {
    const std::size_t colon = coordinate.find(':', pos);
    // For the last part colon is npos, and substr clamps the oversized count to the end of the
    // text.
    parts.emplace_back(coordinate.substr(pos, colon - pos));
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  std::string group = parts[0];
  std::replace(group.begin(), group.end(), '.', '/');
  const std::string& artifact = parts[1];
  const std::string& version = parts[2];
  std::string file = artifact + "-" + version;
  if (parts.size() >= 4) file += "-" + parts[3];
  return group + "/" + artifact + "/" + version + "/" + file + "." + extension;
}

Result<std::string> read_zip_entry_text(const fs::path& archive, std::string_view entry) {
  auto zip = ZipArchive::open(archive);
  if (!zip) return fail(zip.error());
  // Entries are looked up without leading slashes, so a data value such as "/data/x.bin" can be
  // passed as it stands.
  const auto index = zip->find(without_leading_slashes(entry));
  if (!index) return fail("У " + archive.string() + " немає " + std::string(entry));
  return zip->read(*index);
}

Result<> run_neoforge_processors(const InstallContext& ctx, const fs::path& installer,
                                 std::string_view installer_digest, const Json& profile, const VanillaInstall& vanilla,
                                 const fs::path& java, const fs::path& version_dir) {
  // Static because data is a reference that may be bound to it for the whole call.
  static const Json kNoData = Json::object();
  auto data_member = profile.is_object() ? profile.find("data") : profile.end();
  const Json& data = data_member != profile.end() && data_member->is_object() ? *data_member : kNoData;
  // Worked out before the stamp test because the same list serves that test and the final check.
  auto outputs = expected_outputs(data);
  if (!outputs) return fail(outputs.error());
  const fs::path stamp = version_dir / ".installed";
  if (stamp_current(stamp, installer_digest, *outputs)) return {};

  ctx.progress(stage::kLoader, "Встановлення NeoForge (одноразово, 1–3 хв)", 0, 0, 0, 0);
  // A stamp of an earlier install would pass a run that ends halfway, whose outputs may all be
  // there, cut or stale, for a finished one.
  std::error_code stale;
  // Removing a file that does not exist is not an error, so a first install passes here.
  fs::remove(stamp, stale);
  if (stale) return fail(install_io_error_text(stale));
  ProcessorRun run{ctx,
                   installer,
                   data_dir() / "cache" / "neoforge-install",
                   data_dir() / "logs" / "neoforge-install.log",
                   console_java(java),
                   {}};
  if (auto ran = run_all_processors(run, profile, data, vanilla); !ran) return ran;
  // Exit codes of zero do not prove that the files were made, so each one is looked for before the
  // stamp is written.
  for (const auto& output : *outputs)
    if (!is_file(output)) return fail("NeoForge встановлено не повністю: немає " + output.string());
  // Written last and with the digest exactly as received, since stamp_current compares it
  // unchanged on the next install. Any earlier failure leaves no stamp, so the processors run
  // again.
  if (auto written = replace_file(stamp, installer_digest); !written) return written;
  std::error_code ec;
  // A failed clean-up is ignored: the install is complete, and the next run empties the folder
  // anyway.
  fs::remove_all(run.work, ec);
  return {};
}

}  // namespace quorvane
