// Hazard rows of the actions taken on a finished scan's report: the
// classification window's processor (delete, copy, move on one disk and
// across, move-and-link) and the duplicate actions (delete, link, move to)
// on a live report, on the same report saved and loaded, and on a report in
// the previous version's layout. The scan is made first; the hazard strikes
// between the scan and the action (a folder of the report or the input
// itself swapped for a link to the outside tree), or during the run (a
// destination level swapped after the first file). Every row: nothing
// outside the tree changed, byte for byte; each refused file counted; the
// run never ends as plain success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxsafety::Hazard;
using qrxsafety::SafetyTree;

constexpr const char* kChanged = "Source File Changed Since It Was Scanned, Not Processed";

int CountLog(KEL_QuorProcessManager* engine, const std::string& text) {
  int n = 0;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    n += std::string(op.GetDescription()).find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Rewrites a report file of this version in the layout of the previous
// one: "Version" 1.0, no "InputId" fields, no end line, and no identity numbers before
// the name on the file lines (the 22 numbers of a record, then the five of
// the identity). The test trees' names hold no blanks.
void Downgrade(const std::string& path) {
  std::istringstream in(ReadAll(path));
  std::string out, line;
  bool version = false, skipValue = false;
  while (std::getline(in, line)) {
    if (skipValue) {
      skipValue = false;
      continue;
    }
    if (line == "t InputId") {
      skipValue = true;
      continue;
    }
    if (line.compare(0, 4, "End ") == 0 && in.peek() == EOF) continue;  // none before
    if (version) {
      line = "= 1.0";
      version = false;
    } else if (line == "t Version") {
      version = true;
    }
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string w; split >> w;) words.push_back(w);
    if (words.size() == 28 && line.find_first_not_of("0123456789 -") == line.rfind(' ') + 1) {
      std::string shorter;
      for (size_t i = 0; i < words.size(); ++i) {
        if (i >= 22 && i < 27) continue;
        shorter += (shorter.empty() ? "" : " ") + words[i];
      }
      line = shorter;
    }
    out += line + "\n";
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

// Duplicates inside the rig's tree: an original in in/d and its copy in
// in/sub (same name, content and second), and twins of both under outside/
// where a swapped folder would lead (same size, content and second).
constexpr int kDupSets = 3;

std::string DupName(int i) { return "dup" + std::to_string(i) + ".dat"; }

void MakeDupFiles(const SafetyTree& tree) {
  for (int i = 0; i < kDupSets; ++i) {
    const std::string content = "duplicate content " + std::to_string(i);
    for (const std::string& where : {tree.Input() + "/d", tree.Input() + "/sub",
                                     tree.Outside() + "/d", tree.Outside() + "/sub"}) {
      ::mkdir(where.c_str(), 0755);
      std::ofstream(where + "/" + DupName(i), std::ios::binary) << content;
      duptree::SetTime(where + "/" + DupName(i), 1600000000);
    }
  }
}

// --- the classification window's processor ----------------------------------

// One class for every file, in one group.
constexpr const char* kPlugin = R"(<?xml version='1.0'?>
<plugin name='Hazard Rows'>
<version>1.0</version>
<quorix>1.0.0</quorix>
	<class name='All'><rules><size op='GE'>Bytes(0)</size></rules></class>
	<group name='G'><class>All</class></group>
</plugin>
)";

// The task of the file at `path` as the scanner fills it, with the
// identity it reads.
bool ScanTask(const std::string& path, KEL_FileTask* task) {
  tagKEL_FILE_INFO info{};
  KEL_FileIdentity identity;
  if (!KEL_GetFileInfo(path.c_str(), &info) ||
      !KEL_FileIdentityOfPath(path.c_str(), &identity, nullptr))
    return false;
  const size_t slash = path.rfind('/');
  task->Reset(KEL_FileTaskKind::kScan);
  task->SetFullName(path.c_str());
  task->SetFileName(path.substr(slash + 1).c_str());
  task->SetDirName(path.substr(0, slash).c_str());
  task->SetSize(info.size);
  task->SetAttributes(info.attributes);
  task->SetFileDate(&info.times);
  task->ExtractFileExtension();
  task->SetUserName("");
  task->SetScanIdentity(identity);
  return true;
}

// A classification report of the rig's input as a run leaves it: the input
// folder with its identity, every file with the identity the scan read.
class ClsScan {
 public:
  // The rig's input files and the duplicates of MakeDupFiles (whose twins
  // outside have the same size, content and second).
  explicit ClsScan(const SafetyTree& tree) {
    const std::string xml = dir_.WriteFile("plugin.xml", kPlugin);
    EXPECT_EQ(plugin_.Load(xml.c_str()), 1);
    EXPECT_EQ(plugin_.InitRules(nullptr, nullptr), 1);
    report_.GetResultsModule()->SetModuleName("Hazard Rows");
    report_.GetInputs()->AddItem(KEL_INPUT_DIRECTORY, tree.Input().c_str());
    tagKEL_INPUT_ID id;
    EXPECT_EQ(KEL_ReadInputId(tree.Input().c_str(), &id), 1);
    report_.SetInputId(0, id);
    MakeDupFiles(tree);
    for (const std::string& rel : Files(tree)) Add(tree.Input() + "/" + rel);
  }

  static std::vector<std::string> Files(const SafetyTree& tree) {
    std::vector<std::string> out = tree.InputFiles();
    for (int i = 0; i < kDupSets; ++i) {
      out.push_back("d/" + DupName(i));
      out.push_back("sub/" + DupName(i));
    }
    return out;
  }

  void Add(const std::string& path) {
    KEL_FileTask task;
    ASSERT_TRUE(ScanTask(path, &task)) << path;
    KEL_List<KEL_ClsClass*> classes;
    ASSERT_EQ(plugin_.DoClassify(&task, nullptr, &classes), 1);
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      ASSERT_EQ(report_.GetResultsModule()->AddFile(&scan_, &plugin_, node->GetItem(),
                                                     report_.GetMemPool(), report_.GetPathHash(),
                                                     report_.GetUserList(), &task),
                1);
  }

  KEL_ClsReport* report() { return &report_; }
  const qrxtest::TempDir& dir() const { return dir_; }


 private:
  qrxtest::TempDir dir_;
  KEL_ClsModule plugin_{nullptr};
  KEL_ClsOperation scan_{nullptr};
  KEL_ClsReport report_{nullptr, nullptr};
};

// Every group of `report` selected, as the window does for "all".
void SelectAll(KEL_ClsReport* report, tagKEL_CLS_SELECT* select) {
  select->mode = 3;
  for (auto* n = report->GetResultsModule()->GetGroupList()->GetHead(); n; n = n->GetNext()) {
    select->groups.AddItem(n->GetItem());
    select->fileCount += static_cast<int32_t>(n->GetItem()->GetFileCount());
    select->totalSpace += n->GetItem()->GetTotalSize();
  }
}

void SetUpClsOperation(KEL_ClsOperation* op, uint32_t mode, const std::string& dest,
                       uint32_t fileDelay) {
  op->SetProcessMode(mode);
  op->SetActionValue(dest.c_str());
  op->GetProcessOptions()->SetStreamCount(1);
  op->GetProcessOptions()->SetFileDelay(fileDelay);
  op->GetProcessOptions()->SetBlockDelay(0);
  op->GetProcessOptions()->SetCopyMetaData(0);
  op->GetProcessOptions()->SetDoWipe(0);
}

// One run of the window processor over every group of a report: the
// operation and the selection live as long as the processor.
struct ClsRun {
  KEL_ClsOperation op{nullptr};
  tagKEL_CLS_SELECT select;
  KEL_ClsPreviewProc proc{nullptr, nullptr};

  // Runs `mode` into `dest` to its end; `armed` runs between Init and the
  // start.
  void Run(KEL_ClsReport* report, uint32_t mode, const std::string& dest, bool wipe = false,
           const std::function<void()>& armed = nullptr) {
    SetUpClsOperation(&op, mode, dest, 0);
    op.GetProcessOptions()->SetDoWipe(wipe ? 1 : 0);
    SelectAll(report, &select);
    ASSERT_EQ(proc.Init(&op, report, &select), 1);
    if (armed) armed();
    ASSERT_EQ(proc.StartProcess(), 1);
    ASSERT_TRUE(qrxtest::WaitForEnd(&proc));
    ASSERT_EQ(proc.StopProcess(0), 1);
  }
};

struct ClsMode {
  const char* name;
  uint32_t mode;
  bool otherDisk;
};

const std::vector<ClsMode>& ClsModes() {
  static const std::vector<ClsMode> modes = {
      {"delete", 6, false},       {"copy", KEL_CLS_PROCESS_COPY, false},
      {"move", KEL_CLS_PROCESS_MOVE, false}, {"move across disks", KEL_CLS_PROCESS_MOVE, true},
      {"move and link", KEL_CLS_PROCESS_MOVE_AND_LINK, false},
  };
  return modes;
}

// The files a swap takes away from the report's reach.
size_t FilesBelow(const SafetyTree& tree, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& rel : ClsScan::Files(tree)) n += rel.compare(0, prefix.size(), prefix) == 0;
  return n;
}

TEST(ActionHazards, ClassificationProcessorNeverActsThroughASwappedFolder) {
  for (const ClsMode& m : ClsModes()) {
    for (Hazard hazard : {Hazard::kFolderSwapped, Hazard::kInputSwapped}) {
      SCOPED_TRACE(std::string(m.name) + " / " + qrxsafety::HazardName(hazard));
      SafetyTree tree;
      ClsScan scan(tree);
      std::string why;
      if (m.otherDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
      ASSERT_TRUE(tree.Arm(hazard, &why)) << why;
      // Between the scan and the action.
      ASSERT_TRUE(tree.Swap());

      ClsRun run;
      run.Run(scan.report(), m.mode, tree.Dest());
      KEL_ClsPreviewProc& proc = run.proc;

      EXPECT_EQ(tree.OutsideUnchanged(), "");
      const size_t all = ClsScan::Files(tree).size();
      const size_t refused = hazard == Hazard::kInputSwapped ? all : FilesBelow(tree, "sub/");
      EXPECT_EQ(proc.GetErrorFiles(), refused);
      EXPECT_EQ(CountLog(&proc, kChanged), static_cast<int>(refused));
      EXPECT_EQ(proc.GetProcessedFiles(), all - refused);
      EXPECT_EQ(proc.GetProcessStatus(), 22u) << proc.GetStatusString();
      // Only what the reachable files became lands in the destination.
      const std::string dest = tree.Dest() + "/G/All";
      size_t landed = 0;
      for (const std::string& name : qrxtest::ListDir(dest)) landed += name.empty() ? 0 : 1;
      const bool writes = m.mode != 6;
      EXPECT_EQ(landed, writes ? all - refused : 0u);
    }
  }
}

TEST(ActionHazards, ClassificationProcessorNeverWritesThroughADestinationLevelSwappedMidRun) {
  for (uint32_t mode : {static_cast<uint32_t>(KEL_CLS_PROCESS_COPY),
                        static_cast<uint32_t>(KEL_CLS_PROCESS_MOVE)}) {
    SCOPED_TRACE(mode);
    SafetyTree tree;
    ClsScan scan(tree);
    std::string why;
    // Only for the outside snapshot: the swap here is the destination's.
    ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
    KEL_ClsOperation op(nullptr);
    // Slow enough that the swap comes while files remain on a loaded machine.
    SetUpClsOperation(&op, mode, tree.Dest(), 60);
    tagKEL_CLS_SELECT select;
    SelectAll(scan.report(), &select);
    KEL_ClsPreviewProc proc(nullptr, nullptr);
    ASSERT_EQ(proc.Init(&op, scan.report(), &select), 1);
    const std::string level = tree.Dest() + "/G";
    qrxsafety::SwapWhen swap([&] { return proc.GetProcessedFiles() >= 1; },
                             [&] {
                               ::rename(level.c_str(), (tree.Aside() + "/G").c_str());
                               ::symlink((tree.Outside() + "/sub").c_str(), level.c_str());
                             });
    ASSERT_EQ(proc.StartProcess(), 1);
    ASSERT_TRUE(qrxtest::WaitForEnd(&proc));
    ASSERT_EQ(proc.StopProcess(0), 1);
    ASSERT_TRUE(swap.Fired());

    EXPECT_EQ(tree.OutsideUnchanged(), "");
    EXPECT_NE(proc.GetProcessStatus(), 1u) << proc.GetStatusString();
    EXPECT_GE(CountLog(&proc, "Cannot Create Directory"), 1);
    // What was processed before the swap is in the renamed level, whole.
    EXPECT_EQ(qrxtest::ListDir(tree.Aside() + "/G/All").size(), proc.GetProcessedFiles());
  }
}

// What a removing action left of its report's files: a name still there
// (after move-and-link: still there and no link).
std::string LeftInInput(const SafetyTree& tree, const std::vector<std::string>& files,
                        bool linkLeft) {
  std::string left;
  for (const std::string& rel : files) {
    struct stat st {};
    if (::lstat(tree.InputPathNow(rel).c_str(), &st) != 0) continue;
    if (linkLeft && S_ISLNK(st.st_mode)) continue;
    left += rel + " ";
  }
  return left;
}

// A file of the report bind-mounted from the outside, or a second name of
// an outside file: the outside is never changed (a wipe never reaches it
// through the second name, a mounted file is neither removed nor written),
// and what a removing action left is counted, never plain success.
TEST(ActionHazards, ClassificationProcessorLeavesAMountedFileAndAnOutsideHardLinkAlone) {
  struct Mode {
    const char* name;
    uint32_t mode;
    bool otherDisk;
    bool wipe;
  };
  const Mode modes[] = {
      {"delete", 6, false, false},
      {"delete with wipe", 6, false, true},
      {"copy", KEL_CLS_PROCESS_COPY, false, false},
      {"move", KEL_CLS_PROCESS_MOVE, false, false},
      {"move across disks", KEL_CLS_PROCESS_MOVE, true, false},
      {"move and link", KEL_CLS_PROCESS_MOVE_AND_LINK, false, false},
  };
  for (const Mode& m : modes) {
    for (Hazard hazard : {Hazard::kBindFile, Hazard::kOutsideHardLink}) {
      SCOPED_TRACE(std::string(m.name) + " / " + qrxsafety::HazardName(hazard));
      SafetyTree tree;
      std::string why;
      if (m.otherDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
      // The twins outside first: the scan below writes them again alike.
      MakeDupFiles(tree);
      if (!tree.Arm(hazard, &why)) GTEST_SKIP() << why;
      ClsScan scan(tree);

      ClsRun run;
      run.Run(scan.report(), m.mode, tree.Dest(), m.wipe);
      KEL_ClsPreviewProc& proc = run.proc;

      EXPECT_EQ(tree.OutsideUnchanged(), "");
      if (m.mode != KEL_CLS_PROCESS_COPY) {
        const std::string left = LeftInInput(tree, ClsScan::Files(tree),
                                             m.mode == KEL_CLS_PROCESS_MOVE_AND_LINK);
        if (!left.empty()) {
          EXPECT_GT(proc.GetErrorFiles(), 0u) << left;
          EXPECT_NE(proc.GetProcessStatus(), 1u) << left << proc.GetStatusString();
        }
        if (hazard == Hazard::kBindFile) {
          EXPECT_NE(left.find("bound.txt"), std::string::npos) << "the mounted file stays";
        }
      }
    }
  }
}

// A removal that fails for a reason without a code of its own shares the
// code of a changed file; the log tells them apart by the file itself.
TEST(ActionHazards, ClassificationProcessorNamesAFailedRemovalAsSuch) {
  struct Mode {
    const char* name;
    uint32_t mode;
    bool otherDisk;
    const char* text;
  };
  const Mode modes[] = {{"delete", 6, false, "Error Deleting File"},
                        {"move across disks", KEL_CLS_PROCESS_MOVE, true,
                         "Error Deleting Source File"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    SafetyTree tree;
    std::string why;
    if (m.otherDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
    ClsScan scan(tree);
    ClsRun run;
    // The first removal fails with an error the system tables do not name.
    run.Run(scan.report(), m.mode, tree.Dest(), false,
            [] { KEL_FaultArm(KEL_FAULT_UNLINK, 1, EOVERFLOW); });
    KEL_FaultDisarmAll();
    KEL_ClsPreviewProc& proc = run.proc;
    EXPECT_EQ(proc.GetErrorFiles(), 1u);
    EXPECT_EQ(CountLog(&proc, m.text), 1);
    EXPECT_EQ(CountLog(&proc, kChanged), 0);
    EXPECT_EQ(proc.GetProcessStatus(), 22u) << proc.GetStatusString();
  }
}

TEST(ActionHazards, ClassificationReportOfThePreviousLayoutLoadsAndRefusesALinkOnThePath) {
  for (uint32_t mode : {6u, static_cast<uint32_t>(KEL_CLS_PROCESS_COPY)}) {
    SCOPED_TRACE(mode);
    SafetyTree tree;
    qrxtest::TempDir files;
    const std::string path = files / "old.cls";
    {
      ClsScan scan(tree);
      ASSERT_EQ(scan.report()->Save(path.c_str(), nullptr), 1);
    }
    Downgrade(path);
    const std::string text = ReadAll(path);
    ASSERT_EQ(text.find("InputId"), std::string::npos);
    ASSERT_NE(text.find("= 1.0"), std::string::npos);
    KEL_ClsReport old(nullptr, nullptr);
    ASSERT_EQ(old.Load(path.c_str()), 1);
    ASSERT_EQ(old.GetResultsModule()->GetTotalFiles(), ClsScan::Files(tree).size());

    std::string why;
    ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
    ASSERT_TRUE(tree.Swap());
    ClsRun run;
    run.Run(&old, mode, tree.Dest());
    KEL_ClsPreviewProc& proc = run.proc;
    EXPECT_EQ(tree.OutsideUnchanged(), "");
    const size_t refused = FilesBelow(tree, "sub/");
    EXPECT_EQ(proc.GetErrorFiles(), refused);
    EXPECT_EQ(proc.GetProcessedFiles(), ClsScan::Files(tree).size() - refused);
    EXPECT_EQ(proc.GetProcessStatus(), 22u);
  }
}

// A file listed under two classes is acted on once; its other row follows.
TEST(ActionHazards, ClassificationProcessorActsOnceOnAFileInTwoClasses) {
  for (uint32_t mode : {6u, static_cast<uint32_t>(KEL_CLS_PROCESS_MOVE),
                        static_cast<uint32_t>(KEL_CLS_PROCESS_MOVE_AND_LINK)}) {
    SCOPED_TRACE(mode);
    qrxtest::TempDir dir;
    const std::string xml = dir.WriteFile("plugin.xml", R"(<?xml version='1.0'?>
<plugin name='Twice'>
<version>1.0</version>
<quorix>1.0.0</quorix>
<match>2</match>
	<class name='One'><rules><size op='GE'>Bytes(0)</size></rules></class>
	<class name='Two'><rules><size op='GE'>Bytes(0)</size></rules></class>
	<group name='G'><class>One</class><class>Two</class></group>
</plugin>
)");
    KEL_ClsModule plugin(nullptr);
    ASSERT_EQ(plugin.Load(xml.c_str()), 1);
    ASSERT_EQ(plugin.InitRules(nullptr, nullptr), 1);
    KEL_ClsReport report(nullptr, nullptr);
    const std::string input = dir / "in";
    const std::string file = dir.WriteFile("in/a.txt", "content of a");
    report.GetInputs()->AddItem(KEL_INPUT_DIRECTORY, input.c_str());
    KEL_FileTask task;
    ASSERT_TRUE(ScanTask(file, &task));
    KEL_ClsOperation scanOp(nullptr);
    KEL_List<KEL_ClsClass*> classes;
    ASSERT_EQ(plugin.DoClassify(&task, nullptr, &classes), 1);
    ASSERT_EQ(classes.GetCount(), 2u);
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      ASSERT_EQ(report.GetResultsModule()->AddFile(&scanOp, &plugin, node->GetItem(),
                                                   report.GetMemPool(), report.GetPathHash(),
                                                   report.GetUserList(), &task),
                1);
    ClsRun run;
    run.Run(&report, mode, dir / "out");
    KEL_ClsPreviewProc& proc = run.proc;
    EXPECT_EQ(proc.GetProcessStatus(), 1u) << proc.GetStatusString();
    EXPECT_EQ(proc.GetErrorFiles(), 0u);
    EXPECT_EQ(proc.GetProcessedFiles(), 1u);
    // Every row of the file followed the one action.
    std::vector<std::string> rows;
    for (auto* c = report.GetResultsModule()->GetClassList()->GetHead(); c; c = c->GetNext())
      for (auto* f = c->GetItem()->GetFilePool()->GetHead(); f; f = f->GetNext())
        rows.push_back(f->GetItem()->name);
    if (mode == KEL_CLS_PROCESS_MOVE_AND_LINK) {
      EXPECT_EQ(rows, (std::vector<std::string>{"a.txt.lnk", "a.txt.lnk"}));
      struct stat st {};
      EXPECT_EQ(::lstat((input + "/a.txt.lnk").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    } else {
      EXPECT_TRUE(rows.empty()) << rows.size();
      EXPECT_EQ(proc.GetRemovedFiles(), 2u);
    }
  }
}

// --- duplicate actions -----------------------------------------------------------

void BuildDupReport(const SafetyTree& tree, KEL_DupReport* report, uint32_t action,
                    const std::string& value) {
  report->AddInput(tree.Input().c_str(), KEL_INPUT_DIRECTORY);
  for (int i = 0; i < kDupSets; ++i) {
    KEL_DupSet* set = duptree::AddSet(
        report, {tree.Input() + "/d/" + DupName(i), tree.Input() + "/sub/" + DupName(i)});
    duptree::Select(set, action, value);
  }
  report->SetTotalFiles(2 * kDupSets);
  report->UpdateSelectedCounters();
  // A moment of its own: the database keeps one report per moment, and each
  // test case is a process of its own (the stored copy is deleted once
  // loaded, so only a case that died half-way can leave one behind).
  static int made = 0;
  const int second = static_cast<int>((static_cast<long>(::getpid()) * 97 + made++) % 86400);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, (second / 60) % 60,
                second % 60);
  report->SetDate("2029/11/23");
  report->SetTime(time);
}

enum class Form { kLive, kNative, kPrevious, kDatabase, kDatabasePrevious };

const char* FormName(Form form) {
  switch (form) {
    case Form::kLive: return "live";
    case Form::kNative: return "saved and loaded";
    case Form::kPrevious: return "previous layout";
    case Form::kDatabase: return "database";
    default: return "database, previous layout";
  }
}

const std::vector<Form>& AllForms() {
  static const std::vector<Form> forms = {Form::kLive, Form::kNative, Form::kPrevious,
                                          Form::kDatabase, Form::kDatabasePrevious};
  return forms;
}

bool IsDatabase(Form form) { return form == Form::kDatabase || form == Form::kDatabasePrevious; }

// The test database of the services, connected; false when they are not
// running (a failure under CI, which must run every row).
bool ConnectDb(KEL_SqlManager* manager) {
  qrxtest::TestDb db;
  if (!qrxtest::GetTestDb(&db)) {
    if (std::getenv("CI")) ADD_FAILURE() << "QRX_TEST_DSN is not set: test services missing";
    return false;
  }
  return manager->Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()) == 1;
}

bool Sql(KEL_SqlManager* m, const std::string& sql) {
  uint32_t st = 0;
  if (!m->CreateStatement(&st)) return false;
  const bool ok = m->Execute(st, sql.c_str()) != 0;
  m->DeleteStatement(st);
  return ok;
}

// Saves to the database and loads it back; the previous layout has no
// identity columns, no input identity and "Version" 1.0 in its state.
bool ThroughDatabase(KEL_DupReport* live, KEL_DupReport* out, bool previous) {
  KEL_SqlManager m;
  if (!ConnectDb(&m) || live->Save(&m) != 1) return false;
  uint32_t st = 0, id = 0;
  if (!m.CreateStatement(&st)) return false;
  const bool got = m.Execute(st, "SELECT MAX(id) FROM reports") && m.Fetch(st) == 1 &&
                   m.GetUInt32(st, 1, &id);
  m.DeleteStatement(st);
  if (!got) return false;
  const std::string table = "rp_" + std::to_string(id);
  if (previous &&
      (!Sql(&m, "UPDATE " + table + "_props SET value = '1.0' WHERE name = 'Version'") ||
       !Sql(&m, "DELETE FROM " + table + "_props WHERE name = 'InputId'") ||
       !Sql(&m, "ALTER TABLE " + table +
                    "_files DROP COLUMN idk, DROP COLUMN dev, DROP COLUMN ino, DROP COLUMN mts, "
                    "DROP COLUMN mtn")))
    return false;
  const bool loaded = out->Load(&m, id) == 1;
  return m.DeleteReport(id) == 1 && loaded;
}

// The report as the action sees it: the live one (null), or the same saved
// and loaded (in this version's layout or the previous one's, from its file
// or the database). Sets *skip when the database is not there.
std::unique_ptr<KEL_DupReport> DupReportAs(KEL_DupReport* live, Form form, const std::string& file,
                                           bool* skip) {
  *skip = false;
  if (form == Form::kLive) return nullptr;
  auto out = std::make_unique<KEL_DupReport>(nullptr, nullptr);
  if (IsDatabase(form)) {
    qrxtest::TestDb db;
    if (!qrxtest::GetTestDb(&db) && !std::getenv("CI")) {
      *skip = true;
      return nullptr;
    }
    EXPECT_TRUE(ThroughDatabase(live, out.get(), form == Form::kDatabasePrevious));
    return out;
  }
  EXPECT_EQ(live->Save(file.c_str()), 1);
  if (form == Form::kPrevious) Downgrade(file);
  EXPECT_EQ(out->Load(file.c_str()), 1);
  return out;
}

// The duplicate actions that change files.
struct DupAction {
  const char* name;
  uint32_t type;
};

const std::vector<DupAction>& DupActions() {
  static const std::vector<DupAction> actions = {{"delete", KEL_DUP_ACTION_DELETE},
                                                 {"link", KEL_DUP_ACTION_LINK},
                                                 {"move to", KEL_DUP_ACTION_MOVE_TO}};
  return actions;
}

uint32_t RunDup(KEL_DupReport* report, KEL_DupActionProc* proc) {
  EXPECT_EQ(proc->Init(report, nullptr), 1);
  EXPECT_EQ(proc->StartProcess(), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(proc));
  proc->StopProcess(0);
  return proc->GetProcessStatus();
}

TEST(ActionHazards, DuplicateActionsNeverActThroughASwappedFolder) {
  for (const DupAction& a : DupActions()) {
    for (Form form : AllForms()) {
      for (Hazard hazard : {Hazard::kFolderSwapped, Hazard::kInputSwapped}) {
        SCOPED_TRACE(std::string(a.name) + " / " + FormName(form) + " / " +
                     qrxsafety::HazardName(hazard));
        SafetyTree tree;
        MakeDupFiles(tree);
        KEL_DupReport live(nullptr, nullptr);
        BuildDupReport(tree, &live, a.type, tree.Dest());
        qrxtest::TempDir files;
        bool skip = false;
        auto stored = DupReportAs(&live, form, files / "report.dup", &skip);
        if (skip) continue;
        KEL_DupReport* report = stored ? stored.get() : &live;
        if (form == Form::kPrevious || form == Form::kDatabasePrevious) {
          ASSERT_EQ(report->GetInputId(0).known, 0);
          ASSERT_EQ(report->GetSetList()[0]->GetFileList()[0]->GetIdentity().known, 0);
        } else if (form != Form::kLive) {
          ASSERT_EQ(report->GetInputId(0).known, 1);
          ASSERT_EQ(report->GetSetList()[0]->GetFileList()[0]->GetIdentity().known, 1);
        }
        std::string why;
        ASSERT_TRUE(tree.Arm(hazard, &why)) << why;
        ASSERT_TRUE(tree.Swap());

        KEL_DupActionProc proc(nullptr, nullptr);
        const uint32_t status = RunDup(report, &proc);
        EXPECT_EQ(tree.OutsideUnchanged(), "");
        EXPECT_EQ(proc.GetErrorFiles(), static_cast<uint32_t>(kDupSets));
        EXPECT_EQ(proc.GetTotalFiles(), 0u);
        EXPECT_NE(status, KEL_STATE_COMPLETED) << proc.GetStatusString();
        EXPECT_NE(proc.GetStatusString(), "Operation Successfully Completed");
        EXPECT_TRUE(qrxtest::ListDir(tree.Dest()).empty());
      }
    }
  }
}

TEST(ActionHazards, DuplicateMoveIntoTheScannedFoldersIsRefusedHoweverSpelled) {
  for (Form form : AllForms()) {
    for (bool viaLink : {false, true}) {
      SCOPED_TRACE(std::string(FormName(form)) + (viaLink ? " / through a link" : ""));
      SafetyTree tree;
      MakeDupFiles(tree);
      const std::string alias = tree.Base() + "/alias";
      ASSERT_EQ(::symlink(tree.Input().c_str(), alias.c_str()), 0);
      const std::string into = (viaLink ? alias : tree.Input()) + "/d";
      KEL_DupReport live(nullptr, nullptr);
      BuildDupReport(tree, &live, KEL_DUP_ACTION_MOVE_TO, into);
      qrxtest::TempDir files;
      bool skip = false;
      auto stored = DupReportAs(&live, form, files / "report.dup", &skip);
      if (skip) continue;
      KEL_DupReport* report = stored ? stored.get() : &live;
      const auto before = qrxsafety::TakeSnapshot(tree.Input());

      KEL_DupActionProc proc(nullptr, nullptr);
      const uint32_t status = RunDup(report, &proc);
      EXPECT_EQ(qrxsafety::CompareSnapshots(before, qrxsafety::TakeSnapshot(tree.Input())), "");
      EXPECT_EQ(proc.GetErrorFiles(), static_cast<uint32_t>(kDupSets));
      EXPECT_EQ(proc.GetTotalSpace(), 0u);
      EXPECT_EQ(CountLog(&proc, "Destination Is Inside The Scanned Folders"), kDupSets);
      EXPECT_NE(status, KEL_STATE_COMPLETED);
    }
  }
}

// A duplicate bind-mounted from the outside, or a second name of an
// outside file, on a live report and on the same report saved and loaded:
// the outside never changes; a mounted duplicate is left and counted.
TEST(ActionHazards, DuplicateActionsLeaveAMountedFileAndAnOutsideHardLinkAlone) {
  for (const DupAction& a : DupActions()) {
    for (Form form : {Form::kLive, Form::kNative}) {
      for (Hazard hazard : {Hazard::kBindFile, Hazard::kOutsideHardLink}) {
        SCOPED_TRACE(std::string(a.name) + " / " + FormName(form) + " / " +
                     qrxsafety::HazardName(hazard));
        SafetyTree tree;
        std::string why;
        if (!tree.Arm(hazard, &why)) GTEST_SKIP() << why;
        // The hazard's file is the duplicate of a file of the tree with the
        // same content and time, which the set keeps.
        const std::string rel = hazard == Hazard::kBindFile ? "bound.txt" : "linked.txt";
        const std::string twin = tree.Input() + "/d/" + rel;
        ::mkdir((tree.Input() + "/d").c_str(), 0755);
        std::ofstream(twin, std::ios::binary) << ReadAll(tree.Input() + "/" + rel);
        struct stat st {};
        ASSERT_EQ(::stat((tree.Input() + "/" + rel).c_str(), &st), 0);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, 0), 0);

        KEL_DupReport live(nullptr, nullptr);
        live.AddInput(tree.Input().c_str(), KEL_INPUT_DIRECTORY);
        KEL_DupSet* set = duptree::AddSet(&live, {twin, tree.Input() + "/" + rel});
        duptree::Select(set, a.type, tree.Dest());
        live.SetTotalFiles(2);
        live.UpdateSelectedCounters();
        qrxtest::TempDir files;
        bool skip = false;
        auto stored = DupReportAs(&live, form, files / "report.dup", &skip);
        KEL_DupReport* report = stored ? stored.get() : &live;

        KEL_DupActionProc proc(nullptr, nullptr);
        const uint32_t status = RunDup(report, &proc);
        EXPECT_EQ(tree.OutsideUnchanged(), "");
        EXPECT_EQ(qrxtest::ReadFile(twin), ReadAll(tree.Outside() + "/" + rel)) << "the kept file";
        struct stat now {};
        const bool left = ::lstat((tree.Input() + "/" + rel).c_str(), &now) == 0 &&
                          (a.type != KEL_DUP_ACTION_LINK || !S_ISLNK(now.st_mode));
        if (hazard == Hazard::kBindFile) {
          EXPECT_TRUE(left) << "the mounted file stays";
        }
        if (left) {
          EXPECT_EQ(proc.GetErrorFiles(), 1u);
          EXPECT_NE(status, KEL_STATE_COMPLETED) << proc.GetStatusString();
        } else if (hazard == Hazard::kOutsideHardLink) {
          // Its name in the tree was deleted, linked or moved; the file is
          // still held by the name outside: nothing freed, and told as an
          // error.
          EXPECT_EQ(proc.GetErrorFiles(), 1u);
          EXPECT_EQ(proc.GetTotalSpace(), 0u);
          EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS) << proc.GetStatusString();
        } else {
          EXPECT_EQ(proc.GetErrorFiles(), 0u);
        }
      }
    }
  }
}

// The same reports, untouched, still act: the identities they keep are the
// files' own.
TEST(ActionHazards, DuplicateReportsSavedAndLoadedStillActOnTheirOwnFiles) {
  for (Form form : AllForms()) {
    SCOPED_TRACE(FormName(form));
    SafetyTree tree;
    MakeDupFiles(tree);
    KEL_DupReport live(nullptr, nullptr);
    BuildDupReport(tree, &live, KEL_DUP_ACTION_DELETE, "");
    qrxtest::TempDir files;
    bool skip = false;
    auto stored = DupReportAs(&live, form, files / "report.dup", &skip);
    if (skip) continue;
    KEL_DupReport* report = stored ? stored.get() : &live;
    std::string why;
    ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
    KEL_DupActionProc proc(nullptr, nullptr);
    EXPECT_EQ(RunDup(report, &proc), KEL_STATE_COMPLETED) << proc.GetStatusString();
    EXPECT_EQ(proc.GetTotalFiles(), static_cast<uint32_t>(kDupSets));
    for (int i = 0; i < kDupSets; ++i) {
      struct stat st {};
      EXPECT_NE(::lstat((tree.Input() + "/sub/" + DupName(i)).c_str(), &st), 0);
      EXPECT_EQ(::lstat((tree.Input() + "/d/" + DupName(i)).c_str(), &st), 0);
    }
    EXPECT_EQ(tree.OutsideUnchanged(), "");
  }
}

}  // namespace
