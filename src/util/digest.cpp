#include "util/digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <openssl/evp.h>

#include "util/file_io.hpp"
#include "util/hex.hpp"

namespace quorvane {
namespace {

constexpr std::size_t kReadBuffer = 262'144;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

DigestContext start_digest(HashKind kind) {
  DigestContext ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), kind == HashKind::Sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1)
    ctx.reset();
  return ctx;
}

std::string finish_raw(EVP_MD_CTX* ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace

const char* hash_kind_name(HashKind kind) { return kind == HashKind::Sha1 ? "SHA-1" : "SHA-256"; }

std::optional<std::string> hash_file(const std::filesystem::path& path, HashKind kind) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return std::nullopt;
  struct stat info{};
  if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  auto ctx = start_digest(kind);
  if (!ctx) return std::nullopt;
  // Left unfilled: zeroing 256 KiB for every file, most of them far smaller, shows in a batch.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.get(), kReadBuffer);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(got));
  }
  const std::string raw = finish_raw(ctx.get());
  return lower_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

bool file_has_hash(const std::filesystem::path& path, const ExpectedHash& expected) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  const auto actual = hash_file(path, expected.kind);
  return actual && *actual == expected.digest;
}

std::string hash_bytes(std::string_view bytes, HashKind kind) {
  auto ctx = start_digest(kind);
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  const std::string raw = finish_raw(ctx.get());
  return lower_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha1_raw(std::string_view bytes) {
  auto ctx = start_digest(HashKind::Sha1);
  EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  return finish_raw(ctx.get());
}

}  // namespace quorvane
