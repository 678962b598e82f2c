#pragma once
// Runs copy and move engines over temporary trees and compares trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace copytest {

struct Outcome {
  uint32_t status = 99;
  std::string text;
  uint32_t files = 0;
  uint32_t errors = 0;
  uint32_t done = 0;  // copied or moved and in place
  std::vector<std::string> log;  // "name | description"
};

inline std::string Bytes(size_t size, unsigned seed) {
  std::string data(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>(x >> 24);
  }
  return data;
}

// Every entry below `root` (relative path -> kind and content): "D" for a
// folder, "L:<target>" for a link, "F:<content>" for a file. Names starting
// with ".qrx" (temporary files) are kept too, so a leftover shows.
inline void Collect(const std::string& root, const std::string& rel,
                    std::map<std::string, std::string>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string r = rel + "/" + name;
    const std::string full = root + r;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(full.c_str(), target, sizeof target);
      (*out)[r] = "L:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*out)[r] = "D";
      Collect(root, r, out);
    } else {
      // Size and a hash of the content keep failure messages short.
      const std::string content = qrxtest::ReadFile(full);
      (*out)[r] = "F:" + std::to_string(content.size()) + ":" +
                  std::to_string(std::hash<std::string>{}(content));
    }
  }
  closedir(d);
}

inline std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  Collect(root, "", &out);
  return out;
}

inline bool HasTempFiles(const std::string& root) {
  for (const auto& [path, kind] : Tree(root)) {
    if (path.find("/.qrx") != std::string::npos) return true;
  }
  return false;
}

class CopyRig : public ::testing::Test {
 protected:
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Runs to the end (bounded) and collects the outcome. `during` runs once
  // the run started (with the manager), e.g. to advance the retry clock.
  Outcome Run(const KEL_CopyOperation& op, const std::vector<std::string>& dirs,
              const std::vector<std::string>& files, const std::string& dest,
              const std::function<void(KEL_CopyManager&)>& armed = nullptr,
              const std::function<void(KEL_CopyManager&)>& during = nullptr) {
    Outcome o;
    auto manager = std::make_unique<KEL_CopyManager>(nullptr, &user);
    if (!manager->Init(&op, nullptr, dirs, files, dest.c_str())) {
      o.text = "Init failed";
      return o;
    }
    if (armed) armed(*manager);
    EXPECT_EQ(manager->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(manager.get(), 120000, [&](KEL_CopyManager& m) {
      if (during) during(m);
    })) << "the run did not end";
    manager->StopProcess(0);
    KEL_FaultDisarmAll();
    o.status = manager->GetProcessStatus();
    o.text = manager->GetStatusString();
    o.files = manager->GetTotalFiles();
    o.errors = manager->GetErrorFiles();
    o.done = manager->GetDoneFiles();
    for (const KEL_ProcessOp& op2 : manager->GetProcessLog()->CopyOperationList())
      o.log.push_back(std::string(op2.GetName()) + " | " + op2.GetDescription());
    return o;
  }

  qrxtest::TempDir dir;
  KEL_QuorConfigUser user{nullptr};
};

}  // namespace copytest
