// What every fuzz target asserts, and how it stops when an assertion fails:
// a message on stderr, then abort(), which libFuzzer reports as a crash and
// keeps the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}
