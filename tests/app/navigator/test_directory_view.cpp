// The main window's directory view over a real fixture tree: opening
// locations, the fill in every view mode, stopping, sorting by a header
// click, extension filters, the wait box, the disk list, the selection and
// the status texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_DiskBar.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/KEL_DiskList.h"
#include "core/config/KEL_FileType.h"
#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_InfoField.h"
#include "core/config/KEL_InfoFieldList.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/text/KEL_Text.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace test_directory_view {

using qrxtest::TempDir;
using Tweak = std::function<void(KEL_QuorConfigUser*)>;

// Runs the main window in this process against folders, disk tables and mount tables the tests
// build, and reads the outcome from the models, the selection object and the status bar. A test
// usually builds a Tree, lets StartWindow load the configuration, apply a Tweak and build the
// interface, then calls Open, which asks for a location and waits for the fill to end. A fill goes
// on from the event loop, so rows are read after that wait, or before it on purpose. Hooks, faults
// and the mount table path lie outside the window and are reset by the tests that set them.
void Touch(const std::string& path, size_t size, int64_t mtime = 0) {
  // The temporary stream is destroyed, and so flushed and closed, at the end of this statement. A
  // write that came later would replace the time set below.
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  // With 0 the file keeps the time of its writing; otherwise access and modification time both
  // become `mtime`, in whole seconds.
  if (mtime) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

// Folders, files of known sizes and times, links, a dot file and a small
// picture.
struct Tree {
  TempDir dir;
  // Initialised from `dir`, so it has to stay declared after it.
  std::string root = dir / "tree";
  Tree() {
    mkdir(root.c_str(), 0755);
    mkdir((root + "/zeta").c_str(), 0755);
    mkdir((root + "/alpha").c_str(), 0755);
    mkdir((root + "/a.b").c_str(), 0755);
    // The relative target is resolved from the folder that holds the link, so it finds `alpha`
    // wherever the temporary folder lies. The link counts as a folder in the tests: a.b, alpha,
    // link_dir and zeta make the 4 directories they expect.
    symlink("alpha", (root + "/link_dir").c_str());
    // The sizes carry the sort and sum checks: .profile with 3 bytes must stay the smallest file
    // and report.pdf with 1500 the largest, and notes.txt and report.pdf together give the 1510
    // bytes of the selection tests. Changing one of them, or adding a file to the tree, changes
    // expected values in many tests.
    Touch(root + "/report.pdf", 1500, 1000000000);
    Touch(root + "/notes.txt", 10, 1100000000);
    Touch(root + "/.profile", 3, 1200000000);
    Touch(root + "/noext", 7, 1300000000);
    symlink("notes.txt", (root + "/link_file.txt").c_str());
    // Twice as wide as high and of one colour, so a square thumbnail shows bands above and below
    // it and any pixel inside the picture can be compared with one value.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(QColor(250, 0, 0));
    picture.save(QString::fromStdString(root + "/photo.png"), "PNG");
  }
};

// Start-up without the event loop, the test's configuration changes first.
void StartWindow(KEL_QuorixGui* window, const Tweak& tweak = {}) {
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
  // window that is not set up.
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  window->GetConfigUser()->SetFirstStart(0);
  // The tweak has to run between the loading, which would replace its values, and
  // ReadAdvancedFlags, which takes over the options as they stand at that moment.
  if (tweak) tweak(window->GetConfigUser());
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
  // The mode the configuration now holds, as the View menu sets it.
  void (KEL_WindowCommands::*const modeSlots[])() = {
      &KEL_WindowCommands::SetDetailedView, &KEL_WindowCommands::SetListView,
      &KEL_WindowCommands::SetIconView, &KEL_WindowCommands::SetThumbnailView};
  // The mode is the index into the table above, so the order of the slots must follow the values:
  // 0 Details, 1 List, 2 Icons, 3 Thumbnails. A stored mode of 4 or more calls no slot.
  const uint32_t mode = window->GetConfigUser()->GetViewMode();
  if (mode < 4) (window->GetCommands()->*modeSlots[mode])();
}

// Opening has two stages: OpenLocation answers whether the location was taken, then the rows
// arrive while events run. A false result means either a refused location or a fill that did not
// end within the wait. Tests that look at a running fill or at a refusal call OpenLocation
// themselves.
bool Open(KEL_QuorixGui* window, const std::string& path) {
  if (!window->GetLocationController()->OpenLocation(path.c_str(), 1, 1)) return false;
  return qrxtest::WaitUntil([&] { return !window->IsReading(); });
}

KEL_ExpModel* Model(KEL_QuorixGui* window) { return window->GetView()->GetFileModel(); }

// These are the texts as the view shows them, so they depend on the mode and on the hidden
// extensions: notes.txt reads "notes" here while Names still gives "notes.txt".
std::vector<std::string> Texts(KEL_QuorixGui* window) {
  std::vector<std::string> texts;
  KEL_ExpModel* model = Model(window);
  for (int row = 0; row < model->rowCount(); ++row) texts.push_back(model->GetText(row).toStdString());
  return texts;
}

// The names come from the records and are copied into strings. A list taken here can therefore be
// compared after another opening, when the records it was read from are gone.
std::vector<std::string> Names(KEL_QuorixGui* window) {
  std::vector<std::string> names;
  KEL_ExpModel* model = Model(window);
  for (int row = 0; row < model->rowCount(); ++row) names.push_back(model->GetItem(row)->name);
  return names;
}

// An invalid value also turns into an empty string, so a comparison with "" does not tell a cell
// without data from one with an empty text.
QString Cell(KEL_QuorixGui* window, int row, int column, int role = Qt::DisplayRole) {
  return Model(window)->index(row, column).data(role).toString();
}

// Rows are found by the record's full name, so the result does not depend on hidden extensions or
// shortened texts. It is -1 when no row has the name; a row number stays good only until the next
// fill.
int RowOf(KEL_QuorixGui* window, const std::string& name) {
  KEL_ExpModel* model = Model(window);
  for (int row = 0; row < model->rowCount(); ++row) {
    if (name == model->GetItem(row)->name) return row;
  }
  return -1;
}

// The button sits in the tool bar through an action, and that action carries the "Refresh" or
// "Stop" text. It is found by comparing widgets, since its text changes during a fill; the callers
// use the result without testing it for null.
QAction* RefreshAction(KEL_QuorixGui* window) {
  for (QAction* action : window->GetToolBar()->actions()) {
    if (window->GetToolBar()->widgetForAction(action) == window->GetRefreshButton()) return action;
  }
  return nullptr;
}

// Select rows of the view the current mode shows.
void Select(KEL_QuorixGui* window, const std::vector<int>& rows) {
  // Details is shown by the tree and the other three modes by the list, so the selection has to go
  // to the view of the current mode. This only changes the view's selection: the tests call
  // TreeItemSelected or InitSelection afterwards to have it counted or turned into paths.
  QAbstractItemView* view = window->GetCommands()->GetViewMode() == KEL_VIEW_DETAILS
                                ? static_cast<QAbstractItemView*>(window->GetTreeWidget())
                                : static_cast<QAbstractItemView*>(window->GetListWidget());
  view->clearSelection();
  for (int row : rows) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection, so the rows chosen before
    // stay selected and the last one in `rows` ends up as the current row.
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::NoUpdate);
  }
}

std::string Status(KEL_QuorixGui* window) {
  return window->GetStatusBar()->GetStatusMessageLabel()->text().toStdString();
}

// Builds a configuration change for StartWindow to run later; both arguments are captured by
// value, so the result may outlive the call. Extensions are hidden unless 0 is passed as the
// second argument.
Tweak Mode(int mode, int hideExtensions = 1) {
  return [mode, hideExtensions](KEL_QuorConfigUser* user) {
    user->SetViewMode(static_cast<uint32_t>(mode));
    user->SetAdvancedOption("Hide File Extensions", hideExtensions);
    user->SetAdvancedOption("Show Protected System Files", 1);
    // PDF gets a look of the test's; TXT none (the default list has both).
    KEL_FileType* known = nullptr;
    for (const char* extension : {"PDF", "TXT"}) {
      if (user->GetFileTypeList()->GetFileType(extension, &known)) {
        user->GetFileTypeList()->DeleteFileType(extension);
      }
    }
    // EveryModeFillsFoldersFirstWithItsTexts reads this look back: the type name, the background
    // #D8D8D8, the text colour #102030 and a bold font.
    user->GetFileTypeList()->AddFileType("PDF", "PDF Document", "#D8D8D8", "#102030", 1);
  };
}

// --- the fill in every mode -----------------------------------------------------

TEST(DirectoryView, EveryModeFillsFoldersFirstWithItsTexts) {
  Tree tree;
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, Mode(mode));
    // Attached while the model is still without the folder's rows, so the tester also watches the
    // insertions of the fill. In Fatal mode a broken model rule ends the test program at once.
    QAbstractItemModelTester tester(Model(&window),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(Open(&window, tree.root));
    // The window is never shown in this test, so isVisible would be false in every mode.
    // isVisibleTo tells whether the list would appear along with its window.
    EXPECT_EQ(window.GetView()->GetListWidget()->isVisibleTo(&window), mode != 0);
    // Folders first, each group in reading (name) order; links to folders
    // are folders; extensions hidden except on folders and dot files.
    const std::vector<std::string> names = {"a.b",       "alpha",      "link_dir",
                                            "zeta",      ".profile",   "link_file.txt",
                                            "noext",     "notes.txt",  "photo.png",
                                            "report.pdf"};
    EXPECT_EQ(Names(&window), names);
    std::vector<std::string> shown = {"a.b",  "alpha", "link_dir", "zeta",  ".profile",
                                      "link_file", "noext", "notes", "photo", "report"};
    if (mode == 3) shown[5] = "link_file";  // short names are shown whole
    EXPECT_EQ(Texts(&window), shown);
    EXPECT_EQ(Model(&window)->GetDirectoryRows(), 4);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(RefreshAction(&window)->text(), "Refresh");
    // Only the beginning is compared, because the amount after "Free Space" is that of the
    // machine's real disk. The count of 6 files includes the link to notes.txt and the dot file.
    EXPECT_EQ(Status(&window).find("4 Directories, 6 Files, Free Space"), 0u) << Status(&window);

    const int report = RowOf(&window, "report.pdf");
    const int folder = RowOf(&window, "alpha");
    if (mode == 0) {
      // Columns: icon, Name, Size, Created, Last Modified, Type.
      ASSERT_EQ(Model(&window)->columnCount(), 6);
      EXPECT_EQ(Model(&window)->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
      // The expected text comes from the same formatter the program offers, so the check does not
      // depend on how a size is written.
      EXPECT_EQ(Cell(&window, report, 2).toStdString(), KEL_FormatSizeString(1500));
      EXPECT_EQ(Cell(&window, folder, 2), "") << "a folder leaves Size empty";
      tagKEL_DATE_TIME when{};
      EXPECT_FALSE(Cell(&window, report, 4).isEmpty());
      (void)when;
      EXPECT_EQ(Cell(&window, report, 5), "PDF Document");
      // Without a registered type the text is built from the extension: "TXT" gives "TXT File" and
      // no extension gives "File". A link adds " (Link)", to folders as well.
      EXPECT_EQ(Cell(&window, RowOf(&window, "notes.txt"), 5), "TXT File");
      EXPECT_EQ(Cell(&window, RowOf(&window, "noext"), 5), "File");
      EXPECT_EQ(Cell(&window, RowOf(&window, "link_file.txt"), 5), "TXT File (Link)");
      EXPECT_EQ(Cell(&window, RowOf(&window, "link_dir"), 5), "Directory (Link)");
      EXPECT_EQ(Cell(&window, folder, 5), "Directory");
      // The type's look on every column but the icon's.
      const QModelIndex name = Model(&window)->index(report, 1);
      EXPECT_TRUE(name.data(Qt::FontRole).value<QFont>().bold());
      EXPECT_EQ(name.data(Qt::BackgroundRole).value<QColor>(), QColor("#D8D8D8"));
      EXPECT_EQ(Model(&window)->index(report, 5).data(Qt::ForegroundRole).value<QColor>(),
                QColor("#102030"));
      EXPECT_FALSE(Model(&window)->index(report, 0).data(Qt::FontRole).isValid());
      EXPECT_FALSE(Model(&window)->index(report, 0).data(Qt::BackgroundRole).isValid());
    } else {
      // Only Details shows the type's look.
      EXPECT_FALSE(Model(&window)->index(report, 0).data(Qt::FontRole).isValid());
    }
    // The record and the row's type.
    const QModelIndex first = Model(&window)->index(report, 0);
    // The selection code and these tests get from a row to its record through this role, so it
    // must be the very pointer the model holds and not a copy. The type role tells files (1001)
    // from folders (1000).
    EXPECT_EQ(first.data(KEL_ROLE_RECORD).value<void*>(), Model(&window)->GetItem(report));
    EXPECT_EQ(first.data(KEL_ROLE_ITEM_TYPE).toInt(), 1001);
    EXPECT_EQ(Model(&window)->index(folder, 0).data(KEL_ROLE_ITEM_TYPE).toInt(), 1000);

    const QIcon icon = Model(&window)->index(RowOf(&window, "photo.png"), 0)
                           .data(Qt::DecorationRole)
                           .value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    if (mode == 3) {
      // The picture centred on the light grey square of the frame.
      const QImage thumb = icon.pixmap(96, 96).toImage();
      ASSERT_EQ(thumb.size(), QSize(96, 96));
      // The centre lies inside the picture whether or not it was enlarged. Scaled to the full
      // width, 40 by 20 would become 96 by 48 and cover the rows 24 to 71, so row 20, checked
      // below, is above it in either case.
      EXPECT_EQ(QColor(thumb.pixel(48, 48)).red(), 250);
      EXPECT_EQ(QColor(thumb.pixel(48, 48)).green(), 0);
      EXPECT_EQ(QColor(thumb.pixel(48, 20)), QColor("#F0F0F0")) << "above the short picture";
      const QImage plain = Model(&window)
                               ->index(RowOf(&window, "noext"), 0)
                               .data(Qt::DecorationRole)
                               .value<QIcon>()
                               .pixmap(96, 96)
                               .toImage();
      // Near the corner only the grey square shows. The centre must differ from it, which proves
      // that a file without a picture of its own still gets one drawn.
      EXPECT_EQ(QColor(plain.pixel(4, 4)), QColor("#F0F0F0"));
      EXPECT_NE(QColor(plain.pixel(48, 48)), QColor("#F0F0F0")) << "the file picture in the middle";
    }
  }
}

TEST(DirectoryView, HiddenExtensionsAndElidedNames) {
  Tree tree;
  Touch(tree.root + "/a_very_long_file_name_that_cannot_fit_under_a_thumbnail.txt", 1);
  Touch(tree.root + "/file.", 1);
  qrxtest::PromptScript prompts;
  {
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, Mode(KEL_VIEW_THUMBNAILS));
    ASSERT_TRUE(Open(&window, tree.root));
    const QString longText = Model(&window)->GetText(
        RowOf(&window, "a_very_long_file_name_that_cannot_fit_under_a_thumbnail.txt"));
    EXPECT_TRUE(longText.endsWith(" ...")) << longText.toStdString();
    // chopped(4) takes the " ..." off again, so this measures only the part of the name that was
    // kept.
    EXPECT_LE(window.fontMetrics().horizontalAdvance(longText.chopped(4)), 78);
    // Three edge cases of hiding: a final dot with nothing after it goes too, a leading dot does
    // not begin an extension, and a folder keeps its whole name although "a.b" looks like a name
    // with an extension.
    EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "file.")), "file");
    EXPECT_EQ(Model(&window)->GetText(RowOf(&window, ".profile")), ".profile");
    EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "a.b")), "a.b");
  }
  // The same names with extensions shown.
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_LIST, 0));
  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "report.pdf")), "report.pdf");
  EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "file.")), "file.");

  char out[256];
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"", ""}, {"ab", "ab"}};
  for (const auto& c : cases) {
    // Texts that already fit must come out unchanged and without dots, the empty one included.
    KEL_DirViewController::ElideText(c.text, 94, window.fontMetrics(), out);
    EXPECT_STREQ(out, c.expected);
  }
}

// --- stopping, sorting and filters ---------------------------------------------------

TEST(DirectoryView, StopKeepsTheRowsSoFarAndTheButtonReadsRefreshAgain) {
  TempDir dir;
  const std::string big = dir / "big";
  mkdir(big.c_str(), 0755);
  // There must be enough files that the fill is still running after its first slice, or there is
  // nothing to stop. Counting from 100000 gives every name six digits and so the same length.
  for (int i = 0; i < 60000; ++i) {
    const std::string path = big + "/f" + std::to_string(100000 + i) + ".dat";
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  // Open would wait for the end of the fill, so the location is opened directly and the wait below
  // ends with the first rows.
  ASSERT_EQ(window.GetLocationController()->OpenLocation(big.c_str(), 1, 1), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return Model(&window)->rowCount() > 0; }));
  ASSERT_TRUE(window.IsReading()) << "the fill is still running after its first slice";
  EXPECT_EQ(RefreshAction(&window)->text(), "Stop");
  // The same action stops a running fill and refreshes otherwise. The two checks that follow run
  // no events in between, so the stop has to be complete when trigger returns.
  RefreshAction(&window)->trigger();
  EXPECT_FALSE(window.IsReading());
  EXPECT_EQ(RefreshAction(&window)->text(), "Refresh");
  const int kept = Model(&window)->rowCount();
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, 60000);
  // Batches the reader had queued before the stop would be delivered here; the row count must not
  // move.
  QApplication::processEvents();
  EXPECT_EQ(Model(&window)->rowCount(), kept) << "nothing more arrives after Stop";
  // The reader runs at most 128 batches of 10 ahead of the view: well short
  // of the end, the listing itself was cancelled, and the status bar says so
  // instead of counting a part as the folder.
  if (kept < 60000 - 2000) {
    // Worked through at the limit: with 57999 rows kept, 128 batches of 10 put the reader at most
    // 1280 items further, at 59279 and still short of 60000. Closer to the end the listing may
    // already have been complete, so the text is not checked there.
    EXPECT_EQ(Status(&window), "Reading Directory Canceled - " + big);
  }
  std::vector<std::string> names = Names(&window);
  std::sort(names.begin(), names.end());
  // unique only finds equal neighbours, hence the sort before it. It returns the end of the list
  // just when no name occurs twice.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "each item once";
}

TEST(DirectoryView, HeaderClicksSortDetailsOnlyAndARefillShowsEachItemOnce) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  QHeaderView* header = window.GetTreeWidget()->header();
  EXPECT_FALSE(header->sectionsClickable()) << "the disk list's header";
  // Called directly, since the header of the disk list takes no clicks. The controller has to
  // refuse by itself as well, and -1 stands for no sort column.
  window.GetViewController()->ViewSectionClicked(1);
  EXPECT_EQ(window.GetViewController()->GetSortColumn(), -1) << "no sorting at the computer root";

  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_TRUE(header->sectionsClickable());
  // A folder opens sorted by name, and says so.
  EXPECT_EQ(window.GetViewController()->GetSortColumn(), 1);
  EXPECT_EQ(window.GetViewController()->GetSortDescending(), 0);
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  const std::vector<std::string> ascending = Names(&window);

  struct Step {
    int column;
    int descending;
  };
  // Name twice (descending, then ascending again), then Size (ascending).
  for (const Step& step : {Step{1, 1}, Step{1, 0}, Step{2, 0}}) {
    // Emits the header's signal as a click on that column would. A click on the current sort
    // column turns the direction round and one on another column starts ascending, so Name goes
    // from ascending to descending and back, and Size then begins ascending.
    header->sectionClicked(step.column);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    EXPECT_EQ(window.GetViewController()->GetSortColumn(), step.column);
    EXPECT_EQ(window.GetViewController()->GetSortDescending(), step.descending);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(),
              step.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    std::vector<std::string> names = Names(&window);
    ASSERT_EQ(names.size(), ascending.size()) << "each item once";
    EXPECT_EQ(Model(&window)->GetDirectoryRows(), 4) << "folders first";
    if (step.column == 1 && !step.descending) {
      EXPECT_EQ(names, ascending);
    }
    if (step.column == 1 && step.descending) {
      // With 4 folders in front, index 0 is the first folder and index 4 the first file. Both
      // groups are reversed, each within itself, so zeta leads the folders and report.pdf the
      // files.
      EXPECT_EQ(names[0], "zeta");
      EXPECT_EQ(names[4], "report.pdf");
    }
    if (step.column == 2) {
      // Smallest file first.
      EXPECT_EQ(names[4], ".profile");
      EXPECT_EQ(names.back(), "report.pdf");
    }
  }

  // Opening a location keeps the sort the user chose; other modes ignore
  // header clicks and keep it too.
  const std::vector<std::string> bySize = Names(&window);
  // Sorting by size differs from the order by name a folder first opens with, so an opening that
  // fell back to the default would show here.
  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_EQ(window.GetViewController()->GetSortColumn(), 2);
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(Names(&window), bySize);
  window.GetCommands()->SetListView();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  window.GetViewController()->ViewSectionClicked(1);
  EXPECT_EQ(window.GetViewController()->GetSortColumn(), 2);
  EXPECT_FALSE(header->sectionsClickable());
  EXPECT_EQ(Names(&window), bySize);
}

TEST(DirectoryView, AnExtensionFilterShowsOnlyItsFilesAndOpeningClearsIt) {
  Tree tree;
  // The extension in capitals shows that the filter ignores case. Folders do not pass it at all,
  // so three files are the whole result.
  Touch(tree.root + "/second.TXT", 4);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_LIST));
  ASSERT_TRUE(Open(&window, tree.root));
  window.GetLocationController()->SetExtensionFilter("TXT");
  // The filter is used by the next fill, so each change of it is followed by a new start of the
  // view.
  ASSERT_EQ(window.GetViewController()->StartLocationView(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(Names(&window), (std::vector<std::string>{"link_file.txt", "notes.txt", "second.TXT"}));
  window.GetLocationController()->ClearExtensionFilter();
  ASSERT_EQ(window.GetViewController()->StartLocationView(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  // The ten entries of the tree and second.TXT: with the filter cleared the folders are back too.
  EXPECT_EQ(Names(&window).size(), 11u);
  // Set without a new fill: the opening that follows has to drop it, or the next folder would show
  // only its PDF files.
  window.GetLocationController()->SetExtensionFilter("PDF");
  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_EQ(window.GetLocationController()->GetExtensionFilter(), "");
}

// --- opening ---------------------------------------------------------------------

TEST(DirectoryView, AMissingPathIsToldAndTheRowsStay) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  ASSERT_TRUE(Open(&window, tree.root));
  const std::vector<std::string> before = Names(&window);
  const std::string missing = tree.root + "/gone";
  EXPECT_EQ(window.GetLocationController()->OpenLocation(missing.c_str(), 1, 1), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title.toStdString(), "Message");
  EXPECT_EQ(prompts.requests()[0].text.toStdString(), "Cannot open location: " + missing);
  // The location was refused before the view gave up its rows, so the list and the current path
  // still belong together.
  EXPECT_EQ(Names(&window), before);
  EXPECT_STREQ(window.GetExpManager()->GetLocation()->GetPath(), tree.root.c_str());
  // Up and Refresh come back; Up only away from the computer root.
  EXPECT_TRUE(window.GetRefreshButton()->isEnabled());
  EXPECT_TRUE(window.GetUpButton()->isEnabled());
  ASSERT_TRUE(Open(&window, KEL_EXP_COMPUTER_ROOT));
  EXPECT_FALSE(window.GetUpButton()->isEnabled());
  EXPECT_TRUE(window.GetRefreshButton()->isEnabled());
}

// A folder the user may not read is not entered: the status bar says so,
// no message box, nothing on the console; a folder that can be read but
// not entered shows its names with no size or times. Run as root the
// refusals are injected, else the folders' modes make them.
TEST(DirectoryView, AnUnreadableFolderIsToldInTheStatusBarAndANameOnlyFolderLists) {
  Tree tree;
  // For root the mode bits of a folder do not refuse access, so chmod alone would let the opening
  // succeed. That is why root runs take the injected errors instead.
  const bool root = geteuid() == 0;
  qrxtest::PromptScript prompts;
  qrxtest::ReportCapture reports;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  ASSERT_TRUE(Open(&window, tree.root));
  const std::vector<std::string> before = Names(&window);
  const std::string closed = tree.root + "/zeta";
  if (root) {
    KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  } else {
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  }
  EXPECT_EQ(window.GetLocationController()->OpenLocation(closed.c_str(), 1, 1), 0);
  // Both ways of refusing are undone before the checks, whichever was used, so nothing later in
  // the test meets a closed folder or a fault still armed.
  KEL_FaultDisarmAll();
  chmod(closed.c_str(), 0755);
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
  EXPECT_EQ(Status(&window), "Access denied: " + closed);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_STREQ(window.GetExpManager()->GetLocation()->GetPath(), tree.root.c_str());
  EXPECT_EQ(Names(&window), before);
  EXPECT_EQ(Status(&window), "Access denied: " + closed) << "the refill keeps the line";

  // Readable, not enterable: the names (folders first), empty sizes and
  // dates.
  Touch(closed + "/inside.txt", 5, 1000000000);
  mkdir((closed + "/deeper").c_str(), 0755);
  if (root) {
    // Refused from the moment the folder is open for listing.
    KEL_SetListDirHook([](void*, const char*) { KEL_FaultArm(KEL_FAULT_STAT, 1, EACCES, 0); },
                       nullptr);
  } else {
    // Read permission without execute permission lets the names be listed but refuses to look at
    // the entries themselves, which is the case wanted here.
    ASSERT_EQ(chmod(closed.c_str(), 0444), 0);
  }
  // The result is kept and asserted only after the clean-up: an ASSERT here would leave the test
  // with the hook, the fault or the folder's mode still in place.
  const bool opened = Open(&window, closed);
  KEL_SetListDirHook(nullptr, nullptr);
  KEL_FaultDisarmAll();
  chmod(closed.c_str(), 0755);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Names(&window), (std::vector<std::string>{"deeper", "inside.txt"}));
  const int file = RowOf(&window, "inside.txt");
  // Size and Last Modified stay empty. A 0 or a date from 1970 would pass off missing information
  // as real.
  EXPECT_EQ(Cell(&window, file, 2), "");
  EXPECT_EQ(Cell(&window, file, 4), "") << "no time is known";
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(reports.count(), 0u);
}

// A mount table that the reader blocks on until the test writes it. The test
// releases it from its own timer once enough events have run, so a slow
// machine cannot answer before the test has seen the wait; a long fallback
// keeps a test whose events never run from hanging.
struct HeldMountTable {
  TempDir dir;
  std::string fifo = dir / "mountinfo";
  // Starts out without a thread and gets one in the constructor's body, when the mutex, the
  // condition and the flag below exist. Starting it in this place would let it use members that
  // are not yet constructed.
  std::thread writer;
  std::mutex lock;
  std::condition_variable wake;
  bool released = false;
  HeldMountTable() {
    // Opening a FIFO for reading blocks until somebody opens it for writing, and that is what
    // holds the reader back.
    mkfifo(fifo.c_str(), 0600);
    KEL_SetMountInfoPath(fifo.c_str());
    writer = std::thread([this] {
      {
        std::unique_lock<std::mutex> hold(lock);
        // The condition is tested before sleeping and after each wake-up, so a release that came
        // before the thread got here is not lost and a wake-up without a release does not let it
        // go on.
        wake.wait_for(hold, std::chrono::seconds(30), [this] { return released; });
      }
      // This open in turn waits for the reader. The temporary stream closes at the end of the
      // statement, which gives the reader its end of file after the single line.
      std::ofstream(fifo) << "1 0 240:1 / / rw - ext4 /dev/qrxa1 rw\n";
    });
  }
  void Release() {
    {
      // The flag changes under the mutex, so the change cannot fall between the writer's test of
      // it and its going to sleep, where the notification would be missed.
      std::lock_guard<std::mutex> hold(lock);
      released = true;
    }
    wake.notify_all();
  }
  // A thread has to be joined before its object is destroyed. The writer ends only after something
  // opened the FIFO for reading, so a test that creates this table must also open the computer
  // root. The path is put back last, when the table has been delivered.
  ~HeldMountTable() {
    Release();
    if (writer.joinable()) writer.join();
    KEL_SetMountInfoPath(nullptr);
  }
};

TEST(DirectoryView, ASlowAnswerShowsTheWaitBoxAndHoldsOffASecondOpeningSilently) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  ASSERT_TRUE(Open(&window, tree.root));

  // A quick answer: the timer runs only after the wait, with no box.
  int quickBoxes = -1;
  // The start value -1 tells a timer that never ran from one that found no box. The box is a child
  // of the window, so findChildren sees it.
  QTimer::singleShot(0, &window, [&] { quickBoxes = window.findChildren<KEL_WaitDlg*>().size(); });
  ASSERT_TRUE(Open(&window, tree.root));
  QApplication::processEvents();
  EXPECT_EQ(quickBoxes, 0);

  HeldMountTable table;
  int ticks = 0;
  QString title;
  QString text;
  int second = -1;
  QTimer timer;
  // OpenLocation below does not return until the table is released, so everything to be seen
  // during the wait is collected here, from events that run inside that call.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    for (KEL_WaitDlg* box : window.findChildren<KEL_WaitDlg*>()) {
      if (box->isVisible()) {
        title = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>()) text += label->text();
      }
    }
    // This call comes from within the first opening, which still holds the view. It must return 0
    // at once and without a prompt, since a box here would interrupt the opening under way.
    if (ticks == 2) second = window.GetLocationController()->OpenLocation(tree.root.c_str(), 1, 1);
    if (ticks == 4) table.Release();
  });
  timer.start(10);
  QElapsedTimer watch;
  watch.start();
  EXPECT_EQ(window.GetLocationController()->OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1), 1);
  timer.stop();
  // The table is released at tick 4. With one tick in each gap between the waits, three waits of
  // 200 ms lie between tick 1 and tick 4, which makes 600 ms.
  EXPECT_GE(watch.elapsed(), 600);
  // Events run between the 200 ms waits.
  EXPECT_GE(ticks, 2) << "events ran while waiting";
  EXPECT_EQ(title, "Please Wait ...");
  EXPECT_TRUE(text.contains("Reading Directory ...")) << text.toStdString();
  EXPECT_EQ(second, 0) << "the view was held";
  EXPECT_EQ(prompts.count(), 0u) << "silently";
  EXPECT_TRUE(window.findChildren<KEL_WaitDlg*>().isEmpty());
  EXPECT_EQ(window.GetExpManager()->GetLocation()->IsComputerRoot(), 1);
}

// The rows point at the location's records, which the reader frees when it
// takes a new location: while the answer is awaited (events run, the view
// repaints) the view holds no rows, and a repaint reads nothing freed.
TEST(DirectoryView, TheRowsAreGoneBeforeTheReaderFreesTheirRecords) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(Open(&window, tree.root));
  // Without rows before the opening, the check for no rows during it would prove nothing.
  ASSERT_GT(Model(&window)->rowCount(), 0);

  HeldMountTable table;
  int ticks = 0;
  int rowsSeen = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    KEL_ExpModel* model = Model(&window);
    // Summed over the ticks, so a single row at any one of them leaves the total above 0.
    rowsSeen += model->rowCount();
    // What a repaint reads: every cell of every row, and its record.
    for (int row = 0; row < model->rowCount(); ++row) {
      if (const tagKEL_EXP_ITEM* item = model->GetItem(row)) rowsSeen += item->name[0] ? 0 : 1;
      for (int column = 0; column < model->columnCount(); ++column) {
        // The value is dropped on purpose: reading the cell is the test, because it goes through
        // the record just as painting does.
        model->data(model->index(row, column), Qt::DisplayRole);
      }
    }
    // repaint paints immediately, where update would only queue it. That needs a window that is
    // shown, hence the show at the start of this test.
    window.GetTreeWidget()->viewport()->repaint();
    if (ticks == 3) table.Release();
  });
  timer.start(10);
  EXPECT_EQ(window.GetLocationController()->OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1), 1);
  timer.stop();
  EXPECT_GE(ticks, 2) << "events ran while waiting";
  EXPECT_EQ(rowsSeen, 0) << "rows were shown while the reader held the command";
  EXPECT_EQ(prompts.count(), 0u);
}

// --- the disk list -------------------------------------------------------------------

tagKEL_DISK_VOLUME Volume(uint32_t kind, const char* root, uint64_t total, uint64_t free,
                          int readOnly = 0, uint32_t serial = 0) {
  tagKEL_DISK_VOLUME volume{};
  volume.kind = kind;
  volume.valid = 1;
  volume.ready = 1;
  volume.readOnly = readOnly;
  std::snprintf(volume.rootPath, sizeof volume.rootPath, "%s", root);
  // Skips the leading "/" of the root: "/home" gives "/dev/xhome" and "/" gives "/dev/x". The root
  // must therefore not be an empty string.
  std::snprintf(volume.device, sizeof volume.device, "/dev/x%s", root + 1);
  std::snprintf(volume.fsType, sizeof volume.fsType, "ext4");
  std::snprintf(volume.label, sizeof volume.label, "Label");
  // The history finds a disk by its serial, so two volumes of one kind in the same table need
  // serials of their own; the default depends on the kind alone.
  volume.serial = serial ? serial : 1000 + kind;
  volume.totalBytes = total;
  volume.freeBytes = free;
  return volume;
}

TEST(DiskList, BarsByStatusAndTheTextsOfDisksWithoutSpace) {
  QFont font;
  struct Case {
    tagKEL_DISK_VOLUME volume;
    int status;
    const char* text;  // none: the free space
    QColor fill;       // at (10, 12); invalid: the background
  };
  // The first four rows use the same volume, so the colour can only come from the status: -1 and 0
  // give blue, 5 yellow and 6 red. The others show a text instead of the free space, either for a
  // read-only disk or, with a total of 0, by the kind of the drive.
  const Case cases[] = {
      {Volume(KEL_VOLUME_LOCAL, "/a", 400, 300), -1, nullptr, QColor("#86AAD8")},
      {Volume(KEL_VOLUME_LOCAL, "/a", 400, 300), 0, nullptr, QColor("#86AAD8")},
      {Volume(KEL_VOLUME_LOCAL, "/a", 400, 300), 5, nullptr, QColor("#E0C820")},
      {Volume(KEL_VOLUME_LOCAL, "/a", 400, 300), 6, nullptr, QColor("#FB2C06")},
      {Volume(KEL_VOLUME_LOCAL, "/a", 400, 300, 1), -1, "Read Only", QColor()},
      {Volume(KEL_VOLUME_OPTICAL, "/a", 0, 0), -1, "Offline", QColor()},
      {Volume(KEL_VOLUME_REMOVABLE, "/a", 0, 0), -1, "No Media", QColor()},
      {Volume(KEL_VOLUME_FLOPPY, "/a", 0, 0), -1, "No Media", QColor()},
      {Volume(KEL_VOLUME_NETWORK, "/a", 0, 0), -1, "Disconnected", QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "usage") + " " + std::to_string(c.status));
    QString text;
    const QImage bar = KEL_DrawDiskBar(c.volume, c.status, font, &text).toImage();
    ASSERT_EQ(bar.size(), QSize(100, 26));
    EXPECT_EQ(text.toStdString(),
              c.text ? std::string(c.text) : KEL_FormatSizeString(c.volume.freeBytes));
    // The middle of the gradient, left of the text.
    const QColor at = QColor(bar.pixel(10, 12));
    const QColor expected = c.fill.isValid() ? c.fill : QColor("#d7d8db");
    // The bar is drawn as a gradient, so each channel may be up to 12 away from the scheme's
    // colour.
    EXPECT_NEAR(at.red(), expected.red(), 12);
    EXPECT_NEAR(at.green(), expected.green(), 12);
    EXPECT_NEAR(at.blue(), expected.blue(), 12);
    // A pixel value of 0 has no alpha: the corner is transparent, not black.
    EXPECT_EQ(bar.pixel(99, 25), 0u) << "the canvas outside the bar stays clear";
  }
  // 25 % used: 24 pixels from x = 1.
  EXPECT_EQ(KEL_DiskBarUsedWidth(400, 300), 24);
  const QImage quarter =
      KEL_DrawDiskBar(Volume(KEL_VOLUME_LOCAL, "/a", 400, 300), -1, font).toImage();
  // Above the text: blue up to x = 24, the grey background from x = 25.
  const QColor used(quarter.pixel(24, 3));
  const QColor unused(quarter.pixel(25, 3));
  // The gradient changes the brightness, so the two sides are told apart by hue: blue clearly
  // exceeds red in the used part, while the channels of the grey are nearly equal.
  EXPECT_GT(used.blue(), used.red() + 30);
  EXPECT_LT(std::abs(unused.blue() - unused.red()), 12);
  EXPECT_EQ(QColor(quarter.pixel(0, 12)), QColor("#409CBC")) << "the scheme's frame";
  EXPECT_EQ(KEL_DiskBarUsedWidth(100, 0), 98);
  EXPECT_EQ(KEL_DiskBarUsedWidth(100, 100), 0);
}

TEST(DiskList, RowsOverAnInjectedVolumeTable) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // The rows keep pointers into this vector, as the check of the record role against &volumes[0]
  // shows. It must outlive the rows and must not grow while they are shown.
  std::vector<tagKEL_DISK_VOLUME> volumes = {
      Volume(KEL_VOLUME_LOCAL, "/", 400000000000ull, 300000000000ull, 0, 11),
      Volume(KEL_VOLUME_LOCAL, "/home", 1000000000000ull, 10000000000ull, 0, 12),
      Volume(KEL_VOLUME_LOCAL, "/srv", 400000000000ull, 0, 0, 13),
      Volume(KEL_VOLUME_OPTICAL, "/media/cd", 0, 0),
      Volume(KEL_VOLUME_FLOPPY, "/media/fd", 0, 0),
  };
  KEL_DiskList* history = window.GetConfigUser()->GetDiskList();
  // The status texts come from the history, so it has to know the disks before the list is filled.
  history->UpdateStatistics(volumes);
  ASSERT_NE(history->FindDisk(12), nullptr);
  // The history's status follows the free space: 1 % free is almost full,
  // none is full.
  ASSERT_EQ(history->FindDisk(12)->GetStatusCode(), 5u);
  ASSERT_EQ(history->FindDisk(13)->GetStatusCode(), 6u);
  ASSERT_EQ(window.GetViewController()->FillDiskList(&volumes), 1);
  QStandardItemModel* model = window.GetView()->GetDiskModel();
  ASSERT_EQ(model->rowCount(), 5);
  EXPECT_EQ(model->columnCount(), 7);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Disk");
  EXPECT_EQ(model->index(1, 1).data().toString(), "/home\n/dev/xhome");
  EXPECT_EQ(model->index(1, 2).data().toString(), "Label\next4");
  // Used is total less free: 400 minus 300 billion bytes leaves 100 billion. A drive without a
  // total shows NA for both, as row 3 does.
  EXPECT_EQ(model->index(0, 3).data().toString().toStdString(),
            "Total: " + KEL_FormatSizeString(400000000000ull) +
                "\nUsed: " + KEL_FormatSizeString(100000000000ull));
  EXPECT_EQ(model->index(0, 5).data().toString(), "No Change");
  EXPECT_EQ(model->index(1, 5).data().toString(), "Disk Almost Full");
  EXPECT_EQ(model->index(2, 5).data().toString(), "Disk Full");
  EXPECT_EQ(model->index(3, 5).data().toString(), "NA");
  EXPECT_EQ(model->index(3, 3).data().toString(), "Total: NA\nUsed: NA");
  EXPECT_EQ(model->index(0, 0).data(KEL_ROLE_RECORD).value<void*>(), &volumes[0]);
  EXPECT_EQ(model->index(4, 0).data(KEL_ROLE_ITEM_TYPE).toInt(), 1000);
  EXPECT_TRUE(model->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
  // The bar of the yellow disk (99 % used).
  const QImage bar = model->index(1, 4).data(Qt::DecorationRole).value<QPixmap>().toImage();
  ASSERT_EQ(bar.size(), QSize(100, 26));
  EXPECT_GT(QColor(bar.pixel(5, 6)).red(), QColor(bar.pixel(5, 6)).blue() + 40);
  EXPECT_TRUE(window.GetTreeWidget()->indexWidget(model->index(4, 6)) == nullptr) << "no floppy tile";
  // The three local disks add up to 400 + 1000 + 400 = 1800 billion bytes in total and 300 + 10 +
  // 0 = 310 billion free; the optical drive and the floppy add 0.
  EXPECT_EQ(Status(&window), "Total Space " + KEL_FormatSizeString(1800000000000ull) +
                                 ", Free Space " + KEL_FormatSizeString(310000000000ull));
  EXPECT_FALSE(window.GetTreeWidget()->header()->sectionsClickable());
  EXPECT_FALSE(window.GetTreeWidget()->header()->isSortIndicatorShown());

  // Selecting disks: the counters and the texts of one and of several.
  window.GetTreeWidget()->selectionModel()->select(
      model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.GetTreeWidget()->selectionModel()->setCurrentIndex(model->index(1, 0),
                                                            QItemSelectionModel::NoUpdate);
  // The recount is called by hand here after the selection was changed in code; the counters and
  // the status line are read after it.
  window.GetSelection()->TreeItemSelected();
  EXPECT_EQ(window.GetSelection()->GetSelectedDisks(), 1u);
  EXPECT_EQ(Status(&window), "/home Label, Total Space " + KEL_FormatSizeString(1000000000000ull) +
                                 ", Free Space " + KEL_FormatSizeString(10000000000ull));
  window.GetTreeWidget()->selectionModel()->select(
      model->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  window.GetSelection()->TreeItemSelected();
  EXPECT_EQ(window.GetSelection()->GetSelectedDisks(), 2u);
  // Disks count as directories too, because each one stands for its root folder when paths are
  // collected. The empty optical drive adds nothing, so the sums in the text below are still those
  // of /home.
  EXPECT_EQ(window.GetSelection()->GetSelectedDirs(), 2u);
  EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 0u);
  EXPECT_EQ(Status(&window), "2 Disks Selected, Total Space " +
                                 KEL_FormatSizeString(1000000000000ull) + ", Free Space " +
                                 KEL_FormatSizeString(10000000000ull));
}

// --- selection and status texts ---------------------------------------------------------

int FsInfo(void* context, const char*, uint64_t* total, uint64_t* free) {
  // The context points at the test's own flag, so a test changes the answer by changing its
  // variable and need not set the hook again.
  const int ok = *static_cast<int*>(context);
  *total = 1000000;
  *free = 5000;
  return ok;
}

TEST(Selection, InputListsFromTheViewAndTheirFailures) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  ASSERT_TRUE(Open(&window, tree.root));

  // Nothing selected: the location itself, or nothing and a box.
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 1), 1);
  // The calls here show what the two arguments do. With 1 as the second, an empty selection falls
  // back to the open location; with 0 the call fails. The first decides whether that failure is
  // told in a box.
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{tree.root});
  EXPECT_TRUE(window.GetSelection()->GetInputFiles().empty());
  EXPECT_EQ(window.GetSelection()->InitSelection(0, 0), 0);
  EXPECT_EQ(prompts.count(), 0u) << "copy and cut never ask";
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 0), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(),
            "Select one or more directories or files to process.");

  // A folder and two files, joined by one "/".
  Select(&window, {RowOf(&window, "zeta"), RowOf(&window, "notes.txt"), RowOf(&window, "report.pdf")});
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 1), 1);
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{tree.root + "/zeta"});
  EXPECT_EQ(window.GetSelection()->GetInputFiles(),
            (KEL_PathList{tree.root + "/notes.txt", tree.root + "/report.pdf"}));
  // The folder adds nothing to the size: 10 bytes of notes.txt and 1500 of report.pdf make 1510.
  EXPECT_EQ(window.GetSelection()->GetSelectedFilesSize(), 1510u);
  char text[512];
  window.GetSelection()->GetSelectionText(text, sizeof text);
  // The buffer has room for more, yet the text names only the folder and leaves out the two files.
  EXPECT_EQ(std::string(text), tree.root + "/zeta");

  // A vanished file is not tested; a vanished folder fails the launch.
  unlink((tree.root + "/notes.txt").c_str());
  // Files in the selection are not looked up on the disk, so the deleted one goes unnoticed here.
  // Folders are, which is why removing zeta makes the next call fail with a critical box.
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 1), 1);
  rmdir((tree.root + "/zeta").c_str());
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 1), 0);
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(prompts.requests()[1].text.toStdString(),
            "Selected directory (" + tree.root + "/zeta) does not exist");

  // At "/" a child path has one "/".
  ASSERT_TRUE(Open(&window, "/"));
  // The location already ends in "/", so joining it and the name with another one would give
  // "//tmp".
  const int tmp = RowOf(&window, "tmp");
  ASSERT_GE(tmp, 0);
  Select(&window, {tmp});
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 0), 1);
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{"/tmp"});
}

TEST(Selection, GetSelectionTextLeavesOutWhatDoesNotFit) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_LIST));
  ASSERT_TRUE(Open(&window, tree.root));
  Select(&window, {0, 1});
  ASSERT_EQ(window.GetSelection()->InitSelection(1, 0), 1);
  const std::string first = tree.root + "/a.b";
  // Rows 0 and 1 are a.b and alpha, the first two folders in name order, and their paths are
  // joined with "; ".
  const std::string both = first + "; " + tree.root + "/alpha";
  char text[1024];
  window.GetSelection()->GetSelectionText(text, sizeof text);
  EXPECT_EQ(std::string(text), both);
  // Room for the first path only: no separator after it.
  window.GetSelection()->GetSelectionText(text, first.size() + 3 + 5);
  EXPECT_EQ(std::string(text), first);
}

struct MountFixture {
  TempDir dir;
  std::string file = dir / "mountinfo";
  std::string outer = dir / "outer";
  std::string inner = dir / "outer/inner";
  MountFixture() {
    mkdir(outer.c_str(), 0755);
    mkdir(inner.c_str(), 0755);
    // Two local disks, one mounted inside the other, a network share and a memory file system: the
    // kinds that the choice of input folders has to tell apart. The folders net and ram are not
    // created here.
    std::ofstream(file) << "1 0 240:1 / " << outer << " rw - ext4 /dev/qrxa1 rw\n"
                        << "2 1 240:2 / " << inner << " rw - ext4 /dev/qrxa2 rw\n"
                        << "3 1 240:3 / " << dir.path() << "/net rw - nfs4 server:/x rw\n"
                        << "4 1 0:40 / " << dir.path() << "/ram rw - tmpfs tmpfs rw\n";
    KEL_SetMountInfoPath(file.c_str());
  }
  // The path is put back while the file still exists, since members are destroyed only after this
  // body has run.
  ~MountFixture() { KEL_SetMountInfoPath(nullptr); }
};

TEST(Selection, AtTheComputerRootTheFallbackTakesEveryLocalDiskAndASelectionAnyKind) {
  MountFixture mounts;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Open(&window, KEL_EXP_COMPUTER_ROOT));
  QStandardItemModel* model = window.GetView()->GetDiskModel();
  ASSERT_GE(model->rowCount(), 3);
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 1), 1);
  // Nested mount points: each taken.
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), (KEL_PathList{mounts.outer, mounts.inner}));
  int network = -1;
  for (int row = 0; row < model->rowCount(); ++row) {
    const auto* volume =
        static_cast<const tagKEL_DISK_VOLUME*>(model->index(row, 0).data(KEL_ROLE_RECORD).value<void*>());
    if (volume->kind == KEL_VOLUME_NETWORK) network = row;
  }
  ASSERT_GE(network, 0);
  // A selected folder has to exist, or InitSelection fails with a box, and the fixture only names
  // this one in its table. Once chosen by the user, a disk of any kind is taken.
  mkdir((mounts.dir / "net").c_str(), 0755);
  window.GetTreeWidget()->selectionModel()->select(
      model->index(network, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 1), 1);
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{mounts.dir / "net"});
}

TEST(Selection, StatusTextsTable) {
  Tree tree;
  int fsOk = 1;
  // From here on the free space is the fixed 5000 bytes, so whole status lines can be compared.
  // Setting fsOk to 0 makes the same hook fail.
  KEL_SetFileSystemInfoHook(&FsInfo, &fsOk);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  window.resize(1000, 900);
  window.show();
  const std::string free = KEL_FormatSizeString(5000);

  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_EQ(Status(&window), "4 Directories, 6 Files, Free Space " + free);
  // An empty folder ends its fill before it ever shows "Stop"; a full one
  // shows it while it fills.
  QStringList buttonTexts;
  // "Stop" may be shown only for a moment during a fill, so the action's changes are recorded as
  // they happen instead of being looked at afterwards.
  QObject::connect(RefreshAction(&window), &QAction::changed,
                   [&] { buttonTexts << RefreshAction(&window)->text(); });
  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_TRUE(buttonTexts.contains("Stop"));
  ASSERT_TRUE(Open(&window, tree.root + "/alpha"));
  // A fill whose first slice finds the listing complete and empty.
  buttonTexts.clear();
  ASSERT_EQ(window.GetViewController()->StartDirectoryView(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_FALSE(buttonTexts.contains("Stop"));
  // A folder without subfolders gets another form of the text, with the total size of its files
  // and "Free" in place of "Free Space". With subfolders only, as in the next opening, the files
  // are not mentioned.
  EXPECT_EQ(Status(&window), "0 Files, Total " + KEL_FormatSizeString(0) + ", Free " + free);
  mkdir((tree.root + "/zeta/one").c_str(), 0755);
  ASSERT_TRUE(Open(&window, tree.root + "/zeta"));
  EXPECT_EQ(Status(&window), "1 Directory, Free Space " + free);
  fsOk = 0;
  ASSERT_TRUE(Open(&window, tree.root));
  // The rows still arrive, since Open succeeded; only the status line tells of the failed query.
  EXPECT_EQ(Status(&window), "Unable to access location - " + tree.root);
  fsOk = 1;
  ASSERT_TRUE(Open(&window, tree.root));

  struct Case {
    std::vector<std::string> names;
    std::string text;
    std::string extension;
  };
  const std::vector<Case> cases = {
      {{"report.pdf"}, "report.pdf - Size " + KEL_FormatSizeString(1500), "PDF"},
      {{"photo.png"}, "photo.png - Size ", "PNG"},
      {{"alpha"}, tree.root + "/alpha", ""},
      {{"notes.txt", "report.pdf"}, "2 Files, " + KEL_FormatSizeString(1510) + " Selected", ""},
      {{"alpha", "zeta"}, "2 Directories Selected", ""},
      {{"alpha", "notes.txt"}, "1 Directory, 1 File Selected", ""},
      {{"alpha", "zeta", "notes.txt", "noext"}, "2 Directories, 2 Files Selected", ""},
  };
  for (const Case& c : cases) {
    std::vector<int> rows;
    for (const std::string& name : c.names) rows.push_back(RowOf(&window, name));
    Select(&window, rows);
    window.GetSelection()->TreeItemSelected();
    // Only as much as the expected text is compared, because the size of the written PNG is not
    // fixed. The extension is set for a single file and stays empty for a folder or for several
    // entries.
    EXPECT_EQ(Status(&window).substr(0, c.text.size()), c.text);
    EXPECT_STREQ(window.GetSelection()->GetSelectedExtension(), c.extension.c_str());
  }

  // The readers of the current row.
  void* record = nullptr;
  int row = -1;
  Select(&window, {RowOf(&window, "noext")});
  EXPECT_EQ(window.GetSelection()->GetSelectedItem(&record, &row), 1);
  EXPECT_EQ(record, Model(&window)->GetItem(RowOf(&window, "noext")));
  EXPECT_EQ(row, RowOf(&window, "noext"));
  window.GetTreeWidget()->clearSelection();
  // clearSelection leaves the current index where it was, so a reader that looked only at the
  // current row would still return noext. The record is set to null as well, so no caller keeps
  // the old one.
  EXPECT_EQ(window.GetSelection()->GetSelectedItem(&record, &row), 0) << "current but not selected";
  EXPECT_EQ(record, nullptr);

  // A pending copy or cut keeps its text and its lists through later
  // selections and a launcher that was cancelled.
  struct Clip {
    std::vector<std::string> names;
    unsigned long mode;
    std::string text;
  };
  const std::vector<Clip> clips = {
      {{"notes.txt"}, 2, "1 File, " + KEL_FormatSizeString(10) + " selected for copy"},
      {{"notes.txt", "report.pdf"}, 3, "2 Files, " + KEL_FormatSizeString(1510) + " selected for move"},
      {{"alpha"}, 2, "1 Directory selected for copy"},
      {{"alpha", "zeta"}, 3, "2 Directories selected for move"},
      {{"alpha", "notes.txt"}, 2, "1 Directory, 1 file selected for copy"},
  };
  for (const Clip& c : clips) {
    std::vector<int> rows;
    for (const std::string& name : c.names) rows.push_back(RowOf(&window, name));
    Select(&window, rows);
    // The lists have to be filled from the selection before the mode is set: 2 is a pending copy
    // and 3 a pending move, and they concern what was selected at that point.
    ASSERT_EQ(window.GetSelection()->InitSelection(0, 0), 1);
    window.GetSelection()->SetClipboardMode(c.mode);
    window.GetSelection()->UpdateStatusText();
    EXPECT_EQ(Status(&window), c.text);
    const KEL_PathList dirs = window.GetSelection()->GetClipboardDirs();
    const KEL_PathList files = window.GetSelection()->GetClipboardFiles();
    // Another selection, and a launcher whose dialog is cancelled.
    Select(&window, {RowOf(&window, "photo.png")});
    window.GetSelection()->TreeItemSelected();
    EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 1u);
    EXPECT_EQ(Status(&window), c.text);
    // Collecting inputs again, as a launcher does, puts photo.png in the input lists. The
    // clipboard lists must be separate from them, or a later paste would take the wrong file.
    ASSERT_EQ(window.GetSelection()->InitSelection(1, 0), 1);
    EXPECT_EQ(window.GetSelection()->GetClipboardDirs(), dirs);
    EXPECT_EQ(window.GetSelection()->GetClipboardFiles(), files);
    // A press on empty space keeps the clipboard; clearing the inputs ends it.
    QWidget* viewport = window.GetTreeWidget()->viewport();
    // Four pixels above the lower edge and below the last row, which needs the tall window set at
    // the start; the check after it makes sure no row is there.
    const QPoint empty(20, viewport->height() - 4);
    ASSERT_FALSE(window.GetTreeWidget()->indexAt(empty).isValid());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(window.GetSelection()->GetClipboardMode(), c.mode);
    EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 0u);
    // The second argument of 1 is what ends the pending copy or move; the click above dropped the
    // selection and left it alone.
    window.GetSelection()->ClearSelection(1, 1);
    EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
    EXPECT_TRUE(window.GetSelection()->GetClipboardFiles().empty());
    EXPECT_TRUE(window.GetSelection()->GetInputFiles().empty());
  }
  // The hook holds a pointer to the local fsOk, so it has to be removed before this test returns.
  KEL_SetFileSystemInfoHook(nullptr, nullptr);
}

TEST(Selection, NamesReachTheStatusBarAndTheBoxAsTheyAreAndLongLinesAreCut) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  // Printf directives in names are plain text.
  const std::string folder = "100% %s %n";
  const std::string file = "50%d.txt";
  mkdir((tree.root + "/" + folder).c_str(), 0755);
  Touch(tree.root + "/" + file, 4);
  // A folder whose path is longer than a status line holds (511 bytes).
  const std::string longName(200, 'd');
  std::string deep = tree.root;
  for (int level = 0; level < 3; ++level) {
    // Each level adds 201 bytes, so three add 603 and pass the 511 of a status line by themselves,
    // whatever the temporary folder is called. A single name of 200 bytes stays within the usual
    // limit of 255.
    deep += "/" + longName;
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_GT(deep.size(), 511u);

  struct Case {
    std::string location;
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {tree.root, folder, tree.root + "/" + folder},
      {tree.root, file, file + " - Size " + KEL_FormatSizeString(4)},
      {tree.root + "/" + longName + "/" + longName, longName, deep.substr(0, 511)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(&window, c.location));
    const int row = RowOf(&window, c.name);
    ASSERT_GE(row, 0) << c.name;
    Select(&window, {row});
    window.GetSelection()->TreeItemSelected();
    EXPECT_EQ(Status(&window), c.text) << c.name;
  }

  // The box of a selected folder that went away names it as it is.
  ASSERT_TRUE(Open(&window, tree.root));
  Select(&window, {RowOf(&window, folder)});
  ASSERT_EQ(rmdir((tree.root + "/" + folder).c_str()), 0);
  // Here the path goes into a longer message, so the check covers the building of the box text as
  // well as that of the status line.
  EXPECT_EQ(window.GetSelection()->InitSelection(1, 0), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(),
            "Selected directory (" + tree.root + "/" + folder + ") does not exist");
}

// --- view modes and the gallery ------------------------------------------------------

TEST(DirectoryView, ViewModeMenusAndSettings) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_LIST));
  ASSERT_TRUE(Open(&window, tree.root));
  struct Row {
    const char* entry;
    int mode;
    bool listShown;
    QSize icon;
  };
  // The window starts in List, so Details comes first and List last: every entry then really
  // changes the mode, from 1 to 0, 2, 3 and back to 1.
  const Row rows[] = {{"Details", 0, false, QSize(16, 16)},
                      {"Icons", 2, true, QSize(32, 32)},
                      {"Thumbnails", 3, true, QSize(96, 96)},
                      {"List", 1, true, QSize(16, 16)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    for (QAction* action : window.GetViewMenu()->actions()) {
      // The "&" in an action's text marks its shortcut letter and is taken out before comparing.
      if (action->text().remove('&') == row.entry) action->trigger();
    }
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    EXPECT_EQ(window.GetCommands()->GetViewMode(), row.mode);
    EXPECT_EQ(window.GetConfigUser()->GetViewMode(), static_cast<uint32_t>(row.mode));
    EXPECT_EQ(window.GetListWidget()->isVisibleTo(&window), row.listShown);
    if (row.listShown) {
      EXPECT_EQ(window.GetListWidget()->iconSize(), row.icon);
    }
    EXPECT_EQ(Model(&window)->rowCount(), 10) << "the location is read again";
    EXPECT_EQ(Model(&window)->GetViewMode(), row.mode);
    EXPECT_EQ(window.GetTreeWidget()->header()->sectionsClickable(), row.mode == 0);
    // Built anew after the change, since its check mark reflects the mode at the time it is made.
    // The pointer deletes it at the end of each round although the window is its parent.
    std::unique_ptr<QMenu> popup(window.GetActions()->CreateViewModeMenu(&window));
    for (QAction* action : popup->actions()) {
      if (action->text().remove('&') == row.entry) {
        EXPECT_TRUE(action->isChecked());
      }
    }
  }
}

// Columns and cells follow their texts and the font: nothing of a name or
// a date is cut where the view has room, at the default font and at 1.5
// times it; a column the user sized keeps its size.
TEST(DirectoryView, ColumnsAndListCellsFitTheirTextsAndTheFont) {
  Tree tree;
  const std::string longName = "a quarterly report with a long descriptive name, final version.pdf";
  Touch(tree.root + "/" + longName, 20, 1600000000);
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, Mode(KEL_VIEW_DETAILS, 0));
    QFont font = window.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    // The font is set before the window is shown and the folder opened, so the first fill already
    // sizes the columns for it.
    window.setFont(font);
    window.resize(1200, 700);
    window.show();
    ASSERT_TRUE(Open(&window, tree.root));
    KEL_QuorixTreeWidget* tree_ = window.GetTreeWidget();
    const QFontMetrics metrics(tree_->font());
    const int row = RowOf(&window, longName);
    ASSERT_GE(row, 0);
    for (int column = 1; column < Model(&window)->columnCount(); ++column) {
      SCOPED_TRACE(column);
      const QString text = Cell(&window, row, column);
      EXPECT_GE(tree_->columnWidth(column), metrics.horizontalAdvance(text)) << text.toStdString();
      // The cast reaches the public sizeHintForColumn of the base class; the tree view's own
      // override is protected. The hint counts the other rows and the cell margins too, which the
      // plain text width does not.
      EXPECT_GE(tree_->columnWidth(column), static_cast<QAbstractItemView*>(tree_)->sizeHintForColumn(column));
    }
    // A column the user sized keeps its width on the next fill.
    tree_->header()->resizeSection(4, 40);
    window.GetLocationController()->RefreshLocation();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    // At 40 pixels the Last Modified text does not fit, so a refill that sized this column again
    // would show up as a different width.
    EXPECT_EQ(tree_->columnWidth(4), 40);

    // List: a cell as wide as the widest name with its icon.
    window.GetCommands()->SetListView();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    KEL_QuorixListWidget* list = window.GetListWidget();
    const QFontMetrics listMetrics(list->font());
    int widest = 0;
    for (const std::string& text : Texts(&window)) {
      widest = std::max(widest, listMetrics.horizontalAdvance(QString::fromStdString(text)));
    }
    // In List all cells share one grid, so its width has to serve the longest name in the folder
    // together with the icon.
    EXPECT_GE(list->gridSize().width(), widest + list->iconSize().width());
    EXPECT_GE(list->gridSize().height(), listMetrics.height());
    EXPECT_EQ(prompts.count(), 0u);
  }
}

// What the main window cuts although its view has room: a Details column
// (a long name may give way only where the columns cannot all fit, keeping
// its share of the view while the others scroll sideways), a List
// cell narrower than its name and icon while the view is wider, a button or
// label text.
std::vector<std::string> CutViewTexts(KEL_QuorixGui* window) {
  std::vector<std::string> found = qrxtest::CutColumns(window, true);
  for (const std::string& text : qrxtest::ClippedTexts(window)) found.push_back(text);
  KEL_QuorixListWidget* list = window->GetListWidget();
  if (list->isVisibleTo(window)) {
    const QFontMetrics metrics(list->font());
    const int room = list->viewport()->width();
    KEL_ExpModel* model = Model(window);
    for (int row = 0; row < model->rowCount(); ++row) {
      const QString text = model->GetText(row);
      const int need = metrics.horizontalAdvance(text) + list->iconSize().width();
      const int has = list->visualRect(model->index(row, 0)).width();
      // A narrow cell counts only if it could have been wider. One that needs 300 pixels and has
      // 200 is reported in a view of 1000; in a view of 210 it is not, because 200 is not below
      // 210 - 16 = 194.
      if (has < need && has < room - 16) {
        found.push_back("list cell '" + text.toStdString() + "' needs " + std::to_string(need) +
                        " px, has " + std::to_string(has) + " of " + std::to_string(room));
      }
    }
  }
  return found;
}

// The window under each look a desktop gives it: the default font, one and
// a half times it (the window opening at its size for that font) and a
// dark palette; `check` runs under each, the window's own look after.
void UnderEachLook(KEL_QuorixGui* window, const std::function<void(const char*)>& check) {
  // The size is remembered because the large font may make the window grow; it is put back before
  // the palette is tried, so that look is checked at the first size again.
  const QSize size = window->size();
  check("default font");
  QFont large = window->font();
  large.setPointSizeF(large.pointSizeF() * 1.5);
  window->setFont(large);
  QApplication::processEvents();
  // expandedTo takes the larger value in each direction, so the window grows where the font needs
  // it and does not shrink.
  window->resize(window->size().expandedTo(window->sizeHint()));
  QApplication::processEvents();
  check("1.5 times the font");
  // A default-constructed font takes back the one set above, so the window follows the
  // application's font again; the empty palette below does the same for the colours.
  window->setFont(QFont());
  window->resize(size);
  window->setPalette(qrxtest::DarkPalette());
  QApplication::processEvents();
  check("dark palette");
  window->setPalette(QPalette());
  QApplication::processEvents();
}

// Dates in a twelve-hour locale: the form whose "PM" a narrow column cut.
struct TwelveHourLocale {
  // Default-constructed, and so a copy of the default locale before the constructor's body
  // replaces it. The tests create this object first, so the window already formats its dates with
  // the new locale.
  QLocale before;
  TwelveHourLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~TwelveHourLocale() { QLocale::setDefault(before); }
};

const char* const kLongName = "a quarterly report with a long descriptive name, final version of the year.pdf";

// A long name takes what it needs where the other columns leave it room,
// even past three fifths of the view; names, sizes and dates stay whole
// under every look in Details and List.
TEST(DirectoryView, LongNamesAreNotCutWhereThereIsRoom) {
  TwelveHourLocale locale;
  Tree tree;
  Touch(tree.root + "/" + kLongName, 20, 1600000000 + 12 * 3600);
  Touch(tree.root + "/another long name of a file kept for the records of the team.txt", 1 << 20,
        1700000000);
  struct Row {
    const char* what;
    int width;
    bool onlySize;  // every Details column but Name and Size switched off
  };
  const Row rows[] = {{"every column", 1024, false}, {"name and size in a narrow window", 800, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    // The switched-off columns come back before the window keeps its
    // configuration for the next test.
    std::vector<KEL_InfoField*> switchedOff;
    StartWindow(&window, [&](KEL_QuorConfigUser* user) {
      // The mode's change is built and run on the spot, because StartWindow takes only one tweak
      // and the columns have to be changed in the same one.
      Mode(KEL_VIEW_DETAILS, 0)(user);
      for (auto* node = user->GetDetailedColumns()->GetHead(); node; node = node->GetNext()) {
        KEL_InfoField* field = node->GetItem();
        if (!row.onlySize || !field || !field->GetEnabled() || std::strcmp(field->GetName(), "Size") == 0)
          continue;
        field->SetEnabled(0);
        // Only columns that were on are remembered, so switching them back at the end does not
        // turn on one that was off before.
        switchedOff.push_back(field);
      }
    });
    window.resize(row.width, 700);
    window.show();
    ASSERT_TRUE(Open(&window, tree.root));
    ASSERT_GE(RowOf(&window, kLongName), 0);
    for (int mode : {KEL_VIEW_DETAILS, KEL_VIEW_LIST}) {
      SCOPED_TRACE(mode);
      if (mode == KEL_VIEW_LIST) {
        window.GetCommands()->SetListView();
        ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
      }
      UnderEachLook(&window, [&](const char* look) {
        // ADD_FAILURE does not end the test, so one run lists every cut text under every look.
        for (const std::string& cut : CutViewTexts(&window)) ADD_FAILURE() << look << ": " << cut;
      });
    }
    EXPECT_EQ(prompts.count(), 0u);
    for (KEL_InfoField* field : switchedOff) field->SetEnabled(1);
  }
}

TEST(DirectoryView, Gallery) {
  TwelveHourLocale locale;
  Tree tree;
  Touch(tree.root + "/" + kLongName, 20, 1600000000 + 12 * 3600);
  for (int i = 0; i < 12; ++i) {
    QImage picture(64, 40 + i * 4, QImage::Format_RGB32);
    // Heights from 40 to 84 pixels and hues from 0 to 330 degrees: the thumbnails differ in shape
    // and colour and can be told apart in the saved picture.
    picture.fill(QColor::fromHsv(i * 30, 160, 220));
    picture.save(QString::fromStdString(tree.root + "/picture" + std::to_string(i) + ".png"), "PNG");
  }
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS, 0));
  window.resize(1024, 700);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  std::vector<tagKEL_DISK_VOLUME> volumes = {
      Volume(KEL_VOLUME_LOCAL, "/", 400 * 1000000000ull, 300 * 1000000000ull, 0, 11),
      Volume(KEL_VOLUME_LOCAL, "/home", 900 * 1000000000ull, 9 * 1000000000ull, 0, 12),
      Volume(KEL_VOLUME_LOCAL, "/srv", 100 * 1000000000ull, 100000ull, 0, 13),
      Volume(KEL_VOLUME_LOCAL, "/boot", 1000000000ull, 500000000ull, 1, 14),
      Volume(KEL_VOLUME_OPTICAL, "/media/cdrom", 0, 0),
      Volume(KEL_VOLUME_NETWORK, "/net/share", 0, 0),
  };
  KEL_DiskList* history = window.GetConfigUser()->GetDiskList();
  history->UpdateStatistics(volumes);
  window.GetViewController()->FillDiskList(&volumes);
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "directory_view_disk_list"));
  // Runs before a folder is opened, so the texts checked here are those of the disk rows.
  UnderEachLook(&window, [&](const char* look) {
    for (const std::string& cut : CutViewTexts(&window)) ADD_FAILURE() << "disk list, " << look << ": " << cut;
  });

  ASSERT_TRUE(Open(&window, tree.root));
  const char* names[] = {"directory_view_details", "directory_view_list", "directory_view_icons",
                         "directory_view_thumbnails"};
  for (int mode : {0, 1, 2, 3}) {
    // The window starts in Details, so the first round only saves the picture. The later ones
    // switch and wait for the new fill, as each change of mode reads the location again.
    if (mode != window.GetCommands()->GetViewMode()) {
      void (KEL_WindowCommands::*const modeSlots[])() = {
          &KEL_WindowCommands::SetDetailedView, &KEL_WindowCommands::SetListView,
          &KEL_WindowCommands::SetIconView, &KEL_WindowCommands::SetThumbnailView};
      (window.GetCommands()->*modeSlots[mode])();
      ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    }
    // Lets pending layout and paint events run, so the saved picture shows the finished view.
    QApplication::processEvents();
    EXPECT_TRUE(qrxtest::SaveToGallery(&window, names[mode]));
  }
}

// --- a large folder -----------------------------------------------------------------

TEST(DirectoryView, AHundredThousandFilesStayResponsive) {
  TempDir dir;
  const std::string big = dir / "big";
  mkdir(big.c_str(), 0755);
  for (int i = 0; i < 100000; ++i) {
    const std::string path = big + "/file" + std::to_string(100000 + i) + ".txt";
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, Mode(KEL_VIEW_DETAILS));
  window.show();
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longestGap = 0;
  qint64 firstRow = -1;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    // The ticker is due every 5 ms, so a longer distance between two ticks is time in which the
    // event loop was not free to serve the user.
    longestGap = std::max(longestGap, now - last);
    last = now;
    if (firstRow < 0 && Model(&window)->rowCount() > 0) firstRow = now;
  });
  clock.start();
  ticker.start(5);
  ASSERT_EQ(window.GetLocationController()->OpenLocation(big.c_str(), 1, 1), 1);
  // The opening itself waits for the answer (bounded by its own wait box).
  last = clock.elapsed();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }, 60000));
  ticker.stop();
  EXPECT_EQ(Model(&window)->rowCount(), 100000);
  // firstRow starts at -1 and is set from a tick, so this also proves that events ran once rows
  // had arrived.
  EXPECT_GE(firstRow, 0);
  // Timings are only printed: bench_dir_view measures them on a quiet machine.
  std::printf("first row %lld ms, full fill %lld ms, longest gap %lld ms\n",
              static_cast<long long>(firstRow), static_cast<long long>(clock.elapsed()),
              static_cast<long long>(longestGap));

  // The model holds up under the tester: all rows at once, then a refill
  // after a header click with the tester watching every insertion (the
  // tester's own checks grow with the rows, so the timing above runs
  // without it).
  QAbstractItemModelTester tester(Model(&window),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The names are already in order: one click reverses them.
  window.GetTreeWidget()->header()->sectionClicked(1);
  // The whole folder is filled again in the new order, this time with the tester following each
  // insertion, so it gets the same long limit of 60000 ms.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }, 60000));
  EXPECT_EQ(Model(&window)->rowCount(), 100000);
  // The names run from file100000 to file199999, since 100000 + 99999 = 199999, so the last of
  // them leads after the reversal.
  EXPECT_STREQ(Model(&window)->GetItem(0)->name, "file199999.txt");
}

}  // namespace
