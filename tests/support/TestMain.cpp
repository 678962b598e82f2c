// The main of every test executable. ctest runs each test case as its own
// process; each process gets a fresh short temporary root holding HOME and
// the XDG folders, a fixed time zone with daylight saving and a fixed
// locale, so no test touches the developer's own files and dates are the
// same on every machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/TestEnv.h"

namespace qrxtest {
void SetProcessTempRoot(const std::string& root);
}

namespace {
std::string g_root;
void Cleanup() {
  if (!g_root.empty()) qrxtest::RemoveTree(g_root);
}

// With QRX_STABLE_TEMP set (scripts/baseline.sh), the root of a process
// that runs one test case is named after that case, so that the paths its
// windows show are the same in every run; a name already taken (the same
// case running elsewhere) falls back to a fresh one.
std::string StableRoot() {
  const char* stable = getenv("QRX_STABLE_TEMP");
  const std::string filter = GTEST_FLAG_GET(filter);
  if (!stable || !*stable || filter.empty() || filter == "*") return {};
  uint32_t hash = 2166136261u;
  for (unsigned char c : filter) hash = (hash ^ c) * 16777619u;
  char name[32];
  std::snprintf(name, sizeof name, "/tmp/qrx-%08x", static_cast<unsigned>(hash));
  return mkdir(name, 0700) == 0 ? std::string(name) : std::string();
}
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_root = StableRoot();
  char tmpl[] = "/tmp/qrx-XXXXXX";
  if (g_root.empty()) {
    if (!mkdtemp(tmpl)) {
      perror("mkdtemp");
      return 2;
    }
    g_root = tmpl;
  }
  std::atexit(Cleanup);
  qrxtest::SetProcessTempRoot(g_root);

  const std::string home = g_root + "/home";
  const std::string runtime = g_root + "/run";
  mkdir(home.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);
  mkdir((home + "/.config").c_str(), 0700);
  mkdir((home + "/.local").c_str(), 0700);
  mkdir((home + "/.local/share").c_str(), 0700);
  mkdir((home + "/.cache").c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Central European time: daylight saving from the last Sunday of March to
  // the last Sunday of October, written as a POSIX rule so no zone database
  // is needed.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  int rc = RUN_ALL_TESTS();
  Cleanup();
  g_root.clear();
  return rc;
}
