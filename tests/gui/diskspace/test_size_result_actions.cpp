// The disk-space window's file commands with a scripted user and a manager
// that records what it is handed: the refusal order, the paths and counts
// handed over, the tree and every total after a delete or move the manager
// took, nothing changed after one it refused, a delete during a
// classification, and the question before a program file is opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QTreeWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "core/classify/KEL_ClsOperation.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/diskspace/KEL_SizeResultActions.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "core/base/KEL_ProgressObj.h"
#include "tests/support/LocalServer.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "platform/net/KEL_TcpSock.h"
#include "tests/gui/diskspace/SizeWindowFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_size_result_actions {

using qrxtest::PromptScript;
using sizewin::AddFile;
using sizewin::Dir;

// The methods that record keep their arguments in `calls` and return at once, so no file on disk
// is copied, moved or deleted. The overrides that only return 0 record nothing, so a command that
// went through one of them would show up as a missing call.
class RecordingManager : public KEL_QuorixManager {
 public:
  int DoAnalyze(const KEL_PathList*, const KEL_PathList*, KEL_SizeOperation*, const char*) override { return 0; }
  // Gets neither a title nor a start mode, so both are recorded as blank and 0. It returns 1
  // whatever `answer` holds; only the two submit methods can be made to refuse.
  int DoClassify(const KEL_PathList* dirs, const KEL_PathList* files, KEL_ClsOperation*) override {
    Record("classify", dirs, files, "", 0);
    return 1;
  }
  int DoCopy(const KEL_PathList*, const KEL_PathList*, KEL_CopyOperation*) override { return 0; }
  int DoDelete(const KEL_PathList*, const KEL_PathList*, KEL_DelOperation*) override { return 0; }
  int HandBack(const KEL_HandBack&) override { return 0; }
  // Serves Copy and Move alike. The verb is read from the operation's own move flag, not from the
  // title, so a title and a flag that disagree would show: a proper move to /tmp is recorded as
  // "Move move to /tmp".
  int SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                 const char* destination, const char* title, int startMode) override {
    Record(std::string(title) + (operation->GetProcessOptions()->GetDoMove() ? " move" : " copy") + " to " +
               destination,
           dirs, files, title, startMode);
    return answer;
  }
  // The confirm argument has no field in Call, so it is written into the text: a value of 1 gives
  // "delete confirm 1".
  int SubmitDelete(KEL_DelOperation*, const KEL_PathList* dirs, const KEL_PathList* files, const char* title,
                   int confirm, int startMode) override {
    Record("delete confirm " + std::to_string(confirm), dirs, files, title, startMode);
    return answer;
  }
  int ExecuteUserCommand(const char*, uint32_t, const KEL_PathList*, const KEL_PathList*) override { return 0; }

  // Holds copies of the lists and the title, because the pointers handed to the manager need not
  // outlive the call, while the tests compare them after the click has returned.
  struct Call {
    std::string what;
    KEL_PathList dirs;
    KEL_PathList files;
    std::string title;
    int startMode;
  };
  std::vector<Call> calls;
  // Returned by SubmitCopy and SubmitDelete: 1 takes the operation, 0 refuses it. It has to be set
  // before the button is clicked, as the window decides on it whether to remove the rows.
  int answer = 1;

 private:
  // A null list is stored as an empty one, so the tests cannot tell the two apart. The title is
  // turned into a std::string and must not be null.
  void Record(const std::string& what, const KEL_PathList* dirs, const KEL_PathList* files, const char* title,
              int startMode) {
    calls.push_back({what, dirs ? *dirs : KEL_PathList{}, files ? *files : KEL_PathList{}, title, startMode});
  }
};

// The usual tree plus "gone" (10 files, 5 MB in two levels), made today on
// this computer unless `foreign`.
class SizeActionsWindow : public ::testing::Test {
 protected:
  // Files a test adds itself must be in the report before this runs: the totals are copied and the
  // dialog is built here. Without a manager the dialog gets a null pointer, which the refusal
  // cases use.
  void Make(bool withManager = true, bool foreign = false) {
    sizewin::AddUsualTree(&w.report);
    // Six files lie directly in "gone" and four in "gone/in", 524288 bytes each, which makes 10 *
    // 524288 = 5242880 bytes. The second level makes a delete account for a whole subtree, not
    // just the files of one folder.
    for (int i = 0; i < 10; ++i)
      AddFile(&w.report, i < 6 ? "/data/t/gone" : "/data/t/gone/in", "g" + std::to_string(i), 524288);
    // The report keeps totals of its own beside those of the tree. They are copied once all files
    // are in, so that a later delete subtracts from matching numbers.
    w.report.SetTotalFiles(w.report.GetSizeTree()->GetTotalFiles());
    w.report.SetTotalSpace(w.report.GetSizeTree()->GetTotalSpace());
    char host[256] = "";
    KEL_GetHostName(host, sizeof host);
    w.report.SetHostName(host);
    // Only the date makes a report foreign here; the host name is this computer's in both cases.
    // The question that follows is therefore the one about a different date.
    w.report.SetDate(foreign ? "2001-01-01" : KEL_ReportToday().c_str());
    w.dlg = std::make_unique<KEL_QuorixSizeDlg>(nullptr, withManager ? &manager : nullptr, w.context,
                                                &w.report, 1);
    w.dlg->UpdateDialog();
    w.Classified();
  }
  // Looked up at each use because the dialog owns the object and one test replaces the dialog; a
  // kept pointer would dangle. The result is null if the dialog has no such child.
  KEL_SizeResultActions* Actions() { return w.dlg->findChild<KEL_SizeResultActions*>(); }
  // Climbs until the current folder has no parent. That is the tree's own root, one level above
  // the folder "/", which is merely an item in it.
  void ToRoot() {
    while (w.dlg->GetCurrentDir()->GetParentTree()) w.dlg->GoUp();
  }

  // Declared before the window so that it is destroyed after it: the dialog holds a pointer to
  // this manager for as long as it lives.
  RecordingManager manager;
  sizewin::Window w;
};

// Each case breaks several conditions at once, and the single box that appears shows which one is
// tested first. Copy and Move ask for the root, the selection, then the report check. Delete looks
// at the root, the manager, the selection, then the check. Classify starts with the selection,
// even in the root, then the manager, then the check.
TEST_F(SizeActionsWindow, RefusalsComeInOrder) {
  struct Case {
    const char* button;
    bool root;
    bool select;
    bool withManager;
    // Set in each case, so the report check would have something to ask every time. Where another
    // message appears instead, that refusal is shown to come before the check.
    bool foreign;
    const char* message;  // the first box; the check's question when foreign
  };
  const Case cases[] = {
      {"Copy", true, false, false, true, "The operation is not allowed in the root location."},
      {"Move", true, true, true, true, "The operation is not allowed in the root location."},
      {"Delete", true, false, false, true, "The operation is not allowed in the root location."},
      {"Classify", true, false, false, true, "Select one or more files to classify."},
      {"Copy", false, false, false, true, "Select one or more files to copy."},
      {"Move", false, false, true, true, "Select one or more files to move."},
      {"Delete", false, false, false, true, "The selected operation is available for local reports only."},
      {"Delete", false, false, true, true, "Select one or more files to delete."},
      {"Classify", false, false, false, true, "Select one or more files to classify."},
      {"Classify", false, true, false, true, "The selected operation is available for local reports only."},
      {"Delete", false, true, true, true, "check"},
      {"Classify", false, true, true, true, "check"},
      {"Copy", false, true, true, true, "check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.root ? " root" : "") + (c.select ? " selected" : ""));
    manager.calls.clear();
    // The dialog was built on the address of the report, so it has to go before the report is
    // emptied. Emptying is needed because Make adds the same files again and would otherwise add
    // to the tree of the previous case.
    w.dlg.reset();
    w.report.ClearAll();
    Make(c.withManager, c.foreign);
    if (c.root) ToRoot();
    // Takes the first row whatever it is; for these cases it only matters that something is
    // selected.
    if (c.select) w.Select({0});
    PromptScript script;
    script.Answer(QMessageBox::No);  // the report check, when asked
    w.dlg->GetButton(c.button)->click();
    // Exactly one box: the first refusal ends the command, and no later condition gets to speak.
    ASSERT_EQ(script.count(), 1u);
    if (std::string(c.message) == "check") {
      EXPECT_EQ(script.requests()[0].title, "Warning");
      EXPECT_TRUE(script.requests()[0].text.startsWith("The report was created on a different date (2001-01-01)"))
          << script.requests()[0].text.toStdString();
    } else {
      EXPECT_EQ(script.requests()[0].text, c.message);
    }
    // Holds for both kinds of case: a refusal never reaches the manager, and neither does a "No"
    // to the report check.
    EXPECT_TRUE(manager.calls.empty());
  }
}

TEST_F(SizeActionsWindow, CopyHandsOverFoldersAndFilesWithSlashPaths) {
  Make();
  // The selection mixes folders and files, which must arrive as two separate lists. The folder
  // "a:" ends in a colon and has to be joined like any other name, giving "/data/t/a:".
  w.Select({w.Row("docs"), w.Row("a:"), w.Row("a.txt"), w.Row("B.TXT"), w.Row("empty.dat")});
  const qrxtest::TempDir target;
  // Set up before the click, because the click returns only after the dialog has closed. A failed
  // ASSERT in here leaves just the lambda; the check of the call count after the click is what
  // ends the test.
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* copy = dynamic_cast<KEL_QuorixCopyDlg*>(dialog);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->windowTitle(), "Copy");
    copy->GetDestinationEdit()->setText(QString::fromStdString(target.path()));
    copy->accept();
  });
  PromptScript script;
  w.dlg->GetButton("Copy")->click();
  ASSERT_EQ(manager.calls.size(), 1u);
  const auto& call = manager.calls[0];
  EXPECT_EQ(call.what, "Copy copy to " + target.path());
  EXPECT_EQ(call.startMode, 0);
  EXPECT_EQ(call.dirs, (KEL_PathList{"/data/t/docs", "/data/t/a:"}));
  EXPECT_EQ(call.files, (KEL_PathList{"/data/t/a.txt", "/data/t/B.TXT", "/data/t/empty.dat"}));
  // A copy leaves the tree alone.
  EXPECT_GE(w.Row("docs"), 0);
  // A copy the manager took clears the selection, though the rows themselves stay.
  EXPECT_TRUE(w.dlg->GetView()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(SizeActionsWindow, DeleteTakenLowersEveryTotalRefusedMoveChangesNothing) {
  Make();
  ASSERT_EQ(w.Path(), "/data/t");
  // Stays valid through the delete below: the current folder's node is kept and only its child
  // "gone" is removed from it.
  KEL_SizeTree* t = w.dlg->GetCurrentDir();
  const uint32_t files = t->GetTotalFiles();
  const uint64_t space = t->GetTotalSpace();
  const uint32_t reportFiles = w.report.GetTotalFiles();
  const uint64_t reportSpace = w.report.GetTotalSpace();

  // A move the manager refuses: nothing changes.
  manager.answer = 0;
  w.Select({w.Row("gone")});
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* copy = dynamic_cast<KEL_QuorixCopyDlg*>(dialog);
    ASSERT_NE(copy, nullptr);
    copy->GetDestinationEdit()->setText("/tmp");
    copy->accept();
  });
  w.dlg->GetButton("Move")->click();
  ASSERT_EQ(manager.calls.size(), 1u);
  EXPECT_EQ(manager.calls[0].what, "Move move to /tmp");
  // The row still being there after a 0 from the manager shows that the tree is changed only once
  // the answer is known, not when the dialog is accepted.
  EXPECT_GE(w.Row("gone"), 0);
  EXPECT_EQ(t->GetTotalFiles(), files);
  EXPECT_EQ(w.report.GetTotalSpace(), reportSpace);

  // A delete it takes: the folder goes, every total drops by 10 files, 5 MB.
  manager.answer = 1;
  // The row number is looked up by name again instead of being reused, since numbers are only good
  // for the rows as they stand now.
  w.Select({w.Row("gone")});
  w.dlg->GetButton("Delete")->click();
  ASSERT_EQ(manager.calls.size(), 2u);
  EXPECT_EQ(manager.calls[1].what, "delete confirm 1");
  EXPECT_EQ(manager.calls[1].title, "Delete Analysis Results");
  EXPECT_EQ(manager.calls[1].dirs, KEL_PathList{"/data/t/gone"});
  EXPECT_EQ(w.Row("gone"), -1);
  EXPECT_EQ(t->GetTotalFiles(), files - 10);
  EXPECT_EQ(t->GetTotalSpace(), space - 5242880);
  EXPECT_EQ(w.report.GetTotalFiles(), reportFiles - 10);
  EXPECT_EQ(w.report.GetTotalSpace(), reportSpace - 5242880);
  // Everything lives below /data/t: the folders above hold what it holds.
  for (const char* path : {"/data", "/"}) {
    EXPECT_EQ(Dir(&w.report, path)->GetTotalSpace(), t->GetTotalSpace()) << path;
    EXPECT_EQ(Dir(&w.report, path)->GetTotalFiles(), t->GetTotalFiles()) << path;
  }
  // The root above "/" is a node with totals of its own, so the correction has to climb one step
  // further than the paths in the loop.
  EXPECT_EQ(w.report.GetSizeTree()->GetTotalSpace(), t->GetTotalSpace());
  // After going up, the folder's row shows the same drop.
  w.dlg->GoUp();
  w.Classified();
  ASSERT_NE(w.RowOf("t"), nullptr);
  EXPECT_EQ(w.RowOf("t")->space, space - 5242880);
  EXPECT_EQ(w.RowOf("t")->files, files - 10);
}

TEST_F(SizeActionsWindow, DeleteDuringAClassificationStopsItFirst) {
  // Added before Make so that the totals include them. The number is large to keep the
  // classification busy for long enough that the delete arrives in the middle of it.
  for (int i = 0; i < 20000; ++i) AddFile(&w.report, "/data/t/many", "m" + std::to_string(i), 1);
  Make();
  w.Select({w.Row("many"), w.Row("big.log")});
  // A fresh run over the folder, still going when the delete comes.
  w.dlg->UpdateSizeView(1);
  w.Select({w.Row("many"), w.Row("big.log")});
  w.dlg->GetButton("Delete")->click();
  ASSERT_EQ(manager.calls.size(), 1u);
  EXPECT_EQ(w.Row("many"), -1);
  EXPECT_EQ(w.Row("big.log"), -1);
  w.Classified();
  // The count matches the folder as it is after the delete. Had the interrupted run simply gone
  // on, files of "many" counted before the removal would still be in the processed number.
  EXPECT_EQ(w.dlg->GetClassifier()->GetProcessedFiles(), w.dlg->GetCurrentDir()->GetTotalFiles());
}

// The three files cover the ways to decide: SETUP.EXE is a program by its name, run-me by its
// execute bits, notes.txt by neither. They are real files, because the execute bits can only be
// read from disk.
TEST_F(SizeActionsWindow, ProgramFilesAskBeforeOpeningOpenFileDoesNot) {
  const qrxtest::TempDir disk;
  const std::string setup = disk.WriteFile("SETUP.EXE", "MZ");
  const std::string script = disk.WriteFile("run-me", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  disk.WriteFile("notes.txt", "x");
  for (const char* name : {"SETUP.EXE", "run-me", "notes.txt"}) AddFile(&w.report, disk.path(), name, 2);
  Make();
  std::vector<std::string> opened;
  // Takes the place of the desktop's opener, so nothing is launched and the path that would have
  // been opened is kept. It returns 1, as a successful opening would.
  KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return 1;
  });
  KEL_SizeTree* folder = Dir(&w.report, disk.path().c_str());
  ASSERT_NE(folder, nullptr);
  while (w.dlg->GetCurrentDir()->GetParentTree()) w.dlg->GoUp();
  // Down the path's parts to the folder, as the user would.
  std::vector<std::string> parts = {"/"};
  // For "/tmp/ab" the first round has p = 1 and q = 4 and takes "tmp"; the second starts at 5,
  // finds no slash, sets q to the length 7 and takes "ab"; p = 8 then ends the loop. Without that
  // replacement q + 1 would wrap npos to 0 and the loop would start over.
  for (size_t p = 1, q; p < disk.path().size(); p = q + 1) {
    q = disk.path().find('/', p);
    if (q == std::string::npos) q = disk.path().size();
    parts.push_back(disk.path().substr(p, q - p));
  }
  // Row gives -1 for a name that is not listed, and such a part is skipped. The check of the path
  // after the loop catches a walk that ended in the wrong folder.
  for (const std::string& part : parts)
    if (w.Row(QString::fromStdString(part)) >= 0) w.Open(QString::fromStdString(part));
  ASSERT_EQ(w.Path(), disk.path());

  const struct {
    const char* name;
    bool asks;
  } cases[] = {{"SETUP.EXE", true}, {"run-me", true}, {"notes.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    PromptScript prompts;
    prompts.Answer(QMessageBox::No);
    w.Open(c.name);
    EXPECT_EQ(prompts.count(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(prompts.requests()[0].text, "You have clicked on a program file.\nDo you want to execute it?");
      EXPECT_TRUE(opened.empty());
      // The file is opened a second time, now with a "Yes". The text file was already opened by
      // the first try, so in both cases exactly one path is expected afterwards.
      prompts.Answer(QMessageBox::Yes);
      w.Open(c.name);
    }
    EXPECT_EQ(opened, std::vector<std::string>{disk / c.name});
    // "Open File ..." asks nothing.
    opened.clear();
    // The script counts on over the whole case, 2 by now for a program file, so the check compares
    // with this number and not with 0.
    const size_t asked = prompts.count();
    w.Select({w.Row(c.name)});
    Actions()->OpenFile();
    EXPECT_EQ(prompts.count(), asked);
    EXPECT_EQ(opened, std::vector<std::string>{disk / c.name});
  }
  // The installed lambda refers to the local vector `opened` and must not stay in place once the
  // test is over.
  KEL_SetDesktopOpener({});
}

TEST_F(SizeActionsWindow, FourChartsOrNoDataToDisplay) {
  Make();
  std::vector<std::string> titles;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* charts = dynamic_cast<KEL_ChartDlg*>(dialog);
    ASSERT_NE(charts, nullptr);
    for (auto* n = charts->GetCharts()->GetHead(); n; n = n->GetNext()) titles.push_back(n->GetItem()->m_title);
    // Closes the dialog so that the click on "Charts" returns; the titles were copied out of the
    // chart list before that.
    dialog->reject();
  });
  PromptScript prompts;
  w.dlg->GetButton("Charts")->click();
  EXPECT_EQ(titles, (std::vector<std::string>{"Disk Space Usage Per Directory", "Disk Space Usage Per Extension",
                                              "Numbers of Files Per Directory", "Numbers of Files Per Extension"}));
  EXPECT_EQ(prompts.count(), 0u);

  // Every row deleted: nothing left to chart.
  std::vector<int> all;
  // Collects the row numbers first and selects them in one go, so a single delete empties the
  // folder. `answer` is still 1, so the manager takes it.
  for (int r = 0; r < w.dlg->GetModel()->RowCount(); ++r) all.push_back(r);
  w.Select(all);
  w.dlg->GetButton("Delete")->click();
  ASSERT_EQ(w.dlg->GetCurrentDir()->GetItemList()->count, 0u);
  w.Classified();
  w.dlg->GetButton("Charts")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "No data to display.");
}

TEST_F(SizeActionsWindow, RowMenusByKindAndTheirOpenCommands) {
  Make();
  std::vector<std::string> opened;
  KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return 1;
  });
  // Leaves the separators out, whereas the indexes used on actions() below count them. A menu
  // starts with a separator at 0, so its first entry is at 1.
  auto texts = [](QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out.push_back(KEL_PlainButtonText(a->text()).toStdString());
    return out;
  };
  const std::vector<std::string> common = {"Classify Files ...", "Copy To Directory ...", "Move To Directory ...",
                                           "Delete ...", "Properties ..."};
  w.dlg->GetView()->selectionModel()->clearSelection();
  // With nothing selected there is no menu at all, not an empty one; a caller has to test for
  // null.
  EXPECT_EQ(Actions()->BuildContextMenu(), nullptr);

  w.Select({w.Row("docs")});
  // The caller owns the menu it gets, hence the unique_ptr.
  std::unique_ptr<QMenu> folder(Actions()->BuildContextMenu());
  ASSERT_NE(folder, nullptr);
  std::vector<std::string> want = {"Open Directory ...", "Open Directory in File Manager ..."};
  want.insert(want.end(), common.begin(), common.end());
  EXPECT_EQ(texts(folder.get()), want);
  folder->actions()[2]->trigger();  // after the opening separator
  EXPECT_EQ(opened, std::vector<std::string>{"/data/t/docs"});

  w.Select({w.Row("a.txt")});
  std::unique_ptr<QMenu> file(Actions()->BuildContextMenu());
  ASSERT_NE(file, nullptr);
  want = {"Open File ...", "Open File With ...", "Open File Location ..."};
  want.insert(want.end(), common.begin(), common.end());
  EXPECT_EQ(texts(file.get()), want);
  opened.clear();
  file->actions()[1]->trigger();
  // Index 3 is "Open File Location ...", the third entry behind the leading separator. It opens
  // the folder that holds the file, "/data/t", not the file.
  file->actions()[3]->trigger();
  EXPECT_EQ(opened, (std::vector<std::string>{"/data/t/a.txt", "/data/t"}));
  // "Open Directory ..." enters the folder.
  w.Select({w.Row("docs")});
  // The temporary menu lives until the end of the statement, which is long enough for the
  // triggered command to run.
  std::unique_ptr<QMenu>(Actions()->BuildContextMenu())->actions()[1]->trigger();
  EXPECT_EQ(w.Path(), "/data/t/docs");
  KEL_SetDesktopOpener({});
}

TEST_F(SizeActionsWindow, ARightClickOnTheViewOpensTheRowMenu) {
  Make();
  w.dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.dlg.get()));
  QWidget* viewport = w.dlg->GetView()->viewport();
  // The entries of the menu a right click shows; none when it shows none.
  auto rightClick = [&] {
    std::vector<std::string> shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) shown.push_back(KEL_PlainButtonText(a->text()).toStdString());
        menu->close();
      }
    });
    poll.start();
    // The click lands in the middle of the view each time, yet the menus differ with the selected
    // row. The menu thus follows the selection and not the point that was clicked.
    const QPoint at = viewport->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QTest::qWait(50);
    return shown;
  };
  w.dlg->GetView()->selectionModel()->clearSelection();
  EXPECT_TRUE(rightClick().empty());
  w.Select({w.Row("docs")});
  std::vector<std::string> shown = rightClick();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Open Directory ...");
  EXPECT_EQ(shown.back(), "Properties ...");
  w.Select({w.Row("a.txt")});
  shown = rightClick();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Open File ...");
}

// Answers the save dialog: format, name, compression, scope.
void AnswerSave(int format, const std::string& name, bool compress, int scope) {
  qrxtest::AnswerNextModal([=](QDialog* dialog) {
    auto* save = dynamic_cast<KEL_SizeReportDlg*>(dialog);
    ASSERT_NE(save, nullptr);
    save->GetFormatBox()->setCurrentIndex(format);
    save->GetFileNameEdit()->setText(QString::fromStdString(name));
    save->GetCompressBox()->setChecked(compress);
    save->GetScopeBox()->setCurrentIndex(scope);
    save->GetSaveButton()->click();
  });
}

// Closes each export's progress dialog once its run has ended.
class ProgressCloser {
 public:
  ProgressCloser() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProgressDlg*>(QApplication::activeModalWidget());
      // The cast gives null when no modal dialog is open or when it is another kind, such as the
      // save dialog, which is then left alone. A status of 10 or more counts as still running.
      if (dialog && dialog->GetProgressObj()->GetProcessStatus() < 10) {
        ++closed;
        dialog->reject();
      }
    });
    poll_.start(20);
  }
  // Counts the exports that ended, so a test can tell that each save really ran before it reads
  // the file.
  int closed = 0;

 private:
  QTimer poll_;
};

TEST_F(SizeActionsWindow, SaveCompressesAndFullReportCoversTheWholeTree) {
  Make();
  const qrxtest::TempDir out;
  ProgressCloser progress;
  // Compressed CSV to report.csv: report.csv.gz, readable back.
  AnswerSave(2, out / "report.csv", true, 0);
  w.dlg->GetButton("Save")->click();
  ASSERT_EQ(progress.closed, 1);
  // The suffix is added to the name typed in the dialog, which stays "report.csv" there.
  const std::string gz = out / "report.csv.gz";
  EXPECT_EQ(qrxtest::ReadFile(gz).substr(0, 2), std::string("\x1f\x8b", 2));
  // Unpacks with the system's gzip, so the file is judged by an independent reader and not by the
  // code that wrote it.
  EXPECT_EQ(qrxtest::RunProgram({"/bin/sh", "-c", "gzip -dc '" + gz + "' > '" + (out / "back.csv") + "'"}), 0);
  EXPECT_NE(qrxtest::ReadFile(out / "back.csv").find("big.log"), std::string::npos);

  // From a subfolder: the current folder alone, or with "Full Report" all.
  w.Open("docs");
  ASSERT_EQ(w.Path(), "/data/t/docs");
  w.Classified();
  AnswerSave(2, out / "docs.csv", false, 1);
  w.dlg->GetButton("Save")->click();
  AnswerSave(2, out / "full.csv", false, 3);
  w.dlg->GetButton("Save")->click();
  ASSERT_EQ(progress.closed, 3);
  const std::string docs = qrxtest::ReadFile(out / "docs.csv");
  const std::string full = qrxtest::ReadFile(out / "full.csv");
  // r2.bin lies in docs and big.log in the folder above, so the two names tell the scopes apart:
  // the first report may hold only r2.bin, the full one must hold both.
  EXPECT_NE(docs.find("r2.bin"), std::string::npos) << docs;
  EXPECT_EQ(docs.find("big.log"), std::string::npos) << docs;
  EXPECT_NE(full.find("big.log"), std::string::npos) << full;
  EXPECT_NE(full.find("r2.bin"), std::string::npos) << full;
}

TEST_F(SizeActionsWindow, SavedReportsMarkTheCategoriesSelectedForTheFilter) {
  Make();
  QTreeWidget* list = w.dlg->GetPanel()->GetCategoryList();
  // Categories are found by the name in column 1, as their position in the list is not fixed here.
  // If none matched, the checks for "LOG Files" below would fail.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == "LOG Files") list->topLevelItem(i)->setSelected(true);
  ASSERT_EQ(w.dlg->GetPanel()->ClsSetFilters(), 1);
  const qrxtest::TempDir out;
  ProgressCloser progress;
  AnswerSave(0, out / "cats.html", false, 1);
  w.dlg->GetButton("Save")->click();
  AnswerSave(1, out / "cats.txt", false, 1);
  w.dlg->GetButton("Save")->click();
  ASSERT_EQ(progress.closed, 2);
  // Under a filter the category part holds the selected categories alone.
  const std::string html = qrxtest::ReadFile(out / "cats.html");
  EXPECT_NE(html.find("<tr class='selected'><td>LOG Files</td><td>3 Files</td>"), std::string::npos) << html;
  const std::string text = qrxtest::ReadFile(out / "cats.txt");
  EXPECT_NE(text.find("1 Selected File Category"), std::string::npos) << text;
  EXPECT_NE(text.find("* LOG Files"), std::string::npos) << text;
  for (const char* other : {"TXT Files", "BIN Files", "DAT Files"}) {
    EXPECT_EQ(html.find(other), std::string::npos) << other;
    EXPECT_EQ(text.find(other), std::string::npos) << other;
  }
  // Without a filter every category is listed, none marked.
  w.dlg->GetPanel()->ClsClearFilters();
  AnswerSave(1, out / "all.txt", false, 1);
  w.dlg->GetButton("Save")->click();
  ASSERT_EQ(progress.closed, 3);
  const std::string all = qrxtest::ReadFile(out / "all.txt");
  for (const char* category : {"LOG Files", "TXT Files", "BIN Files", "DAT Files"}) {
    // The two characters before the name carry the mark: "* " for a selected category, two spaces
    // for the others. Looking for both forms shows that each category is listed and that none is
    // still marked.
    EXPECT_NE(all.find(std::string("  ") + category), std::string::npos) << category;
    EXPECT_EQ(all.find(std::string("* ") + category), std::string::npos) << category;
  }
}

}  // namespace
