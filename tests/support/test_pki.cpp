// The test CA and server certificate, made once per build tree with the openssl command.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "util/build_info.hpp"
#include "util/source_policy.hpp"

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;

// Throws both when the command cannot be run and when it exits non-zero, so later steps can rely
// on its output files.
void run_openssl(const std::vector<std::string>& args) {
  auto run = platform::run_captured("openssl", args);
  if (!run) throw std::runtime_error("cannot run openssl: " + run.error());
  if (run->status.code != 0) throw std::runtime_error("openssl failed: " + run->stderr_text);
}

std::string server_alt_names() {
  std::string domain = kMakerDomain;
  std::string names = "DNS:" + domain + ",DNS:*." + domain;
  for (const char* host : kGameHosts) names += std::string(",DNS:") + host;
  names += ",DNS:foreign.example,DNS:*.foreign.example,IP:127.0.0.1";
  return names;
}

void make_ca(const fs::path& key, const fs::path& cert, const std::string& name) {
  run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               key.string(), "-out", cert.string(), "-days", "3650", "-subj", "/CN=" + name, "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

// Signs with ca.key in the same folder, so make_ca must already have written that key and
// pki.ca_cert. The alternative names go through an extension file that is passed to the signing
// step.
void make_server_cert(const fs::path& dir, const TestPki& pki) {
  const fs::path csr = dir / "server.csr";
  const fs::path ext = dir / "server.ext";
  write_file(ext, "subjectAltName=" + server_alt_names() +
                      "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment"
                      "\nextendedKeyUsage=serverAuth\n");
  run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               pki.server_key.string(), "-out", csr.string(), "-subj", std::string("/CN=") + kMakerDomain});
  run_openssl({"x509", "-req", "-in", csr.string(), "-CA", pki.ca_cert.string(), "-CAkey", (dir / "ca.key").string(),
               "-CAcreateserial", "-out", pki.server_cert.string(), "-days", "3650", "-extfile", ext.string()});
}

// Holds an exclusive flock on a file for the scope, so parallel test programs make the PKI once.
class FileLock {
 public:
  // O_CLOEXEC keeps the descriptor out of the openssl processes started under the lock; an
  // inherited copy would keep the flock held after this one is closed.
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path.string());
  }
  // Closing the only descriptor releases the flock.
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

TestPki make_or_reuse_pki() {
  const fs::path dir = fs::path(QUORVANE_TEST_WORK_DIR) / "pki";
  fs::create_directories(dir);
  TestPki pki{dir / "ca.crt", dir / "server.crt", dir / "server.key", dir / "untrusted-ca.crt"};
  const fs::path done = dir / "complete";
  // Taken before the check for finished files, so a second program waits here, then finds the
  // first one's set complete and reuses it.
  FileLock lock(dir / "lock");
  // Reuse depends on the files existing, not on what they contain. After a change to the names or
  // openssl arguments, the folder must be cleared for new certificates to be made.
  if (fs::exists(done) && fs::exists(pki.ca_cert) && fs::exists(pki.server_cert) && fs::exists(pki.server_key) &&
      fs::exists(pki.untrusted_ca_cert))
    return pki;
  // The marker is removed first and written last, so a run that stops halfway leaves none and the
  // next one makes the whole set again.
  fs::remove(done);
  make_ca(dir / "ca.key", pki.ca_cert, "Quorvane Test CA");
  make_server_cert(dir, pki);
  // A separate CA that signs nothing here, so the server certificate does not chain to it.
  make_ca(dir / "untrusted-ca.key", pki.untrusted_ca_cert, "Untrusted Test CA");
  write_file(done, "");
  return pki;
}

}  // namespace

const TestPki& test_pki() {
  // Made on first use and shared by later calls in the process; if making it throws, the next call
  // tries again.
  static const TestPki pki = make_or_reuse_pki();
  return pki;
}

}  // namespace quorvane::test
