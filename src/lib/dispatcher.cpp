#include "lib/dispatcher.hpp"

#include <array>
#include <filesystem>

#include "lib/commands_account.hpp"
#include "lib/commands_image.hpp"
#include "lib/commands_launch.hpp"
#include "lib/commands_quick.hpp"
#include "lib/commands_report.hpp"
#include "lib/launch_request.hpp"
#include "lib/settings.hpp"
#include "update/apply_update.hpp"
#include "util/text.hpp"

namespace quorvane {

struct Dispatcher::Entry {
  std::string_view name;
  bool pooled;
  Result<Json> (Dispatcher::*run)(const ArgReader&);
};

namespace {

// A body's value, or null for one that answers nothing.
Result<Json> as_answer(Result<> done) {
  if (!done) return fail(done.error());
  return Json(nullptr);
}

template <class T>
Result<Json> as_answer(Result<T> value) {
  if (!value) return fail(value.error());
  return Json(std::move(*value));
}

}  // namespace

const Dispatcher::Entry* Dispatcher::find(std::string_view name) {
  static constexpr std::array<Entry, 22> kTable = {{
      {"get_config", false, &Dispatcher::get_config},
      {"read_settings", false, &Dispatcher::read_settings},
      {"save_settings", false, &Dispatcher::save_settings},
      {"cancel_launch", false, &Dispatcher::cancel_launch},
      {"game_status", false, &Dispatcher::game_status},
      {"read_game_log", false, &Dispatcher::read_game_log},
      {"open_folder", false, &Dispatcher::open_folder},
      {"open_site", false, &Dispatcher::open_site},
      {"app_minimize", false, &Dispatcher::app_minimize},
      {"app_close", false, &Dispatcher::app_close},
      {"auth_login", true, &Dispatcher::auth_login},
      {"auth_restore", true, &Dispatcher::auth_restore},
      {"auth_logout", true, &Dispatcher::auth_logout},
      {"auth_me", true, &Dispatcher::auth_me},
      {"api_servers", true, &Dispatcher::api_servers},
      {"api_news", true, &Dispatcher::api_news},
      {"api_manifest", true, &Dispatcher::api_manifest},
      {"fetch_image", true, &Dispatcher::fetch_image},
      {"launch_game", true, &Dispatcher::launch_game},
      {"send_crash_report", true, &Dispatcher::send_crash_report},
      {"check_update", true, &Dispatcher::check_update},
      {"install_update", true, &Dispatcher::install_update},
  }};
  for (const auto& entry : kTable)
    if (entry.name == name) return &entry;
  return nullptr;
}

Dispatcher::~Dispatcher() { runner_.wait_idle(); }

bool Dispatcher::is_command(std::string_view name) { return find(name) != nullptr; }

bool Dispatcher::handle(std::string_view name, CommandArgs args, Reply reply) {
  const Entry* entry = find(name);
  if (!entry) return false;
  if (!entry->pooled) {
    // Quick: decoded and answered here, before the handler returns. A throw from the body is a
    // broken invariant and goes on to the caller.
    const ArgReader reader(entry->name, args);
    reply((this->*entry->run)(reader));
    return true;
  }
  // Pooled: decoding and the body run in the task; the handler only starts it.
  runner_.spawn([this, entry, args = std::move(args), reply = std::move(reply)] {
    const ArgReader reader(entry->name, args);
    Result<Json> answer = run_blocking([&] { return (this->*entry->run)(reader); });
    reply(std::move(answer));
  });
  return true;
}

void Dispatcher::dispatch(std::string_view name, CommandArgs args, Reply reply) {
  if (handle(name, std::move(args), reply)) return;
  reply(fail(fill("Command {} not found", {name})));
}

// Quick commands.

Result<Json> Dispatcher::get_config(const ArgReader&) { return quorvane::get_config(state_); }

Result<Json> Dispatcher::read_settings(const ArgReader&) { return quorvane::read_settings(); }

Result<Json> Dispatcher::save_settings(const ArgReader& args) {
  auto settings = args.any("settings");
  if (!settings) return fail(settings.error());
  return quorvane::save_settings(state_.api(), *settings);
}

Result<Json> Dispatcher::cancel_launch(const ArgReader&) {
  quorvane::cancel_launch(state_);
  return Json(nullptr);
}

Result<Json> Dispatcher::game_status(const ArgReader&) { return quorvane::game_status(state_); }

Result<Json> Dispatcher::read_game_log(const ArgReader&) { return Json(quorvane::read_game_log(state_)); }

Result<Json> Dispatcher::open_folder(const ArgReader& args) {
  auto kind = args.text("kind");
  if (!kind) return fail(kind.error());
  return as_answer(quorvane::open_folder(state_, *kind));
}

Result<Json> Dispatcher::open_site(const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return fail(path.error());
  return as_answer(quorvane::open_site(*path));
}

Result<Json> Dispatcher::app_minimize(const ArgReader&) {
  shell_.minimize();
  return Json(nullptr);
}

Result<Json> Dispatcher::app_close(const ArgReader&) {
  shell_.close();
  return Json(nullptr);
}

// Pooled commands: these run in their task, off the calling thread.

Result<Json> Dispatcher::auth_login(const ArgReader& args) {
  auto login = args.text("login");
  if (!login) return fail(login.error());
  auto password = args.text("password");
  if (!password) return fail(password.error());
  return auth_login_blocking(state_.api(), *login, *password);
}

Result<Json> Dispatcher::auth_restore(const ArgReader&) { return auth_restore_blocking(state_.api()); }

Result<Json> Dispatcher::auth_logout(const ArgReader&) {
  auth_logout_blocking(state_.api());
  return Json(nullptr);
}

Result<Json> Dispatcher::auth_me(const ArgReader&) { return auth_me_blocking(state_.api()); }

Result<Json> Dispatcher::api_servers(const ArgReader&) { return api_servers_blocking(state_.api()); }

Result<Json> Dispatcher::api_news(const ArgReader& args) {
  auto category = args.optional_text("category");
  if (!category) return fail(category.error());
  return api_news_blocking(state_.api(), *category);
}

Result<Json> Dispatcher::api_manifest(const ArgReader& args) {
  auto build_id = args.text("buildId");
  if (!build_id) return fail(build_id.error());
  return api_manifest_blocking(state_.api(), *build_id);
}

Result<Json> Dispatcher::fetch_image(const ArgReader& args) {
  auto url = args.text("url");
  if (!url) return fail(url.error());
  return as_answer(fetch_image_blocking(state_.api(), *url));
}

Result<Json> Dispatcher::launch_game(const ArgReader& args) {
  auto request = args.with<LaunchRequest>("req", read_launch_request);
  if (!request) return fail(request.error());
  // One launch is prepared at a time; a refused call leaves the running one's flags alone.
  if (!state_.begin_launch()) return fail("Запуск уже триває.");
  state_.clear_cancel();
  Result<Json> result = run_blocking([&] { return launch_game_blocking(state_, shell_, *request); });
  state_.end_launch();
  return result;
}

Result<Json> Dispatcher::send_crash_report(const ArgReader& args) {
  auto code = args.int32("code");
  if (!code) return fail(code.error());
  auto crash_report = args.optional_text("crashReport");
  if (!crash_report) return fail(crash_report.error());
  auto note = args.optional_text("note");
  if (!note) return fail(note.error());
  return send_crash_report_blocking(state_, *code, *crash_report, *note);
}

Result<Json> Dispatcher::check_update(const ArgReader&) { return check_update_blocking(state_); }

Result<Json> Dispatcher::install_update(const ArgReader&) {
  // A second call waits for the first instead of downloading and swapping the same file at once.
  std::lock_guard lock(install_mutex_);
  std::filesystem::path downloaded;
  auto done = run_blocking([&]() -> Result<Json> {
    auto path = install_update_blocking(state_, shell_);
    if (!path) return fail(path.error());
    downloaded = std::move(*path);
    return Json(nullptr);
  });
  if (!done) return fail(done.error());
  auto applied = apply_update(downloaded);
  if (!applied) return fail(applied.error());
  shell_.exit(0);
  return Json(nullptr);
}

}  // namespace quorvane
