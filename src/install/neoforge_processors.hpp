// NeoForge's client install processors (run once per installer), Maven coordinate paths and
// reading one entry of a zip archive whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/install_context.hpp"
#include "install/vanilla_install.hpp"
#include "platform/result.hpp"
#include "util/json.hpp"

namespace quorvane {

// group:artifact:version[:classifier][@extension] as a "/"-separated relative path; none with
// fewer than three parts.
std::optional<std::string> maven_path(std::string_view coordinate);

// The entry's bytes, undecoded (leading "/" of the name dropped, CRC checked).
Result<std::string> read_zip_entry_text(const std::filesystem::path& archive, std::string_view entry);

// Runs the install profile's client processors unless the stamp in version_dir already names
// this installer digest and every expected output exists.
Result<> run_neoforge_processors(const InstallContext& ctx, const std::filesystem::path& installer,
                                 std::string_view installer_digest, const Json& profile, const VanillaInstall& vanilla,
                                 const std::filesystem::path& java, const std::filesystem::path& version_dir);

}  // namespace quorvane
