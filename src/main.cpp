#include "lib/run.hpp"

int main() { return quorvane::run(); }
