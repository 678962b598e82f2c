#pragma once
// Shared by the fuzz targets: silences the report function (every damaged
// input is reported, which would flood the output and slow the fuzzer) and
// stops the run on a broken invariant in a way every build notices.

#include <cstdio>
#include <cstdlib>

#include "platform/report/KEL_Report.h"

namespace qrxfuzz {

inline void Silence() {
  static const bool once = [] {
    KEL_SetErrorCallback([](void*, int, const char*, int, const char*) {}, nullptr);
    return true;
  }();
  (void)once;
}

[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

}  // namespace qrxfuzz

#define QRX_FUZZ_CHECK(condition) \
  do {                            \
    if (!(condition)) qrxfuzz::Broken(#condition); \
  } while (0)
