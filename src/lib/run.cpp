#include "lib/run.hpp"

namespace quorvane {

int run() { return 0; }

}  // namespace quorvane
