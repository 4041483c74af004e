// Transport overrides for a test's scope (kept apart so the servers link without the client).
#include "support/loopback_server.hpp"

namespace quorvane::test {

ScopedTransport::ScopedTransport(std::vector<std::string> connect_to, std::filesystem::path ca_file)
    : previous_(transport_overrides()) {
  set_transport_overrides({std::move(connect_to), ca_file.string()});
}

ScopedTransport::~ScopedTransport() { set_transport_overrides(previous_); }

}  // namespace quorvane::test
