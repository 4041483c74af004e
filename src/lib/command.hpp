// One command's shape: what every command body reaches, and the one signature of a body.
#pragma once

#include <utility>

#include "lib/app_state.hpp"
#include "lib/dispatcher_args.hpp"
#include "lib/shell.hpp"
#include "platform/result.hpp"
#include "util/json.hpp"

namespace quorvane {

// What a command body reaches besides its arguments: the application state and the window.
struct CommandContext {
  AppState& state;
  Shell& shell;
};

// A command body: decodes its arguments in the order of the command table, then does its work.
// Its value is the answer (null for none); its error text is the rejection, unchanged.
using CommandBody = Result<Json> (*)(CommandContext& context, const ArgReader& args);

// Quick commands run on the dispatcher's thread and answer before it returns; pooled ones run
// on a thread of their own.
enum class CommandKind { Quick, Pooled };

// A body's value as an answer: null for one that answers nothing.
inline Result<Json> as_answer(Result<> done) {
  if (!done) return fail(done.error());
  return Json(nullptr);
}

template <class T>
Result<Json> as_answer(Result<T> value) {
  if (!value) return fail(value.error());
  return Json(std::move(*value));
}

}  // namespace quorvane
