// The live change-monitor window: the change list over ticks, its columns
// and view switches, the category panel's filters per mode, the status and
// buttons per task state, closing and Escape, and the task's event callback
// against the window's tick and destruction.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "platform/text/KEL_Text.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/gui/monitor/MonWindowRig.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::MonWindow;
using qrxtest::PromptScript;

const tagKEL_DATE kDate{2026, 12, 14, 1};
const tagKEL_TIME kTime{9, 30, 5};

QString Plain(const QString& text) { return QString(text).remove('&'); }

struct Change {
  const char* dir;  // none: a folder id the path table does not know
  const char* name;
  const char* owner;
  uint32_t kind;
  uint64_t size;
};

// Ten changes of every kind, size band and owner, in /d, /e and the root.
const Change kChanges[] = {
    {"/d", "a.txt", "alice", 0, 1023},
    {"/d", "B.TXT", nullptr, 2, 1024},
    {"/d", "noext", "bob", 1, 0},
    {"/e", "e.", "bob", 0, 102400},
    {"/e", "old.iso", nullptr, 3, 0},
    {"/e", "big.iso", "alice", 4, 1073741824},
    {"/", "root.txt", "alice", 2, KEL_MON_UNKNOWN_SIZE},
    {"/d", "c.txt", "carol", 0, 5},
    {nullptr, "lost.dat", "bob", 2, 7},
    {"/d", "README", "alice", 0, 0},
};

void Fill(KEL_MonReport& report, int repeat = 1) {
  KEL_MonReportLock lock(&report);
  for (int r = 0; r < repeat; ++r) {
    for (const Change& c : kChanges) {
      if (c.dir) {
        ASSERT_EQ(report.AddChange(c.dir, c.name, c.owner, c.kind, c.size, kDate, kTime, nullptr), 1);
      } else {
        ASSERT_EQ(report.AddChange(9999u, c.name, c.owner, c.kind, c.size, kDate, kTime, nullptr), 1);
      }
    }
  }
}

std::string FullName(const Change& c) {
  if (!c.dir) return c.name;
  return std::string(c.dir) + (std::string(c.dir) == "/" ? "" : "/") + c.name;
}

TEST(MonWindow, StoredReportIsListedAHundredATickWithItsColumns) {
  KEL_AppContext context;
  KEL_QuorUserData& user = *context.GetConfigUser();
  KEL_MonReport report;
  Fill(report, 25);  // 250 changes
  report.SetReportTitle("Stored changes");
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  QAbstractItemModelTester tester(window.GetChangeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(window.windowTitle(), "Stored changes");
  EXPECT_EQ(window.UpdateDialog(), 1);
  EXPECT_EQ(window.IsActive(), 0);
  EXPECT_EQ(window.Rows(), 0);
  // At most a hundred changes a tick, in arrival order.
  int last = 0;
  ASSERT_TRUE(montest::WaitUntil([&] {
    window.Tick();
    EXPECT_LE(window.Rows() - last, 100);
    last = window.Rows();
    return last == 250;
  }));
  ASSERT_TRUE(window.Settle(report));
  EXPECT_EQ(window.Rows(), 250);
  EXPECT_EQ(window.GetChangeModel()->columnCount(), 5);
  const std::vector<std::string> names = window.Names();
  // The dialogs' date form (the C locale's here).
  const QString date = QString::asprintf("%.4d-%.2d-%.2d", kDate.year, kDate.month, kDate.day);
  for (int row = 0; row < 250; ++row) {
    const Change& c = kChanges[row % 10];
    ASSERT_EQ(names[static_cast<size_t>(row)], FullName(c)) << row;
    ASSERT_EQ(window.Cell(row, 1), date);
    ASSERT_EQ(window.Cell(row, 2), "09:30:05");
    ASSERT_EQ(window.Cell(row, 3), KEL_MonChangeModel::TypeText(c.kind));
    ASSERT_EQ(window.Cell(row, 4), QString::fromStdString(FullName(c)));
  }
  const QString types[] = {"Created", "Deleted", "Modified", "Renamed", "Renamed To", "Invalid Change Type"};
  for (uint32_t kind = 0; kind < 6; ++kind) EXPECT_EQ(KEL_MonChangeModel::TypeText(kind), types[kind]);
  const std::string images[] = {"quor_ready", "quor_error", "quor_warning", "led_orange", "led_orange",
                                "quor_warning"};
  for (uint32_t kind = 0; kind < 6; ++kind)
    EXPECT_EQ(KEL_MonChangeModel::KindImage(kind), ":/images/" + images[kind] + "_16px.png");
  // The stored window: browse, categorise and save only.
  for (auto* button : {window.GetContinueButton(), window.GetPauseButton(), window.GetStopButton(),
                       window.GetResetButton()})
    EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(window.GetSaveButton()->isEnabled());
  EXPECT_EQ(Plain(window.GetCloseButton()->text()), "Close");
  EXPECT_EQ(window.GetStatusImage(), ":/images/quor_idle_16px.png");
  EXPECT_EQ(window.GetStatusText()->text(), "Stored changes");
  EXPECT_EQ(window.GetChangesLabel()->text(), "Changes: 250");
  EXPECT_EQ(window.GetRateLabel()->text(), "Rate: 0.00 Changes/Sec");
  EXPECT_EQ(window.GetProgressBar()->value(), 100);
  EXPECT_TRUE(window.GetProgressBar()->styleSheet().contains("#808080"));
  // The categories of the whole report (mode 0: extensions).
  EXPECT_EQ(window.GetClsModel()->GetTotal(), 250u);
  EXPECT_EQ(window.GetClsModel()->NameAt(window.GetClsModel()->index(0, 1)), "TXT Files");

  // Size and Owner: each switch lists the whole report again in its columns.
  struct View {
    QAction* action;
    int size, owner;
    std::vector<QString> headers;
  } views[] = {
      {window.GetViewSizeAction(), 1, 0, {"", "Date", "Time", "Type", "Size", "Name"}},
      {window.GetViewOwnerAction(), 1, 1, {"", "Date", "Time", "Type", "Size", "Owner", "Name"}},
      {window.GetViewSizeAction(), 0, 1, {"", "Date", "Time", "Type", "Owner", "Name"}},
      {window.GetViewOwnerAction(), 0, 0, {"", "Date", "Time", "Type", "Name"}},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.headers.size());
    v.action->trigger();
    EXPECT_EQ(user.GetMonitorFileSize(), v.size);
    EXPECT_EQ(user.GetMonitorUserName(), v.owner);
    EXPECT_EQ(window.GetViewSizeAction()->isChecked(), v.size != 0);
    EXPECT_EQ(window.GetViewOwnerAction()->isChecked(), v.owner != 0);
    EXPECT_EQ(window.Rows(), 0);
    EXPECT_GE(window.GetPollTimerId(), 0);
    ASSERT_TRUE(window.Settle(report));
    ASSERT_EQ(window.Rows(), 250);
    const int columns = window.GetChangeModel()->columnCount();
    ASSERT_EQ(columns, static_cast<int>(v.headers.size()));
    for (int col = 0; col < columns; ++col)
      EXPECT_EQ(window.GetChangeModel()->headerData(col, Qt::Horizontal).toString(), v.headers[col]);
    for (int row = 0; row < 10; ++row) {
      const Change& c = kChanges[row];
      int col = 4;
      if (v.size) {
        const QString size = c.size == KEL_MON_UNKNOWN_SIZE ? QString("---")
                                                            : QString::fromStdString(KEL_FormatSizeString(c.size));
        EXPECT_EQ(window.Cell(row, col++), size) << row;
      }
      if (v.owner) {
        EXPECT_EQ(window.Cell(row, col++), c.owner ? QString(c.owner) : QString("---")) << row;
      }
      EXPECT_EQ(window.Cell(row, col), QString::fromStdString(FullName(c))) << row;
    }
  }
  // The category column takes what the window's width leaves.
  window.show();
  window.resize(900, 500);
  EXPECT_EQ(window.GetCategoryList()->columnWidth(1), 500);
  // Escape in an inactive window closes it.
  window.setFocus();
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST(MonWindow, FileTypeFilterOfTheDefaultPlugin) {
  KEL_AppContext context;
  KEL_QuorUserData& user = *context.GetConfigUser();
  KEL_ClsModuleInfo header;
  header.SetModuleName(KEL_MONCLS_PLUGIN_NAME);
  header.SetFileName(
      (std::string(QRX_SOURCE_DIR) + "/resources/plugins/xml/Default File Classification Plugin.xml").c_str());
  ASSERT_EQ(user.GetModuleList()->AddModule(&header), 1);
  KEL_MonReport report;
  {
    KEL_MonReportLock lock(&report);
    for (const char* name : {"a.txt", "p.jpg", "x.zip", "r.DOCX", "q.png"})
      ASSERT_EQ(report.AddChange("/d", name, nullptr, 0, 10, kDate, kTime, nullptr), 1);
  }
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  window.GetModeCombo()->setCurrentIndex(4);
  ASSERT_TRUE(window.Settle(report));
  // Two each: the images and the documents (a.txt, r.DOCX).
  ASSERT_GE(window.GetClsModel()->RowOfName("Images"), 0);
  ASSERT_GE(window.GetClsModel()->RowOfName("Documents"), 0);
  EXPECT_EQ(window.GetClsModel()->GetTotal(), 5u);
  window.SelectCategories({"Images"});
  window.ClsSetFilters();
  ASSERT_TRUE(window.Settle(report));
  EXPECT_EQ(window.Names(), (std::vector<std::string>{"/d/p.jpg", "/d/q.png"}));
}

// The category list's menu: Apply needs classified changes, Clear an
// active filter.
TEST(MonWindow, CategoryMenuOffersApplyAndClear) {
  KEL_AppContext context;
  KEL_MonReport empty;
  KEL_MonReport report;
  Fill(report);
  for (KEL_MonReport* r : {&empty, &report}) {
    MonWindow window(nullptr, context, nullptr, nullptr, r, 0);
    ASSERT_EQ(window.UpdateDialog(), 1);
    ASSERT_TRUE(window.Settle(*r));
    window.show();
    QTreeView* list = window.GetCategoryList();
    auto menu = [&](const QString& choose) {
      std::vector<std::pair<QString, bool>> entries;
      QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : popup->actions()) {
          entries.emplace_back(Plain(action->text()), action->isEnabled());
          if (Plain(action->text()) == choose) chosen = action;
        }
        if (chosen)
          chosen->trigger();
        popup->close();
      });
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(list->viewport(), &event);
      return entries;
    };
    const bool any = r == &report;
    using Entries = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(menu(""), (Entries{{"Apply Selected Filters ...", any}, {"Clear Selected Filters", false}}));
    if (!any) continue;
    window.SelectCategories({"TXT Files"});
    menu("Apply Selected Filters ...");
    EXPECT_EQ(window.IsFilterActive(), 1);
    ASSERT_TRUE(window.Settle(*r));
    EXPECT_EQ(window.Rows(), 4);
    EXPECT_EQ(menu("Clear Selected Filters"),
              (Entries{{"Apply Selected Filters ...", true}, {"Clear Selected Filters", true}}));
    EXPECT_EQ(window.IsFilterActive(), 0);
    ASSERT_TRUE(window.Settle(*r));
    EXPECT_EQ(window.Rows(), 10);
  }
}

// Runs a save that shows the progress dialog, closing it once the
// reporter's run has ended.
template <typename F>
int SaveClosingProgress(F&& save) {
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* progress = dynamic_cast<KEL_ProgressDlg*>(dialog);
    if (progress && progress->GetProgressObj()->GetProcessStatus() != KEL_STATE_RUNNING) progress->accept();
  });
  poll.start(20);
  return save();
}

TEST(MonWindow, SaveWritesTheLastChangesTheFilterAndItsCategories) {
  qrxtest::TempDir dir;
  KEL_AppContext context;
  KEL_MonReport report;
  Fill(report);
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  ASSERT_TRUE(window.Settle(report));
  // The last three of the ten changes.
  const std::string last3 = dir / "last3.html";
  ASSERT_EQ(SaveClosingProgress([&] { return window.DoSaveReport(last3.c_str(), 0, 3, 0); }), 1);
  const std::string html = qrxtest::ReadFile(last3);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(html.find(std::string(">") + kChanges[i].name) != std::string::npos ||
                  html.find(std::string("/") + kChanges[i].name) != std::string::npos,
              i >= 7)
        << kChanges[i].name;
  // Filtered by change type: only the rename pair, and the selected category.
  window.GetModeCombo()->setCurrentIndex(1);
  ASSERT_TRUE(window.Settle(report));
  window.SelectCategories({"Renamed Files"});
  window.ClsSetFilters();
  ASSERT_TRUE(window.Settle(report));
  ASSERT_EQ(window.Rows(), 2);
  const std::string filtered = dir / "filtered.html";
  ASSERT_EQ(SaveClosingProgress([&] { return window.DoSaveReport(filtered.c_str(), 0, 10, 0); }), 1);
  const std::string text = qrxtest::ReadFile(filtered);
  EXPECT_NE(text.find("old.iso"), std::string::npos);
  EXPECT_NE(text.find("big.iso"), std::string::npos);
  EXPECT_EQ(text.find("noext"), std::string::npos);
  EXPECT_NE(text.find("Renamed Files"), std::string::npos);
  EXPECT_EQ(text.find("Created Files"), std::string::npos);

  // An empty report has nothing to save.
  KEL_MonReport empty;
  MonWindow none(nullptr, context, nullptr, nullptr, &empty, 0);
  none.UpdateDialog();
  EXPECT_FALSE(none.GetSaveButton()->isEnabled());
  PromptScript script;
  none.SaveReport();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].text, "No data to save a report.");
}

// Answers the save dialog (format, file, count, compression as the dialog
// allows it) and closes the progress dialog once the save has ended.
struct SaveAnswer {
  int format;
  std::string path;
  int count;
  bool compress;
  int compressOffered = -1;  // what the dialog offered for `format`
};

void SaveThroughDialog(MonWindow& window, SaveAnswer& answer) {
  QTimer poll;
  bool answered = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<KEL_MonReportDlg*>(modal); dialog && !answered) {
      answered = true;
      dialog->GetFileNameEdit()->setText(QString::fromStdString(answer.path));
      dialog->GetFormatBox()->setCurrentIndex(answer.format);
      dialog->GetCountBox()->setValue(answer.count);
      answer.compressOffered = dialog->GetCompressBox()->isEnabled() ? 1 : 0;
      if (dialog->GetCompressBox()->isEnabled()) dialog->GetCompressBox()->setChecked(answer.compress);
      QTest::mouseClick(dialog->GetSaveButton(), Qt::LeftButton);
      return;
    }
    auto* progress = dynamic_cast<KEL_ProgressDlg*>(qobject_cast<QDialog*>(modal));
    if (progress && progress->GetProgressObj()->GetProcessStatus() != KEL_STATE_RUNNING) progress->accept();
  });
  poll.start(20);
  window.SaveReport();
  EXPECT_TRUE(answered);
}

TEST(MonWindow, NativeSaveIsReadBackByTheReportLoader) {
  qrxtest::TempDir dir;
  KEL_AppContext context;
  KEL_MonReport report;
  Fill(report);
  report.SetReportTitle("Native changes");
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  ASSERT_TRUE(window.Settle(report));

  struct Case {
    int count;   // the newest changes the file keeps
    bool compress;  // asked for; the native form is never compressed
  } const cases[] = {{10, false}, {4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string path = dir / ("native" + std::to_string(c.count) + ".qzr");
    SaveAnswer answer{3, path, c.count, c.compress};
    SaveThroughDialog(window, answer);
    EXPECT_EQ(answer.compressOffered, 0);
    ASSERT_FALSE(qrxtest::ReadFile(path).empty());
    EXPECT_TRUE(qrxtest::ReadFile(path + ".gz").empty());
    // A native file is a plain text store: never gzip data.
    EXPECT_NE(qrxtest::ReadFile(path).substr(0, 2), std::string("\x1f\x8b"));

    KEL_MonReport loaded;
    ASSERT_EQ(loaded.Load(path.c_str(), nullptr), 1);
    EXPECT_EQ(loaded.IsLoaded(), 1);
    EXPECT_STREQ(loaded.GetReportTitle(), "Native changes");
    ASSERT_EQ(loaded.GetChangeCount(), static_cast<uint32_t>(c.count));
    int i = 10 - c.count;
    for (const tagKEL_MONITOR_CHANGE* ch = loaded.GetChangeList()->first; ch; ch = ch->newer, ++i) {
      const Change& want = kChanges[i];
      SCOPED_TRACE(want.name);
      EXPECT_STREQ(ch->name, want.name);
      EXPECT_EQ(ch->kind, want.kind);
      EXPECT_EQ(ch->size, want.size);
      EXPECT_STREQ(ch->owner ? ch->owner : "", want.owner ? want.owner : "");
      EXPECT_EQ(ch->date.year, kDate.year);
      EXPECT_EQ(ch->time.second, kTime.second);
      const char* folder = loaded.GetPathHash()->GetPath(ch->dirId);
      if (want.dir) {
        ASSERT_NE(folder, nullptr);
        EXPECT_STREQ(folder, want.dir);
      }
    }
    EXPECT_EQ(i, 10);
  }

  // A compressed HTML save writes the ".gz" file in gzip form.
  const std::string html = dir / "changes.html";
  SaveAnswer answer{0, html, 10, true};
  SaveThroughDialog(window, answer);
  EXPECT_EQ(answer.compressOffered, 1);
  EXPECT_EQ(qrxtest::ReadFile(html + ".gz").substr(0, 2), std::string("\x1f\x8b"));
}

// A window whose filter cannot be built.
class FailingFilterWindow : public MonWindow {
 public:
  using MonWindow::MonWindow;
  int ClsBuildFilter(const std::vector<std::string>&) override { return 0; }
};

TEST(MonWindow, CategoryFiltersListOnlyTheirChangesAndAModeChangeDropsThem) {
  KEL_AppContext context;
  KEL_MonReport report;
  Fill(report);
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  ASSERT_TRUE(window.Settle(report));
  std::vector<std::string> all;
  for (const Change& c : kChanges) all.push_back(FullName(c));
  ASSERT_EQ(window.Names(), all);

  const struct {
    int mode;
    std::vector<std::string> categories;
    std::vector<std::string> listed;
  } cases[] = {
      {0, {"NOEXT Files"}, {"/d/noext", "/e/e.", "/d/README"}},
      {0, {"ISO Files", "TXT Files"}, {"/d/a.txt", "/d/B.TXT", "/e/old.iso", "/e/big.iso", "/root.txt", "/d/c.txt"}},
      {1, {"Renamed Files"}, {"/e/old.iso", "/e/big.iso"}},
      {1, {"Deleted Files", "Created Files"}, {"/d/a.txt", "/d/noext", "/e/e.", "/d/c.txt", "/d/README"}},
      {2, {"carol"}, {"/d/c.txt"}},
      {2, {"Unknown"}, {"/d/B.TXT", "/e/old.iso"}},
      {3, {"Zero-Length Files"}, {"/d/noext", "/e/old.iso", "/d/README"}},
      {3, {"Tiny Files (1 Byte ... 1 KB)"}, {"/d/a.txt", "/d/c.txt", "lost.dat"}},
      {1, {}, {}},
      {0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + (c.categories.empty() ? "-" : c.categories[0]));
    if (window.GetModeCombo()->currentIndex() != c.mode) {
      window.GetModeCombo()->setCurrentIndex(c.mode);
      // A mode change drops an active filter: the whole report again.
      EXPECT_EQ(window.IsFilterActive(), 0);
      EXPECT_FALSE(window.GetClearButton()->isEnabled());
      ASSERT_TRUE(window.Settle(report));
      EXPECT_EQ(window.Names(), all);
    }
    ASSERT_EQ(window.GetClsModel()->GetMode(), static_cast<uint32_t>(c.mode));
    for (const std::string& name : c.categories) ASSERT_GE(window.GetClsModel()->RowOfName(name), 0) << name;
    window.SelectCategories(c.categories);
    window.ClsSetFilters();
    EXPECT_EQ(window.IsFilterActive(), 1);
    EXPECT_EQ(window.GetClsLabel()->text(), "File Filter is Active");
    EXPECT_TRUE(window.GetClearButton()->isEnabled());
    ASSERT_TRUE(window.Settle(report));
    EXPECT_EQ(window.Names(), c.listed);
    // The marks the exporter reads are the filter's categories.
    std::set<std::string> marked;
    {
      KEL_MonReportLock lock(&report);
      for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
        auto* bucket = window.GetClassifier()->GetCatHash()->GetBucket(b);
        for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext())
          if (node->GetItem()->selected) marked.insert(node->GetItem()->name);
      }
    }
    EXPECT_EQ(marked, std::set<std::string>(c.categories.begin(), c.categories.end()));
    // The selection survives the category refreshes.
    std::vector<std::string> selected;
    for (const QModelIndex& index : window.GetCategoryList()->selectionModel()->selectedRows())
      selected.push_back(window.GetClsModel()->NameAt(index));
    std::sort(selected.begin(), selected.end());
    std::vector<std::string> wanted = c.categories;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(selected, wanted);
  }
  // The clear button lists everything again; Escape in the category list
  // clears an active filter, then only the selection.
  window.GetClearButton()->click();
  EXPECT_EQ(window.IsFilterActive(), 0);
  EXPECT_EQ(window.GetClsLabel()->text(), "File Categories");
  ASSERT_TRUE(window.Settle(report));
  EXPECT_EQ(window.Names(), all);
  window.SelectCategories({"TXT Files"});
  window.ClsSetFilters();
  ASSERT_TRUE(window.Settle(report));
  EXPECT_EQ(window.Rows(), 4);
  window.show();
  window.GetCategoryList()->setFocus();
  window.SelectCategories({"TXT Files"});
  QTest::keyClick(window.GetCategoryList(), Qt::Key_Escape);
  EXPECT_EQ(window.IsFilterActive(), 0);
  ASSERT_TRUE(window.Settle(report));
  EXPECT_EQ(window.Rows(), 10);
  window.SelectCategories({"TXT Files"});
  QTest::keyClick(window.GetCategoryList(), Qt::Key_Escape);
  EXPECT_TRUE(window.GetCategoryList()->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(window.isVisible());
}

TEST(MonWindow, AFilterThatCannotBeBuiltListsEverythingAgain) {
  KEL_AppContext context;
  KEL_MonReport report;
  Fill(report);
  FailingFilterWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  ASSERT_TRUE(window.Settle(report));
  window.SelectCategories({"TXT Files"});
  window.ClsSetFilters();
  EXPECT_EQ(window.IsFilterActive(), 0);
  EXPECT_FALSE(window.GetClearButton()->isEnabled());
  EXPECT_EQ(window.GetClsLabel()->text(), "File Categories");
  ASSERT_TRUE(window.Settle(report));
  EXPECT_EQ(window.Rows(), 10);
}

TEST(MonWindow, StatusAndButtonsFollowTheTaskState) {
  KEL_AppContext context;
  const struct {
    int status;  // -1: no task
    const char* image;
    const char* text;
    bool live, cont, pause;
  } cases[] = {
      {KEL_STATE_PENDING, "quor_idle", "Pending, Press 'Continue' To Resume ...", true, true, false},
      {KEL_STATE_RUNNING, "quor_ready", "Disk Monitor is Active ...", true, false, true},
      {KEL_STATE_PAUSED, "quor_warning", "Paused, Press 'Continue' To Resume ...", true, true, false},
      {KEL_STATE_COMPLETED, "quor_ready", "Operation Successfully Completed", false, false, false},
      {KEL_STATE_FAILED, "quor_error", "Operation Failed", false, false, false},
      {KEL_STATE_CANCELED, "quor_warning", "Operation Canceled", false, false, false},
      {KEL_STATE_COMPLETED_ERRORS, "quor_warning", "Operation Completed With Errors", false, false, false},
      {KEL_STATE_ABORTED, "quor_error", "Operation Failed", false, false, false},
      {-1, "quor_idle", "A stored report", false, false, false},
  };
  for (const auto& c : cases) {
    for (const int standalone : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.status) + (standalone ? " standalone" : " child"));
      PromptScript script;
      KEL_MonReport report;
      Fill(report);
      report.SetReportTitle("A stored report");
      KEL_Task task(nullptr);
      task.SetStatus(static_cast<uint32_t>(c.status < 0 ? 0 : c.status));
      task.SetCommandName("Watch the inbox");
      QWidget owner;
      MonWindow window(&owner, context, nullptr, c.status < 0 ? nullptr : &task, &report,
                       standalone);
      EXPECT_EQ(window.windowTitle(), c.status < 0 ? "A stored report" : "Watch the inbox");
      EXPECT_EQ(window.parentWidget(), standalone ? nullptr : &owner);
      window.UpdateDialog();
      EXPECT_EQ(window.IsActive(), c.live ? 1 : 0);
      EXPECT_EQ(window.GetStatusImage(), std::string(":/images/") + c.image + "_16px.png");
      EXPECT_EQ(window.GetStatusText()->text(), c.text);
      EXPECT_EQ(window.GetStopButton()->isEnabled(), c.live);
      EXPECT_EQ(window.GetResetButton()->isEnabled(), c.live);
      EXPECT_EQ(window.GetContinueButton()->isEnabled(), c.cont);
      EXPECT_EQ(window.GetPauseButton()->isEnabled(), c.pause);
      EXPECT_EQ(window.GetSaveButton()->isEnabled(), !c.live);
      EXPECT_EQ(Plain(window.GetCloseButton()->text()), c.status < 0 ? "Close" : "Hide");
      // The state's icon and text are set only when the state changes.
      window.GetStatusText()->setText("untouched");
      window.Tick();
      EXPECT_EQ(window.GetStatusText()->text(), c.status < 0 ? c.text : "untouched");
      // Hide: a standalone window of a live monitor only minimises.
      window.show();
      window.GetCloseButton()->click();
      const bool minimised = standalone && c.live;
      EXPECT_EQ(window.isVisible(), minimised);
      EXPECT_EQ((window.windowState() & Qt::WindowMinimized) != 0, minimised);
      EXPECT_EQ(script.count(), 0u);
      // Without a task manager, stopping only ends following: the title-bar
      // close of a standalone window then closes without a question.
      window.showNormal();
      window.close();
      EXPECT_FALSE(window.isVisible());
      EXPECT_EQ(script.count(), 0u);
    }
  }
}

class MonWindowTask : public qrxtest::TaskManagerRig {
 protected:
  // The window's context (the rig's user keeps the tasks).
  KEL_AppContext context;
};

TEST_F(MonWindowTask, CommandsReachTheTaskManagerAndAStandaloneCloseAsks) {
  qrxtest::TaskTestEngine* engine = NewEngine();
  KEL_TaskRef task = Start(engine, KEL_START_NOW, KEL_TASK_MONITOR);
  ASSERT_EQ(task->GetStatus(), KEL_STATE_RUNNING);
  KEL_MonReport report;
  Fill(report);
  PromptScript script;
  MonWindow window(nullptr, context, manager.get(), task.get(), &report, 1);
  window.UpdateDialog();
  ASSERT_EQ(window.IsActive(), 1);
  window.GetPauseButton()->click();
  ASSERT_TRUE(qrxtest::WaitFor([&] { return task->GetStatus() == KEL_STATE_PAUSED; }));
  EXPECT_FALSE(window.GetPauseButton()->isEnabled());
  EXPECT_TRUE(window.GetContinueButton()->isEnabled());
  window.Tick();
  EXPECT_EQ(window.GetStatusText()->text(), "Paused, Press 'Continue' To Resume ...");
  window.GetContinueButton()->click();
  ASSERT_TRUE(qrxtest::WaitFor([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
  EXPECT_TRUE(window.GetPauseButton()->isEnabled());
  // The title-bar close asks while the monitor runs; No keeps it open and
  // running.
  window.show();
  script.Answer(QMessageBox::No);
  window.close();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].text, "Monitoring in progress, do you want to stop?");
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.IsActive(), 1);
  EXPECT_EQ(task->GetStatus(), KEL_STATE_RUNNING);
  // Escape in an active window stops the monitor without a question.
  window.setFocus();
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(script.count(), 1u);
  EXPECT_EQ(window.IsActive(), 0);
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(qrxtest::WaitFor([&] { return !task->IsActive(); }));
  window.Tick();
  EXPECT_TRUE(window.GetSaveButton()->isEnabled());
  EXPECT_FALSE(window.GetStopButton()->isEnabled());
}

// The task manager's thread calls the window while the GUI thread ticks,
// resets and switches views; destroying the window waits for a call in
// progress and no call reaches it afterwards.
TEST(MonWindow, TaskEventsAgainstTicksAndTheWindowsEnd) {
  KEL_AppContext context;
  KEL_MonReport report;
  Fill(report, 30);
  KEL_Task task(nullptr);
  task.SetStatus(KEL_STATE_RUNNING);
  std::atomic<int> stop{0};
  std::atomic<int> calls{0};
  auto window = std::make_unique<MonWindow>(nullptr, context, nullptr, &task, &report, 0);
  window->UpdateDialog();
  std::thread manager([&] {
    while (!stop) {
      task.ExecuteEventCallback(calls % 2);
      ++calls;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 200; ++round) {
    window->Tick();
    if (round % 50 == 10) window->GetModeCombo()->setCurrentIndex((round / 50) % 4);
    if (round % 50 == 20) window->GetViewSizeAction()->trigger();
    if (round % 50 == 30) {
      window->SelectCategories({"TXT Files", "Created Files"});
      window->ClsSetFilters();
    }
  }
  EXPECT_GT(calls.load(), 0);
  window.reset();  // while the manager's thread keeps calling
  const int after = calls.load();
  ASSERT_TRUE(montest::WaitUntil([&] { return calls.load() > after + 10; }));
  stop = 1;
  manager.join();
  EXPECT_EQ(task.ExecuteEventCallback(0), 1);
}

}  // namespace

// 300,000 changes: the window lists the newest 100,000 and never more, says
// how many older ones it does not show, and the report (what a save writes)
// keeps all of them.
TEST(MonWindow, ThreeHundredThousandChangesListTheNewestHundredThousand) {
  KEL_AppContext context;
  KEL_MonReport report;
  Fill(report, 30000);
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  size_t most = 0;
  uint64_t listed = 0;
  // The display hands over 64 changes at a time: drained as fast as it
  // refills, not at the window's tick. It takes some 30 s of processor time
  // in a debug build; the bound only ends a run that never gets there, so
  // it leaves room for a loaded machine below the test's own time limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (listed < 300000 && std::chrono::steady_clock::now() < end) {
    const int added = window.UpdateMonView(100000);
    listed += static_cast<uint64_t>(added);
    most = std::max(most, window.GetChangeModel()->Count());
    if (!added) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_EQ(listed, 300000u);
  EXPECT_EQ(most, 100000u);
  EXPECT_EQ(window.Rows(), 100000);
  EXPECT_EQ(window.GetChangeModel()->Dropped(), 200000u);
  EXPECT_FALSE(window.GetDroppedLabel()->isHidden());
  EXPECT_EQ(window.GetDroppedLabel()->text(), "200000 older changes not shown");
  // The newest stay, in order: the last row is the last change.
  EXPECT_EQ(window.Names().back(), FullName(kChanges[9]));
  EXPECT_EQ(window.Names().front(), FullName(kChanges[0]));
  {
    KEL_MonReportLock lock(&report);
    EXPECT_EQ(report.GetChangeCount(), 300000u);
  }
  // A view switch lists the report anew: the count starts again.
  window.GetViewSizeAction()->trigger();
  window.Tick();
  EXPECT_EQ(window.GetChangeModel()->Dropped(), 0u);
  EXPECT_TRUE(window.GetDroppedLabel()->isHidden());
}

// The rate is what came in over the last seconds, not since the start; a
// new session starts it again.
TEST(MonChangeRate, CountsTheLastSecondsOnly) {
  KEL_MonChangeRate rate;
  EXPECT_EQ(rate.PerSecond(), 0.0);
  rate.Add(1000, 0);
  EXPECT_EQ(rate.PerSecond(), 0.0);
  // 100 a second for ten seconds, a sample every 100 ms.
  for (uint64_t ms = 1100; ms <= 11000; ms += 100) rate.Add(ms, (ms - 1000) / 10);
  EXPECT_NEAR(rate.PerSecond(), 100.0, 0.5);
  // Quiet for six seconds: the span holds no change any more.
  for (uint64_t ms = 11100; ms <= 17000; ms += 100) rate.Add(ms, 1000);
  EXPECT_EQ(rate.PerSecond(), 0.0);
  // A burst of 50 in the last half second, after the quiet.
  rate.Add(17500, 1050);
  EXPECT_NEAR(rate.PerSecond(), 10.0, 0.5);
  // A new session counts from 0 again.
  rate.Add(17600, 3);
  EXPECT_EQ(rate.PerSecond(), 0.0);
  rate.Add(18600, 23);
  EXPECT_NEAR(rate.PerSecond(), 20.0, 0.01);
}
