// A sample of the network on loopback, for running and testing the launcher without the real
// one: a fake of the maker's API and content host (sign-in, servers, news, build manifests,
// pictures, pack files, a library mirror, the update manifest) on one plain HTTP port, and a
// game server answering status and taking logins. Test and development code only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace quorvane::sample {

// The fixture version every sample build runs: its id, and what the launcher's data directory
// must hold for it (written by seed()).
inline constexpr const char* kSampleVersion = "qv-sample";

struct SampleOptions {
  int port = 0;  // the API's port on 127.0.0.1; 0 picks a free one
  // The stand-in game's jars (client and library) and the pictures served under /cdn/art/.
  std::filesystem::path jar_dir;
  std::filesystem::path art_dir;
};

// The defaults compiled in from the build tree.
SampleOptions default_sample_options();

class SampleNetwork {
 public:
  // Starts serving at once; throws std::runtime_error when a port cannot be bound or a jar is
  // missing.
  explicit SampleNetwork(SampleOptions options = default_sample_options());
  ~SampleNetwork();
  SampleNetwork(const SampleNetwork&) = delete;
  SampleNetwork& operator=(const SampleNetwork&) = delete;

  std::string api_base() const;      // "http://127.0.0.1:PORT", the launcher's API address
  std::string content_base() const;  // api_base() + "/cdn", where the launcher looks for content
  std::uint16_t game_port() const;   // the sample game server on 127.0.0.1
  // {"api", "content", "gameHost", "gamePort"}
  nlohmann::json addresses() const;

  // Writes the fixture version's vendor files (version description, client jar, asset index
  // and its one object) into the data directory `home`, where the launcher's digest check
  // finds them present; the vendor's hosts are never asked. The library and the pack files are
  // left for the launcher to download from the sample content host.
  Result<> seed(const std::filesystem::path& home) const;

  // Names of the players whose Login Start reached the game server, in order.
  std::vector<std::string> joined_players() const;
  // "METHOD path" of every API and content request, in order.
  std::vector<std::string> requests() const;
  // Each line of what happens (sign-ins, launches, joins, crash reports) is also passed here.
  void set_log(std::function<void(const std::string&)> log);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sample
