// The disk cleanup dialog over a real cleanup scan in the task manager, on
// files the test puts where the scan's categories look (inside the test's
// own HOME): levels and check boxes, the status line, the bars, the wipe
// pairs, Cleanup without a selection, and an accepted dialog whose process
// task removes exactly the chosen category's files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cleanup/KEL_ClupManager.h"
#include "gui/cleanup/KEL_CleanUpDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/sys/KEL_System.h"
#include "tests/gui/hash/TaskRunRig.h"

namespace {

// The directory hook is a plain function with no argument for extra data, so the root folder
// reaches it through this global. SetUp fills it before installing the hook, and Write and the
// later path checks build on the same value.
std::string g_root;  // the categories' folders, for the hook

// History (level 0), temporary files (level 1, all empty), cookies
// (level 2) and the trash (level 1, nothing in it); no other category.
int FixtureFolders(uint32_t id, std::string* folder) {
  // The position in this array is the category id. The null at position 1 makes id 1 a category
  // without a folder, just like ids 5 and up.
  const char* names[] = {"history", nullptr, "cookies", "temp", "trash"};
  // The range test has to come first, since an id of 5 or more would read past the end of the
  // array. Returning 0 leaves the folder string untouched.
  if (id >= 5 || !names[id]) return 0;
  *folder = g_root + "/" + names[id];
  return 1;
}

// A test starts with a completed scan over five small files and a dialog built on that scan's
// engine. The engine is a raw pointer taken from the scan's task, so the scan has to outlive every
// dialog that uses it.
class CleanUpDlgTest : public hashtest::TaskRunRig {
 protected:
  void SetUp() override {
    // The base goes first because the task manager and the context used below are its members.
    TaskRunRig::SetUp();
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    g_root = std::string(home) + "/cleanup-places";
    // Files left under the same HOME by an earlier test would change the counts and sizes that the
    // tests compare exactly, so the folder starts out empty.
    ASSERT_EQ(std::system(("rm -rf '" + g_root + "'").c_str()), 0);
    // The sizes are picked apart by the status texts: history holds 3000 + 1000 = 4000 bytes, and
    // 4000 / 1024 shows as 3.91 KB. With the 4000 bytes of cookies it is 8000 / 1024, shown as
    // 7.81 KB. The empty temporary files raise the file count but not the size.
    Write("history/h1", std::string(3000, 'h'));
    // This file lies one folder deeper, so the history count reaches 2 only if the scan goes down
    // into subfolders.
    Write("history/deeper/h2", std::string(1000, 'h'));
    Write("temp/t1", "");
    Write("temp/t2", "");
    Write("cookies/c1", std::string(4000, 'c'));
    // The folder exists but stays empty, which gives the category a row with 0 files. Without the
    // folder the category would have no place to be scanned.
    ASSERT_EQ(mkdir((g_root + "/trash").c_str(), 0700), 0);
    // The hook has to be in place before the scan starts, so that the categories resolve to
    // folders below g_root.
    KEL_SetSysDirectoryHook(&FixtureFolders);
    ASSERT_EQ(KEL_DoCleanUpScan(manager.get(), "Disk Cleanup Scan", &scan, KEL_START_NOW, nullptr), 1);
    ASSERT_EQ(Finish(scan), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    // The cast gives null if the task carries another kind of manager, and the assertion after it
    // stops SetUp before the dialog is built on it. A fatal failure in SetUp makes gtest skip the
    // test body.
    engine = dynamic_cast<KEL_ClupManager*>(scan->GetProcessManager());
    ASSERT_NE(engine, nullptr);
    // The second argument is the title. Null leaves the default one, which the first test
    // compares.
    dialog = std::make_unique<KEL_CleanUpDlg>(nullptr, nullptr, context, engine);
    dialog->UpdateDialog();
  }
  // The dialog goes first because it works on the engine and the context, which are still alive
  // here. A test may have destroyed it already, and then the reset does nothing. Clearing the hook
  // keeps the fixture folders from leaking into later tests.
  void TearDown() override {
    dialog.reset();
    KEL_SetSysDirectoryHook(nullptr);
    TaskRunRig::TearDown();
  }

 public:
  // The helpers and members from here on are public because the step lambdas reach them through a
  // CleanUpDlgTest pointer. A test body belongs to a derived class, and C++ doesn't let it use
  // protected members through a pointer to the base.
  void Write(const std::string& relative, const std::string& content) {
    const std::string path = g_root + "/" + relative;
    // Everything before the last slash is the folder: history/deeper/h2 gives history/deeper, and
    // mkdir -p creates both levels. The relative path therefore needs a slash only for a subfolder
    // of g_root.
    std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // With empty content this writes nothing. Opening the file for writing has already created it,
    // which is all t1 and t2 need.
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

  // Looks the row up by the exact text of column 2, the category name. An unknown name is recorded
  // as a failure and gives null, which the callers use unchecked, so a new test has to spell the
  // name just as the dialog shows it.
  QTreeWidgetItem* Row(const char* name) {
    QTreeWidget* view = dialog->GetCategoryView();
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->text(2) == name) return view->topLevelItem(i);
    ADD_FAILURE() << "no row " << name;
    return nullptr;
  }
  // The checked rows' names, in view order.
  std::string Checked() {
    std::string out;
    QTreeWidget* view = dialog->GetCategoryView();
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = view->topLevelItem(i);
      // Column 0 carries the check box. The comma goes in front of a name only when something is
      // already in the list, so no checked row gives an empty string and two give "Internet
      // History,Temporary Files".
      if (item->checkState(0) == Qt::Checked) out += (out.empty() ? "" : ",") + item->text(2).toStdString();
    }
    return out;
  }
  std::string Status() { return dialog->GetStatusLabel()->text().toStdString(); }
  void Click(const char* name, bool checked) {
    QTreeWidgetItem* item = Row(name);
    // Changing the state from code does not raise itemClicked, so the signal is emitted by hand
    // below. The state is set first, as with a real click, so that a slot connected to the signal
    // finds the new value.
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    emit dialog->GetCategoryView()->itemClicked(item, 0);
  }

  // Members are destroyed in reverse order, so even without TearDown the dialog would go before
  // the scan that its engine comes from.
  KEL_TaskRef scan;
  KEL_ClupManager* engine = nullptr;
  std::unique_ptr<KEL_CleanUpDlg> dialog;
};

TEST_F(CleanUpDlgTest, OpensOnTheScansCategoriesAtNormalMode) {
  EXPECT_EQ(dialog->windowTitle(), "Disk Cleanup");
  QTreeWidget* view = dialog->GetCategoryView();
  // This has to be fatal: the loop below reads rows 0 to 3 without checking for null.
  ASSERT_EQ(view->topLevelItemCount(), 4);
  std::vector<std::string> names, files;
  for (int i = 0; i < 4; ++i) {
    names.push_back(view->topLevelItem(i)->text(2).toStdString());
    files.push_back(view->topLevelItem(i)->text(3).toStdString());
  }
  // The rows stand in the order of the category ids 0, 2, 3 and 4. Id 1 has no folder and so no
  // row.
  EXPECT_EQ(names, (std::vector<std::string>{"Internet History", "Internet Cookies", "Temporary Files", "Deleted Files"}));
  EXPECT_EQ(files, (std::vector<std::string>{"2", "1", "2", "0"}));
  EXPECT_EQ(dialog->GetLevelBox()->currentIndex(), 1);
  EXPECT_EQ(dialog->GetWipeBox()->currentIndex(), 0);
  // Cookies stay unchecked because their level 2 is above normal mode. The trash is within the
  // level but has no files, so it is not checked either.
  EXPECT_EQ(Checked(), "Internet History,Temporary Files");
  // Two history files and two empty temporary ones make 4 files, with 4000 bytes between them.
  EXPECT_EQ(Status(), "4 Files, 3.91 KB - Selected For Cleanup");
  EXPECT_EQ(dialog->GetStatusKind(), 1u);
  EXPECT_EQ(qrxtest::Focused(dialog.get()), dialog->GetCloseButton());
  // A titled command run names the dialog.
  KEL_CleanUpDlg titled(nullptr, "Nightly clean", context, engine);
  EXPECT_EQ(titled.windowTitle(), "Nightly clean");
}

TEST_F(CleanUpDlgTest, LevelsAndCheckBoxesFollowEachOther) {
  // One action and the whole visible state expected after it. The kind goes with the status line:
  // 3 when nothing is checked, 4 when the level box stands at 2, and 1 at the lower levels.
  struct Step {
    const char* what;
    std::function<void(CleanUpDlgTest*)> act;
    int level;
    const char* checked;
    const char* status;
    unsigned long kind;
  };
  // The steps run on one dialog and build on each other, so moving one changes what the next
  // should show. Choosing a level checks the categories up to it that have files. Changing rows
  // moves the level to the highest one still checked: with cookies checked it is 2, and it stays 2
  // when history is unchecked. With no row checked it is 0. A reset restores normal mode's rows
  // from another level, but at normal mode it keeps the user's changes.
  const std::vector<Step> steps = {
      {"safe mode", [](CleanUpDlgTest* t) { t->dialog->GetLevelBox()->setCurrentIndex(0); }, 0,
       "Internet History", "2 Files, 3.91 KB - Selected For Cleanup", 1},
      {"full cleanup", [](CleanUpDlgTest* t) { t->dialog->GetLevelBox()->setCurrentIndex(2); }, 2,
       "Internet History,Internet Cookies,Temporary Files", "5 Files, 7.81 KB - Selected For Cleanup", 4},
      {"normal mode", [](CleanUpDlgTest* t) { t->dialog->GetLevelBox()->setCurrentIndex(1); }, 1,
       "Internet History,Temporary Files", "4 Files, 3.91 KB - Selected For Cleanup", 1},
      {"hand-checked level-2 category", [](CleanUpDlgTest* t) { t->Click("Internet Cookies", true); }, 2,
       "Internet History,Internet Cookies,Temporary Files", "5 Files, 7.81 KB - Selected For Cleanup", 4},
      {"hand-unchecked history", [](CleanUpDlgTest* t) { t->Click("Internet History", false); }, 2,
       "Internet Cookies,Temporary Files", "3 Files, 3.91 KB - Selected For Cleanup", 4},
      {"unselect all", [](CleanUpDlgTest* t) { t->dialog->UnselectAll(); }, 0, "",
       "Select File Categories To Cleanup", 3},
      {"reset from safe mode", [](CleanUpDlgTest* t) { t->dialog->ResetSelection(); }, 1,
       "Internet History,Temporary Files", "4 Files, 3.91 KB - Selected For Cleanup", 1},
      {"hand-unchecked history at normal mode", [](CleanUpDlgTest* t) { t->Click("Internet History", false); }, 1,
       "Temporary Files", "2 Files - Selected For Cleanup", 1},
      {"reset at normal mode changes nothing", [](CleanUpDlgTest* t) { t->dialog->ResetSelection(); }, 1,
       "Temporary Files", "2 Files - Selected For Cleanup", 1},
      {"select all", [](CleanUpDlgTest* t) { t->dialog->SelectAll(); }, 2,
       "Internet History,Internet Cookies,Temporary Files,Deleted Files", "5 Files, 7.81 KB - Selected For Cleanup", 4},
      {"unselect highlighted", [](CleanUpDlgTest* t) {
         // Highlighting is separate from the check boxes, and Unselect works on the highlighted
         // rows. Old highlights are cleared so that exactly these two lose their check. History at
         // level 0 and the empty trash at level 1 remain, which brings the level down from 2 to 1.
         t->dialog->GetCategoryView()->clearSelection();
         t->Row("Internet Cookies")->setSelected(true);
         t->Row("Temporary Files")->setSelected(true);
         t->dialog->Unselect();
       }, 1, "Internet History,Deleted Files", "2 Files, 3.91 KB - Selected For Cleanup", 1},
      {"select with nothing highlighted", [](CleanUpDlgTest* t) {
         // With no row highlighted, Select has to leave the checks, the level and the status as
         // the step before left them.
         t->dialog->GetCategoryView()->clearSelection();
         t->dialog->Select();
       }, 1, "Internet History,Deleted Files", "2 Files, 3.91 KB - Selected For Cleanup", 1},
      {"select highlighted", [](CleanUpDlgTest* t) {
         // The step before cleared the highlights, so this is the one highlighted row. Its two
         // empty files take the count from 2 to 4 and leave the size at 3.91 KB.
         t->Row("Temporary Files")->setSelected(true);
         t->dialog->Select();
       }, 1, "Internet History,Temporary Files,Deleted Files", "4 Files, 3.91 KB - Selected For Cleanup", 1},
      {"safe mode deselects the higher levels", [](CleanUpDlgTest* t) {
         // The box stands at 1 here, so this is a real change of level. It also drops the trash,
         // which was checked by SelectAll and not by a level.
         t->dialog->GetLevelBox()->setCurrentIndex(0);
       }, 0, "Internet History", "2 Files, 3.91 KB - Selected For Cleanup", 1},
  };
  for (const Step& step : steps) {
    // The trace puts the step's name into a failure message, since the same four checks run for
    // every step.
    SCOPED_TRACE(step.what);
    step.act(this);
    EXPECT_EQ(dialog->GetLevelBox()->currentIndex(), step.level);
    EXPECT_EQ(Checked(), step.checked);
    EXPECT_EQ(Status(), step.status);
    EXPECT_EQ(dialog->GetStatusKind(), step.kind);
  }
}

TEST_F(CleanUpDlgTest, SingleFileAndBarWidths) {
  dialog->UnselectAll();
  Click("Internet Cookies", true);
  // A single file takes the singular, "1 File".
  EXPECT_EQ(Status(), "1 File, 3.91 KB - Selected For Cleanup");
  // The width is 98 * space / total rounded down: 1 of 3 gives 32.67 and so 32, 2 of 3 gives 65.33
  // and so 65. A total of 0 gives 0 rather than a division by zero. The last pair is there because
  // 98 times UINT64_MAX does not fit in 64 bits.
  struct Bar {
    uint64_t space, total;
    int width;
  } bars[] = {{0, 0, 0}, {5, 0, 0}, {0, 10, 0}, {1, 2, 49}, {1, 3, 32}, {2, 3, 65}, {10, 10, 98},
              {UINT64_MAX, UINT64_MAX, 98}};
  for (const Bar& bar : bars) EXPECT_EQ(KEL_ClupBarWidth(bar.space, bar.total), bar.width) << bar.space << "/" << bar.total;
  // The rows' bars: 100 by 14 pictures.
  const QVariant picture = Row("Internet History")->data(5, Qt::DecorationRole);
  // If the row held no picture, value would return a null pixmap of size 0 by 0, so this also
  // catches a missing bar.
  EXPECT_EQ(picture.value<QPixmap>().size(), QSize(100, 14));
}

TEST_F(CleanUpDlgTest, CleanupStoresTheWipePairOrAsksForASelection) {
  // Entry 0 of the box means no wiping. Entry n from 1 to 8 means wiping with mode n - 1, so the
  // last entry stores the pair 1 and 7.
  const std::pair<int, uint32_t> pairs[9] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}};
  ASSERT_EQ(dialog->GetWipeBox()->count(), 9);
  for (int index = 0; index < 9; ++index) {
    SCOPED_TRACE(index);
    // CleanUp accepts the dialog it is called on, so each entry gets a dialog of its own and no
    // result carries over.
    KEL_CleanUpDlg own(nullptr, nullptr, context, engine);
    own.UpdateDialog();
    own.GetWipeBox()->setCurrentIndex(index);
    // The engine is first given the opposite wipe flag and a mode that no entry uses. The expected
    // pair can then come only from CleanUp, not from the previous round.
    engine->SetWipeMode(index == 0, 99);
    own.CleanUp();
    EXPECT_EQ(own.result(), QDialog::Accepted);
    EXPECT_EQ(engine->GetWipe(), pairs[index].first);
    EXPECT_EQ(engine->GetWipeMode(), pairs[index].second);
  }
  EXPECT_EQ(dialog->GetWipeBox()->itemText(8), "Gutmann's Maximum Security (35 passes)");

  dialog->UnselectAll();
  // The script has to exist before CleanUp runs, because it records the message that the checks
  // below read.
  qrxtest::PromptScript prompts;
  // Without this, the later check that the dialog is still open would fail, as a dialog that was
  // not shown is not visible.
  dialog->show();
  dialog->CleanUp();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "Select File Categories To Cleanup");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(dialog->result(), QDialog::Accepted);
}

TEST_F(CleanUpDlgTest, AcceptedDialogsProcessRemovesExactlyTheChosenCategory) {
  // The dialog opens with the temporary files checked as well. Clearing everything first leaves
  // history as the sole choice.
  dialog->UnselectAll();
  Click("Internet History", true);
  dialog->GetWipeBox()->setCurrentIndex(0);
  dialog->CleanUp();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  // The dialog is gone before the process task is made, so the choice has to live in the scan's
  // engine.
  dialog.reset();
  // The scan is saved with the choice that the dialog put into it, before the process is created
  // from that scan.
  ASSERT_EQ(scan->SaveState(tasksDir.c_str()), 1);
  KEL_TaskRef process;
  ASSERT_EQ(KEL_DoCleanUpProc(manager.get(), "Disk Cleanup Process", scan.get(), &process, KEL_START_NOW, nullptr), 1);
  Finish(process, false);
  EXPECT_EQ(process->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  EXPECT_EQ(process->GetCommandName(), "Disk Cleanup Process");
  struct stat st;
  // A result other than 0 means that the path no longer exists. lstat does not follow links, so it
  // reports on the entry itself.
  EXPECT_NE(lstat((g_root + "/history/h1").c_str(), &st), 0);
  EXPECT_NE(lstat((g_root + "/history/deeper/h2").c_str(), &st), 0);
  // The temporary files were checked when the dialog opened and then unselected, so their survival
  // shows that the later choice counts.
  for (const char* kept : {"temp/t1", "temp/t2", "cookies/c1"})
    EXPECT_EQ(lstat((g_root + "/" + kept).c_str(), &st), 0) << kept;
}

}  // namespace

// A scan that found nothing says so and names the places it looked in.
TEST_F(CleanUpDlgTest, AnEmptyScanSaysNothingWasFoundAndWhere) {
  // The star stands outside the quotes so that the shell expands it. The files go and the folders
  // stay, which leaves the scan places to look in. The trash is empty from the start.
  for (const char* folder : {"history", "temp", "cookies"})
    ASSERT_EQ(std::system(("rm -rf '" + g_root + "/" + folder + "'/*").c_str()), 0);
  // A second task is used so that the fixture's scan keeps its results, which the last check
  // compares again.
  KEL_TaskRef empty;
  ASSERT_EQ(KEL_DoCleanUpScan(manager.get(), "Disk Cleanup Scan", &empty, KEL_START_NOW, nullptr), 1);
  ASSERT_EQ(Finish(empty), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  auto* emptyEngine = dynamic_cast<KEL_ClupManager*>(empty->GetProcessManager());
  ASSERT_NE(emptyEngine, nullptr);
  KEL_CleanUpDlg nothing(nullptr, nullptr, context, emptyEngine);
  nothing.UpdateDialog();
  const std::string status = nothing.GetStatusLabel()->text().toStdString();
  // Searching backwards from position 0 can match only at the very start, so this tests for the
  // prefix.
  EXPECT_EQ(status.rfind("Nothing found in ", 0), 0u) << status;
  for (const char* folder : {"history", "temp", "cookies", "trash"})
    EXPECT_NE(status.find(g_root + "/" + folder), std::string::npos) << status;
  // The scan with files says what is selected, as before.
  EXPECT_EQ(Status(), "4 Files, 3.91 KB - Selected For Cleanup");
}

// The environment of a system where none of the categories' folders
// exists, for one scope: the trash and caches under a missing folder, no
// temporary folder of the user's own.
class NoCleanupFolders {
 public:
  explicit NoCleanupFolders(const std::string& missing) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
      // The value is copied into a string below because the pointer from getenv may become invalid
      // once the variable is set again.
      const char* value = std::getenv(name);
      // The flag keeps a variable that was unset apart from one that was set to an empty string,
      // since both are stored with an empty value.
      saved_.push_back({name, value ? value : "", value != nullptr});
    }
    setenv("XDG_DATA_HOME", (missing + "/no-data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (missing + "/no-cache").c_str(), 1);
    unsetenv("TMPDIR");
  }
  ~NoCleanupFolders() {
    // A variable that was not there before is removed again. Setting it to an empty string would
    // leave it present for the tests that follow.
    for (const Saved& s : saved_) s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
  }
  // A copy would put the environment back a second time when it is destroyed, possibly over later
  // changes.
  NoCleanupFolders(const NoCleanupFolders&) = delete;
  NoCleanupFolders& operator=(const NoCleanupFolders&) = delete;

 private:
  struct Saved {
    // Holding the bare pointer is enough because the names are string literals.
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

// With no category folder the scan makes no task; the empty result still
// names where it looked for them.
TEST_F(CleanUpDlgTest, AScanWithNoFolderToLookInNamesWhereItLooked) {
  // Without the hook the categories are looked up through the environment, which the next line
  // redirects. The fixture's own files still exist but are no longer in any place that is
  // searched.
  KEL_SetSysDirectoryHook(nullptr);
  // This has to come before the scan starts. SetUp emptied g_root, so the two folders named below
  // it do not exist.
  NoCleanupFolders env(g_root);
  KEL_TaskRef empty;
  ASSERT_EQ(KEL_DoCleanUpScan(manager.get(), "Disk Cleanup Scan", &empty, KEL_START_NOW, nullptr), 1);
  ASSERT_EQ(Finish(empty), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  auto* emptyEngine = dynamic_cast<KEL_ClupManager*>(empty->GetProcessManager());
  ASSERT_NE(emptyEngine, nullptr);
  // An empty task list is a valid result: the scan above still ends as completed.
  ASSERT_TRUE(emptyEngine->GetTaskList().empty());
  KEL_CleanUpDlg nothing(nullptr, nullptr, context, emptyEngine);
  nothing.UpdateDialog();
  // The text is compared whole, so the order and the separators count too. The trash comes from
  // XDG_DATA_HOME and the three caches from XDG_CACHE_HOME. With TMPDIR unset, no temporary folder
  // is listed.
  EXPECT_EQ(nothing.GetStatusLabel()->text().toStdString(),
            "Nothing found in " + g_root + "/no-data/Trash, " + g_root + "/no-cache/mozilla/firefox, " + g_root +
                "/no-cache/opera, " + g_root + "/no-cache/googleearth");
}
