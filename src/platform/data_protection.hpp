// Sealing small secrets to the current user account, with no user interaction.
// Windows: DPAPI (CryptProtectData/CryptUnprotectData, user scope, CRYPTPROTECT_UI_FORBIDDEN)
// with the fixed entropy. Linux: AES-256-GCM under a random per-user key kept in the Secret
// Service when its default collection is already unlocked, else in a user-only key file under
// $XDG_CONFIG_HOME/quorvane-launcher; the fixed entropy is the associated data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

enum class SealDirection { Seal, Unseal };

// The sealed or unsealed bytes; none on any failure (no key store, a foreign or damaged input).
std::optional<std::string> protect_data(std::string_view bytes, SealDirection direction);

}  // namespace quorvane::platform
