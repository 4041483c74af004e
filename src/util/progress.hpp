// Progress callbacks shared by the download engine, the installers and the server check, the
// launch's stage keys, and the cancel check between steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

// (done, total, bytes, bytes_total); called from download workers concurrently.
using DownloadProgress = std::function<void(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t)>;

// (stage, message, done, total, bytes, bytes_total); may be called from several threads.
using StageProgress =
    std::function<void(std::string_view, std::string_view, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t)>;

// Stage keys, in the order the page lists them.
namespace stage {
inline constexpr const char* kAuth = "auth";
inline constexpr const char* kManifest = "manifest";
inline constexpr const char* kJava = "java";
inline constexpr const char* kGame = "game";
inline constexpr const char* kLoader = "loader";
inline constexpr const char* kFiles = "files";
inline constexpr const char* kServer = "server";
inline constexpr const char* kLaunch = "launch";
}  // namespace stage

inline constexpr const char* kCancelledText = "Скасовано";

// Nothing while the flag is clear; "Скасовано" once it is set.
Result<> check_cancelled(const std::atomic<bool>& cancel);

}  // namespace quorvane
