#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "api/session.hpp"
#include "lib/app_state.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run_config.hpp"
#include "lib/settings.hpp"
#include "platform/os_error.hpp"
#include "util/build_info.hpp"
#include "util/file_io.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

constexpr int kStartupFailureCode = 101;
constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

[[noreturn]] void on_terminate() {
  std::string text = "Quorvane launcher ended on a fatal error";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      text = error.what();
    } catch (...) {
    }
  }
  std::cerr << text << std::endl;
  std::_Exit(kStartupFailureCode);
}

struct ConfigJob {
  std::span<const EmbeddedAsset> assets;
  AppConfig config;
};

void* build_config_thread(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->config = build_app_config(job->assets);
  } catch (const std::exception& error) {
    std::cerr << "creating the generated application configuration panicked: " << error.what() << std::endl;
    std::_Exit(kStartupFailureCode);
  }
  return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it. The configuration is
// large generated data; a thread of its own makes its stack ours to size, while the main thread
// keeps whatever stack the executable was started with, which differs between systems.
AppConfig build_config_on_thread(std::span<const EmbeddedAsset> assets) {
  ConfigJob job{assets, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int status = pthread_create(&thread, &attr, build_config_thread, &job);
  pthread_attr_destroy(&attr);
  if (status != 0) throw std::runtime_error("unable to create thread with 8MiB stack: " + os_error_text(status));
  pthread_setname_np(thread, "app-config");
  pthread_join(thread, nullptr);
  return job.config;
}

// The state, the runner and the dispatcher of one run. They live until the process ends:
// pooled commands and the game-exit watcher may still hold them when the window closes, so
// they are never destroyed. Each run's set is linked from a static, which keeps it reachable
// for leak checkers instead of lost.
struct ProcessLifetime {
  ProcessLifetime(std::string base, DesktopShell& shell, ProcessLifetime* earlier_run)
      : state(std::move(base)), dispatcher(state, shell, runner), earlier(earlier_run) {}

  AppState state;
  CommandRunner runner;
  Dispatcher dispatcher;
  ProcessLifetime* earlier;
};

// Start-up runs on the main thread only, so the list needs no lock.
ProcessLifetime* g_latest_run = nullptr;

ProcessLifetime& keep_until_exit(std::string base, DesktopShell& shell) {
  g_latest_run = new ProcessLifetime(std::move(base), shell, g_latest_run);
  return *g_latest_run;
}

// Writes of the settings and of the session killed before their rename leave temporaries; a
// session's holds a sealed token.
void remove_left_temporaries_of_data_files() {
  remove_left_temporaries(settings_file());
  remove_left_temporaries(session_file());
}

}  // namespace

AppConfig build_app_config(std::span<const EmbeddedAsset> assets) {
  AppConfig config;
  config.version = kVersion;
  config.assets = assets;
#ifndef NDEBUG
  config.developer_tools = true;
#endif
  return config;
}

void prepare_webview_data_folder() {
  if (!portable_data_dir() || std::getenv("WEBVIEW2_USER_DATA_FOLDER")) return;
  const std::string folder = (data_dir() / "webview").string();
  if (setenv("WEBVIEW2_USER_DATA_FOLDER", folder.c_str(), 1) != 0)
    throw std::runtime_error("cannot set WEBVIEW2_USER_DATA_FOLDER: " + last_os_error_text());
}

int run(DesktopShell& shell, std::span<const EmbeddedAsset> assets) {
  std::set_terminate(on_terminate);
  remove_old_executable();
  prepare_webview_data_folder();
  remove_left_temporaries_of_data_files();
  ProcessLifetime& lifetime = keep_until_exit(effective_api_base(read_settings()), shell);
  const AppConfig config = build_config_on_thread(assets);
  auto code = shell.run(config, lifetime.dispatcher);
  if (!code) throw std::runtime_error("error while running Quorvane launcher: " + code.error());
  if (lifetime.runner.active() > 0) {
    std::fflush(nullptr);
    std::_Exit(*code);
  }
  return *code;
}

}  // namespace quorvane
