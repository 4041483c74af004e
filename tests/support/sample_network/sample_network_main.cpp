// quorvane-sample-network: serves the sample network on loopback until it gets SIGINT or
// SIGTERM, its parent ends, or --lifetime runs out. It prints one JSON line with its addresses
// on standard output, then a line per event on standard error.
//
//   quorvane-sample-network [--port N] [--seed DATA_DIR] [--lifetime SECONDS]
//                           [--jars DIR] [--art DIR]
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "support/sample_network/sample_network.hpp"
#include "util/json.hpp"

namespace {

int usage(const char* why) {
  std::cerr << "quorvane-sample-network: " << why
            << "\nusage: quorvane-sample-network [--port N] [--seed DATA_DIR] [--lifetime SECONDS] [--jars DIR] "
               "[--art DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using quorvane::sample::SampleNetwork;
  quorvane::sample::SampleOptions options = quorvane::sample::default_sample_options();
  std::string seed;
  long lifetime = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage("an option without its value");
    const std::string value = argv[++i];
    if (arg == "--port")
      options.port = std::atoi(value.c_str());
    else if (arg == "--seed")
      seed = value;
    else if (arg == "--lifetime")
      lifetime = std::atol(value.c_str());
    else if (arg == "--jars")
      options.jar_dir = value;
    else if (arg == "--art")
      options.art_dir = value;
    else
      return usage("unknown option");
  }

  // Ends with the program that started it, so a test or script never leaves it behind.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts

  try {
    SampleNetwork network(options);
    network.set_log([](const std::string& line) { std::cerr << "sample-network: " << line << std::endl; });
    nlohmann::json line = network.addresses();
    line["seeded"] = nullptr;
    if (!seed.empty()) {
      if (auto seeded = network.seed(seed); !seeded) {
        std::cerr << "quorvane-sample-network: " << seeded.error() << std::endl;
        return 1;
      }
      line["seeded"] = seed;
    }
    std::cout << quorvane::json_text(line) << std::endl;

    timespec limit{lifetime > 0 ? lifetime : 365L * 24 * 3600, 0};
    siginfo_t info;
    sigtimedwait(&stop_signals, &info, &limit);
  } catch (const std::exception& error) {
    std::cerr << "quorvane-sample-network: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
