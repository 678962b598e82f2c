// The classification results window over a real classification report:
// the model under Qt's model tester, navigation, status texts, a report of
// one group, the filter and going up past it, row limits and the wait
// dialog, file actions through the in-window processor, charts while
// classifying, and the gallery pictures.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>

#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "gui/categories/KEL_CategoryTable.h"
#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "core/base/KEL_ProgressObj.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "platform/text/KEL_Text.h"
#include "tests/gui/reports/ClsWindowFixture.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using clswin::Window;
using qrxtest::PromptScript;
using qrxtest::WaitUntil;

QString CountText(uint32_t files, uint64_t space) {
  return QString("%1 File%2, %3")
      .arg(files)
      .arg(files > 1 ? "s" : "")
      .arg(QString::fromStdString(KEL_FormatSizeString(space)));
}

// Answers the copy dialog with `destination`, then closes the process
// dialog once its run ended (as a user reads the end and presses Close).
void AnswerCopyAndProcess(const std::string& destination) {
  qrxtest::AnswerNextModal([destination](QDialog* dialog) {
    auto* copy = dynamic_cast<KEL_QuorixCopyDlg*>(dialog);
    ASSERT_NE(copy, nullptr);
    copy->GetDestinationEdit()->setText(QString::fromStdString(destination));
    dialog->accept();
  });
}

// Closes the process dialog whenever one is up and its run has ended.
class ProcessCloser {
 public:
  ProcessCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_QuorixProcessDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      QAbstractButton* close = qrxtest::FindButton(dialog, "Close");
      if (close && close->isEnabled()) {
        ++closed;
        close->click();
      }
    });
    timer_.start(20);
  }
  int closed = 0;

 private:
  QTimer timer_;
};


// Saves through the window's Save to `path` (the save dialog answered, the
// progress dialog closed once the export ended); how many progress dialogs
// were closed.
int SaveThroughTheWindow(KEL_QuorixClsDlg& d, const std::string& path) {
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* save = dynamic_cast<KEL_ClsReportDlg*>(dialog);
    ASSERT_NE(save, nullptr);
    save->GetFileNameEdit()->setText(QString::fromStdString(path));
    save->Accept();
  });
  QTimer poll;
  int closed = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<KEL_ProgressDlg*>(QApplication::activeModalWidget());
    if (dialog && dialog->GetProgressObj()->GetProcessStatus() < 10) {
      ++closed;
      dialog->reject();
    }
  });
  poll.start(20);
  d.SaveReport();
  return closed;
}

}  // namespace

TEST(ClsWindow, NavigatesGroupsClassesAndFilesWithTheirStatusTexts) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  QAbstractItemModelTester tester(d.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(d.UpdateDialog(), 1);
  EXPECT_EQ(d.windowTitle(), "Processor Fixture - fixture run");
  KEL_ClsResultsModule* module = w.tree.results();
  // Top: both groups, the larger first; Up off.
  EXPECT_EQ(w.Names(), (QStringList{"Docs", "All"}));
  EXPECT_FALSE(d.GetButton("Up")->isEnabled());
  EXPECT_EQ(d.GetPathLabel()->text(), "Processor Fixture");
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(module->GetFileCount(), module->GetTotalSize()));
  EXPECT_EQ(d.GetModel()->index(0, 2).data().toString(), "6");
  EXPECT_EQ(d.GetModel()->index(0, 0).data(KEL_ClsResultModel::kKindRole).toInt(), 1000);

  // Into Docs: the subgroup first, then the class.
  w.Open("Docs");
  EXPECT_EQ(d.GetLevel(), 1);
  EXPECT_TRUE(d.GetButton("Up")->isEnabled());
  EXPECT_EQ(w.Names(), (QStringList{"Plain Text", "Big Data \xc3\xa9"}));
  EXPECT_EQ(d.GetModel()->index(1, 0).data(KEL_ClsResultModel::kKindRole).toInt(), 1001);
  EXPECT_EQ(d.GetPathLabel()->text(), "Docs");
  w.Open("Plain Text");
  EXPECT_EQ(d.GetPathLabel()->text(), "Docs/Plain Text");
  w.Open("Text");
  EXPECT_EQ(d.GetViewMode(), 1);
  EXPECT_EQ(d.GetLevel(), 3);
  EXPECT_EQ(d.GetPathLabel()->text(), "Docs/Plain Text/Text");
  // Files: full paths joined with "/", largest first, one file each.
  const QStringList files = w.Names();
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(files[0], QString::fromStdString(w.tree.Tree("docs/a b.txt")));
  EXPECT_EQ(files[2], QString::fromStdString(w.tree.Tree("empty.txt")));
  EXPECT_EQ(d.GetModel()->index(0, 2).data().toString(), "1");
  EXPECT_EQ(d.GetModel()->index(0, 0).data(KEL_ClsResultModel::kKindRole).toInt(), 1002);
  EXPECT_EQ(d.GetModel()->index(2, 4).data(KEL_ShareBarDelegate::kShareRole).toDouble(), 0.0);
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(3, 103));

  // Back up to the top; Up goes off there (two groups: on inside one).
  d.GoUp();
  EXPECT_EQ(d.GetViewMode(), 0);
  EXPECT_EQ(d.GetCurrentClass(), nullptr);
  d.GoUp();
  EXPECT_TRUE(d.GetButton("Up")->isEnabled());
  d.GoUp();
  EXPECT_EQ(d.GetLevel(), 0);
  EXPECT_FALSE(d.GetButton("Up")->isEnabled());
  EXPECT_EQ(w.Names(), (QStringList{"Docs", "All"}));

  // One file: "1 File" without s.
  w.Open("All");
  w.Open("Any");
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(1, 5000));
  EXPECT_TRUE(d.GetCountLabel()->text().startsWith("1 File, "));

  // A name that is gone: the view stays.
  EXPECT_EQ(d.ClassClicked("nothing"), 0);
  EXPECT_EQ(d.GroupClicked("nothing"), 0);
}

TEST(ClsWindow, AReportOfOneGroupOpensInsideItWithUpOff) {
  Window w;
  ASSERT_EQ(w.tree.results()->DeleteGroup("All"), 1);
  ASSERT_EQ(w.dlg->UpdateDialog(), 1);
  EXPECT_EQ(w.dlg->GetLevel(), 1);
  EXPECT_EQ(w.dlg->GetCurrentGroup(), w.tree.Group("Docs"));
  EXPECT_FALSE(w.dlg->GetButton("Up")->isEnabled());
  EXPECT_EQ(w.Names(), (QStringList{"Plain Text", "Big Data \xc3\xa9"}));
  w.dlg->GoUp();  // possible by code, but leads nowhere else
  EXPECT_FALSE(w.dlg->GetButton("Up")->isEnabled());
}

TEST(ClsWindow, AFilterHidesUnmatchedRowsAndGoingUpPastItAsks) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Open("Docs");
  // Extension categories of Docs; the filter keeps the text files.
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  QTreeWidgetItem* txt = nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == "TXT Files") txt = list->topLevelItem(i);
  ASSERT_NE(txt, nullptr);
  txt->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  EXPECT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(d.GetPanel()->GetFilterLevel(), 1);
  // The class of .bin files matched nothing: not listed.
  EXPECT_EQ(w.Names(), (QStringList{"Plain Text"}));
  EXPECT_EQ(d.GetModel()->GetRow(0)->files, 3u);
  EXPECT_DOUBLE_EQ(d.GetModel()->GetRow(0)->share, 1.0);
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(3, 103));
  w.Open("Plain Text");
  w.Open("Text");
  EXPECT_EQ(w.Names().size(), 3);
  d.GoUp();
  d.GoUp();
  EXPECT_EQ(d.GetLevel(), 1);

  // Up past the filter's level: No keeps everything, Yes ends the filter.
  PromptScript prompts;
  prompts.Answer(QMessageBox::No);
  d.GoUp();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text,
            "You have requested to go up beyond the level where you have\n"
            "activated the file filter. Would you like to clear the file filter?");
  EXPECT_EQ(d.GetLevel(), 1);
  EXPECT_EQ(d.IsFilterActive(), 1);
  prompts.Answer(QMessageBox::Yes);
  d.GoUp();
  EXPECT_EQ(d.GetLevel(), 0);
  EXPECT_EQ(d.IsFilterActive(), 0);
  EXPECT_FALSE(d.GetPanel()->GetClearButton()->isEnabled());
  EXPECT_EQ(w.Names(), (QStringList{"Docs", "All"}));
}

TEST(ClsWindow, RowLimitsAndTheWaitDialogFollowTheRowCounts) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  KEL_ClsResultsModule* module = w.tree.results();
  ASSERT_EQ(d.UpdateDialog(), 1);

  // A class of 2,000 files fills without the wait dialog, 2,001 with it.
  KEL_ClsResultsClass* any = w.tree.Class("Any");
  const uint32_t dirId = w.tree.report()->GetPathHash()->GetPathId("/big");
  for (uint32_t files : {2000u, 2001u}) {
    SCOPED_TRACE(files);
    ASSERT_EQ(any->Init(200000), 1);
    for (uint32_t i = 0; i < files; ++i) {
      tagKEL_FILE_DATE t{};
      ASSERT_EQ(any->GetFilePool()->AddFile(w.tree.report()->GetMemPool(), dirId, ("f" + std::to_string(i)).c_str(),
                                            i + 1, 0, 0x20, 0, &t),
                1);
    }
    any->SetFileCount(files);
    const int before = d.GetWaitShown();
    ASSERT_EQ(d.GroupClicked("All"), 1);
    ASSERT_EQ(d.ClassClicked("Any"), 1);
    EXPECT_EQ(d.GetModel()->RowCount(), static_cast<int>(files));
    EXPECT_EQ(d.GetWaitShown() - before, files > 2000 ? 1 : 0);
    d.GoUp();
    d.GoUp();
  }

  // 10,001 groups at the top: the limit dialog asks; "Show Top" 10.
  for (int i = 0; i < 9999; ++i) {
    KEL_ClsResultsGroup* g = nullptr;
    ASSERT_EQ(module->AddGroup(("g" + std::to_string(i)).c_str(), &g), 1);
    g->SetFileCount(1);
    g->SetTotalSize(static_cast<uint64_t>(i));
  }
  ASSERT_EQ(module->GetGroupList()->GetCount(), 10001u);
  int asked = 0;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    ASSERT_NE(dynamic_cast<KEL_ViewLimitDlg*>(dialog), nullptr);
    ++asked;
    dialog->findChild<QComboBox*>()->setCurrentIndex(0);
    dialog->findChild<QSpinBox*>()->setValue(10);
    dialog->accept();
  });
  ASSERT_EQ(d.GetLevel(), 0);
  ASSERT_EQ(d.UpdateGroupList(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(d.GetModel()->RowCount(), 10);
}

TEST(ClsWindow, AHundredThousandFilesStayResponsive) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  KEL_ClsResultsClass* any = w.tree.Class("Any");
  const uint32_t dirId = w.tree.report()->GetPathHash()->GetPathId("/many");
  ASSERT_EQ(any->Init(200000), 1);
  const uint32_t files = 100000;
  for (uint32_t i = 0; i < files; ++i) {
    tagKEL_FILE_DATE t{};
    ASSERT_EQ(any->GetFilePool()->AddFile(w.tree.report()->GetMemPool(), dirId, ("f" + std::to_string(i)).c_str(),
                                          i % 5000, 0, 0x20, 0, &t),
              1);
  }
  any->SetFileCount(files);
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  w.Open("All");
  // "Show All".
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    dialog->findChild<QComboBox*>()->setCurrentIndex(1);
    dialog->accept();
  });
  // Generous bounds: they catch a hang or a per-row rebuild, not speed.
  auto started = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  d.ClassClicked("Any");
  EXPECT_EQ(d.GetModel()->RowCount(), static_cast<int>(files));
  EXPECT_LT(seconds(), 60.0) << "fill";
  started = std::chrono::steady_clock::now();
  d.GetView()->scrollToBottom();
  d.GetView()->selectAll();
  d.GetView()->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_LT(seconds(), 30.0) << "scroll, select all, repaint";
  EXPECT_EQ(d.GetView()->selectionModel()->selectedRows().size(), static_cast<int>(files));
}

TEST(ClsWindow, CopyMoveLinkAndDeleteLeaveWhatRemainsListedAndCounted) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  ProcessCloser closer;
  KEL_ClsReport* report = w.tree.report();
  const uint32_t allFiles = report->GetTotalFiles();
  const uint64_t allSpace = report->GetTotalSpace();
  bool idleAtStart = false;
  d.SetBeforeProcessHook([&](KEL_ClsOperation*) {
    idleAtStart = d.GetClassifier()->GetProcessStatus() != KEL_CategoryWorker::kRunning;
  });

  // Nothing selected: the box, nothing else.
  {
    PromptScript prompts;
    d.GetView()->selectionModel()->clear();
    d.CopyFiles();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Select one or more groups, classes or files to process.");
    d.DeleteFiles();
    EXPECT_EQ(prompts.requests()[1].text, "Select one or more groups, classes or files to delete.");
  }

  // Copy of both groups (a group first: groups only): the tree mirrored,
  // nothing removed.
  const std::string copyDest = w.tree.dir() / "copy";
  w.Select({0, 1});
  AnswerCopyAndProcess(copyDest);
  d.CopyFiles();
  EXPECT_EQ(closer.closed, 1);
  EXPECT_TRUE(idleAtStart);
  EXPECT_EQ(qrxtest::ReadFile(copyDest + "/All/Any/other.dat"), w.tree.Contents().at(w.tree.Tree("misc/other.dat")));
  EXPECT_TRUE(clsproc::Exists(copyDest + "/Docs/Plain Text/Text/a b.txt"));
  EXPECT_EQ(report->GetTotalFiles(), allFiles);
  EXPECT_TRUE(d.GetView()->selectionModel()->selectedRows().isEmpty());

  // Link of a class: links in the destination, nothing removed.
  w.Open("Docs");
  w.Select({w.Row("Big Data \xc3\xa9")});
  AnswerCopyAndProcess(w.tree.dir() / "links");
  d.LinkFiles();
  EXPECT_TRUE(clsproc::IsLink(w.tree.dir() / "links/Docs/Big Data \xc3\xa9/d1.bin.lnk"));
  EXPECT_EQ(report->GetTotalFiles(), allFiles);

  // Move of two of the three .bin files: they leave the class, the report
  // and the status bar lose exactly them.
  w.Open("Big Data \xc3\xa9");
  ASSERT_EQ(d.GetModel()->RowCount(), 3);
  const uint64_t moved = d.GetModel()->GetRow(0)->space + d.GetModel()->GetRow(1)->space;
  const QString kept = d.GetModel()->GetRow(2)->name;
  w.Select({0, 1});
  AnswerCopyAndProcess(w.tree.dir() / "moved");
  d.MoveFiles();
  EXPECT_EQ(w.Names(), QStringList{kept});
  EXPECT_EQ(report->GetTotalFiles(), allFiles - 2);
  EXPECT_EQ(report->GetTotalSpace(), allSpace - moved);
  KEL_ClsResultsClass* big = d.GetCurrentClass();
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(big->GetFileCount(), big->GetTotalSize()));
  EXPECT_EQ(big->GetFileCount(), 1u);
  EXPECT_FALSE(clsproc::Exists(w.tree.Tree("data/d2.bin")) && clsproc::Exists(w.tree.Tree("data/sub/d3.bin")));

  // Delete of the All group (confirmed): its file goes, the group is no
  // longer listed at the top.
  d.GoUp();
  d.GoUp();
  ASSERT_EQ(d.GetLevel(), 0);
  w.Select({w.Row("All")});
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    ASSERT_NE(dynamic_cast<KEL_QuorExpDeleteDlg*>(dialog), nullptr);
    dialog->accept();
  });
  d.DeleteFiles();
  EXPECT_FALSE(clsproc::Exists(w.tree.Tree("misc/other.dat")));
  EXPECT_EQ(report->GetTotalFiles(), allFiles - 3);
  EXPECT_EQ(w.Names(), QStringList{"Docs"});
  EXPECT_EQ(d.GetCountLabel()->text(),
            CountText(w.tree.results()->GetFileCount(), w.tree.results()->GetTotalSize()));
  EXPECT_EQ(closer.closed, 4);
}

TEST(ClsWindow, AFailedMoveKeepsItsFileListedAndCounted) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  ProcessCloser closer;
  KEL_ClsReport* report = w.tree.report();
  const uint32_t allFiles = report->GetTotalFiles();
  w.Open("Docs");
  w.Open("Plain Text");
  w.Open("Text");
  ASSERT_EQ(d.GetModel()->RowCount(), 3);
  // The destination of one class folder is taken by a file: that file's
  // move fails, the others go.
  const std::string dest = w.tree.dir() / "dest";
  clsproc::WriteAt(dest + "/Docs/Plain Text/Text", "in the way");
  w.Select({0, 1, 2});
  AnswerCopyAndProcess(dest);
  d.MoveFiles();
  EXPECT_EQ(closer.closed, 1);
  // Nothing could move: all stay listed and counted.
  EXPECT_EQ(d.GetModel()->RowCount(), 3);
  EXPECT_EQ(report->GetTotalFiles(), allFiles);
  EXPECT_TRUE(clsproc::Exists(w.tree.Tree("docs/a b.txt")));
}

TEST(ClsWindow, ADeleteWithOneFailingFileKeepsThatFileListedAndCounted) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  ProcessCloser closer;
  KEL_ClsReport* report = w.tree.report();
  const uint32_t allFiles = report->GetTotalFiles();
  d.SetBeforeProcessHook([](KEL_ClsOperation* op) { op->GetProcessOptions()->SetStreamCount(1); });
  w.Open("Docs");
  w.Open("Plain Text");
  w.Open("Text");
  ASSERT_EQ(d.GetModel()->RowCount(), 3);
  w.Select({0, 1, 2});
  qrxtest::AnswerNextModal([](QDialog* dialog) { dialog->accept(); });
  KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES, 1);  // the first delete is refused
  d.DeleteFiles();
  KEL_FaultDisarmAll();
  EXPECT_EQ(closer.closed, 1);
  // One file stays, listed and counted; the two others are gone.
  ASSERT_EQ(d.GetModel()->RowCount(), 1);
  const std::string kept = d.GetModel()->GetRow(0)->name.toStdString();
  EXPECT_TRUE(clsproc::Exists(kept));
  int remaining = 0;
  for (const char* f : {"docs/a b.txt", "docs/\xc3\xbcn\xc3\xaf \xff.txt", "empty.txt"})
    remaining += clsproc::Exists(w.tree.Tree(f)) ? 1 : 0;
  EXPECT_EQ(remaining, 1);
  EXPECT_EQ(report->GetTotalFiles(), allFiles - 2);
  EXPECT_EQ(d.GetCountLabel()->text(),
            CountText(1, d.GetCurrentClass()->GetTotalSize()));
}

// The delete question names the one file going, whether its row or a class
// holding only it is selected, as the main window's question does; more
// files are counted. A refused question deletes nothing.
TEST(ClsWindow, TheDeleteQuestionNamesTheOneFileGoing) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  auto asked = [&] {
    std::string question;
    qrxtest::AnswerNextModal([&question](QDialog* dialog) {
      auto* confirm = dynamic_cast<KEL_QuorExpDeleteDlg*>(dialog);
      ASSERT_NE(confirm, nullptr);
      question = confirm->GetQuestion();
      dialog->reject();
    });
    d.DeleteFiles();
    return question;
  };
  w.Open("Docs");
  w.Open("Plain Text");
  w.Open("Text");
  ASSERT_EQ(d.GetModel()->RowCount(), 3);
  const std::string first = d.GetModel()->GetRow(0)->name.toStdString();
  const std::string firstName = first.substr(first.find_last_of('/') + 1);
  w.Select({0});
  EXPECT_EQ(asked(), "\"" + firstName + "\" will be deleted.\nAre you sure?");
  w.Select({0, 1});
  EXPECT_EQ(asked(), "2 Selected files will be deleted.\nAre you sure?");
  EXPECT_TRUE(clsproc::Exists(first));

  d.GoUp();
  d.GoUp();
  d.GoUp();
  w.Open("All");
  w.Select({w.Row("Any")});
  EXPECT_EQ(asked(), "\"other.dat\" will be deleted.\nAre you sure?");
  EXPECT_TRUE(clsproc::Exists(w.tree.Tree("misc/other.dat")));
}

TEST(ClsWindow, AStoppedMoveLowersTheTotalsByWhatMovedOnly) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  KEL_ClsReport* report = w.tree.report();
  const uint32_t allFiles = report->GetTotalFiles();
  // One worker, a pause per file: the user stops after the first file.
  d.SetBeforeProcessHook([](KEL_ClsOperation* op) {
    op->GetProcessOptions()->SetStreamCount(1);
    op->GetProcessOptions()->SetFileDelay(400);
  });
  PromptScript prompts;
  prompts.Answer(QMessageBox::Yes);  // "stop?" Yes
  bool stopped = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<KEL_QuorixProcessDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    QAbstractButton* close = qrxtest::FindButton(dialog, "Close");
    if (close && close->isEnabled()) {
      close->click();
    } else if (!stopped && qrxtest::FindButton(dialog, "Stop") &&
               std::count_if(clsproc::Files().begin(), clsproc::Files().end(), [&](const clsproc::FixtureFile& f) {
                 return !clsproc::Exists(w.tree.Tree(f.relative));
               }) >= 1) {
      stopped = true;
      qrxtest::FindButton(dialog, "Stop")->click();
    }
  });
  poll.start(20);
  w.Select({0, 1});
  AnswerCopyAndProcess(w.tree.dir() / "moved");
  d.MoveFiles();
  ASSERT_TRUE(stopped);
  uint32_t gone = 0;
  for (const clsproc::FixtureFile& f : clsproc::Files()) gone += clsproc::Exists(w.tree.Tree(f.relative)) ? 0 : 1;
  EXPECT_GE(gone, 1u);
  EXPECT_LT(gone, allFiles) << "the stop ended the run early";
  // The totals lose exactly the files that moved, not the whole selection.
  EXPECT_EQ(report->GetTotalFiles(), allFiles - gone);
  EXPECT_EQ(w.tree.results()->GetFileCount(), allFiles - gone);
  EXPECT_EQ(d.GetCountLabel()->text(),
            CountText(w.tree.results()->GetFileCount(), w.tree.results()->GetTotalSize()));
}

TEST(ClsWindow, ChartsAreRefusedWhileClassifyingAndFourAfter) {
  // Every classifier run waits at its start until the test lets it go, so
  // the window is seen while it classifies.
  auto go = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = go->get_future().share();
  KEL_ClsClassifier::SetRunGateForTest([released] { released.wait(); });
  Window w;
  // Lets the runs go on every way out, before the window stops its run.
  struct Release {
    std::shared_ptr<std::promise<void>> promise;
    bool done = false;
    void Go() {
      if (!done) promise->set_value();
      done = true;
    }
    ~Release() { Go(); }
  } release{go};
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  ASSERT_EQ(d.GetClassifier()->GetProcessStatus(), KEL_CategoryWorker::kRunning);
  d.Tick();
  EXPECT_FALSE(d.GetButton("Charts")->isEnabled());
  EXPECT_FALSE(d.GetButton("Save")->isEnabled());
  // A chart window opened now would be closed by this timer and counted.
  bool opened = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      opened = true;
      modal->reject();
    }
  });
  closer.start(10);
  d.ShowCharts();
  QTest::qWait(50);
  closer.stop();
  EXPECT_FALSE(opened);
  release.Go();
  w.Classified();
  EXPECT_TRUE(d.GetButton("Charts")->isEnabled());
  EXPECT_TRUE(d.GetButton("Save")->isEnabled());
  int charts = -1;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* chart = dynamic_cast<KEL_ChartDlg*>(dialog);
    ASSERT_NE(chart, nullptr);
    charts = static_cast<int>(chart->GetCharts()->GetCount());
    dialog->reject();
  });
  d.ShowCharts();
  EXPECT_EQ(charts, 4);
}

TEST(ClsWindow, SaveExportsTheCurrentGroupWithThePanelsCategories) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Open("Docs");
  w.Classified();
  const std::string path = w.tree.dir() / "saved.html";
  EXPECT_EQ(SaveThroughTheWindow(d, path), 1);
  // Scope 0: the window's group; the panel's size categories are listed.
  EXPECT_EQ(w.tree.report()->GetExportGroup(), w.tree.Group("Docs"));
  const std::string html = qrxtest::ReadFile(path);
  EXPECT_NE(html.find("Medium-Sized Files"), std::string::npos);
  EXPECT_NE(html.find("Plain Text"), std::string::npos);
}

TEST(ClsWindow, FileCommandsOfAnotherHostsReportAskFirst) {
  Window w(nullptr, false);
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Open("All");
  w.Open("Any");
  w.Select({0});
  PromptScript prompts;
  prompts.Answer(QMessageBox::No);
  EXPECT_EQ(d.FileProperties(w.Names()[0].toUtf8().constData()), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  // Nothing is copied when the answer is No.
  prompts.Answer(QMessageBox::No);
  EXPECT_EQ(d.DoCopy(2, "Copy"), 0);
  EXPECT_EQ(prompts.count(), 2u);
}

TEST(ClsWindow, ACancelledFilterLeavesTheAcceptedOneAsItWas) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Open("Docs");
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  auto select = [&](const QString& category) {
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(1) == category) list->topLevelItem(i)->setSelected(true);
  };
  select("TXT Files");
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  KEL_ClsResultsClass* text = w.tree.Class("Text");
  KEL_ClsResultsClass* big = w.tree.Class("Big Data \xc3\xa9");
  KEL_ClsResultsGroup* docs = w.tree.Group("Docs");
  ASSERT_EQ(text->GetFilterFiles(), 3u);
  ASSERT_EQ(big->GetFilterFiles(), 0u);
  const uint64_t docsSpace = docs->GetFilterSpace();
  const QStringList rows = w.Names();

  // The .bin category's run has marked its files and summed them before the
  // wait box is left with Cancel: none of it may stay.
  select("BIN Files");
  qrxtest::AnswerNextModal([&](QDialog* wait) {
    for (int i = 0; i < 500 && big->GetFilterFiles() != 3; ++i) QTest::qWait(10);
    EXPECT_EQ(big->GetFilterFiles(), 3u);
    wait->reject();
  });
  EXPECT_EQ(d.GetPanel()->ClsSetFilters(), 0);
  EXPECT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(text->GetFilterFiles(), 3u);
  EXPECT_EQ(big->GetFilterFiles(), 0u);
  EXPECT_EQ(big->GetFilterSpace(), 0u);
  EXPECT_EQ(docs->GetFilterFiles(), 3u);
  EXPECT_EQ(docs->GetFilterSpace(), docsSpace);
  for (auto* f = big->GetFilePool()->GetHead(); f; f = f->GetNext()) EXPECT_EQ(f->GetItem()->filterMark, 0u);
  d.RefreshView(0);
  EXPECT_EQ(w.Names(), rows);
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(3, 103));
}

TEST(ClsWindowGallery, TopGroupAndFilteredFileView) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.resize(760, 520);
  d.show();
  w.Classified();
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "cls_window_top"));
  w.Open("Docs");
  w.Classified();
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "cls_window_group"));
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == "TXT Files") list->topLevelItem(i)->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  w.Open("Plain Text");
  w.Open("Text");
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "cls_window_files_filtered"));
}

// At its opening size: no column cut where there is room.
TEST(ClsWindowGallery, OpeningSizeCutsNoColumn) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  w.Classified();
  w.Open("Docs");
  w.Classified();
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "cls_window_opening"));
  EXPECT_EQ(qrxtest::CutColumns(&d), std::vector<std::string>{});
}

// At its opening size, a class's files listed with deep paths: the count
// and space columns stay whole and the path takes the rest.
TEST(ClsWindowGallery, OpeningSizeWithLongPaths) {
  Window w;
  const std::string deep = qrxtest::LongRelativeFolder();
  for (const char* name : {"minutes of the annual general meeting.txt", "summary for the board.txt",
                           "remarks of the auditors on the accounts.txt"})
    w.tree.Add(deep + "/" + name, std::string(1234, 'x'));
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  w.Classified();
  w.Open("Docs");
  w.Open("Plain Text");
  w.Open("Text");
  w.Classified();
  ASSERT_GE(w.Row(QString::fromStdString(w.tree.Tree(deep + "/summary for the board.txt"))), 0);
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "cls_window_long_paths"));
  EXPECT_EQ(qrxtest::CutColumns(&d), std::vector<std::string>{});
}

// Each toolbar button answers its own Alt key, and only that one.
TEST(ClsWindow, EveryToolbarButtonHasItsOwnAltKey) {
  Window w;
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  QApplication::setActiveWindow(&d);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));

  qrxtest::ExpectEachAltKeyPressesOnlyItsButton(
      &d, {{Qt::Key_A, d.GetButton("Analyze")}, {Qt::Key_L, d.GetButton("Link")},
       {Qt::Key_C, d.GetButton("Copy")},    {Qt::Key_M, d.GetButton("Move")},
       {Qt::Key_D, d.GetButton("Delete")},  {Qt::Key_U, d.GetButton("Up")},
       {Qt::Key_H, d.GetButton("Charts")},  {Qt::Key_V, d.GetButton("Save")}});
}

namespace {

// Selects the panel's categories of these names (none: clears).
void SelectCategories(KEL_QuorixClsDlg& d, std::initializer_list<const char*> names) {
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  list->clearSelection();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    for (const char* name : names)
      if (list->topLevelItem(i)->text(1) == QString::fromUtf8(name)) list->topLevelItem(i)->setSelected(true);
}

QStringList CategoryNames(KEL_QuorixClsDlg& d) {
  QStringList out;
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(1);
  out.sort();
  return out;
}

}  // namespace

// "alice" and "Alice" are two accounts: the owner filter takes the files of
// the one chosen, and a Delete under it removes those files only.
TEST(ClsWindow, TheOwnerFilterTellsOwnersApartByCaseAndDeleteSparesTheOther) {
  Window w;
  KEL_ClsReport* report = w.tree.report();
  report->SetShowUsers(1);
  KEL_UserInfo* lower = nullptr;
  KEL_UserInfo* upper = nullptr;
  ASSERT_EQ(report->GetUserList()->AddUser("alice", &lower), 1);
  ASSERT_EQ(report->GetUserList()->AddUser("Alice", &upper), 1);
  // The text files are alice's, every other file Alice's.
  for (auto* c = w.tree.results()->GetClassList()->GetHead(); c; c = c->GetNext())
    for (auto* f = c->GetItem()->GetFilePool()->GetHead(); f; f = f->GetNext()) {
      const bool text = std::string(c->GetItem()->GetClassNameA()) == "Text";
      f->GetItem()->ownerId = (text ? lower : upper)->GetUserId();
    }
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  ProcessCloser closer;
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_CLSCAT_OWNER);
  w.Classified();
  EXPECT_EQ(CategoryNames(d), (QStringList{"Alice", "alice"}));
  SelectCategories(d, {"alice"});
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  EXPECT_EQ(w.Names(), QStringList{"Docs"});
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(3, 103));

  w.Select({w.Row("Docs")});
  qrxtest::AnswerNextModal([](QDialog* dialog) { dialog->accept(); });
  d.DeleteFiles();
  EXPECT_EQ(closer.closed, 1);
  EXPECT_FALSE(clsproc::Exists(w.tree.Tree("docs/a b.txt")));
  EXPECT_FALSE(clsproc::Exists(w.tree.Tree("empty.txt")));
  for (const char* kept : {"data/d1.bin", "data/d2.bin", "data/sub/d3.bin", "misc/other.dat"})
    EXPECT_TRUE(clsproc::Exists(w.tree.Tree(kept))) << kept;
}

// A Move and a Delete under a filter: the panel is rebuilt for what the
// report holds afterwards, and Save and Charts read the new table.
TEST(ClsWindow, AfterAMoveOrDeleteUnderAFilterSaveAndChartsReadTheRebuiltCategories) {
  for (const bool move : {true, false}) {
    SCOPED_TRACE(move ? "move" : "delete");
    Window w;
    KEL_QuorixClsDlg& d = *w.dlg;
    ASSERT_EQ(d.UpdateDialog(), 1);
    ProcessCloser closer;
    w.Open("Docs");
    d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
    w.Classified();
    EXPECT_EQ(CategoryNames(d), (QStringList{"BIN Files", "TXT Files"}));
    SelectCategories(d, {"TXT Files", "BIN Files"});
    ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);

    // The text files go out of the report.
    w.Select({w.Row("Plain Text")});
    if (move) {
      AnswerCopyAndProcess(w.tree.dir() / "moved");
      d.MoveFiles();
    } else {
      qrxtest::AnswerNextModal([](QDialog* dialog) { dialog->accept(); });
      d.DeleteFiles();
    }
    EXPECT_EQ(closer.closed, 1);
    ASSERT_FALSE(clsproc::Exists(w.tree.Tree("docs/a b.txt")));
    w.Classified();
    EXPECT_EQ(d.IsFilterActive(), 1);
    EXPECT_EQ(CategoryNames(d), QStringList{"BIN Files"});
    // The category still in the filter stays selected.
    ASSERT_EQ(d.GetPanel()->GetCategoryList()->selectedItems().size(), 1);
    EXPECT_EQ(d.GetPanel()->GetCategoryList()->selectedItems()[0]->text(1), "BIN Files");

    std::vector<std::string> charted;
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      auto* chart = dynamic_cast<KEL_ChartDlg*>(dialog);
      ASSERT_NE(chart, nullptr);
      for (auto* c = chart->GetCharts()->GetHead(); c; c = c->GetNext())
        for (auto* v = c->GetItem()->m_values.GetHead(); v; v = v->GetNext())
          charted.push_back(std::string(v->GetItem()->name) + " " + std::to_string(v->GetItem()->value));
      dialog->reject();
    });
    d.ShowCharts();
    EXPECT_NE(std::find(charted.begin(), charted.end(), "BIN Files 3"), charted.end());
    for (const std::string& value : charted) EXPECT_EQ(value.find("TXT"), std::string::npos) << value;

    const std::string path = w.tree.dir() / "saved.html";
    EXPECT_EQ(SaveThroughTheWindow(d, path), 1);
    const std::string html = qrxtest::ReadFile(path);
    EXPECT_NE(html.find("BIN Files"), std::string::npos);
    EXPECT_EQ(html.find("TXT Files"), std::string::npos);
  }
}

// The title leaves out an empty part with its dash; the window opens at a
// size that shows its columns, within the screen.
TEST(ClsWindow, TheTitleDropsAnEmptyPartAndTheWindowOpensFittedToTheScreen) {
  clsproc::ClsReportTree tree;
  KEL_AppContext context;
  tree.report()->SetCommandName("");
  KEL_QuorixClsDlg d(nullptr, nullptr, context, tree.report(), 1);
  EXPECT_EQ(d.windowTitle(), "Processor Fixture");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GT(d.width(), 680);
  EXPECT_LE(d.width(), std::max(screen.width(), d.minimumWidth()));
  EXPECT_LE(d.height(), std::max(screen.height(), d.minimumHeight()));
}
