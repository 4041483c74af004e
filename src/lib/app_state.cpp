#include "lib/app_state.hpp"

namespace quorvane {

std::optional<RunningGame> current_game(const AppState& state) {
  std::lock_guard lock(state.game_mutex);
  return state.game;
}

}  // namespace quorvane
