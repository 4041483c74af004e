/*
 * Runs outside programs in parallel lanes and times them, checks files on disk against their
 * expected SHA-1, and builds the input text for curl, sha1sum and aria2c. Lanes and hashing
 * threads follow one pattern: they share atomics on the caller's stack, and the caller joins them
 * before it reads the result. Failures come back as a negative time or a count of wrong files,
 * with details of a failed program on stderr.
 */
#include "reference_runs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include <openssl/evp.h>

#include "platform/process.hpp"
#include "util/hex.hpp"

namespace quorvane::bench {
namespace {

namespace fs = std::filesystem;

bool run_to_end(const Command& command) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  platform::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.stdout_fd = null_fd;
  auto process = platform::spawn_process(spec);
  if (!process) {
    ::close(null_fd);
    std::cerr << command.program << ": " << process.error() << "\n";
    return false;
  }
  auto status = process->wait();
  ::close(null_fd);
  if (status && status->code == 0) return true;
  // Here -1 means that waiting failed, so there is no exit code to show.
  std::cerr << command.program << " ended with " << (status ? status->code : -1) << "\n";
  return false;
}

std::string sha1_hex(EVP_MD_CTX* ctx) {
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, raw, &length);
  return lower_hex(raw, length);
}

// One hashing thread: claims files in order, one buffer and one digest context for its life.
void hash_claimed(const FileList& files, const fs::path& folder, std::atomic<std::size_t>& next,
                  std::atomic<std::size_t>& wrong) {
  std::vector<char> buffer(262'144);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The shared counter hands each index to one thread, and every thread overshoots once before it
  // stops: 3 files and 2 threads leave it at 5.
  for (std::size_t i = next++; i < files.size(); i = next++) {
    const int fd = ::open(files[i]->under(folder).c_str(), O_RDONLY | O_CLOEXEC);
    bool readable = fd >= 0;
    EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
    // Starting at 1 lets the first read happen; 0 ends the file normally, while a negative result
    // marks it unreadable.
    for (ssize_t got = 1; readable && got > 0;) {
      got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
      readable = got >= 0;
    }
    if (fd >= 0) ::close(fd);
    // A missing or unreadable file counts as one wrong file, and its partial digest is never
    // compared.
    if (!readable || sha1_hex(ctx.get()) != files[i]->sha1) ++wrong;
  }
}

}  // namespace

double run_lanes(const std::vector<std::vector<Command>>& lanes) {
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  {
    // Leaving this block joins the lanes, so the elapsed time covers the slowest one: lanes of 2 s
    // and 3 s give about 3 s.
    std::vector<std::jthread> threads;
    for (const auto& lane : lanes)
      threads.emplace_back([&lane, &failed] {
        for (const auto& command : lane)
          if (!run_to_end(command)) {
            // Ends this lane only; the others run on, and the whole result becomes -1.
            failed = true;
            return;
          }
      });
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failed ? -1 : elapsed;
}

bool program_exists(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

std::size_t count_wrong_digests(const FileList& files, const fs::path& folder, unsigned threads) {
  std::atomic<std::size_t> next{0}, wrong{0};
  std::vector<std::jthread> hashers;
  for (unsigned t = 0; t < std::max(1u, threads); ++t)
    hashers.emplace_back([&] { hash_claimed(files, folder, next, wrong); });
  // Destroying the threads joins them, so the count is final when read.
  hashers.clear();
  return wrong.load();
}

std::string curl_config(const FileList& files, const fs::path& out) {
  std::string text;
  for (const BenchFile* f : files)
    text += "url = \"https://" + f->host + f->path + "\"\noutput = \"" + f->under(out).string() + "\"\n";
  return text;
}

std::string sha1_check_list(const FileList& files, const fs::path& folder) {
  std::string text;
  for (const BenchFile* f : files) text += f->sha1 + "  " + f->under(folder).string() + "\n";
  return text;
}

std::string aria2_input(const FileList& files, int port) {
  std::string text;
  for (const BenchFile* f : files)
    text += "https://127.0.0.1:" + std::to_string(port) + f->path + "\n  out=" + f->path.substr(1) +
            "\n  checksum=sha-1=" + f->sha1 + "\n";
  return text;
}

}  // namespace quorvane::bench
