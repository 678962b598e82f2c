// Signing and verification runs stopped part-way (at about a tenth, a half
// and nine tenths of the bytes): the files a stop cut off or never reached
// are neither errors, changes nor missing files, and a stopped
// verification leaves no text report of its own.

#include <gtest/gtest.h>

#include <string>

#include "core/base/KEL_ProcessState.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/signatures/SigRunRig.h"

namespace {

using sigtest::Exists;
using sigtest::SigRunRig;

constexpr int kFiles = 24;
constexpr size_t kFileBytes = 3 * 1024 * 1024;  // three read blocks: a stop can cut one

class SigStop : public SigRunRig {
 protected:
  // Starts `engine` slowed down (a pause between read blocks, two workers),
  // stops it once `percent` of the tree's bytes were read, and ends it.
  static uint32_t StopAt(KEL_SigManager* engine, uint32_t percent) {
    EXPECT_EQ(engine->SetPerformanceMode(3, 0, 5), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    const uint64_t target = uint64_t{kFiles} * kFileBytes * percent / 100;
    const uint64_t start = KEL_GetTickCount64();
    while (engine->GetTotalSpace() < target && engine->GetProcessStatus() == KEL_STATE_RUNNING &&
           KEL_GetTickCount64() - start < 60000)
      KEL_Sleep(1);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_RUNNING) << "stopped before its end";
    engine->StopProcess(1);
    return engine->GetProcessStatus();
  }

  void WriteTree() {
    for (int i = 0; i < kFiles; ++i)
      dir.WriteFile("t/f" + std::to_string(i), std::string(kFileBytes, static_cast<char>('a' + i)));
  }
};

TEST_F(SigStop, AStoppedSigningCountsNoFileItDidNotReachAsAnError) {
  WriteTree();
  for (const uint32_t percent : {10u, 50u, 90u}) {
    SCOPED_TRACE(percent);
    signer = NewEngine();
    int32_t id = -1;
    ASSERT_EQ(signer->AddSignature(&user, ("stopped " + std::to_string(percent)).c_str(), 0, &id), 1);
    KEL_List<uint32_t> dirs, files;
    dirs.AddItem(0, (dir / "t").c_str());
    ASSERT_EQ(signer->Init(0, id, nullptr, &dirs, &files), 1);
    signer->SetSignatureId(id);
    EXPECT_EQ(StopAt(signer.get(), percent), KEL_STATE_CANCELED);
    EXPECT_EQ(signer->GetErrorFiles(), 0u);
    EXPECT_EQ(signer->GetProcessLogErrorCount(), 0u);
    signer->OnTaskEnd(nullptr, nullptr, 0);
  }
}

TEST_F(SigStop, AStoppedVerificationFindsNothingMissingOrChanged) {
  WriteTree();
  int32_t id = -1;
  ASSERT_EQ(Sign({dir / "t"}, &id), KEL_STATE_COMPLETED);
  const std::string report = dir / "changes.txt";
  for (const uint32_t percent : {10u, 50u, 90u}) {
    SCOPED_TRACE(percent);
    KEL_ConfigObj params;
    params.AddField("reporter", percent == 50 ? "file" : "log");
    params.AddField("save_text_report", report.c_str());
    verifier = NewEngine();
    ASSERT_EQ(verifier->Init(1, id, &params, nullptr, nullptr), 1);
    verifier->SetSignatureId(id);
    EXPECT_EQ(StopAt(verifier.get(), percent), KEL_STATE_CANCELED);
    EXPECT_EQ(verifier->GetChangedFiles(), 0u);
    EXPECT_EQ(Changes(), std::vector<std::string>{});
    EXPECT_EQ(verifier->GetErrorFiles(), 0u);
    EXPECT_EQ(verifier->GetProcessLogErrorCount(), 0u);
    EXPECT_FALSE(Exists(report)) << "a stopped run keeps no text report";
    verifier->OnTaskEnd(nullptr, nullptr, 0);
  }
}

}  // namespace
