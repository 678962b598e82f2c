// A file whose status reads size 0 yet holds bytes (the kernel's settings
// files) is copied whole, read to its end as cp -a reads it; a file whose
// size is known keeps being copied by that size. A folder of such a file
// system is never walked: given as an input, it is left out in one line
// and counted, never copied as an empty folder with a plain success.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/TestEnv.h"

namespace test_read_to_end_hazards {

using qrxtest::TempDir;

struct Copied {
  uint32_t status = 0;
  uint32_t errors = 0;
  std::string log;
};

// A copy of the folders `dirs` and the files `files` into `dest`, run to
// its end.
Copied Copy(const std::vector<std::string>& dirs, const std::vector<std::string>& files,
            const std::string& dest) {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  user.InitDefaultAdvancedOptions();
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetRetryCount(0);
  auto run = std::make_unique<KEL_CopyManager>(nullptr, &user);
  EXPECT_EQ(run->Init(&op, nullptr, dirs, files, dest.c_str()), 1);
  EXPECT_EQ(run->StartProcess(), 1);
  EXPECT_TRUE(qrxsafety::RunToEnd(run.get()));
  return Copied{run->GetProcessStatus(), run->GetErrorFiles(), qrxsafety::LogText(run.get())};
}

TEST(ReadToEnd, AFileOfSizeZeroHoldingBytesIsCopiedWholeAsCpCopiesIt) {
  // The kernel's settings files: each reads size 0 and holds a line.
  const std::string at = "/proc/sys/kernel/random/";
  const std::vector<std::string> names = {"boot_id", "poolsize", "uuid"};
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(at + name);
  TempDir dir;
  dir.WriteFile("plain/empty.txt", "");
  dir.WriteFile("plain/some.txt", "some bytes");
  for (const char* side : {"ours", "theirs"}) dir.WriteFile(std::string(side) + "/.keep", "");
  std::vector<std::string> peer = {"cp", "-a"};
  peer.insert(peer.end(), files.begin(), files.end());
  peer.push_back(dir / "plain");
  peer.push_back(dir / "theirs/");
  ASSERT_EQ(qrxtest::RunTool(peer), 0);

  const Copied run = Copy({dir / "plain"}, files, dir / "ours");
  EXPECT_EQ(run.log, "");
  EXPECT_EQ(run.errors, 0u) << run.log;
  EXPECT_EQ(run.status, KEL_STATE_COMPLETED) << run.log;

  // Settings that stay put read alike; a uuid is new at every read, a
  // line as long as cp's.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string ours = qrxtest::ReadFile(dir / ("ours/" + name));
    const std::string theirs = qrxtest::ReadFile(dir / ("theirs/" + name));
    ASSERT_FALSE(theirs.empty());
    if (name == "uuid")
      EXPECT_EQ(ours.size(), theirs.size()) << ours;
    else
      EXPECT_EQ(ours, theirs);
  }
  // Files whose size is known keep it, an empty one included.
  EXPECT_EQ(qrxtest::ReadFile(dir / "ours/plain/empty.txt"), "");
  EXPECT_EQ(qrxtest::ReadFile(dir / "ours/plain/some.txt"), "some bytes");
}

TEST(ReadToEnd, AFolderOfAPseudoFileSystemIsLeftOutInOneLine) {
  const std::string kernel = "/proc/sys/kernel/random";
  TempDir dir;
  dir.WriteFile("plain/some.txt", "some bytes");
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "alone" : "beside a folder");
    const std::string dest = dir / (alone ? "alone" : "beside");
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    const Copied run = Copy(alone ? std::vector<std::string>{kernel}
                                  : std::vector<std::string>{kernel, dir / "plain"},
                            {}, dest);
    EXPECT_EQ(run.log, "Not Copied - Pseudo file system, never walked | " + kernel + "\n");
    EXPECT_EQ(run.errors, 1u) << run.log;
    EXPECT_EQ(run.status, KEL_STATE_COMPLETED_ERRORS) << run.log;
    struct stat st {};
    EXPECT_NE(::lstat((dest + "/random").c_str(), &st), 0) << run.log;
    EXPECT_EQ(qrxtest::ReadFile(dest + "/plain/some.txt"), alone ? "" : "some bytes");
  }
}

}  // namespace test_read_to_end_hazards
