// A hash run stopped part-way (at about a tenth, a half and nine tenths of
// the bytes): the files the stop cut off or never reached are not listed as
// failed ("!!! Error Accessing File !!!") nor counted as errors; every file
// listed carries its digest.

#include <gtest/gtest.h>

#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/hash/KEL_HashManager.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr int kFiles = 24;
constexpr size_t kFileBytes = 3 * 1024 * 1024;  // several read blocks: a stop can cut one

TEST(HashStop, AStoppedRunListsNoFileItDidNotReachAsFailed) {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  qrxtest::TempDir dir;
  for (int i = 0; i < kFiles; ++i)
    dir.WriteFile("f" + std::to_string(i), std::string(kFileBytes, static_cast<char>('a' + i)));
  for (const uint32_t percent : {10u, 50u, 90u}) {
    SCOPED_TRACE(percent);
    KEL_HashOperation op(&user);
    op.SetSignatureType(0);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetBlockDelay(5);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, dir.path().c_str());
    KEL_HashManager manager(&product, &user);
    ASSERT_EQ(manager.Init(&op, nullptr, &dirs, nullptr), 1);
    ASSERT_EQ(manager.StartProcess(), 1);
    const uint64_t target = uint64_t{kFiles} * kFileBytes * percent / 100;
    const uint64_t start = KEL_GetTickCount64();
    while (manager.GetTotalSpace() < target && manager.GetProcessStatus() == KEL_STATE_RUNNING &&
           KEL_GetTickCount64() - start < 60000)
      KEL_Sleep(1);
    EXPECT_EQ(manager.GetProcessStatus(), KEL_STATE_RUNNING) << "stopped before its end";
    manager.StopProcess(1);
    EXPECT_EQ(manager.GetProcessStatus(), KEL_STATE_CANCELED);
    EXPECT_EQ(manager.GetErrorFiles(), 0u);
    EXPECT_EQ(manager.GetProcessLogErrorCount(), 0u);
    KEL_HashReport* report = manager.GetHashReport();
    EXPECT_LT(report->GetSignatureCount(), static_cast<uint32_t>(kFiles));
    for (uint32_t i = 0; i < report->GetSignatureCount(); ++i) {
      tagKEL_HASH_RECORD* record = nullptr;
      ASSERT_EQ(report->GetSignature(i, &record), 1);
      EXPECT_EQ(record->status, 1u) << record->name << " listed without its digest";
    }
  }
}

}  // namespace
