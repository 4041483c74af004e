// Program start-up: prepares the process, builds the application state and runs the window.
#pragma once

namespace quorvane {

// Returns the process exit code.
int run();

}  // namespace quorvane
