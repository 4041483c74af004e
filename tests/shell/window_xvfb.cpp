// The real window under Xvfb (run through run_in_xvfb.sh by CTest): the test-only build of the
// launcher shows the window test's page, which checks the bridge, events and the content
// security policy from inside the web view; the production launcher against the sample network
// is signed in and started with synthetic input once its accessibility tree shows the controls,
// its stand-in game joins the sample game server, and the texts a screen reader needs are read
// from that tree. Screenshots are kept in the build folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

#include "accessible_tree.hpp"
#include "lib/run_config.hpp"
#include "platform/process.hpp"
#include "support/fake_api.hpp"
#include "support/loopback_server.hpp"
#include "support/sample_network/sample_network.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "x_desktop.hpp"
#include "xtest_input.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// A program of ours under test, its standard output and error on one pipe (the web view writes
// the page's console messages to standard error), read on a thread of its own so the program
// never blocks on a full pipe.
class Child {
 public:
  explicit Child(const fs::path& program, std::vector<std::string> args = {},
                 std::optional<fs::path> working_dir = std::nullopt) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    spec.working_dir = std::move(working_dir);
    spec.stdout_fd = fds[1];
    spec.stderr_fd = fds[1];
    auto started = platform::spawn_process(spec);
    ::close(fds[1]);
    if (!started) {
      ::close(fds[0]);
      throw std::runtime_error(started.error());
    }
    process_.emplace(std::move(*started));
    reader_ = std::thread([this, fd = fds[0]] { read_all(fd); });
  }
  ~Child() {
    if (process_) {
      ::kill(static_cast<pid_t>(process_->pid()), SIGKILL);
      (void)process_->wait();  // it was killed: how it ended says nothing
    }
    // The web view's helper processes may hold the pipe a moment longer; they end with us.
    if (reader_.joinable()) reader_.join();
  }

  // The next line of output; none at its end or when the deadline passes.
  std::optional<std::string> line(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return next_ < lines_.size() || ended_; });
    if (next_ >= lines_.size()) return std::nullopt;
    return lines_[next_++];
  }

  // Every line read so far, for failure messages.
  std::string seen() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& text : lines_) all += text + "\n";
    return all;
  }

  std::uint32_t pid() const { return process_->pid(); }

  // Waits, bounded, for the program to end; none when it has not ended by the deadline.
  std::optional<int> exit_code(Clock::time_point deadline) {
    auto waiting = std::async(std::launch::async, [this] { return process_->wait(); });
    if (waiting.wait_until(deadline) != std::future_status::ready) {
      ::kill(static_cast<pid_t>(process_->pid()), SIGKILL);
      waiting.wait();
      process_.reset();
      return std::nullopt;
    }
    auto status = waiting.get();
    process_.reset();
    if (!status) return std::nullopt;
    return status->code;
  }

 private:
  void read_all(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::lock_guard lock(mutex_);
      for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        lines_.push_back(buffer.substr(0, end));
        buffer.erase(0, end + 1);
      }
      changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!buffer.empty()) lines_.push_back(buffer);
    ended_ = true;
    changed_.notify_all();
  }

  std::optional<platform::Process> process_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

std::string tool_output(const std::string& program, const std::vector<std::string>& args) {
  auto run = platform::run_captured(program, args);
  return run ? run->stdout_text : std::string();
}

struct WindowGeometry {
  std::string id;
  int width = 0, height = 0, x = 0, y = 0;  // x and y on the screen, also inside a window manager's frame
};

// The top-level window titled "Quorvane Launcher", as xwininfo lists it.
std::optional<WindowGeometry> find_window() {
  static const std::regex line(
      R"re((0x[0-9a-f]+) "Quorvane Launcher": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
  const std::string tree = tool_output("xwininfo", {"-root", "-tree"});
  std::smatch m;
  if (!std::regex_search(tree, m, line)) return std::nullopt;
  return WindowGeometry{m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
}

fs::path screenshot(const std::string& name) {
  const fs::path folder = QUORVANE_SHELL_ARTIFACT_DIR;
  fs::create_directories(folder);
  const fs::path file = folder / name;
  fs::remove(file);
  (void)platform::run_captured("import", {"-window", "root", file.string()});  // a missing picture fails no case
  return file;
}

// Lists a folder's contents, one relative path a line.
std::string listing(const fs::path& root) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out += fs::relative(it->path(), root).string() + "\n";
  return out;
}

// The test page's reports by name, read from its output until it says it is ready or fails.
std::map<std::string, nlohmann::json> page_reports(Child& launcher, Clock::duration limit) {
  std::map<std::string, nlohmann::json> reports;
  const auto deadline = Clock::now() + limit;
  while (!reports.contains("ready") && !reports.contains("page_error")) {
    const auto line = launcher.line(deadline);
    if (!line) break;
    const auto at = line->find("QVTEST ");
    if (at == std::string::npos) continue;
    auto report = parse_json(line->substr(at + 7));
    if (report && report->is_object()) reports[report->value("name", "")] = *report;
  }
  return reports;
}

// A picture of icons/ as ImageMagick reads it, in the window manager's icon form: one
// 0xAARRGGBB value a pixel, row by row.
std::vector<std::uint32_t> icon_pixels(const std::string& file) {
  const std::string rgba = tool_output("convert", {fs::path(QUORVANE_ICONS_DIR) / file, "-depth", "8", "rgba:-"});
  std::vector<std::uint32_t> pixels;
  for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(rgba[at + i]));
    };
    pixels.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
  }
  return pixels;
}

// _NET_WM_ICON as the sizes it holds, each with its pixels.
std::map<int, std::vector<std::uint32_t>> window_icons(test::XDesktop& desktop, const std::string& window_id) {
  std::map<int, std::vector<std::uint32_t>> icons;
  const auto values = desktop.cardinals(window_id, "_NET_WM_ICON").value_or(std::vector<std::uint32_t>{});
  for (std::size_t at = 0; at + 2 <= values.size();) {
    const std::size_t width = values[at], height = values[at + 1];
    const std::size_t end = at + 2 + width * height;
    if (width != height || end > values.size()) break;
    icons[static_cast<int>(width)].assign(values.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                          values.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return icons;
}

// Keeps the window's icons side by side as one picture in the build folder.
void save_icons_picture(const std::map<int, std::vector<std::uint32_t>>& icons, const std::string& name) {
  const fs::path folder = QUORVANE_SHELL_ARTIFACT_DIR;
  fs::create_directories(folder);
  std::vector<std::string> args;
  std::vector<fs::path> raw_files;
  for (const auto& [size, pixels] : icons) {
    std::string rgba;
    for (const std::uint32_t pixel : pixels)
      for (const int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<char>(pixel >> shift & 0xff));
    raw_files.push_back(folder / (name + "-" + std::to_string(size) + ".rgba"));
    test::write_file(raw_files.back(), rgba);
    const std::string side = std::to_string(size);
    args.insert(args.end(), {"-size", side + "x" + side, "-depth", "8", "rgba:" + raw_files.back().string()});
  }
  args.insert(args.end(), {"-background", "#d8dee9", "+append", (folder / (name + ".png")).string()});
  (void)platform::run_captured("convert", args);  // a missing picture fails no case
  for (const auto& file : raw_files) fs::remove(file);
}

// The environment every launcher run here gets: a private HOME and cache, the renderer that
// gives real screenshots, the data folder, and an update address on loopback.
class WindowRun : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv share{"XDG_DATA_HOME", (dir / "share").string()};
  ScopedEnv data{"QUORVANE_HOME", (dir / "data").string()};
  ScopedEnv renderer{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
  ScopedEnv accessibility{"NO_AT_BRIDGE", "1"};
  ScopedEnv updates{"QUORVANE_UPDATE_URL",
                    "https://127.0.0.1:" + std::to_string(test::unused_loopback_port()) + "/launcher/latest.json"};
  ScopedEnv webview{"WEBVIEW2_USER_DATA_FOLDER", (dir / "webview").string()};

  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run this under run_in_xvfb.sh"; }
};

TEST_F(WindowRun, TheTestPageChecksTheBridgeAndThePolicyInTheRealWindow) {
  test::LoopbackServer foreign(test::LoopbackServer::Scheme::Http);
  foreign.http().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/webp"); });
  foreign.start();
  ScopedEnv api{"QUORVANE_API", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  ScopedEnv query{"QV_TESTPAGE_QUERY", "foreign=" + foreign.base_url() + "&hold=2500"};

  Child launcher(QUORVANE_WINDOW_TEST_BINARY);
  auto reports = page_reports(launcher, 90s);
  ASSERT_TRUE(reports.contains("ready")) << launcher.seen();

  // The window while the page holds: undecorated, fixed at 1120 x 700, centred on 1280 x 800.
  const auto window = find_window();
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->width, 1120);
  EXPECT_EQ(window->height, 700);
  EXPECT_EQ(window->x, 80);
  EXPECT_EQ(window->y, 50);
  const std::string hints = tool_output("xprop", {"-id", window->id, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"});
  EXPECT_TRUE(std::regex_search(
      hints, std::regex(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x[0-9a-f]*[2367], 0x[0-9a-f]+, 0x0,)")))
      << hints;
  EXPECT_NE(hints.find("minimum size: 1120 by 700"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 1120 by 700"), std::string::npos) << hints;
  EXPECT_GT(fs::file_size(screenshot("window-test-page.png")), 0u);

  // The window's icon is the program's mark in the sizes a task bar picks from; the small ones
  // are the drawn pictures themselves.
  test::XDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  const auto icons = window_icons(desktop, window->id);
  std::vector<int> sizes;
  for (const auto& [size, pixels] : icons) sizes.push_back(size);
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128}));
  save_icons_picture(icons, "window-icons");
  for (const auto& [size, file] :
       {std::pair{16, "16x16.png"}, std::pair{32, "32x32.png"}, std::pair{128, "128x128.png"}}) {
    const auto drawn = icon_pixels(file);
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(size * size)) << file;
    EXPECT_TRUE(icons.contains(size) && icons.at(size) == drawn) << file;
  }

  // app_close ends the program normally.
  EXPECT_EQ(launcher.exit_code(Clock::now() + 30s), std::optional<int>(0));

  // The web view kept its data in the folder WEBVIEW2_USER_DATA_FOLDER names, not in the
  // user's XDG folders.
  const std::string kept = listing(dir / "webview");
  EXPECT_NE(kept.find("cache/WebKitCache"), std::string::npos) << kept;
  EXPECT_NE(kept.find("data/storage"), std::string::npos) << kept;
  EXPECT_EQ(listing(dir / "cache") + listing(dir / "share"), "");

  for (const char* name : {"bridge", "size", "inline_handler", "get_config", "wrong_case", "event", "launch_answered",
                           "own_picture", "foreign_picture_blocked", "foreign_connect_blocked", "policy_header",
                           "window_ops_refused", "new_window_refused", "navigation_refused"}) {
    ASSERT_TRUE(reports.contains(name)) << name;
    EXPECT_TRUE(reports[name]["ok"].get<bool>()) << name << ": " << reports[name]["detail"].get<std::string>();
  }
  EXPECT_EQ(reports["wrong_case"]["detail"], "Command Get_config not found");
  EXPECT_EQ(reports["policy_header"]["detail"], std::string(kContentSecurityPolicy));
  // Nothing the page tried reached the other loopback address: not the picture, the fetch, the
  // new window, the frame or the navigation.
  std::string asked;
  for (const auto& request : foreign.requests()) asked += request.method + " " + request.target + "\n";
  EXPECT_EQ(asked, "");
}

TEST_F(WindowRun, AnEmptyWebViewDataFolderVariableLeavesTheFolderTheLauncherStartsInAlone) {
  ScopedEnv empty{"WEBVIEW2_USER_DATA_FOLDER", ""};
  ScopedEnv api{"QUORVANE_API", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  ScopedEnv query{"QV_TESTPAGE_QUERY", "only_size=1&hold=500"};
  const fs::path started_in = dir / "started-here";
  fs::create_directories(started_in);

  Child launcher(QUORVANE_WINDOW_TEST_BINARY, {}, started_in);
  ASSERT_TRUE(page_reports(launcher, 60s).contains("ready")) << launcher.seen();
  EXPECT_EQ(launcher.exit_code(Clock::now() + 30s), std::optional<int>(0));
  EXPECT_EQ(listing(started_in), "");
  // The web view kept its data where it does when the variable is not set.
  EXPECT_NE(listing(dir / "cache").find("WebKitCache"), std::string::npos) << listing(dir / "cache");
}

bool wait_until(Clock::duration limit, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

using test::AccessibleNode;
using NodeTest = std::function<bool(const AccessibleNode&)>;

// A control on screen that takes input, by its role and the start of its name.
NodeTest control(std::string role, std::string name) {
  return [role = std::move(role), name = std::move(name)](const AccessibleNode& node) {
    return node.showing && node.enabled && node.role == role && node.name.starts_with(name);
  };
}

const NodeTest kNameField = control("entry", "Нікнейм або пошта");
const NodeTest kPasswordField = control("password text", "Пароль");
const NodeTest kPlayButton = control("push button", "Грати");
const NodeTest kCloseButton = control("push button", "Закрити");

// The texts of the page's top-level block (the title bar, a screen or a part of one) that holds
// the node that passes the test; empty when no block holds one.
std::string block_words(const AccessibleNode& tree, const NodeTest& inner) {
  const AccessibleNode* page = tree.find([](const AccessibleNode& node) { return node.role == "document web"; });
  if (!page) return "";
  for (const auto& block : page->children)
    if (block.find(inner)) return block.words();
  return "";
}

bool block_says(const AccessibleNode& tree, const NodeTest& inner, const std::string& text) {
  return block_words(tree, inner).find(text) != std::string::npos;
}

// The AddressSanitizer options of this run with one more; only a sanitized build reads them.
std::string with_asan_option(const std::string& option) {
  const char* options = std::getenv("ASAN_OPTIONS");
  return options ? std::string(options) + ":" + option : option;
}

// The production launcher against the sample network, with its accessibility bridge on: each
// step waits until the window's accessibility tree shows the control it needs, and presses it
// where the tree says it is.
class SampleNetworkWindow : public WindowRun {
 protected:
  void SetUp() override {
    WindowRun::SetUp();
    ASSERT_TRUE(network.seed(dir / "data"));
    ASSERT_TRUE(input.ok());
  }

  bool asked(const std::string& request) const {
    const auto all = network.requests();
    return std::find(all.begin(), all.end(), request) != all.end();
  }

  // Reads the launcher's tree until it passes the test or the limit passes; the last tree read.
  AccessibleNode read_until(Clock::duration limit, const NodeTest& done) {
    AccessibleNode last;
    wait_until(limit, [&] {
      auto tree = test::read_accessible_tree(launcher->pid());
      if (tree) last = std::move(*tree);
      return tree && done(last);
    });
    return last;
  }

  // The next tree read whole, all of it read after this call.
  AccessibleNode read_whole() {
    return read_until(30s, [](const AccessibleNode&) { return true; });
  }

  AccessibleNode read_until_shown(const NodeTest& wanted) {
    return read_until(60s, [&](const AccessibleNode& tree) { return tree.find(wanted) != nullptr; });
  }

  void press(const NodeTest& wanted) {
    const AccessibleNode tree = read_until_shown(wanted);
    const AccessibleNode* found = tree.find(wanted);
    ASSERT_NE(found, nullptr) << "not on screen; the window reads:\n" << tree.words() << launcher->seen();
    input.click(found->x + found->width / 2, found->y + found->height / 2);
  }

  // Signs in as alex through the form; done once the main screen has asked for its servers' builds.
  void sign_in() {
    ASSERT_NO_FATAL_FAILURE(press(kNameField));
    input.type("alex");
    ASSERT_NO_FATAL_FAILURE(press(kPasswordField));
    input.type("samplepassword");
    input.key("Return");
    ASSERT_TRUE(wait_until(30s, [&] { return asked("POST /api/auth/login"); })) << launcher->seen();
    ASSERT_TRUE(wait_until(30s, [&] { return asked("GET /api/launcher/manifest/survival-sample"); }))
        << "the main screen did not load its servers";
  }

  // The window's picture, once what the tree shows has been painted.
  void screenshot_after_paint(const std::string& name) {
    std::this_thread::sleep_for(1s);
    screenshot(name);
  }

  sample::SampleNetwork network;
  ScopedEnv api{"QUORVANE_API", network.api_base()};
  ScopedEnv bridge{"NO_AT_BRIDGE", std::nullopt};
  // Under AddressSanitizer the launcher's allocation stacks are unwound whole, so the bridge's
  // own small leaks are told apart by the library that made them.
  ScopedEnv whole_stacks{"ASAN_OPTIONS", with_asan_option("fast_unwind_on_malloc=0")};
  test::XInput input;
  std::optional<Child> launcher;
};

TEST_F(SampleNetworkWindow, SignsInAndItsGameJoinsTheServer) {
  ScopedEnv hold{"QV_STANDIN_SECONDS", "2"};
  launcher.emplace(QUORVANE_LAUNCHER_BINARY);
  ASSERT_TRUE(read_until_shown(kPasswordField).find(kPasswordField)) << launcher->seen();
  screenshot_after_paint("window-sample-sign-in.png");

  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_TRUE(read_until_shown(kPlayButton).find(kPlayButton)) << launcher->seen();
  screenshot_after_paint("window-sample-servers.png");
  ASSERT_NO_FATAL_FAILURE(press(kPlayButton));
  ASSERT_TRUE(wait_until(60s, [&] { return asked("POST /api/game/auth/ticket"); })) << launcher->seen();
  ASSERT_TRUE(wait_until(60s, [&] { return !network.joined_players().empty(); }));
  EXPECT_EQ(network.joined_players(), std::vector<std::string>{"alex"});
  screenshot_after_paint("window-sample-launched.png");

  ASSERT_NO_FATAL_FAILURE(press(kCloseButton));
  EXPECT_EQ(launcher->exit_code(Clock::now() + 30s), std::optional<int>(0)) << launcher->seen();
}

// What a screen reader hears of the title bar, the sign-in screen and the selected server's
// banner: the brand, the API address in use, the server's status and its version line. The page
// writes each of them before it shows the control that is waited for, so a tree read after that
// holds them.
TEST_F(SampleNetworkWindow, TheBrandAddressStatusAndVersionAreInTheAccessibilityTree) {
  const std::string address = network.api_base().substr(std::string_view("http://").size());
  launcher.emplace(QUORVANE_LAUNCHER_BINARY);
  ASSERT_TRUE(read_until_shown(kPasswordField).find(kPasswordField)) << launcher->seen();
  AccessibleNode tree = read_whole();
  EXPECT_TRUE(block_says(tree, kCloseButton, "Quorvane")) << "the title bar reads:\n"
                                                          << block_words(tree, kCloseButton);
  EXPECT_TRUE(block_says(tree, kPasswordField, address)) << "the sign-in form reads:\n"
                                                         << block_words(tree, kPasswordField);

  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_TRUE(read_until_shown(kPlayButton).find(kPlayButton)) << launcher->seen();
  tree = read_whole();
  const std::string version = std::string("Minecraft ") + sample::kSampleVersion + ", Vanilla";
  EXPECT_TRUE(block_says(tree, kPlayButton, "Онлайн: 0")) << "the server view reads:\n"
                                                          << block_words(tree, kPlayButton);
  EXPECT_TRUE(block_says(tree, kPlayButton, version)) << "the server view reads:\n" << block_words(tree, kPlayButton);

  ASSERT_NO_FATAL_FAILURE(press(kCloseButton));
  EXPECT_EQ(launcher->exit_code(Clock::now() + 30s), std::optional<int>(0)) << launcher->seen();
}

// A desktop the frameless window is shown on: the program started before the launcher (none, a
// compositor alone, or a window manager with a compositor of its own) and whether the page gets
// its shadow there.
struct Desktop {
  std::string name;
  std::vector<std::string> program;
  bool shadow = false;
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

class WindowFrame : public WindowRun, public ::testing::WithParamInterface<Desktop> {};

TEST_P(WindowFrame, ThePageKeepsItsSizePlaceAndDragRegionAndHasAShadowWhereTheDesktopCanShowIt) {
  const Desktop& shown_on = GetParam();
  test::XDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  const test::Rgb background{0xd8, 0xde, 0xe9};
  desktop.paint_background(background);
  std::optional<Child> desktop_program;
  if (!shown_on.program.empty()) {
    desktop_program.emplace(shown_on.program.front(),
                            std::vector(shown_on.program.begin() + 1, shown_on.program.end()));
    ASSERT_TRUE(wait_until(30s, [&] {
      return desktop.compositor_running() && (!shown_on.shadow || desktop.window_manager_reads_frame_extents());
    })) << desktop_program->seen();
  }
  ScopedEnv api{"QUORVANE_API", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  ScopedEnv query{"QV_TESTPAGE_QUERY", "only_size=1&hold=8000"};

  Child launcher(QUORVANE_WINDOW_TEST_BINARY);
  auto reports = page_reports(launcher, 60s);
  ASSERT_TRUE(reports.contains("ready")) << launcher.seen();
  EXPECT_TRUE(reports["size"]["ok"].get<bool>()) << reports["size"]["detail"].get<std::string>();
  const auto window = find_window();
  ASSERT_TRUE(window.has_value());

  // The X window is the page plus the margin it tells the window manager about; the page itself
  // stays 1120 x 700 in the centre of 1280 x 800.
  const auto extents = desktop.cardinals(window->id, "_GTK_FRAME_EXTENTS").value_or(std::vector<std::uint32_t>(4, 0));
  ASSERT_EQ(extents.size(), 4u);
  const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
  const int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
  EXPECT_EQ(window->width - left - right, 1120);
  EXPECT_EQ(window->height - top - bottom, 700);
  EXPECT_EQ(window->x + left, 80);
  EXPECT_EQ(window->y + top, 50);
  EXPECT_EQ(left > 0 && right > 0 && top > 0 && bottom > 0, shown_on.shadow)
      << left << " " << right << " " << top << " " << bottom;

  // Just outside each edge of the page the desktop is shaded where there is a shadow, and
  // untouched elsewhere; far from the window it is untouched.
  std::this_thread::sleep_for(1s);
  screenshot("window-frame-" + shown_on.name + ".png");
  EXPECT_EQ(desktop.pixel(20, 400), background);
  for (const auto& [x, y] : {std::pair{76, 400}, std::pair{1204, 400}, std::pair{640, 46}, std::pair{640, 754}}) {
    const test::Rgb seen = desktop.pixel(x, y);
    if (shown_on.shadow)
      EXPECT_TRUE(seen.r < background.r - 20 && seen.g < background.g - 20 && seen.b < background.b - 20)
          << x << "," << y << ": " << seen.r << " " << seen.g << " " << seen.b;
    else
      EXPECT_EQ(seen, background) << x << "," << y;
  }

  // The page's title bar still drags the window (not so far that a window manager would snap
  // it to the screen's edge).
  test::XInput input;
  ASSERT_TRUE(input.ok());
  input.drag(80 + 300, 50 + 20, 80 + 270, 50);
  std::optional<WindowGeometry> moved;
  EXPECT_TRUE(wait_until(10s,
                         [&] {
                           moved = find_window();
                           return moved && moved->x == window->x - 30 && moved->y == window->y - 20;
                         }))
      << "from " << window->x << "," << window->y << " to " << (moved ? moved->x : -1) << ","
      << (moved ? moved->y : -1);
  EXPECT_EQ(launcher.exit_code(Clock::now() + 30s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowFrame,
                         ::testing::Values(Desktop{"Plain", {}, false}, Desktop{"CompositorAlone", {"xcompmgr"}, false},
                                           Desktop{"CompositingWindowManager", {"xfwm4", "--compositor=on"}, true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
