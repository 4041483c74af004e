// Applying a downloaded launcher update: starting an installer, or putting a new executable in
// the running one's place (the old one moved aside under the extension "old") and starting it.
#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace quorvane {

// Success once the installer or the new executable has been started; every failure leaves
// the running executable's file in its place.
Result<> apply_update(const std::filesystem::path& path);

}  // namespace quorvane
