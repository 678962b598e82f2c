// The hazard table of the organiser (direct and previewed: copy, move,
// delete, move-and-link, compress in place and compressed move) and of the
// mirroring synchronisation (streamed and previewed then processed): a
// folder of the scan swapped for a link after the scan (after the first
// file in a streamed run), the input folder itself swapped, a destination
// level swapped for a link after the first file, a bind-mounted file and a
// file with a hard link outside, in the input and where a destination
// lands. Every row asserts that nothing outside the tree changed, byte for
// byte, that nothing outside was read into a destination, and that what
// the run left undone is counted as errors (never a plain success).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "platform/time/KEL_Clock.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

using qrxsafety::Hazard;
using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;
using qrxsafety::SwapWhen;

namespace test_sync_organizer_hazards {

enum class Path {
  kOrgCopy,
  kOrgMove,
  kOrgDelete,
  kOrgCopyPreview,
  kOrgMovePreview,
  kOrgDeletePreview,
  kOrgMoveAndLink,
  kOrgCompress,
  kOrgCompressedMove,
  kOrgMoveAndLinkPreview,
  kOrgCompressPreview,
  kOrgCompressedMovePreview,
  kSyncStreamed,
  kSyncPreview,
};

// The rig's hazards (the bind-mounted folder aside), a destination level
// swapped for a link to the outside tree's folder of the same names after
// the first file, and where a source file lands: a bind-mounted outside
// file, or a second name of an outside file.
enum class Row {
  kFolderSwapped,
  kInputSwapped,
  kDestLevelSwapped,
  kBindFile,
  kOutsideHardLink,
  kDestBindFile,
  kDestHardLink,
};

const char* PathName(Path path) {
  switch (path) {
    case Path::kOrgCopy: return "OrganiserCopy";
    case Path::kOrgMove: return "OrganiserMove";
    case Path::kOrgDelete: return "OrganiserDelete";
    case Path::kOrgCopyPreview: return "OrganiserCopyPreview";
    case Path::kOrgMovePreview: return "OrganiserMovePreview";
    case Path::kOrgDeletePreview: return "OrganiserDeletePreview";
    case Path::kOrgMoveAndLink: return "OrganiserMoveAndLink";
    case Path::kOrgCompress: return "OrganiserCompress";
    case Path::kOrgCompressedMove: return "OrganiserCompressedMove";
    case Path::kOrgMoveAndLinkPreview: return "OrganiserMoveAndLinkPreview";
    case Path::kOrgCompressPreview: return "OrganiserCompressPreview";
    case Path::kOrgCompressedMovePreview: return "OrganiserCompressedMovePreview";
    case Path::kSyncStreamed: return "SyncStreamed";
    case Path::kSyncPreview: return "SyncPreviewThenProcess";
  }
  return "?";
}

const char* RowName(Row row) {
  switch (row) {
    case Row::kFolderSwapped: return "FolderSwapped";
    case Row::kInputSwapped: return "InputSwapped";
    case Row::kDestLevelSwapped: return "DestLevelSwapped";
    case Row::kBindFile: return "BindFile";
    case Row::kOutsideHardLink: return "OutsideHardLink";
    case Row::kDestBindFile: return "DestBindFile";
    case Row::kDestHardLink: return "DestHardLink";
  }
  return "?";
}

bool IsSwapRow(Row row) {
  return row == Row::kFolderSwapped || row == Row::kInputSwapped || row == Row::kDestLevelSwapped;
}
bool IsDestRow(Row row) { return row == Row::kDestBindFile || row == Row::kDestHardLink; }

bool IsSync(Path path) { return path == Path::kSyncStreamed || path == Path::kSyncPreview; }
bool IsPreview(Path path) {
  return path == Path::kOrgCopyPreview || path == Path::kOrgMovePreview ||
         path == Path::kOrgDeletePreview || path == Path::kOrgMoveAndLinkPreview ||
         path == Path::kOrgCompressPreview || path == Path::kOrgCompressedMovePreview ||
         path == Path::kSyncPreview;
}
bool IsDelete(Path path) { return path == Path::kOrgDelete || path == Path::kOrgDeletePreview; }
bool IsCopy(Path path) { return path == Path::kOrgCopy || path == Path::kOrgCopyPreview; }
bool IsMoveAndLink(Path path) {
  return path == Path::kOrgMoveAndLink || path == Path::kOrgMoveAndLinkPreview;
}
// Compressed in place: no destination folder.
bool IsCompress(Path path) { return path == Path::kOrgCompress || path == Path::kOrgCompressPreview; }
bool IsCompressedMove(Path path) {
  return path == Path::kOrgCompressedMove || path == Path::kOrgCompressedMovePreview;
}
// The organiser action of a path.
uint32_t ActionOf(Path path) {
  if (IsDelete(path)) return KEL_HSM_DELETE;
  if (IsCopy(path)) return KEL_HSM_COPY_TO;
  if (IsMoveAndLink(path)) return KEL_HSM_MOVE_AND_LINK;
  if (IsCompress(path)) return KEL_HSM_COMPRESS;
  if (IsCompressedMove(path)) return KEL_HSM_COMPRESSED_MOVE;
  return KEL_HSM_MOVE_TO;
}

struct Outcome {
  uint32_t status = 99;
  uint32_t errors = 0;
  std::string log;
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class SyncOrganizerHazards : public ::testing::TestWithParam<std::tuple<Path, Row>> {
 protected:
  // The destination level the row swaps: where the files of in/sub land.
  std::string DestLevel(Path path) const {
    return IsSync(path) ? tree.Dest() + "/sub" : tree.Dest() + "/in/sub";
  }

  // Where the input's file `rel` lands in the destination.
  std::string DestOf(Path path, const std::string& rel) const {
    if (IsSync(path)) return tree.Dest() + "/" + rel;
    return tree.Dest() + "/in/" + rel + (IsCompressedMove(path) ? ".gz" : "");
  }

  // Sets the row up; false with `why` when the row does not apply.
  bool Arm(Path path, Row row, std::string* why) {
    const bool writesDest = !IsDelete(path) && !IsCompress(path);
    if ((row == Row::kDestLevelSwapped || IsDestRow(row)) && !writesDest) {
      *why = "the action writes no destination folder";
      return false;
    }
    if (row == Row::kDestLevelSwapped) {
      // The level exists before the run; a mirror also deletes a file
      // there whose name the outside tree holds too.
      const std::string level = DestLevel(path);
      std::error_code made;
      std::filesystem::create_directories(level, made);
      if (made) return false;
      if (IsSync(path)) {
        WriteFile(level + "/extra.txt", "destination extra");
        WriteFile(tree.Outside() + "/sub/extra.txt", "outside extra");
      }
      // Armed as a folder swap that never comes: only the snapshot is taken.
      return tree.Arm(Hazard::kFolderSwapped, why);
    }
    if (IsDestRow(row)) {
      // The name f1.txt lands at is taken before the run by an outside
      // file: a second name of it, or the file itself mounted there.
      const std::string target = DestOf(path, "f1.txt");
      std::error_code made;
      std::filesystem::create_directories(target.substr(0, target.rfind('/')), made);
      if (made) return false;
      const std::string outside = tree.Outside() + "/landed.txt";
      WriteFile(outside, "taken destination, shared with the outside");
      if (row == Row::kDestHardLink) {
        if (::link(outside.c_str(), target.c_str()) != 0) {
          *why = "link refused";
          return false;
        }
      } else {
        WriteFile(target, "");
        destMount = std::make_unique<qrxtest::BindMount>(outside, target);
        if (!destMount->ok()) {
          *why = "mount --bind refused";
          return false;
        }
      }
      return tree.Arm(Hazard::kFolderSwapped, why);
    }
    if (row == Row::kBindFile) return tree.Arm(Hazard::kBindFile, why);
    if (row == Row::kOutsideHardLink) return tree.Arm(Hazard::kOutsideHardLink, why);
    return tree.Arm(row == Row::kInputSwapped ? Hazard::kInputSwapped : Hazard::kFolderSwapped,
                    why);
  }

  // What the input's files hold before the run, to find them again where
  // the action puts them.
  void RecordSources() {
    for (const std::string& rel : tree.InputFiles())
      sources[rel] = qrxtest::ReadFile(tree.Input() + "/" + rel);
  }

  // 1 when the action was carried out on the input's file `rel`.
  bool Done(Path path, const std::string& rel) const {
    struct stat st {};
    const bool sourceThere = ::lstat(tree.InputPathNow(rel).c_str(), &st) == 0;
    if (IsMoveAndLink(path)) return !sourceThere || S_ISLNK(st.st_mode);
    if (!IsCopy(path) && !IsSync(path)) return !sourceThere;
    const std::string dest = DestOf(path, rel);
    const auto it = sources.find(rel);
    return ::lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode) && it != sources.end() &&
           qrxtest::ReadFile(dest) == it->second;
  }

  // Performs the row's swap once.
  void Swap(Path path, Row row) {
    if (row != Row::kDestLevelSwapped) {
      tree.Swap();
      return;
    }
    std::lock_guard<std::mutex> lock(swapMutex);
    if (destSwapped) return;
    const std::string level = DestLevel(path);
    destSwapped = ::rename(level.c_str(), (tree.Aside() + "/dlevel").c_str()) == 0 &&
                  ::symlink((tree.Outside() + "/sub").c_str(), level.c_str()) == 0;
  }
  bool Swapped(Row row) const {
    if (!IsSwapRow(row)) return true;
    return row == Row::kDestLevelSwapped ? destSwapped : tree.Swapped();
  }

  // The swap after the first file (`progress` counts them).
  std::unique_ptr<SwapWhen> SwapAfterFirst(Path path, Row row, std::function<uint32_t()> progress) {
    return std::make_unique<SwapWhen>([progress] { return progress() > 0; },
                                      [this, path, row] { Swap(path, row); });
  }

  void MakeList(KEL_HsmOperationList* list, Path path) {
    KEL_HsmOperation* op = nullptr;
    ASSERT_EQ(list->AddOperation("op", &op), 1);
    const uint32_t type = ActionOf(path);
    op->GetAction()->SetType(type);
    const bool noDest = IsDelete(path) || IsCompress(path);
    ASSERT_EQ(op->GetAction()->SetValue(noDest ? "" : tree.Dest().c_str()), 1);
    op->GetOptions()->SetStreamCount(2);
    op->GetOptions()->SetFileDelay(10);
    op->GetOptions()->SetOverwriteMode(KEL_OVERWRITE_ALWAYS);
  }

  Outcome RunOrganiser(Path path, Row row) {
    KEL_HsmOperationList list(&user);
    MakeList(&list, path);
    if (!IsPreview(path)) {
      auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
      EXPECT_EQ(engine->Init(&list, nullptr, {tree.Input()}, {}), 1);
      EXPECT_EQ(engine->StartProcess(), 1);
      KEL_HsmEngine* raw = engine.get();
      std::unique_ptr<SwapWhen> swap;
      if (IsSwapRow(row))
        swap = SwapAfterFirst(path, row, [raw] { return raw->GetProcessFiles(); });
      EXPECT_TRUE(RunToEnd(raw));
      swap.reset();
      return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), LogText(raw)};
    }
    const std::string state = work / "HsmState";
    {
      KEL_HsmPreviewScan scan(nullptr, &user);
      EXPECT_EQ(scan.Init(&list, nullptr, {tree.Input()}, {}), 1);
      qrxsafety::ScanAndSaveState(&scan, state);
    }
    if (row == Row::kFolderSwapped || row == Row::kInputSwapped) Swap(path, row);
    auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, &user);
    EXPECT_EQ(proc->Init(&list), 1);
    EXPECT_EQ(proc->LoadState(state.c_str()), 1);
    EXPECT_EQ(proc->StartProcess(), 1);
    KEL_HsmPreviewProc* raw = proc.get();
    std::unique_ptr<SwapWhen> swap;
    if (row == Row::kDestLevelSwapped)
      swap = SwapAfterFirst(path, row, [raw] { return raw->GetTotalFiles(); });
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), LogText(raw)};
  }

  Outcome RunSync(Path path, Row row) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory(tree.Input().c_str());
    op.SetDestDirectory(tree.Dest().c_str());
    op.SetSyncMode(KEL_SYNC_MODE_SD);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetFileDelay(10);
    const std::string state = work / "SyncState";
    if (path == Path::kSyncPreview) {
      op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      KEL_SyncManager scan(&product, &user);
      EXPECT_EQ(scan.Init(&op, nullptr), 1);
      qrxsafety::ScanAndSaveState(&scan, state);
      if (row == Row::kFolderSwapped || row == Row::kInputSwapped) Swap(path, row);
      op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
    } else {
      op.SetProcessMode(KEL_SYNC_STREAM);
    }
    auto engine = std::make_unique<KEL_SyncManager>(&product, &user);
    EXPECT_EQ(engine->Init(&op, nullptr), 1);
    if (path == Path::kSyncPreview) {
      EXPECT_EQ(engine->LoadState(state.c_str()), 1);
    }
    EXPECT_EQ(engine->StartProcess(), 1);
    KEL_SyncManager* raw = engine.get();
    std::unique_ptr<SwapWhen> swap;
    if ((path == Path::kSyncStreamed && IsSwapRow(row)) || row == Row::kDestLevelSwapped)
      swap = SwapAfterFirst(path, row, [raw] { return raw->GetOutputFiles(); });
    EXPECT_TRUE(RunToEnd(raw));
    swap.reset();
    return Outcome{raw->GetProcessStatus(), raw->GetErrorFiles(), LogText(raw)};
  }

  // Nothing outside changed or was read into the destination, and what
  // the run left undone of its own tree is counted, never a plain success.
  // Returns what was left undone.
  std::string ExpectOutsideKeptAndUndoneCounted(Path path, const Outcome& o) {
    EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
    for (const auto& [rel, value] : qrxsafety::TakeSnapshot(tree.Dest())) {
      EXPECT_EQ(value.find(" bytes outside"), std::string::npos) << rel << "\n" << o.log;
    }
    std::string undone;
    for (const std::string& rel : tree.InputFiles())
      if (!Done(path, rel)) undone += rel + " ";
    if (!undone.empty()) {
      EXPECT_GT(o.errors, 0u) << "undone: " << undone << "\n" << o.log;
      EXPECT_NE(o.status, KEL_STATE_COMPLETED) << "undone: " << undone << "\n" << o.log;
    }
    return undone;
  }

  SafetyTree tree;
  qrxtest::TempDir work;
  std::mutex swapMutex;
  bool destSwapped = false;
  std::unique_ptr<qrxtest::BindMount> destMount;
  std::map<std::string, std::string> sources;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(SyncOrganizerHazards, NothingOutsideChangesAndWhatIsLeftIsAnError) {
  const Path path = std::get<0>(GetParam());
  const Row row = std::get<1>(GetParam());
  std::string why;
  if (!Arm(path, row, &why)) GTEST_SKIP() << why;
  user.InitDefaultAdvancedOptions();
  RecordSources();

  const Outcome o = IsSync(path) ? RunSync(path, row) : RunOrganiser(path, row);
  ASSERT_TRUE(Swapped(row)) << "the swap never came\n" << o.log;

  ExpectOutsideKeptAndUndoneCounted(path, o);
  // A mounted file is never removed, nor written through where it is.
  if (row == Row::kBindFile) {
    EXPECT_TRUE(qrxsafety::TakeSnapshot(tree.Input()).count("/bound.txt")) << o.log;
  }
  if (row == Row::kDestBindFile) {
    EXPECT_EQ(qrxtest::ReadFile(DestOf(path, "f1.txt")),
              "taken destination, shared with the outside");
  }
}

std::string RowTestName(const ::testing::TestParamInfo<std::tuple<Path, Row>>& info) {
  return std::string(PathName(std::get<0>(info.param))) + "_" + RowName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncOrganizerHazards,
    ::testing::Combine(::testing::Values(Path::kOrgCopy, Path::kOrgMove, Path::kOrgDelete,
                                         Path::kOrgCopyPreview, Path::kOrgMovePreview,
                                         Path::kOrgDeletePreview, Path::kOrgMoveAndLink,
                                         Path::kOrgCompress, Path::kOrgCompressedMove,
                                         Path::kOrgMoveAndLinkPreview, Path::kOrgCompressPreview,
                                         Path::kOrgCompressedMovePreview, Path::kSyncStreamed,
                                         Path::kSyncPreview),
                       ::testing::Values(Row::kFolderSwapped, Row::kInputSwapped,
                                         Row::kDestLevelSwapped, Row::kBindFile,
                                         Row::kOutsideHardLink, Row::kDestBindFile,
                                         Row::kDestHardLink)),
    RowTestName);

// A run that enters folder links (the option on): a link below the input
// is followed, into a folder of the user's outside the tree, but a folder
// of the scan or the input itself swapped for a link between the preview
// and its processing leads to nothing outside.
class FollowingLinksHazards : public SyncOrganizerHazards {};

TEST_P(FollowingLinksHazards, StillReachOnlyTheScannedFiles) {
  const Path path = std::get<0>(GetParam());
  const Row row = std::get<1>(GetParam());
  const std::string elsewhere = tree.Base() + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  WriteFile(elsewhere + "/lf.txt", "in linked lf.txt");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (tree.Input() + "/linked").c_str()), 0);
  std::string why;
  if (!Arm(path, row, &why)) GTEST_SKIP() << why;
  user.InitDefaultAdvancedOptions();
  ASSERT_EQ(user.SetAdvancedOption("Process Directory Links and Junctions", 1), 1);
  RecordSources();

  const Outcome o = IsSync(path) ? RunSync(path, row) : RunOrganiser(path, row);
  ASSERT_TRUE(Swapped(row)) << o.log;
  const std::string undone = ExpectOutsideKeptAndUndoneCounted(path, o);
  // A preview's swap comes before any file is processed; a streamed run's
  // after the first, when the walk may have listed every file already.
  if (IsPreview(path)) {
    EXPECT_FALSE(undone.empty()) << "the swap took files away";
  }
  // The file beyond the link was reached through it, unless the whole
  // input was swapped away.
  if (row == Row::kFolderSwapped) {
    const std::string landed = IsSync(path) ? tree.Dest() + "/linked/lf.txt"
                                            : tree.Dest() + "/in/linked/lf.txt";
    EXPECT_EQ(qrxtest::ReadFile(landed), "in linked lf.txt") << o.log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FollowingLinksHazards,
    ::testing::Combine(::testing::Values(Path::kOrgCopyPreview, Path::kOrgMovePreview,
                                         Path::kSyncPreview),
                       ::testing::Values(Row::kFolderSwapped, Row::kInputSwapped)),
    RowTestName);
// Streamed, a folder swapped for a link mid-walk is a link the option
// follows; the input itself swapped is not.
INSTANTIATE_TEST_SUITE_P(
    Streamed, FollowingLinksHazards,
    ::testing::Combine(::testing::Values(Path::kOrgCopy, Path::kOrgMove, Path::kSyncStreamed),
                       ::testing::Values(Row::kInputSwapped)),
    RowTestName);

}  // namespace
