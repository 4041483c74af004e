// The references the download engine is timed against: external programs (curl, aria2c,
// sha1sum) run in parallel lanes, and an all-core SHA-1 hasher on OpenSSL.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "workload.hpp"

namespace quorvane::bench {

struct Command {
  std::string program;
  std::vector<std::string> args;
};

// Each lane runs its commands one after another, all lanes at once; the wall time in seconds,
// or a negative value when a command could not run or failed.
double run_lanes(const std::vector<std::vector<Command>>& lanes);

bool program_exists(const std::string& name);

// Files whose bytes under folder do not have their digest (missing ones included), hashed on
// threads threads, each with one read buffer.
std::size_t count_wrong_digests(const FileList& files, const std::filesystem::path& folder, unsigned threads);

// curl's config: one url and output per file.
std::string curl_config(const FileList& files, const std::filesystem::path& out);
// A sha1sum check list for the files under folder.
std::string sha1_check_list(const FileList& files, const std::filesystem::path& folder);
// aria2c's input: the files from the loopback address (which the certificate names), each with
// its SHA-1 to check.
std::string aria2_input(const FileList& files, int port);

}  // namespace quorvane::bench
