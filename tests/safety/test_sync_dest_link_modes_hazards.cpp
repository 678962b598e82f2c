// The synchronisations that delete nothing in the destination (add and
// update; two-way keeping everything) where the destination holds a link
// under the name of a source folder, to a folder outside both trees or
// leading nowhere: the link is never written through nor replaced, nothing
// outside is touched, and the run says so in one line, with no change
// since the scan made up. Streamed, and previewed then processed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <tuple>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_dest_link_modes_hazards {

using qrxtest::ReadSyncTree;
using qrxtest::TempDir;

class SyncDestLinkModes
    : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, const char*>> {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  KEL_SyncOperation Operation(uint32_t processMode) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory((dir / "src").c_str());
    op.SetDestDirectory((dir / "dst").c_str());
    op.SetSyncMode(std::get<0>(GetParam()));
    op.SetProcessMode(processMode);
    op.GetProcessOptions()->SetStreamCount(2);
    return op;
  }

  TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(SyncDestLinkModes, TheLinkIsLeftAloneAndToldInOneLine) {
  const auto [mode, path, target] = GetParam();
  dir.WriteFile("src/top.txt", "top");
  dir.WriteFile("src/sub/a.txt", "a");
  dir.WriteFile("src/sub/deep/d.txt", "deep d");
  dir.WriteFile("outside/o.txt", "outside, never touched");
  dir.WriteFile("dst/kept.txt", "destination only");
  ASSERT_EQ(::symlink(target, (dir / "dst/sub").c_str()), 0);
  const qrxtest::SyncTree outside = ReadSyncTree(dir / "outside");

  // The link's own line, once, from the scan that found it (a preview's
  // processing only does what the preview planned), counted against it.
  const std::string link = dir / "dst/sub";
  const std::string told =
      link + ": Cannot Create Directory (Destination is a Link, Left As It Is)\n";
  const std::string state = dir / "SyncState";
  auto lines = [](const qrxtest::SyncRunResult& r) {
    std::string text;
    for (const std::string& line : r.log) text += line + "\n";
    return text;
  };
  std::string log;
  if (path == KEL_SYNC_PREVIEW_PROCESS) {
    const qrxtest::SyncRunResult scan =
        qrxtest::RunSyncOperation(&product, &user, Operation(KEL_SYNC_PREVIEW_SCAN), state);
    log = lines(scan);
    EXPECT_EQ(log, told);
    EXPECT_NE(scan.status, 1u) << log;
  }
  const qrxtest::SyncRunResult run =
      qrxtest::RunSyncOperation(&product, &user, Operation(path), state);
  log += lines(run);
  if (path == KEL_SYNC_STREAM) {
    EXPECT_EQ(log, told);
    EXPECT_EQ(run.errors, 1u) << log;
    EXPECT_NE(run.status, 1u) << log;
  } else {
    EXPECT_EQ(lines(run), "");
  }
  // The link stays as it was, nothing reached through it; the rest went.
  EXPECT_EQ(ReadSyncTree(dir / "outside"), outside) << log;
  char got[64] = {};
  EXPECT_EQ(::readlink(link.c_str(), got, sizeof got - 1), static_cast<ssize_t>(std::strlen(target)));
  EXPECT_STREQ(got, target);
  EXPECT_EQ(qrxtest::ReadFile(dir / "dst/top.txt"), "top") << log;
  EXPECT_EQ(qrxtest::ReadFile(dir / "dst/kept.txt"), "destination only") << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncDestLinkModes,
    ::testing::Combine(::testing::Values(KEL_SYNC_MODE_SAD, KEL_SYNC_MODE_STA),
                       ::testing::Values(KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_PROCESS),
                       ::testing::Values("../outside", "nowhere")),
    [](const ::testing::TestParamInfo<std::tuple<uint32_t, uint32_t, const char*>>& row) {
      return std::string(std::get<0>(row.param) == KEL_SYNC_MODE_SAD ? "AddUpdate_" : "TwoWay_") +
             (std::get<1>(row.param) == KEL_SYNC_STREAM ? "Streamed_" : "Previewed_") +
             (std::string(std::get<2>(row.param)) == "nowhere" ? "LinkNowhere" : "LinkOutside");
    });

}  // namespace test_sync_dest_link_modes_hazards
