// Progress callbacks shared by the download engine, the installers and the server check,
// and the cancel check between steps.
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
using StageProgress = std::function<void(std::string_view, std::string_view, std::uint64_t, std::uint64_t,
                                         std::uint64_t, std::uint64_t)>;

inline constexpr const char* kCancelledText = "Скасовано";

// Nothing while the flag is clear; "Скасовано" once it is set.
Result<> check_cancelled(const std::atomic<bool>& cancel);

}  // namespace quorvane
