// Driving the dispatcher without a window: a shell that records what it was asked, and a call
// helper that waits (bounded) for the answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/dispatcher.hpp"

namespace quorvane::test {

class RecordingShell : public Shell {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  void minimize() override { record("minimize"); }
  void close() override { record("close"); }
  void exit(int code) override { record("exit " + std::to_string(code)); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// The state, shell, runner and dispatcher of one test.
struct CommandRig {
  explicit CommandRig(std::string api_base = "https://quorvane.net") : state(std::move(api_base)) {}

  // Starts the call; the future settles with its answer.
  std::future<Result<Json>> start(std::string_view name, Json args = Json::object()) {
    return start_raw(name, CommandArgs{std::move(args)});
  }
  std::future<Result<Json>> start_raw(std::string_view name, CommandArgs args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    dispatcher.dispatch(name, std::move(args),
                        [promise](Result<Json> answer) { promise->set_value(std::move(answer)); });
    return future;
  }

  Result<Json> call(std::string_view name, Json args = Json::object()) { return wait(start(name, std::move(args))); }

  // Holds session as the one signed in against the address in use, as a finished sign-in does.
  bool keep_session(Session session) {
    ApiClient& api = state.api();
    return api.keep_session(api.current_api_base(), std::move(session));
  }

  static Result<Json> wait(std::future<Result<Json>> future) {
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 60 s";
      return fail("no answer");
    }
    return future.get();
  }

  AppState state;
  RecordingShell shell;
  CommandRunner runner;
  Dispatcher dispatcher{state, shell, runner};
};

}  // namespace quorvane::test
