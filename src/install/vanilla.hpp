// The vanilla game files of a release: version description (pinned by SHA-1), client jar,
// libraries, asset index and objects, with objects copied in from the official launcher's store.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "install/install_context.hpp"
#include "install/pack_manifest.hpp"
#include "install/vanilla_install.hpp"
#include "platform/result.hpp"

namespace quorvane {

// The vendor's metadata and asset hosts.
inline constexpr const char* kVersionMetaHost = "piston-meta.mojang.com";
inline constexpr const char* kAssetHost = "resources.download.minecraft.net";

// The built-in SHA-1 of a release's version description, when the release has one.
std::optional<VersionJsonPin> builtin_version_pin(std::string_view release);

// folder / first two characters of hash / hash.
std::filesystem::path asset_object_path(const std::filesystem::path& folder, std::string_view hash);
// The official launcher's "assets/objects" folder when it exists; read, never written.
std::optional<std::filesystem::path> official_assets_objects_dir();

Result<VanillaInstall> install_vanilla(const InstallContext& ctx, const PackManifest& manifest);

}  // namespace quorvane
