// Installing NeoForge on top of the vanilla game from its pinned installer jar: the loader's
// description and libraries, its version folder and game jar, and its client processors.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "install/install_context.hpp"
#include "install/loader_install.hpp"
#include "install/pack_manifest.hpp"
#include "install/vanilla_install.hpp"
#include "platform/result.hpp"

namespace quorvane {

// The SHA-256 of NeoForge's published installer of a version the launcher knows.
std::optional<std::string_view> pinned_installer_sha256(std::string_view version);

Result<LoaderInstall> install_neoforge(const InstallContext& ctx, const PackManifest& manifest,
                                       std::string_view version, const VanillaInstall& vanilla,
                                       const std::filesystem::path& java);

}  // namespace quorvane
