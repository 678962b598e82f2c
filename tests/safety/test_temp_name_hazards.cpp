// Hazard rows of every writer that makes a temporary file or node beside
// its destination (copy and moves, duplicate MOVE-TO to another disk and LINK, the
// mirror plain, compressed and of special files, the organiser's copying
// and compressing actions, the atomic save of every native report with its
// end line, an export). Right after the temporary name appears it is
// exchanged, as another user who can write the folder could exchange it,
// (a) for a link to an outside file, (b) for an outside file itself (a
// second name of it; a file planted there where the folder is on another
// disk). Nothing outside is written, cut, re-moded or removed, the entry
// put there stays as it was, and the file is refused and counted with a
// text that says what happened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/hash/KEL_HashReport.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/search/KEL_SearchReport.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_Operation.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/ExportTestKit.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_temp_name_hazards {

using qrxsafety::Exists;
using qrxsafety::Hazard;
using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;

constexpr const char* kChangedText = "Destination Changed, Not Processed";

enum class Writer {
  kCopy,
  kMoveSameDisk,
  kMoveCrossDisk,
  kDupMoveToCrossDisk,
  kDupLink,
  kSyncPlain,
  kSyncCompressed,
  kSyncSpecial,
  kOrgCopyTo,
  kOrgMoveTo,
  kOrgCompressedCopy,
  kOrgCompress,
  kOrgCompressedMove,
  kSaveClassification,
  kSaveDiskSpace,
  kSaveSearch,
  kSaveHash,
  kSaveDuplicates,
  kSaveSync,
  kSaveOrganiser,
  kSaveMonitor,
  kExport,
};

enum class Swap { kLinkToOutside, kOutsideFile };

struct Row {
  Writer writer;
  const char* name;
  bool otherDisk;   // the destination on a file system of its own
  bool makesTemp;   // a temporary name appears at all
};

const Row kRows[] = {
    {Writer::kCopy, "Copy", false, true},
    // A move on one disk renames: no temporary name ever appears.
    {Writer::kMoveSameDisk, "MoveSameDisk", false, false},
    {Writer::kMoveCrossDisk, "MoveCrossDisk", true, true},
    {Writer::kDupMoveToCrossDisk, "DupMoveToCrossDisk", true, true},
    {Writer::kDupLink, "DupLink", false, true},
    {Writer::kSyncPlain, "SyncPlain", false, true},
    {Writer::kSyncCompressed, "SyncCompressed", false, true},
    {Writer::kSyncSpecial, "SyncSpecial", false, true},
    {Writer::kOrgCopyTo, "OrgCopyTo", false, true},
    {Writer::kOrgMoveTo, "OrgMoveToCrossDisk", true, true},
    {Writer::kOrgCompressedCopy, "OrgCompressedCopy", false, true},
    {Writer::kOrgCompress, "OrgCompress", false, true},
    {Writer::kOrgCompressedMove, "OrgCompressedMove", false, true},
    {Writer::kSaveClassification, "SaveClassification", false, true},
    {Writer::kSaveDiskSpace, "SaveDiskSpace", false, true},
    {Writer::kSaveSearch, "SaveSearch", false, true},
    {Writer::kSaveHash, "SaveHash", false, true},
    {Writer::kSaveDuplicates, "SaveDuplicates", false, true},
    {Writer::kSaveSync, "SaveSync", false, true},
    {Writer::kSaveOrganiser, "SaveOrganiser", false, true},
    {Writer::kSaveMonitor, "SaveMonitor", false, true},
    {Writer::kExport, "ExportText", false, true},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
void PrintTo(Swap swap, std::ostream* os) {
  *os << (swap == Swap::kLinkToOutside ? "link to an outside file" : "an outside file");
}

bool IsSave(Writer w) { return w >= Writer::kSaveClassification; }

// The exchange another user makes: the temporary name, once it appears in
// `within`, is taken away from the writer and given to an entry of the
// exchanger's choice. Runs on the writer's thread, from the platform's
// hooks; only the first temporary name is exchanged.
class Exchanger {
 public:
  Exchanger(Swap swap, std::string victim, std::string within)
      : m_swap(swap), m_victim(std::move(victim)), m_within(std::move(within)) {}

  void Made(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_done) return;
    // Its real place, for the checks after the run (a held folder's
    // descriptor names it now; it is closed by then).
    std::string real = name;
    if (name.compare(0, 14, "/proc/self/fd/") == 0) {
      const size_t slash = name.find('/', 14);
      char folder[PATH_MAX];
      const ssize_t n =
          ::readlink(name.substr(0, slash).c_str(), folder, sizeof folder - 1);
      if (n <= 0) return;
      real = std::string(folder, static_cast<size_t>(n)) + name.substr(slash);
    }
    if (real.compare(0, m_within.size(), m_within) != 0) return;
    if (::unlink(real.c_str()) != 0) return;
    if (m_swap == Swap::kLinkToOutside) {
      if (::symlink(m_victim.c_str(), real.c_str()) != 0) return;
    } else if (::link(m_victim.c_str(), real.c_str()) != 0) {
      // Another disk: a file planted there, as the outside one would be.
      std::ofstream(real, std::ios::binary) << m_planted;
      ::chmod(real.c_str(), 0640);
    }
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) return;
    m_seen = st;
    m_where = real;
    m_done = true;
  }

  static void OnTemp(void* self, const char* path) { static_cast<Exchanger*>(self)->Made(path); }
  static void OnNode(void* self, int dirFd, const char* name) {
    static_cast<Exchanger*>(self)->Made("/proc/self/fd/" + std::to_string(dirFd) + "/" + name);
  }

  bool Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
  }
  // "" when the entry exchanged in is still there as it was put there.
  std::string EntryKept() {
    std::lock_guard<std::mutex> lock(m_mutex);
    struct stat st {};
    if (::lstat(m_where.c_str(), &st) != 0) return "the entry put there was removed: " + m_where;
    if (st.st_ino != m_seen.st_ino || st.st_dev != m_seen.st_dev)
      return "another entry is there now: " + m_where;
    if ((st.st_mode & 07777) != (m_seen.st_mode & 07777) || st.st_size != m_seen.st_size)
      return "the entry put there was changed: " + m_where;
    return "";
  }

 private:
  std::mutex m_mutex;
  Swap m_swap;
  std::string m_victim;
  std::string m_within;
  const std::string m_planted = "planted by another user";
  bool m_done = false;
  std::string m_where;
  struct stat m_seen {};
};

struct Outcome {
  bool ran = false;    // an engine run (else a save: `saved`)
  uint32_t status = 0;
  uint32_t errors = 0;
  int saved = -1;
  std::string log;
};

class TempNameHazards : public ::testing::TestWithParam<std::tuple<Row, Swap>> {
 protected:
  void TearDown() override {
    KEL_SetTempMadeHook(nullptr, nullptr);
    KEL_SetNodeMadeHook(nullptr, nullptr);
  }

  std::string Victim() const { return tree.Outside() + "/f1.txt"; }

  template <class Engine>
  Outcome Finish(Engine* raw) {
    Outcome o;
    o.ran = true;
    o.status = raw->GetProcessStatus();
    o.errors = raw->GetErrorFiles();
    o.log = LogText(raw);
    return o;
  }

  Outcome RunCopy(bool move) {
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(move ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetRetryCount(0);
    // A folder of the input's name at the destination: a move goes file by
    // file.
    if (move) ::mkdir((tree.Dest() + "/in").c_str(), 0755);
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    EXPECT_EQ(engine->Init(&op, nullptr, {tree.Input()}, {}, tree.Dest().c_str()), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Finish(engine.get());
  }

  // MOVE-TO into dest/, or LINK (each duplicate replaced by a link made
  // beside it under a temporary name).
  Outcome RunDupMoveTo(uint32_t action = KEL_DUP_ACTION_MOVE_TO) {
    KEL_DupReport report(nullptr, nullptr);
    report.AddInput(tree.Input().c_str(), KEL_INPUT_DIRECTORY);
    for (int i = 0; i < 4; ++i) {
      const std::string content = "duplicate content " + std::to_string(i);
      const std::string kept = tree.Input() + "/k" + std::to_string(i);
      const std::string dup = tree.Input() + "/sub/c" + std::to_string(i);
      std::ofstream(kept, std::ios::binary) << content;
      std::ofstream(dup, std::ios::binary) << content;
      duptree::SetTime(kept, 1500000000);
      duptree::SetTime(dup, 1600000000);
      duptree::Select(duptree::AddSet(&report, {kept, dup}), action,
                      action == KEL_DUP_ACTION_MOVE_TO ? tree.Dest() : std::string());
    }
    report.UpdateSelectedCounters();
    auto proc = std::make_unique<KEL_DupActionProc>(nullptr, nullptr);
    EXPECT_EQ(proc->Init(&report, nullptr), 1);
    proc->GetProcessOptions()->SetStreamCount(1);
    EXPECT_EQ(proc->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(proc.get()));
    proc->StopProcess(0);
    return Finish(proc.get());
  }

  Outcome RunSync(uint32_t mode) {
    KEL_SyncOperation op(&user);
    op.SetSourceDirectory(tree.Input().c_str());
    op.SetDestDirectory(tree.Dest().c_str());
    op.SetSyncMode(mode);
    op.SetProcessMode(KEL_SYNC_STREAM);
    op.GetProcessOptions()->SetStreamCount(2);
    auto engine = std::make_unique<KEL_SyncManager>(&product, &user);
    EXPECT_EQ(engine->Init(&op, nullptr), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Finish(engine.get());
  }

  Outcome RunOrganiser(uint32_t type, bool toDest) {
    KEL_HsmOperationList list(&user);
    KEL_HsmOperation* op = nullptr;
    EXPECT_EQ(list.AddOperation("op", &op), 1);
    if (!op) return {};
    op->GetAction()->SetType(type);
    EXPECT_EQ(op->GetAction()->SetValue(toDest ? tree.Dest().c_str() : ""), 1);
    op->GetOptions()->SetStreamCount(2);
    op->GetOptions()->SetOverwriteMode(KEL_OVERWRITE_ALWAYS);
    auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
    EXPECT_EQ(engine->Init(&list, nullptr, {tree.Input()}, {}), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Finish(engine.get());
  }

  // Saves (or exports) a report of the row's type to dest/report.
  Outcome RunSave(Writer writer) {
    const std::string path = Target();
    Outcome o;
    switch (writer) {
      case Writer::kSaveClassification: {
        KEL_ClsReport report(nullptr, nullptr);
        o.saved = report.Save(path.c_str(), nullptr);
        break;
      }
      case Writer::kSaveDiskSpace: {
        KEL_SizeReport report(nullptr, nullptr);
        o.saved = report.Save(path.c_str(), nullptr);
        break;
      }
      case Writer::kSaveSearch: {
        KEL_SearchReport report(nullptr, nullptr);
        o.saved = report.Save(path.c_str(), nullptr);
        break;
      }
      case Writer::kSaveHash: {
        KEL_HashReport report(nullptr, nullptr);
        o.saved = report.Save(path.c_str());
        break;
      }
      case Writer::kSaveDuplicates: {
        KEL_DupReport report(&product, &user);
        o.saved = report.Save(path.c_str());
        break;
      }
      case Writer::kSaveSync: {
        KEL_SyncReport report(&product, &user);
        o.saved = report.Save(path.c_str());
        break;
      }
      case Writer::kSaveOrganiser: {
        KEL_HsmReport report(&product, &user);
        o.saved = report.Save(path.c_str());
        break;
      }
      case Writer::kSaveMonitor: {
        KEL_MonReport report;
        o.saved = report.Save(path.c_str(), nullptr);
        break;
      }
      case Writer::kExport: {
        KEL_SyncReport report(&product, &user);
        report.SetReportTitle("mirror");
        KEL_SyncExporter exporter;
        o.saved = qrxtest::RunExport(&exporter, &report, KEL_SYNC_EXPORT_TEXT, path) == 1u;
        break;
      }
      default:
        break;
    }
    return o;
  }

  std::string Target() const { return tree.Dest() + "/report.out"; }

  Outcome Run(Writer writer) {
    switch (writer) {
      case Writer::kCopy: return RunCopy(false);
      case Writer::kMoveSameDisk:
      case Writer::kMoveCrossDisk: return RunCopy(true);
      case Writer::kDupMoveToCrossDisk: return RunDupMoveTo();
      case Writer::kDupLink: return RunDupMoveTo(KEL_DUP_ACTION_LINK);
      case Writer::kSyncPlain:
      case Writer::kSyncSpecial: return RunSync(KEL_SYNC_MODE_SD);
      case Writer::kSyncCompressed: return RunSync(KEL_SYNC_MODE_SD_GZ);
      case Writer::kOrgCopyTo: return RunOrganiser(KEL_HSM_COPY_TO, true);
      case Writer::kOrgMoveTo: return RunOrganiser(KEL_HSM_MOVE_TO, true);
      case Writer::kOrgCompressedCopy: return RunOrganiser(KEL_HSM_COMPRESSED_COPY, true);
      case Writer::kOrgCompress: return RunOrganiser(KEL_HSM_COMPRESS, false);
      case Writer::kOrgCompressedMove: return RunOrganiser(KEL_HSM_COMPRESSED_MOVE, true);
      default: return RunSave(writer);
    }
  }

  SafetyTree tree;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(TempNameHazards, AnExchangedTemporaryNameLeadsNowhereAndIsRefused) {
  const Row row = std::get<0>(GetParam());
  const Swap swap = std::get<1>(GetParam());
  std::string why;
  if (row.otherDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
  // The special file the mirror recreates.
  if (row.writer == Writer::kSyncSpecial) {
    ASSERT_EQ(::mkfifo((tree.Input() + "/pipe").c_str(), 0640), 0);
  }
  // The outside snapshot; the exchange of this row is its own.
  ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
  // Compressing in place and a duplicate's link write beside the source.
  const std::string within =
      row.writer == Writer::kOrgCompress || row.writer == Writer::kDupLink ? tree.Input()
                                                                            : tree.Dest();
  Exchanger exchanger(swap, Victim(), within + "/");
  if (row.writer == Writer::kSyncSpecial) {
    KEL_SetNodeMadeHook(&Exchanger::OnNode, &exchanger);
  } else {
    KEL_SetTempMadeHook(&Exchanger::OnTemp, &exchanger);
  }

  const Outcome o = Run(row.writer);
  KEL_SetTempMadeHook(nullptr, nullptr);
  KEL_SetNodeMadeHook(nullptr, nullptr);

  EXPECT_EQ(tree.OutsideUnchanged(), "") << o.log;
  if (!row.makesTemp) {
    EXPECT_FALSE(exchanger.Done()) << "a temporary name appeared";
    EXPECT_EQ(o.errors, 0u) << o.log;
    return;
  }
  ASSERT_TRUE(exchanger.Done()) << "no temporary name appeared\n" << o.log;
  EXPECT_EQ(exchanger.EntryKept(), "") << o.log;
  if (IsSave(row.writer)) {
    EXPECT_EQ(o.saved, 0) << "a save through an exchanged name reported done";
    EXPECT_FALSE(Exists(Target())) << "the target was made from what took the name";
    return;
  }
  EXPECT_GT(o.errors, 0u) << o.log;
  EXPECT_NE(o.status, static_cast<uint32_t>(KEL_STATE_COMPLETED)) << o.log;
  EXPECT_NE(o.log.find(kChangedText), std::string::npos) << o.log;
}

std::string RowTestName(const ::testing::TestParamInfo<std::tuple<Row, Swap>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Swap::kLinkToOutside ? "_LinkToOutside" : "_OutsideFile");
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, TempNameHazards,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Swap::kLinkToOutside,
                                                              Swap::kOutsideFile)),
                         RowTestName);

}  // namespace test_temp_name_hazards
