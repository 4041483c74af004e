#include "lib/app_state.hpp"

namespace quorvane {

void AppState::record_game(RunningGame game) {
  std::lock_guard lock(game_mutex_);
  game_ = std::move(game);
}

std::optional<RunningGame> AppState::current_game() const {
  std::lock_guard lock(game_mutex_);
  return game_;
}

}  // namespace quorvane
