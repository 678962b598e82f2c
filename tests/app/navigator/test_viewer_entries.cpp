// The main window's viewer entries: the Details columns and file types
// edited from the View menu, the image viewer and the EXIF viewer.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/log/KEL_QuorLog.h"
#include "core/config/KEL_InfoFieldList.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_EditColumnsDlg.h"
#include "gui/viewer/KEL_ExifViewerDlg.h"
#include "gui/viewer/KEL_FileTypesDlg.h"
#include "gui/viewer/KEL_ImageViewer.h"
#include "tests/gui/viewer/ViewerFixtures.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"

namespace test_viewer_entries {

using Tweak = std::function<void(KEL_QuorConfigUser*)>;

// Brings a window up to Details mode for a test. The tweak runs once the configuration is loaded
// but before the advanced flags are read and the interface is built, so both steps see its
// changes. An empty tweak is skipped, because calling an empty std::function throws. A failed
// ASSERT here returns only from this helper; the calling test still goes on.
void StartWindow(KEL_QuorixGui* window, const Tweak& tweak = {}) {
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  window->GetConfigUser()->SetFirstStart(0);
  if (tweak) tweak(window->GetConfigUser());
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
  window->GetCommands()->SetDetailedView();
}

// Gives false both when the location is refused and when reading has not ended within the wait, so
// callers that assert on it can use the model's rows at once.
bool Open(KEL_QuorixGui* window, const std::string& path) {
  if (!window->GetLocationController()->OpenLocation(path.c_str(), 1, 1)) return false;
  return qrxtest::WaitUntil([&] { return !window->IsReading(); });
}

// Finds an entry by its visible text, ignoring the mnemonic marks. text() returns a copy, so
// remove() leaves the action itself untouched. The result is nullptr when no entry matches.
QAction* ViewEntry(KEL_QuorixGui* window, const QString& text) {
  for (QAction* action : window->GetViewMenu()->actions()) {
    if (action->text().remove('&') == text) return action;
  }
  return nullptr;
}

// The titles from column 2 on, in model order. The two leading columns are left out, so front() is
// the first column whose place the user can change.
QStringList Headers(KEL_QuorixGui* window) {
  QStringList headers;
  KEL_ExpModel* model = window->GetView()->GetFileModel();
  for (int column = 2; column < model->columnCount(); ++column) {
    headers << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  return headers;
}

// The comparison is exact, case included; -1 means the name is not in the model.
int RowOf(KEL_QuorixGui* window, const std::string& name) {
  KEL_ExpModel* model = window->GetView()->GetFileModel();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (name == model->GetItem(row)->name) return row;
  }
  return -1;
}

// Matches the whole text of one column among top-level items only. Making an item current does not
// select it in every selection mode, so it is also selected explicitly. Without a match the tree
// stays as it was.
void Select(QTreeWidget* tree, const QString& text, int column) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    if (tree->topLevelItem(i)->text(column) != text) continue;
    tree->setCurrentItem(tree->topLevelItem(i));
    tree->topLevelItem(i)->setSelected(true);
  }
}

// The tests count on exactly these three files: a JPEG with EXIF tags, a PNG without them and a
// file that is no image. That gives three rows in the view but two pictures in the viewer. dir
// must stay declared before root, whose initializer uses it.
struct Folder {
  qrxtest::TempDir dir;
  std::string root = dir / "pictures";
  Folder() {
    mkdir(root.c_str(), 0755);
    viewertest::Write(root + "/camera.jpg", viewertest::JpegWithExif(viewertest::Picture(40, 30),
                                                                     viewertest::CameraTags()));
    viewertest::Write(root + "/plain.png", viewertest::Encoded(viewertest::Picture(30, 30), "PNG"));
    viewertest::Write(root + "/notes.log", "a log");
  }
};

TEST(ViewerEntries, ColumnsCancelLeavesEverythingAndSaveSetsTheDetailsColumnsUp) {
  Folder folder;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  // The window is built on the context, so it is declared after it: locals are destroyed in
  // reverse order and the window goes first.
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Open(&window, folder.root));
  const QStringList before = Headers(&window);
  // Without this check, the later one that Size is gone could pass on a list that never had it.
  ASSERT_TRUE(before.contains("Size"));

  // Cancel after a tick and a move: the live list is as it was.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* columns = dynamic_cast<KEL_EditColumnsDlg*>(dialog);
    ASSERT_NE(columns, nullptr);
    // Row 0 is Size: the same untick followed by Save disables that field below. Column 0 carries
    // the check box, column 1 the name.
    columns->GetTree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    Select(columns->GetTree(), "Type", 1);
    qrxtest::FindButton(dialog, "Up")->click();
    dialog->reject();
  });
  // The answer is registered first because trigger() runs the handler synchronously and a modal
  // dialog holds it until it is closed.
  ViewEntry(&window, "Customize Columns ...")->trigger();
  EXPECT_EQ(Headers(&window), before);
  KEL_InfoField* size = nullptr;
  // Unchanged headers alone could just mean the folder was not read again, so the configuration's
  // own list is checked too: Size still enabled, Type still last.
  ASSERT_EQ(window.GetConfigUser()->GetDetailedColumns()->GetField("Size", &size), 1);
  EXPECT_EQ(size->GetEnabled(), 1);
  EXPECT_STREQ(window.GetConfigUser()->GetDetailedColumns()->GetTail()->GetItem()->GetName(), "Type");

  // Save: Size goes, Type comes first; the folder is read again with them.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* columns = dynamic_cast<KEL_EditColumnsDlg*>(dialog);
    ASSERT_NE(columns, nullptr);
    columns->GetTree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    Select(columns->GetTree(), "Type", 1);
    // Type starts at the tail, so one step is not enough here; five bring it to the head. A longer
    // default column list could need more.
    for (int i = 0; i < 5; ++i) qrxtest::FindButton(dialog, "Up")->click();
    qrxtest::FindButton(dialog, "Save")->click();
  });
  ViewEntry(&window, "Customize Columns ...")->trigger();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  const QStringList after = Headers(&window);
  EXPECT_FALSE(after.contains("Size"));
  ASSERT_FALSE(after.isEmpty());
  EXPECT_EQ(after.front(), "Type");
  EXPECT_EQ(window.GetView()->GetFileModel()->rowCount(), 3);
  // A second configuration object loads the settings anew, so these checks see what was stored and
  // not what the window holds in memory.
  KEL_QuorConfigUser stored(window.GetConfig());
  ASSERT_EQ(stored.Init(), 1);
  ASSERT_EQ(stored.LoadConfig(), 1);
  EXPECT_STREQ(stored.GetDetailedColumns()->GetHead()->GetItem()->GetName(), "Type");
  ASSERT_EQ(stored.GetDetailedColumns()->GetField("Size", &size), 1);
  EXPECT_EQ(size->GetEnabled(), 0);
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(ViewerEntries, ASavedFileTypeIsDrawnInTheDetailsRows) {
  Folder folder;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Open(&window, folder.root));
  // Both runs click Add with the same form input and differ only in the closing button, so Cancel
  // has to drop a type already added in the dialog.
  auto addLog = [](QDialog* dialog, bool save) {
    auto* types = dynamic_cast<KEL_FileTypesDlg*>(dialog);
    ASSERT_NE(types, nullptr);
    types->SetFormRunner([](KEL_FileTypeDlg& form) {
      form.GetExtensionEdit()->setText("log");
      form.GetNameEdit()->setText("Log Book");
      form.GetBoldCheck()->setChecked(true);
      // The chooser is set before SelectBackground(), which takes the colour from it; the row's
      // background is compared with the same value below.
      form.SetColorChooser([](QWidget*, const QColor&) { return QColor("#C0E0FF"); });
      form.SelectBackground();
      return int(QDialog::Accepted);
    });
    qrxtest::FindButton(dialog, "Add")->click();
    qrxtest::FindButton(dialog, save ? "Save" : "Cancel")->click();
  };
  qrxtest::AnswerNextModal([&](QDialog* dialog) { addLog(dialog, false); });
  ViewEntry(&window, "Customize File Types ...")->trigger();
  EXPECT_EQ(window.GetConfigUser()->GetFileTypeList()->IsFileTypeExists("LOG"), 0);

  qrxtest::AnswerNextModal([&](QDialog* dialog) { addLog(dialog, true); });
  ViewEntry(&window, "Customize File Types ...")->trigger();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(window.GetConfigUser()->GetFileTypeList()->IsFileTypeExists("LOG"), 1);
  const int row = RowOf(&window, "notes.log");
  ASSERT_GE(row, 0);
  const QModelIndex name = window.GetView()->GetFileModel()->index(row, 1);
  EXPECT_TRUE(name.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(name.data(Qt::BackgroundRole).value<QColor>(), QColor("#C0E0FF"));
  bool typeShown = false;
  // The place of the type column is not assumed: one matching cell in any column from 2 on is
  // enough.
  for (int column = 2; column < window.GetView()->GetFileModel()->columnCount(); ++column) {
    typeShown |= window.GetView()->GetFileModel()->index(row, column).data().toString() == "Log Book";
  }
  EXPECT_TRUE(typeShown);
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(ViewerEntries, ImagesOpenInTheViewerOnlyWithTheOption) {
  Folder folder;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_EQ(window.GetConfigUser()->SetAdvancedOption("Use Internal Image Viewer", 1), 1);
  std::string shown;
  int listed = 0;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* viewer = dynamic_cast<KEL_ImageViewer*>(dialog);
    ASSERT_NE(viewer, nullptr);
    shown = viewer->GetCurrentImage() ? viewer->GetCurrentImage()->GetFileName() : "";
    listed = static_cast<int>(viewer->GetImageList()->GetCount());
    dialog->close();
  });
  EXPECT_EQ(window.GetNewItems()->ViewImage((folder.root + "/plain.png").c_str()), 1);
  EXPECT_EQ(shown, folder.root + "/plain.png");
  // camera.jpg and plain.png are listed though only the latter was asked for; notes.log is left
  // out.
  EXPECT_EQ(listed, 2);
  // Not an image, or the option off: the caller hands the file on.
  EXPECT_EQ(window.GetNewItems()->ViewImage((folder.root + "/notes.log").c_str()), 0);
  ASSERT_EQ(window.GetConfigUser()->SetAdvancedOption("Use Internal Image Viewer", 0), 1);
  EXPECT_EQ(window.GetNewItems()->ViewImage((folder.root + "/plain.png").c_str()), 0);
}

TEST(ViewerEntries, ExifViewerOpensOnlyWithTagsToShow) {
  Folder folder;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  QString title;
  int rows = 0;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* exif = dynamic_cast<KEL_ExifViewerDlg*>(dialog);
    ASSERT_NE(exif, nullptr);
    // Title and row count are copied out while the dialog is open and compared after ShowExif()
    // has returned.
    title = dialog->windowTitle();
    rows = exif->GetTree()->topLevelItemCount();
    dialog->accept();
  });
  EXPECT_EQ(window.GetNewItems()->ShowExif((folder.root + "/camera.jpg").c_str()), 1);
  EXPECT_EQ(title, "EXIF Viewer - camera.jpg");
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(window.GetNewItems()->ShowExif((folder.root + "/plain.png").c_str()), 0);
  // Only the last message is compared, since starting the window may have logged others before it.
  const auto logged = window.GetLog()->GetMessageList();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().record.level, 5u);
  EXPECT_EQ(std::string(logged.back().record.text),
            "Error reading EXIF data from - " + folder.root + "/plain.png");
  EXPECT_EQ(prompts.count(), 0u);
}

}  // namespace
