// The folders a mirror makes and keeps, against rsync run on a twin of the
// same tree in the same process (the same umask): a private (0700) and a
// group (0750) folder, each holding a file, mirrored without the
// permission option (a new folder takes the source's mode under the umask,
// never wider: rsync -r) and with it (rsync -r -p, and -o -g where the
// copies carry the owner), then the source folders' modes and owner
// changed and the mirror run again. Streamed and previewed then processed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_sync_folder_mode_hazards {

using qrxtest::TempDir;

enum class Path { kStreamed, kPreview };

// relative path -> "d 0700 uid:gid" or "f 0644 uid:gid" (owner only where
// the row carries it).
using Modes = std::map<std::string, std::string>;

void ReadModesInto(const std::string& root, const std::string& rel, bool owner, Modes* out) {
  for (const std::string& name : qrxtest::ListDir(rel.empty() ? root : root + "/" + rel)) {
    const std::string child = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (::lstat((root + "/" + child).c_str(), &st) != 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%c %04o", S_ISDIR(st.st_mode) ? 'd' : 'f',
                  static_cast<unsigned>(st.st_mode & 07777));
    std::string what = text;
    if (owner) what += " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    (*out)[child] = what;
    if (S_ISDIR(st.st_mode)) ReadModesInto(root, child, owner, out);
  }
}

Modes ReadModes(const std::string& root, bool owner) {
  Modes modes;
  ReadModesInto(root, "", owner, &modes);
  return modes;
}

std::string Show(const Modes& modes) {
  std::string text;
  for (const auto& [name, what] : modes) text += "  " + name + ": " + what + "\n";
  return text;
}

// The umask of the rows, put back after them.
class Umask {
 public:
  explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
  ~Umask() { ::umask(m_old); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t m_old;
};

class SyncFolderMode : public ::testing::TestWithParam<std::tuple<Path, bool>> {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  // src/priv (0700) with secret.txt, src/team (0750) with plan.txt and
  // src/team/inner (0700), src/open (0755) with note.txt; dst/ empty.
  void MakeTree(const std::string& root) {
    for (const char* file : {"src/priv/secret.txt", "src/team/plan.txt",
                             "src/team/inner/deep.txt", "src/open/note.txt"})
      dir.WriteFile(root + "/" + file, file);
    ASSERT_EQ(::mkdir((dir / (root + "/dst")).c_str(), 0755), 0);
    for (const auto& [name, mode] : std::vector<std::pair<std::string, mode_t>>{
             {"priv", 0700}, {"team", 0750}, {"team/inner", 0700}, {"open", 0755}}) {
      ASSERT_EQ(::chmod((dir / (root + "/src/" + name)).c_str(), mode), 0) << name;
    }
  }

  // Between the runs: priv opened to the group, team closed, inner given
  // to another owner.
  void ChangeTree(const std::string& root) {
    ASSERT_EQ(::chmod((dir / (root + "/src/priv")).c_str(), 0750), 0);
    ASSERT_EQ(::chmod((dir / (root + "/src/team")).c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir / (root + "/src/team/inner")).c_str(), 4321, 4321), 0);
  }

  KEL_SyncOperation Operation(uint32_t processMode, bool permissions) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory((dir / "ours/src").c_str());
    op.SetDestDirectory((dir / "ours/dst").c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.SetProcessMode(processMode);
    op.SetSyncPermissions(permissions ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(2);
    return op;
  }

  // One mirror run (a preview scan first on the preview path); its log.
  std::string Mirror(bool permissions) {
    const std::string state = dir / "SyncState";
    std::string log;
    if (std::get<0>(GetParam()) == Path::kPreview) {
      const Modes before = ReadModes(dir / "ours/dst", true);
      const qrxtest::SyncRunResult scan =
          qrxtest::RunSyncOperation(&product, &user, Operation(KEL_SYNC_PREVIEW_SCAN, permissions),
                                    state);
      for (const std::string& line : scan.log) log += line + "\n";
      EXPECT_EQ(ReadModes(dir / "ours/dst", true), before) << "the preview changed the mirror";
    }
    const qrxtest::SyncRunResult run = qrxtest::RunSyncOperation(
        &product, &user,
        Operation(std::get<0>(GetParam()) == Path::kPreview ? KEL_SYNC_PREVIEW_PROCESS
                                                            : KEL_SYNC_STREAM,
                  permissions),
        state);
    for (const std::string& line : run.log) log += line + "\n";
    EXPECT_EQ(run.status, 1u) << log << run.text;
    EXPECT_EQ(run.errors, 0u) << log;
    return log;
  }

  TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(SyncFolderMode, FoldersAreNeverWiderThanTheSourceAndFollowItsChanges) {
  const bool permissions = std::get<1>(GetParam());
  // Where a copy carries the owner (permissions on, run as root), so does
  // the peer.
  const bool owner = permissions && ::geteuid() == 0;
  Umask mask(022);
  MakeTree("ours");
  MakeTree("theirs");
  std::vector<std::string> peer = {"rsync", "-r"};
  if (permissions) peer.push_back("-p");
  if (owner) {
    peer.push_back("-o");
    peer.push_back("-g");
  }
  peer.push_back(dir / "theirs/src/");
  peer.push_back(dir / "theirs/dst/");

  for (const char* round : {"first run", "after a chmod and chown of source folders"}) {
    SCOPED_TRACE(round);
    ASSERT_EQ(qrxtest::RunTool(peer), 0);
    const std::string log = Mirror(permissions);
    const Modes ours = ReadModes(dir / "ours/dst", owner);
    const Modes theirs = ReadModes(dir / "theirs/dst", owner);
    EXPECT_EQ(ours, theirs) << "ours:\n" << Show(ours) << "rsync:\n" << Show(theirs) << log;
    ChangeTree("ours");
    ChangeTree("theirs");
  }
  // Whatever the option: the private folder never opened to others.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "ours/dst/team/inner").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SyncFolderMode,
                         ::testing::Combine(::testing::Values(Path::kStreamed, Path::kPreview),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Path, bool>>& row) {
                           return std::string(std::get<0>(row.param) == Path::kStreamed
                                                  ? "Streamed_"
                                                  : "Preview_") +
                                  (std::get<1>(row.param) ? "PermissionsOn" : "PermissionsOff");
                         });

}  // namespace test_sync_folder_mode_hazards
