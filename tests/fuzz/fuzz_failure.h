// How a fuzz target reports a broken property: a message, then an abort that libFuzzer and the
// replay test both notice.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dalvex::testing {

[[noreturn]] inline void FuzzFailure(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}

}  // namespace dalvex::testing
