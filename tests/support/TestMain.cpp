// The main of every test executable. ctest runs each test case as its own
// process; each process gets a fresh short temporary root holding HOME and
// the XDG folders, a fixed time zone with daylight saving and a fixed
// locale, so no test touches the developer's own files and dates are the
// same on every machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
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
}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qrx-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 2;
  }
  g_root = tmpl;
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

  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  Cleanup();
  g_root.clear();
  return rc;
}
