#pragma once
// A user configuration with its own data folder and helpers that sign a
// tree into a new set and verify a set, each run to its end (bounded wait)
// and stopped the way the task control stops it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/signatures/KEL_SigManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/signatures/SigTestSupport.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace sigtest {

class SigRunRig : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = dir / "data";
    ASSERT_EQ(mkdir(dataDir.c_str(), 0700), 0);
    user.SetDataDirectory(dataDir.c_str());
  }
  void TearDown() override { KEL_FaultDisarmAll(); }

  // A fresh engine with the data folder's sets loaded.
  std::unique_ptr<KEL_SigManager> NewEngine() {
    auto engine = std::make_unique<KEL_SigManager>(nullptr, &user);
    EXPECT_EQ(engine->LoadSigList(), 1);
    return engine;
  }

  // Runs a prepared engine to its end and stops it; the final status.
  static uint32_t RunToEnd(KEL_SigManager* engine) {
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(engine, 20000));
    engine->StopProcess(0);
    return engine->GetProcessStatus();
  }

  // Signs `dirs` into a new set `name` (its id into *id) and ends the task
  // (which keeps or deletes the set). The final status; 0xFFFF when Init
  // failed (the new set is then deleted, as the starter does).
  uint32_t Sign(const std::vector<std::string>& dirs, int32_t* id, KEL_ConfigObj* params = nullptr,
                const std::vector<std::string>& files = {}, const char* name = "set",
                const std::function<void(KEL_SigManager&)>& before = {}) {
    signer = NewEngine();
    int32_t newId = -1;
    EXPECT_EQ(signer->AddSignature(&user, name, 0, &newId), 1);
    if (id) *id = newId;
    KEL_List<uint32_t> dirList, fileList;
    for (const auto& d : dirs) dirList.AddItem(0, d.c_str());
    for (const auto& f : files) fileList.AddItem(1, f.c_str());
    if (!signer->Init(0, newId, params, &dirList, &fileList)) {
      signer->DeleteSignature(newId);
      return 0xFFFF;
    }
    signer->SetSignatureId(newId);
    if (before) before(*signer);
    const uint32_t status = RunToEnd(signer.get());
    signer->OnTaskEnd(nullptr, nullptr, 0);
    return status;
  }

  // Verifies set `id` with `params`; 0xFFFF when Init failed.
  uint32_t Verify(int32_t id, KEL_ConfigObj* params = nullptr,
                  const std::function<void(KEL_SigManager&)>& before = {}) {
    verifier = NewEngine();
    if (!verifier->Init(1, id, params, nullptr, nullptr)) return 0xFFFF;
    verifier->SetSignatureId(id);
    if (before) before(*verifier);
    const uint32_t status = RunToEnd(verifier.get());
    verifier->OnTaskEnd(nullptr, nullptr, 0);
    return status;
  }

  // The change list as "type path" texts, oldest first.
  std::vector<std::string> Changes() const {
    std::vector<std::string> out;
    KEL_SigOutput* output = verifier ? verifier->GetOutput() : nullptr;
    for (size_t i = 0; output && i < output->GetChangeCount(); ++i) {
      const KEL_SigChange* c = output->GetChange(i);
      out.push_back(std::to_string(c->changeType) + " " + c->fullPath);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Files t/f0 .. t/f<count-1> holding `content` and their number.
  void WriteFiles(int count, const std::string& content) const {
    for (int i = 0; i < count; ++i) dir.WriteFile("t/f" + std::to_string(i), content + std::to_string(i));
  }

  std::string DataFile(int32_t id) const {
    return dataDir + "/quorsig_" + std::to_string(id) + ".sig";
  }
  std::string DescrFile(int32_t id) const {
    return dataDir + "/quorsig_" + std::to_string(id) + ".qzn";
  }

  qrxtest::TempDir dir;
  std::string dataDir;
  KEL_QuorConfigUser user{nullptr};
  std::unique_ptr<KEL_SigManager> signer;
  std::unique_ptr<KEL_SigManager> verifier;
};

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace sigtest
