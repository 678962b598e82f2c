// The disk-space window's copy, move and delete commands with a main window
// that runs the real engines through the task manager: what the runs do on
// disk and what the window's tree shows afterwards.

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QToolButton>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/base/KEL_ProcessState.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/gui/diskspace/SizeWindowFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;
using qrxtest::WaitFor;

// Drives the window's Copy, Move and Delete buttons against real files and checks both the disk
// and the tree afterwards. The fixture writes each file and records the same path and size in the
// report, then opens the window on that report. A button click ends in RunningManager, which
// builds the engine command, starts it through the task manager and blocks until the task leaves
// its live states. The tests then read the run count and last status from the manager, look for
// the files with lstat, and compare the tree's stored totals with sums taken afresh from its
// items.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A main window that hands every accepted copy, move or delete to the task
// manager and waits for the task's end.
class RunningManager : public KEL_QuorixManager {
 public:
  // Both pointers are kept as given and not owned here; the fixture supplies its own task manager
  // and user settings.
  RunningManager(KEL_TaskManager* tasks, KEL_QuorConfigUser* user) : m_tasks(tasks), m_user(user) {}
  // The overrides from here to ExecuteUserCommand do nothing and report 0. The commands under test
  // arrive through SubmitCopy and SubmitDelete.
  int DoAnalyze(const KEL_PathList*, const KEL_PathList*, KEL_SizeOperation*, const char*) override { return 0; }
  int DoClassify(const KEL_PathList*, const KEL_PathList*, KEL_ClsOperation*) override { return 0; }
  int DoCopy(const KEL_PathList*, const KEL_PathList*, KEL_CopyOperation*) override { return 0; }
  int DoDelete(const KEL_PathList*, const KEL_PathList*, KEL_DelOperation*) override { return 0; }
  int HandBack(const KEL_HandBack&) override { return 0; }
  int ExecuteUserCommand(const char*, uint32_t, const KEL_PathList*, const KEL_PathList*) override { return 0; }

  int SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                 const char* destination, const char* title, int startMode) override {
    // Copy and move share this entry point, so the kind of run is read from the operation's own
    // options. It then picks the number the command is built with: 7 for a move, 6 for a copy.
    const bool move = operation->GetProcessOptions()->GetDoMove() != 0;
    KEL_CopyCommandOperation command(m_user, move ? 7 : 6);
    command.GetOperation()->SetContent(operation);
    command.GetOperation()->SetDestDirectory(destination);
    // Run waits inside this call, so the command on this stack frame, captured by reference, is
    // still there while the task is being waited for.
    return Run(dirs, files, [&](const KEL_List<uint32_t>* d, const KEL_List<uint32_t>* f, KEL_TaskRef* task) {
      return KEL_DoCopy(m_tasks, &command, d, f, title, task, static_cast<uint32_t>(startMode), nullptr);
    });
  }
  int SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                   const char* title, int, int startMode) override {
    // The caller's operation is assigned into a command built here, because the engine is started
    // with a command and not with a bare operation. The unnamed int parameter is ignored.
    KEL_DelCommandOperation command(m_user);
    *command.GetOperation() = *operation;
    return Run(dirs, files, [&](const KEL_List<uint32_t>* d, const KEL_List<uint32_t>* f, KEL_TaskRef* task) {
      return KEL_DoDelete(m_tasks, &command, d, f, title, task, static_cast<uint32_t>(startMode), nullptr);
    });
  }

  // Stays 99 until a started task has been waited for, so a test should check the run count before
  // it trusts this value.
  uint32_t lastStatus = 99;
  // Counts started tasks over the whole test and is not reset between commands; a second command
  // in the same test therefore expects 2.
  int runs = 0;

 private:
  using Starter = std::function<int(const KEL_List<uint32_t>*, const KEL_List<uint32_t>*, KEL_TaskRef*)>;
  // Turns the two path lists into tagged input lists, starts the task through the given callback
  // and waits for it. The result is 1 once a task was started, whatever state it ended in; success
  // has to be read from lastStatus.
  int Run(const KEL_PathList* dirs, const KEL_PathList* files, const Starter& start) {
    KEL_List<uint32_t> d, f;
    for (const std::string& p : *dirs) d.AddItem(KEL_INPUT_DIRECTORY, p.c_str());
    for (const std::string& p : *files) f.AddItem(KEL_INPUT_FILE, p.c_str());
    KEL_TaskRef task;
    // A refused start or an empty task reference leaves runs and lastStatus untouched, which the
    // tests notice through their check on runs.
    if (!start(&d, &f, &task) || !task) return 0;
    ++runs;
    // Pending, running and paused count as not finished; every other state ends the wait. After 30
    // seconds the expectation fails but the code goes on, and lastStatus then holds whatever state
    // the task is in.
    EXPECT_TRUE(WaitFor(
        [&] {
          const uint32_t s = task->GetStatus();
          return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
        },
        30000));
    lastStatus = task->GetStatus();
    return 1;
  }
  KEL_TaskManager* m_tasks;
  KEL_QuorConfigUser* m_user;
};

// Sums of the files left below `node`, from its items.
void Sums(KEL_SizeTree* node, uint32_t* files, uint64_t* space) {
  // Adds to the caller's counters without clearing them, which is what lets the recursion
  // accumulate. An item with a subtree is a folder: its contents are counted, not its own size, so
  // the result does not depend on any stored folder total.
  for (const tagKEL_SIZE_LIST_ITEM* item = node->GetItemList()->first; item; item = item->next) {
    if (item->subtree) {
      Sums(item->subtree, files, space);
    } else {
      ++*files;
      *space += item->size;
    }
  }
}

// Real files below a temporary folder "t", and a report of them as an
// analysis of "t" gives it, made today on this computer.
class SizeActionsTasks : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    tree = disk / "t";
    // Writes the file and enters it in the report in one step, so disk and tree start out equal.
    // The last slash splits the path: "gone/in/g6" goes in as folder "gone/in" below the tree and
    // name "g6".
    auto add = [&](const std::string& rel, size_t size) {
      disk.WriteFile("t/" + rel, std::string(size, 'q'));
      const std::string full = tree + "/" + rel;
      const size_t slash = full.rfind('/');
      sizewin::AddFile(&w.report, full.substr(0, slash), full.substr(slash + 1), size);
    };
    // g0 to g5 land in "gone" and g6 to g9 in "gone/in", so the folder has a nested level. Ten
    // files of 524,288 bytes make the 5,242,880 that the delete test subtracts.
    for (int i = 0; i < 10; ++i) add(std::string(i < 6 ? "gone/" : "gone/in/") + "g" + std::to_string(i), 524288);
    add("a.txt", 10);
    add("b.txt", 20);
    add("c.txt", 30);
    add("d1/x.dat", 100);
    add("d2/y.dat", 200);
    add("d2/deep/z.dat", 300);
    add("keep.bin", 4000);
    // The report keeps its own totals beside those of its tree. They are set equal here, and
    // ExpectTotalsMatchTheTree later requires that they still agree.
    w.report.SetTotalFiles(w.report.GetSizeTree()->GetTotalFiles());
    w.report.SetTotalSpace(w.report.GetSizeTree()->GetTotalSpace());
    char host[256] = "";
    KEL_GetHostName(host, sizeof host);
    w.report.SetHostName(host);
    w.report.SetDate(KEL_ReportToday().c_str());
    // The destination lies beside "t", not inside it, so arriving files do not change the folder
    // the window shows.
    ASSERT_EQ(mkdir((disk / "dest").c_str(), 0755), 0);
    main = std::make_unique<RunningManager>(manager.get(), &user);
    w.dlg = std::make_unique<KEL_QuorixSizeDlg>(nullptr, main.get(), w.context, &w.report, 1);
    ASSERT_EQ(w.dlg->UpdateDialog(), 1);
    w.Classified();
    // The tests select rows by bare names such as "d1", which works only while the window shows
    // "t" itself.
    ASSERT_EQ(w.Path(), tree);
  }
  // The answer is arranged before the click, because the click opens the modal dialog. Copy and
  // Move both expect the same dialog class; any other dialog fails the test inside the callback.
  void Choose(const char* button, const std::string& destination) {
    qrxtest::AnswerNextModal([destination](QDialog* dialog) {
      auto* copy = dynamic_cast<KEL_QuorixCopyDlg*>(dialog);
      ASSERT_NE(copy, nullptr);
      copy->GetDestinationEdit()->setText(QString::fromStdString(destination));
      copy->accept();
    });
    w.dlg->GetButton(button)->click();
  }
  // Every folder's totals equal the sums of the files left below it, up to
  // the root, and the report's totals the root's.
  void ExpectTotalsMatchTheTree() {
    // Compares the shown folder and each of its parents. Folders below it enter through the sums,
    // while their own stored totals are not compared.
    for (KEL_SizeTree* node = w.dlg->GetCurrentDir(); node; node = node->GetParentTree()) {
      uint32_t files = 0;
      uint64_t space = 0;
      Sums(node, &files, &space);
      EXPECT_EQ(node->GetTotalFiles(), files) << node->FullName();
      EXPECT_EQ(node->GetTotalSpace(), space) << node->FullName();
    }
    EXPECT_EQ(w.report.GetTotalFiles(), w.report.GetSizeTree()->GetTotalFiles());
    EXPECT_EQ(w.report.GetTotalSpace(), w.report.GetSizeTree()->GetTotalSpace());
  }

  qrxtest::TempDir disk;
  std::string tree;
  sizewin::Window w;
  std::unique_ptr<RunningManager> main;
};

TEST_F(SizeActionsTasks, CopyOfFoldersAndFilesCopiesThemAndKeepsTheRows) {
  // With the fixture's files this is 17: ten under "gone" and seven others.
  const uint32_t before = w.dlg->GetCurrentDir()->GetTotalFiles();
  w.Select({w.Row("d1"), w.Row("d2"), w.Row("a.txt"), w.Row("b.txt"), w.Row("c.txt")});
  PromptScript prompts;
  Choose("Copy", disk / "dest");
  ASSERT_EQ(main->runs, 1);
  EXPECT_EQ(main->lastStatus, static_cast<uint32_t>(KEL_STATE_COMPLETED));
  // The nested "d2/deep/z.dat" shows that subfolders are followed and keep their layout below the
  // destination. Each file must also remain at its source, which separates a copy from a move.
  for (const char* rel : {"d1/x.dat", "d2/y.dat", "d2/deep/z.dat", "a.txt", "b.txt", "c.txt"}) {
    EXPECT_TRUE(Exists(disk / (std::string("dest/") + rel))) << rel;
    EXPECT_TRUE(Exists(tree + "/" + rel)) << rel;
  }
  // "gone" was not selected, so its absence shows that the run took the selection and not the
  // whole folder.
  EXPECT_FALSE(Exists(disk / "dest/gone"));
  EXPECT_GE(w.Row("d1"), 0);
  EXPECT_EQ(w.dlg->GetCurrentDir()->GetTotalFiles(), before);
}

TEST_F(SizeActionsTasks, DeleteAndMoveRunAndTheTotalsFollowTheTree) {
  KEL_SizeTree* t = w.dlg->GetCurrentDir();
  // Both baselines are read before the first command, since the later checks subtract from them.
  // The fixture's files add up to 5,247,540 bytes.
  const uint64_t space = t->GetTotalSpace();
  const uint32_t count = t->GetTotalFiles();

  // The folder of 10 files and 5 MB is deleted from the disk and the tree.
  w.Select({w.Row("gone")});
  PromptScript prompts;
  w.dlg->GetButton("Delete")->click();
  ASSERT_EQ(main->runs, 1);
  EXPECT_EQ(main->lastStatus, static_cast<uint32_t>(KEL_STATE_COMPLETED));
  EXPECT_FALSE(Exists(tree + "/gone"));
  // Row gives -1 for a name that the window no longer lists.
  EXPECT_EQ(w.Row("gone"), -1);
  EXPECT_EQ(t->GetTotalFiles(), count - 10);
  EXPECT_EQ(t->GetTotalSpace(), space - 5242880);
  ExpectTotalsMatchTheTree();

  // A folder and a file moved away: gone here, present there.
  w.Select({w.Row("d2"), w.Row("keep.bin")});
  Choose("Move", disk / "dest");
  // The count includes the delete above, so 2 means that the move started exactly one more task.
  ASSERT_EQ(main->runs, 2);
  EXPECT_EQ(main->lastStatus, static_cast<uint32_t>(KEL_STATE_COMPLETED));
  EXPECT_FALSE(Exists(tree + "/d2"));
  EXPECT_FALSE(Exists(tree + "/keep.bin"));
  EXPECT_TRUE(Exists(disk / "dest/d2/deep/z.dat"));
  EXPECT_TRUE(Exists(disk / "dest/keep.bin"));
  EXPECT_EQ(w.Row("d2"), -1);
  EXPECT_EQ(w.Row("keep.bin"), -1);
  // "d2" held 200 + 300 bytes and "keep.bin" 4000. What is left is 10 + 20 + 30 + 100 = 160 bytes.
  EXPECT_EQ(t->GetTotalSpace(), space - 5242880 - 500 - 4000);
  ExpectTotalsMatchTheTree();
  // What was not selected is still there, on disk and in the window.
  for (const char* name : {"a.txt", "d1"}) {
    EXPECT_TRUE(Exists(tree + "/" + name)) << name;
    EXPECT_GE(w.Row(name), 0) << name;
  }
}

}  // namespace
