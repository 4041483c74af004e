// Program start-up: prepares the process, builds the application state and runs the window.
#pragma once

#include <span>

#include "lib/run_config.hpp"
#include "lib/shell.hpp"

namespace quorvane {

// Returns the process exit code: 0 after a normal end. Every start-up failure ends the process
// with 101 and its text on standard error.
int run(DesktopShell& shell, std::span<const EmbeddedAsset> assets);

// Sets WEBVIEW2_USER_DATA_FOLDER to "webview" in the data directory in portable mode, unless it
// is already defined; throws when it cannot be set.
void prepare_webview_data_folder();

}  // namespace quorvane
