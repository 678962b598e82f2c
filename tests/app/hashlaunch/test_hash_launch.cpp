// The hash, disk cleanup and file-system signature launchers of the main
// window over real runs in its task manager: the selection and the chooser
// or name step, the submitted task, its process dialog, its results window
// (also reopened from the task list) and what happens after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/engines/cleanup/KEL_ClupLaunch.h"
#include "app/engines/hash/KEL_HashLaunch.h"
#include "app/engines/signatures/KEL_SigLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/hash/KEL_HashOperation.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigOutput.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/cleanup/KEL_CleanUpDlg.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/hash/KEL_QuorixHashDlg.h"
#include "gui/hash/KEL_SigTypeDlg.h"
#include "gui/signatures/KEL_QuorixSigDlg.h"
#include "gui/signatures/KEL_SigChangeListDlg.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/sys/KEL_System.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/core/tasks/TaskTestEngine.h"

namespace {

// Shared base of the three launcher fixtures. A test installs `answer` first and then makes one
// launcher call. The call returns after the dialogs are closed, so what `shown`, `titles`,
// `progressShown` and `prompts` recorded can be checked straight after it.
class HashLaunchRig : public launchrig::Rig {
 protected:
  void SetUp() override {
    launchrig::Rig::SetUp();
    window.GetConfigUser()->SetViewMode(KEL_VIEW_DETAILS);
    window.GetCommands()->SetDetailedView();
  }
  // The window outlives the base TearDown, so its task manager is still there to stop. StopAll
  // also covers a test that left early on a failed ASSERT with a task still queued or running.
  void TearDown() override {
    launchrig::Rig::TearDown();
    window.GetTaskManager()->StopAll();
  }

  // Closes the window later, the way a user would.
  static void CloseLater(QDialog* dialog) {
    // The reject is posted to the event loop, so the answer callback returns before the dialog
    // ends. With the dialog as context object, the shot is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
  }
};

// --- hashing ---------------------------------------------------------------------------

class HashLaunch : public HashLaunchRig {};

// Gets the reference digest from a command-line tool, independently of the engine under test. The
// single quotes keep "one copy.bin" one argument, so the path itself must not contain a single
// quote. A pipe that can't be opened gives an empty string, which then fails the comparison with
// the row.
std::string ToolDigest(const char* tool, const std::string& path) {
  FILE* pipe = popen((std::string(tool) + " '" + path + "'").c_str(), "r");
  if (!pipe) return {};
  char buffer[512] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  std::string out(buffer, n);
  // The tools print the digest, a space and then the file name, so the digest ends at the first
  // space. Without a space, find returns npos and the text stays whole.
  out = out.substr(0, out.find(' '));
  return out;
}

// Runs the launcher once per signature type in the same window, so tasks pile up from pass to pass
// while the recorders are cleared by hand.
TEST_F(HashLaunch, ChosenTypeHashesTheSelectionAndTheResultsShowOnce) {
  const std::string root = MakeTree();
  ASSERT_TRUE(Open(root));
  // The order must match the entries of the chooser's type box, because the loop index serves both
  // as the box index and as the index of the reference tool.
  const char* const tools[] = {"sha256sum", "sha1sum", "md5sum"};
  for (int type = 0; type < 3; ++type) {
    SCOPED_TRACE(tools[type]);
    shown.clear();
    titles.clear();
    progressShown = 0;
    Select({"one.bin", "sub"});
    std::map<std::string, std::string> rows;
    // Starts at a value the flag check can't accept, so a results window that never appeared fails
    // the test instead of passing as "not visible".
    int visibleWhileShown = -1;
    answer = [&](QDialog* dialog) {
      if (auto* chooser = dynamic_cast<KEL_SigTypeDlg*>(dialog)) {
        // The type is set before the accept is posted, so the dialog already holds it when it
        // closes.
        chooser->GetTypeBox()->setCurrentIndex(type);
        QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
        return;
      }
      if (auto* results = dynamic_cast<KEL_QuorixHashDlg*>(dialog)) {
        // The rows are copied while the window is open, because the engine's signatures are gone
        // once it has closed. Column 1 supplies the full path as key and column 2 the digest.
        const QTreeWidget* view = results->GetFileView();
        for (int i = 0; i < view->topLevelItemCount(); ++i)
          rows[view->topLevelItem(i)->text(1).toStdString()] = view->topLevelItem(i)->text(2).toStdString();
        visibleWhileShown = Newest()->IsVisible();
      }
      CloseLater(dialog);
    };
    KEL_HashLaunch(*window.GetLauncher()).StartQuorHash();
    // The chooser is recorded under the plain name QDialog although the cast above finds a
    // KEL_SigTypeDlg, so the title check is what identifies it. The process dialog is counted in
    // progressShown and does not appear in this list.
    EXPECT_EQ(shown, (std::vector<std::string>{"QDialog", "KEL_QuorixHashDlg"}));
    EXPECT_EQ(titles.front(), "Select Signature Type");
    EXPECT_EQ(progressShown, 1);
    // One task per pass: 1 after the first type, 2 after the second, 3 after the third.
    ASSERT_EQ(Tasks().size(), static_cast<size_t>(type + 1));
    KEL_TaskRef task = Newest();
    EXPECT_EQ(task->GetCommandName(), "Hash Signatures");
    EXPECT_EQ(task->GetTaskType(), static_cast<uint32_t>(KEL_TASK_HASH));
    // Two selected entries give three rows: one.bin itself and the two files found below the
    // folder sub.
    ASSERT_EQ(rows.size(), 3u);
    for (const char* name : {"one.bin", "sub/one copy.bin", "sub/notes.txt"}) {
      const std::string path = root + "/" + name;
      ASSERT_TRUE(rows.count(path)) << path;
      EXPECT_EQ(rows[path], ToolDigest(tools[type], path)) << path;
    }
    EXPECT_EQ(visibleWhileShown, 0) << "the hash results set no visible flag";
    // A submitted hash uses up the selection. A cancelled chooser keeps it, as the next test
    // checks.
    EXPECT_TRUE(window.GetSelection()->GetInputDirs().empty() &&
                window.GetSelection()->GetInputFiles().empty());
    // The results were dropped after the window; the task list loads them
    // again from the saved state.
    auto* engine = dynamic_cast<KEL_HashManager*>(task->GetProcessManager());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetSignatureCount(), 0u);
    shown.clear();
    rows.clear();
    // The `answer` from this pass is still installed and fills `rows` again, which is why `rows`
    // was cleared just before.
    ViewFromTaskList(task);
    EXPECT_EQ(shown, std::vector<std::string>{"KEL_QuorixHashDlg"});
    EXPECT_EQ(rows.size(), 3u);
  }
}

// Covers the two ways of getting an input, the fallback folder and an explicit file, each with the
// chooser cancelled. The one `answer` serves both halves.
TEST_F(HashLaunch, NoSelectionTakesTheShownFolderAndACancelledChooserSubmitsNothing) {
  const std::string root = MakeTree();
  ASSERT_TRUE(Open(root));
  // Nothing selected: the shown folder is the input, as for every engine.
  window.GetSelection()->ClearSelection(1, 0);
  answer = [](QDialog* dialog) { CloseLater(dialog); };
  KEL_HashLaunch(*window.GetLauncher()).StartQuorHash();
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(titles, std::vector<std::string>{"Select Signature Type"});
  // The fallback is written into the selection itself, so the folder is still there after the
  // cancel.
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{root});
  EXPECT_TRUE(window.GetSelection()->GetInputFiles().empty());
  EXPECT_TRUE(Tasks().empty());

  titles.clear();
  Select({"other.log"});
  KEL_HashLaunch(*window.GetLauncher()).StartQuorHash();
  EXPECT_EQ(titles, std::vector<std::string>{"Select Signature Type"});
  EXPECT_TRUE(Tasks().empty());
  EXPECT_EQ(window.GetSelection()->GetInputFiles(), KEL_PathList{root + "/other.log"})
      << "kept for the next try";
}

// A hash run the engine aborts (folders nested deeper than a scan goes)
// shows its process dialog and no results.
TEST_F(HashLaunch, AbortedRunShowsNoResults) {
  std::string path = tree / "deep";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  // The bound is inclusive, so KEL_PARSE_MAX_DEPTH + 1 folders are nested below "deep". With a
  // limit of 3, i would run from 0 to 3 and make four levels.
  for (unsigned long i = 0; i <= KEL_PARSE_MAX_DEPTH; ++i) {
    path += "/n";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  tree.WriteFile("deep/top.txt", "t");
  const KEL_PathList dirs{tree / "deep"}, files;
  KEL_HashOperation operation(window.GetConfigUser());
  // DoHash is called directly with a ready operation, which skips the chooser. It returns 1
  // although the task ends aborted, so the return value does not tell whether the hash succeeded;
  // the task status does.
  EXPECT_EQ(KEL_HashLaunch(*window.GetLauncher()).DoHash(&operation, &dirs, &files, "Hash Signatures"), 1);
  ASSERT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Newest()->GetStatus(), static_cast<uint32_t>(KEL_STATE_ABORTED));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(progressShown, 1);
}

// --- disk cleanup ------------------------------------------------------------------------

std::string g_places;  // where the cleanup categories look

// Stands in for the system folder lookup during the cleanup tests. A free function has no fixture
// to read, so the root comes from g_places. Id 2, for example, yields g_places + "/cookies" and
// returns 1; id 1 and ids from 5 up return 0 and leave *folder untouched.
int FixtureFolders(uint32_t id, std::string* folder) {
  const char* names[] = {"history", nullptr, "cookies", "temp", "trash"};
  if (id >= 5 || !names[id]) return 0;
  *folder = g_places + "/" + names[id];
  return 1;
}

class CleanUpLaunch : public HashLaunchRig {
 protected:
  // The order matters: the base SetUp comes first, then the places are filled, and the hook goes
  // in last, when the folders it names exist.
  void SetUp() override {
    HashLaunchRig::SetUp();
    g_places = tree / "places";
    for (const auto& [name, content] : std::map<std::string, std::string>{
             {"history/h1", std::string(3000, 'h')},
             {"history/deeper/h2", std::string(1000, 'h')},
             {"cookies/c1", std::string(4000, 'c')},
             {"temp/t1", "t"}})
      tree.WriteFile("places/" + name, content);
    // trash gets no file, so WriteFile never creates it. mkdir makes one level only, so it has to
    // follow the loop that creates "places". The result is a category whose folder exists but is
    // empty.
    ASSERT_EQ(mkdir((g_places + "/trash").c_str(), 0700), 0);
    KEL_SetSysDirectoryHook(&FixtureFolders);
  }
  void TearDown() override {
    // Without this reset, later tests in the same process would still have their system folders
    // looked up under this test's tree.
    KEL_SetSysDirectoryHook(nullptr);
    HashLaunchRig::TearDown();
  }
  bool Exists(const char* relative) {
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as present. Any lstat error,
    // not just a missing file, reads as absent.
    return lstat((g_places + "/" + relative).c_str(), &st) == 0;
  }
  // Answers the cleanup dialog: only "Internet History" chosen, then
  // Cleanup (or Cancel).
  void AnswerCleanUp(bool accept, int* visible) {
    // `visible` is captured as a pointer and written while the dialog is up, so the caller's int
    // must live until the launcher call returns.
    answer = [this, accept, visible](QDialog* dialog) {
      auto* cleanup = dynamic_cast<KEL_CleanUpDlg*>(dialog);
      if (!cleanup) {
        CloseLater(dialog);
        return;
      }
      *visible = Newest()->IsVisible();
      if (!accept) {
        CloseLater(dialog);
        return;
      }
      // Starting from nothing selected keeps the dialog's initial choice out of the result; the
      // loop then checks a single category by its column 2 text.
      cleanup->UnselectAll();
      QTreeWidget* view = cleanup->GetCategoryView();
      for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = view->topLevelItem(i);
        if (item->text(2) != "Internet History") continue;
        item->setCheckState(0, Qt::Checked);
        // Setting the check state from code does not emit itemClicked, which Qt sends for a real
        // mouse click. It is emitted by hand so that slots connected to it run as they would for a
        // user.
        emit view->itemClicked(item, 0);
      }
      // Picks the first entry explicitly, so the run does not depend on what the box starts with.
      cleanup->GetWipeBox()->setCurrentIndex(0);
      QTimer::singleShot(0, cleanup, [cleanup] { cleanup->CleanUp(); });
    };
  }
};

// The launcher runs two tasks around one dialog: a scan, whose findings the dialog shows, and the
// cleanup started from it. Newest() is therefore the scan while the dialog is open and the cleanup
// afterwards.
TEST_F(CleanUpLaunch, AcceptedDialogCleansExactlyTheChosenCategory) {
  int visible = -1;
  AnswerCleanUp(true, &visible);
  KEL_ClupLaunch(*window.GetLauncher()).QuorCleanUp();
  EXPECT_EQ(shown, std::vector<std::string>{"KEL_CleanUpDlg"});
  // Unlike the hash results, the cleanup dialog has its scan task flagged visible while it is
  // open.
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(progressShown, 2) << "the scan's and the cleanup's process dialogs";
  KEL_TaskRef process = Newest();
  ASSERT_TRUE(process);
  EXPECT_EQ(process->GetCommandName(), "Disk Cleanup Process");
  EXPECT_EQ(process->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  EXPECT_FALSE(Exists("history/h1"));
  EXPECT_FALSE(Exists("history/deeper/h2"));
  // Files of the categories left unchecked must survive, which is the "exactly" in the test name.
  for (const char* kept : {"cookies/c1", "temp/t1"}) EXPECT_TRUE(Exists(kept)) << kept;
}

TEST_F(CleanUpLaunch, CancelledDialogCleansNothingAndTheTaskListReopensIt) {
  int visible = -1;
  AnswerCleanUp(false, &visible);
  KEL_ClupLaunch(*window.GetLauncher()).QuorCleanUp();
  EXPECT_EQ(shown, std::vector<std::string>{"KEL_CleanUpDlg"});
  EXPECT_EQ(progressShown, 1);
  ASSERT_EQ(Tasks().size(), 1u);
  KEL_TaskRef scan = Newest();
  EXPECT_EQ(scan->GetCommandName(), "Disk Cleanup Scan");
  EXPECT_EQ(scan->GetTaskType(), static_cast<uint32_t>(KEL_TASK_CLEANUP_SCAN));
  EXPECT_EQ(scan->IsVisible(), 0) << "cleared after the dialog";
  for (const char* kept : {"history/h1", "history/deeper/h2", "cookies/c1", "temp/t1"})
    EXPECT_TRUE(Exists(kept)) << kept;

  // The scan's saved state opens the dialog again from the task list; this
  // time accepted, it cleans.
  shown.clear();
  // Reset so that the next count covers the cleanup alone. Reopening uses the saved scan and runs
  // no new one, hence 1 below against 2 in the accepted test.
  progressShown = 0;
  AnswerCleanUp(true, &visible);
  ViewFromTaskList(scan);
  EXPECT_EQ(shown, std::vector<std::string>{"KEL_CleanUpDlg"});
  EXPECT_EQ(progressShown, 1);
  EXPECT_EQ(Newest()->GetCommandName(), "Disk Cleanup Process");
  EXPECT_FALSE(Exists("history/h1"));
  EXPECT_TRUE(Exists("cookies/c1"));
}

// --- file-system signatures ----------------------------------------------------------------

class SigLaunch : public HashLaunchRig {
 protected:
  // Answers the name entry: records the proposed name, then types `name`
  // (none: cancels).
  void AnswerName(std::string* proposed, const char* name) {
    // A null name and an empty one differ: nullptr falls through to the cancel, while "" is typed
    // in and accepted, which is how the empty-name refusal is reached. Both pointers are kept as
    // they are and must outlive the launcher call.
    answer = [proposed, name](QDialog* dialog) {
      if (auto* entry = dynamic_cast<KEL_EntryDlg*>(dialog)) {
        *proposed = entry->GetEdit(0)->text().toStdString();
        if (name) {
          entry->GetEdit(0)->setText(QString::fromUtf8(name));
          QTimer::singleShot(0, entry, [entry] { entry->accept(); });
          return;
        }
      }
      CloseLater(dialog);
    };
  }
  // Answers the signatures dialog with Verify on its first row (or Close),
  // and records the change list's status line.
  void AnswerVerify(bool verify, std::string* changes) {
    // `changes` is written only when a change list opens, so a string left empty proves that none
    // did. With verify set, at least one signature must already be saved, since the first row is
    // used without a check.
    answer = [verify, changes](QDialog* dialog) {
      if (auto* list = dynamic_cast<KEL_QuorixSigDlg*>(dialog); list && verify) {
        QTreeWidget* view = list->GetSignatureView();
        view->setCurrentItem(view->topLevelItem(0));
        view->topLevelItem(0)->setSelected(true);
        QTimer::singleShot(0, list, [list] { list->VerifySignature(); });
        return;
      }
      if (auto* changeList = dynamic_cast<KEL_SigChangeListDlg*>(dialog))
        *changes = changeList->GetStatusLabel()->text().toStdString();
      CloseLater(dialog);
    };
  }
};

// Checks the proposal built from the selected folders: they are joined with "; " as long as they
// fit, and a fixed text is used when no folder can name the signature.
TEST_F(SigLaunch, ProposedNameFromTheSelectedFolders) {
  const std::string root = tree / "names";
  const std::string longA(60, 'a'), longB(60, 'b'), longC(60, 'c'), huge(240, 'h');
  for (const std::string& folder : {std::string("one"), std::string("two"), longA, longB, longC, huge})
    tree.WriteFile("names/" + folder + "/f.txt", "x");
  tree.WriteFile("names/file.txt", "x");
  ASSERT_TRUE(Open(root));
  // A long folder takes root.size() + 61 characters, the slash and 60 letters, and each "; " adds
  // 2. With a root of 30, two folders take 2 * 91 + 2 = 184 and three take 3 * 91 + 4 = 277. Both
  // checks hold for roots of 23 to 64 characters; outside that range the temporary path, not the
  // launcher, would decide the case.
  ASSERT_LT(2 * (root.size() + 61) + 2, 254u) << "two long folders must fit";
  ASSERT_GT(3 * (root.size() + 61) + 4, 254u) << "three must not";
  const struct {
    const char* name;
    std::vector<std::string> selection;
    std::string expected;
  } cases[] = {
      {"two folders", {"one", "two"}, root + "/one; " + root + "/two"},
      {"a file only", {"file.txt"}, "File System Signature"},
      {"three long folders: those that fit", {longA, longB, longC},
       root + "/" + longA + "; " + root + "/" + longB},
      {"a folder too long for the name", {huge}, "File System Signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selection);
    std::string proposed;
    // The null name cancels each entry, so the cases leave no task behind and can share one
    // window.
    AnswerName(&proposed, nullptr);
    KEL_SigLaunch(*window.GetLauncher()).CreateFileSystemSignature();
    // The entry line holds 128 characters of the proposal.
    EXPECT_EQ(proposed, c.expected.substr(0, 128));
  }
  // Nothing selected: the shown folder is signed and names the signature.
  {
    window.GetSelection()->ClearSelection(1, 0);
    std::string proposed;
    AnswerName(&proposed, nullptr);
    KEL_SigLaunch(*window.GetLauncher()).CreateFileSystemSignature();
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(proposed, root.substr(0, 128));
    EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{root});
  }
  EXPECT_TRUE(Tasks().empty()) << "every name entry was cancelled";

  // An empty name is refused once, without a task.
  Select({"one"});
  std::string proposed;
  AnswerName(&proposed, "");
  KEL_SigLaunch(*window.GetLauncher()).CreateFileSystemSignature();
  // This is the first prompt of the whole test, so it also confirms that the cancelled entries
  // above raised none.
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(prompts.requests()[0].title, "QuorSig Error");
  EXPECT_EQ(prompts.requests()[0].text, "Signature name is empty");
  EXPECT_TRUE(Tasks().empty());
}

// Follows one signature through its life: none saved, created, verified unchanged, verified after
// edits, and viewed again from the task list. The steps build on each other, and prompts and tasks
// are counted from the start of the test.
TEST_F(SigLaunch, SignChangeAndVerifyShowTheChangesOnce) {
  // No signature yet: the information text, no dialog.
  KEL_SigLaunch(*window.GetLauncher()).ViewFileSystemSignatures();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text,
            "There are no previously saved file system signatures.\n"
            "Select menu 'Command - Create File System Signature' to create one.");
  EXPECT_TRUE(shown.empty());

  tree.WriteFile("signed/a.txt", "alpha");
  tree.WriteFile("signed/b.txt", "beta");
  tree.WriteFile("signed/c.txt", "gamma");
  ASSERT_TRUE(Open(tree.path()));
  Select({"signed"});
  std::string proposed;
  AnswerName(&proposed, "my set");
  KEL_SigLaunch(*window.GetLauncher()).CreateFileSystemSignature();
  // Creating a signature opens the name entry and the process dialog but no results window.
  EXPECT_EQ(shown, std::vector<std::string>{"KEL_EntryDlg"});
  EXPECT_EQ(progressShown, 1);
  ASSERT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Newest()->GetTaskType(), static_cast<uint32_t>(KEL_TASK_SIGNATURE));
  EXPECT_EQ(Newest()->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  EXPECT_EQ(Newest()->GetCommandName(), "File System Signature");
  EXPECT_TRUE(window.GetSelection()->GetInputDirs().empty());
  // The new set is named in a summary: nothing else shows it.
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[1].text, "Signature 'my set' created: 3 files");

  // Closing the signatures dialog verifies nothing; an unchanged tree
  // shows no change list.
  std::string changes;
  // The order of the passes matters for the task count: closing leaves just the creation task, and
  // verifying then adds the second.
  for (bool verify : {false, true}) {
    shown.clear();
    progressShown = 0;
    AnswerVerify(verify, &changes);
    KEL_SigLaunch(*window.GetLauncher()).ViewFileSystemSignatures();
    EXPECT_EQ(shown, std::vector<std::string>{"KEL_QuorixSigDlg"});
    EXPECT_EQ(progressShown, verify ? 1 : 0);
    EXPECT_EQ(Tasks().size(), verify ? 2u : 1u);
  }

  // Against the signed state a.txt is rewritten, b.txt removed and d.txt added, while c.txt stays
  // as it was. The status line expected below says 2, not 3.
  tree.WriteFile("signed/a.txt", "ALPHA, changed");
  ASSERT_EQ(unlink((tree / "signed/b.txt").c_str()), 0);
  tree.WriteFile("signed/d.txt", "added");
  shown.clear();
  AnswerVerify(true, &changes);
  KEL_SigLaunch(*window.GetLauncher()).ViewFileSystemSignatures();
  EXPECT_EQ(shown, (std::vector<std::string>{"KEL_QuorixSigDlg", "KEL_SigChangeListDlg"}));
  EXPECT_EQ(changes, "2 Changes Detected");
  KEL_TaskRef verification = Newest();
  // A verification that finds differences ends in its own completed state, distinct from the
  // KEL_STATE_COMPLETED of the creation run.
  EXPECT_EQ(verification->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED_FINDINGS));
  EXPECT_EQ(verification->GetCommandName(), "File System Verify");
  auto* engine = dynamic_cast<KEL_SigManager*>(verification->GetProcessManager());
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->GetOutput(), nullptr);
  EXPECT_EQ(engine->GetOutput()->GetChangeCount(), 0u) << "cleared after the list";

  // The task list shows the verification's changes from its saved state.
  shown.clear();
  // Emptied so that the text compared below must come from the reopened list and not from the
  // first one.
  changes.clear();
  ViewFromTaskList(verification);
  EXPECT_EQ(shown, std::vector<std::string>{"KEL_SigChangeListDlg"});
  EXPECT_EQ(changes, "2 Changes Detected");
}

// A verification cancelled before it ran (queued behind another task)
// shows no change list, though the tree has changed.
TEST_F(SigLaunch, ACancelledVerificationShowsNoChangeList) {
  tree.WriteFile("signed/a.txt", "alpha");
  ASSERT_TRUE(Open(tree.path()));
  Select({"signed"});
  std::string proposed;
  AnswerName(&proposed, "cancelled set");
  KEL_SigLaunch(*window.GetLauncher()).CreateFileSystemSignature();
  ASSERT_TRUE(Newest());
  ASSERT_EQ(Newest()->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  tree.WriteFile("signed/a.txt", "ALPHA, changed");

  qrxtest::TaskTestEngine* blocker = nullptr;
  KEL_TaskRef running;
  // The helper holds fatal assertions of its own, and those leave only the helper. The wrapper
  // ends the test here if one fails, before `blocker` and `running` are used.
  ASSERT_NO_FATAL_FAILURE(StartBlocker(&blocker, &running));
  // With another task running the user is asked how to start: Submit
  // queues the verification; then the user stops it from its process
  // dialog while it waits.
  int stopped = 0;
  // The launcher call below blocks in modal dialogs, so nothing after it can act on them. A
  // repeating timer still fires inside their event loops and handles whichever dialog is on top at
  // each tick.
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // The button text includes the "&" that marks its shortcut key. The return after the click
      // leaves the next dialog to a later tick.
      for (QAbstractButton* button : question->buttons())
        if (button->text() == "&Submit") button->click();
      return;
    }
    auto* dialog = dynamic_cast<KEL_ProcessDlg*>(QApplication::activeModalWidget());
    // Acts once, and only on a task that is still pending, so the stop hits a queued verification
    // and not a running one.
    if (!dialog || stopped || dialog->GetTask()->GetStatus() != KEL_STATE_PENDING) return;
    // The dialog may show before the task manager's thread has taken the
    // submission; until then the task has no id and a stop would reach no
    // task, leaving the verification queued behind the blocker for ever.
    if (dialog->GetTask()->GetTaskId() == KEL_NO_TASK_ID) return;
    ++stopped;
    window.GetTaskManager()->StopTask(dialog->GetTask()->GetTaskId());
  });
  // Must start before the launcher call, which does not return until the dialogs have been
  // answered.
  stopper.start(10);
  std::string changes;
  shown.clear();
  AnswerVerify(true, &changes);
  KEL_SigLaunch(*window.GetLauncher()).ViewFileSystemSignatures();
  // Stopped as soon as the launch is over, so it can't act on a later dialog.
  stopper.stop();
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(shown, std::vector<std::string>{"KEL_QuorixSigDlg"}) << "no change list";
  EXPECT_TRUE(changes.empty());
  KEL_TaskRef verification = Newest();
  EXPECT_EQ(verification->GetCommandName(), "File System Verify");
  EXPECT_EQ(verification->GetStatus(), static_cast<uint32_t>(KEL_STATE_CANCELED));
  // The blocker is released only after the checks, because the verification stays queued just as
  // long as the blocker runs. Waiting for the task to become inactive lets it end before teardown
  // begins.
  blocker->Finish();
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !running->IsActive(); }));
}

}  // namespace
