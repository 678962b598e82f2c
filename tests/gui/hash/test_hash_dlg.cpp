// The hash results window over real hash runs in the task manager: digests
// against the system's checksum tools in every type, the unreadable file,
// whole and selected exports, the empty and one-file lists, the properties
// dialog, the folder opener and the type chooser.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/hash/KEL_HashManager.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/hash/KEL_HashSigPropDlg.h"
#include "gui/hash/KEL_QuorixHashDlg.h"
#include "gui/hash/KEL_SigTypeDlg.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/text/KEL_Text.h"
#include "tests/gui/hash/TaskRunRig.h"

namespace {

// The index is the signature type number the tests pass to Hash: 0 is SHA256, 1 is SHA1, 2 is MD5.
// The order has to stay in step with those values, because a loop over the types picks its tool by
// position.
const char* const kTools[] = {"sha256sum", "sha1sum", "md5sum"};
// Shown in place of a digest for a file that could not be read, both in the digest column and in
// the properties dialog. The tests compare it character by character.
const char* const kErrorText = "!!! Error Accessing File !!!";

// Every test hashes a real folder through the task manager and opens the window on the loaded
// engine. The engine pointer is obtained from the task, so the task is kept in a member while
// dialogs use it.
class HashDlgTest : public hashtest::TaskRunRig {
 protected:
  void SetUp() override {
    TaskRunRig::SetUp();
    tree = dir / "tree";
    // The sizes matter: 6, 200000, 1 and 5 bytes. The status line test adds them up and the
    // properties test expects 6 for this file, so a changed content needs both expectations
    // changed.
    dir.WriteFile("tree/a.txt", "alpha\n");
    dir.WriteFile("tree/sub/b.bin", std::string(200000, 'b'));
    // The comma and the spaces give the exports and the quoted command line in ToolDigest a name
    // that would break careless splitting.
    dir.WriteFile("tree/sub/c, with comma.txt", "c");
    dir.WriteFile("tree/d.txt", "delta");
  }
  void TearDown() override {
    // Disarmed before the base teardown, so that a fault left armed by a test that returned early
    // cannot strike while the manager is destroyed or in the next test.
    KEL_FaultDisarmAll();
    TaskRunRig::TearDown();
  }

  // Hashes `folder` in `type` as the program does; the loaded engine.
  KEL_HashManager* Hash(uint32_t type, const std::string& folder) {
    // The operation starts from the user configuration, and the type is then set on it explicitly,
    // so the result does not depend on the profile's type.
    KEL_HashCommandOperation op(&user);
    op.GetOperation()->SetSignatureType(type);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, folder.c_str());
    EXPECT_EQ(KEL_DoHash(manager.get(), &op, &dirs, nullptr, "Hash Signatures", &task, KEL_START_NOW, nullptr), 1);
    // The expectation above does not end the function, so a failed start has to be caught here
    // before the task is used.
    if (!task) return nullptr;
    // Waits for the end and loads the saved state into the engine; the window is opened on these
    // loaded results.
    Finish(task);
    EXPECT_EQ(task->GetCommandName(), "Hash Signatures");
    // The cast gives null if the task carries another kind of engine, which is why callers assert
    // on the result before opening a dialog.
    return dynamic_cast<KEL_HashManager*>(task->GetProcessManager());
  }

  std::unique_ptr<KEL_QuorixHashDlg> Open(KEL_HashManager* engine) {
    // The dialog receives the engine as a plain pointer and the caller owns just the dialog.
    // UpdateDialog runs before any test reads the rows.
    auto dialog = std::make_unique<KEL_QuorixHashDlg>(nullptr, context, engine);
    dialog->UpdateDialog();
    return dialog;
  }

  // Maps the path in column 1 to the digest in column 2. Two rows with the same path would
  // collapse into one entry, so a check on the map's size also requires distinct paths.
  static std::map<std::string, std::string> Rows(const QTreeWidget* view) {
    std::map<std::string, std::string> rows;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      rows[view->topLevelItem(i)->text(1).toStdString()] = view->topLevelItem(i)->text(2).toStdString();
    return rows;
  }

  // What the tool prints for each file: windows show digests the same way.
  static std::string ToolDigest(const char* tool, const std::string& path) {
    // Single quotes carry spaces and commas through the shell. A path that itself contains a
    // single quote would end the quoting early, so test files must not have one.
    std::string out = hashtest::CommandOutput(std::string(tool) + " '" + path + "'");
    // The tools print the digest, a space and then the file name, so the part before the first
    // space is the digest. Empty output stays empty and then fails the comparison.
    out = out.substr(0, out.find(' '));
    return out;
  }

  std::string tree;
  // Replaced by each call of Hash; tests that hash more than once delete the finished task by this
  // id first.
  KEL_TaskRef task;
};

TEST_F(HashDlgTest, RowsHoldTheChecksumToolsDigestsInEveryType) {
  for (uint32_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(kTools[type]);
    KEL_HashManager* engine = Hash(type, tree);
    ASSERT_NE(engine, nullptr);
    auto dialog = Open(engine);
    const QTreeWidget* view = dialog->GetFileView();
    const auto rows = Rows(view);
    ASSERT_EQ(rows.size(), 4u);
    for (const char* name : {"a.txt", "sub/b.bin", "sub/c, with comma.txt", "d.txt"}) {
      const std::string path = tree + "/" + name;
      // Asserted first because at() on the next line throws for a missing path.
      ASSERT_TRUE(rows.count(path)) << path;
      EXPECT_EQ(rows.at(path), ToolDigest(kTools[type], path)) << path;
    }
    const std::string shortName = type == 0 ? "SHA256" : type == 1 ? "SHA1" : "MD5";
    EXPECT_EQ(dialog->windowTitle().toStdString(), shortName + " Hash Signatures");
    EXPECT_EQ(view->headerItem()->text(2).toStdString(), shortName + " Signature");
    char size[64] = "";
    // The four file sizes of SetUp, 200012 bytes together, formatted by the program's own function
    // so that the test does not fix the unit or rounding.
    KEL_FormatSize(6 + 200000 + 1 + 5, size, sizeof size);
    EXPECT_EQ(dialog->GetStatusLabel()->text().toStdString(),
              "4 Files, " + std::string(size) + " - " + shortName + " Hash Signatures");
    EXPECT_TRUE(dialog->GetExportButton()->isEnabled());
    EXPECT_FALSE(view->isSortingEnabled());
    // Shown at its opening size: the digest column holds whole digests,
    // the file names take the rest of the row.
    dialog->show();
    // Lets Qt deliver the pending show, resize and layout events; column widths read before that
    // would not be the opening ones.
    QApplication::processEvents();
    // Digests of one type have the same number of characters, so the first row stands for the
    // column.
    const int digestWidth = view->fontMetrics().horizontalAdvance(QString::fromStdString(rows.begin()->second));
    EXPECT_GE(view->columnWidth(2), digestWidth);
    // The three columns fill the viewport to the pixel: no gap at the right and no horizontal
    // scrolling.
    EXPECT_EQ(view->columnWidth(0) + view->columnWidth(1) + view->columnWidth(2), view->viewport()->width());
    dialog->hide();
    // Takes the finished task out of the manager before the next type is hashed, so the rounds do
    // not add up towards the limit of ten tasks set in the rig.
    manager->DeleteTask(task->GetTaskId());
  }
}

TEST_F(HashDlgTest, UnreadableFileShowsTheErrorTextAlsoInItsProperties) {
  // Armed just before the run and disarmed right after it, so the injected EIO can hit the hashing
  // but not the dialog or the checks that follow.
  KEL_FaultArm(KEL_FAULT_READ, 1, EIO);
  KEL_HashManager* engine = Hash(0, tree);
  KEL_FaultDisarmAll();
  ASSERT_NE(engine, nullptr);
  auto dialog = Open(engine);
  QTreeWidget* view = dialog->GetFileView();
  // Which file meets the fault is not assumed. The value -1 means none found yet, so a second
  // failed row trips the expectation in the loop.
  int failed = -1;
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    const std::string digest = view->topLevelItem(i)->text(2).toStdString();
    if (digest == kErrorText) {
      EXPECT_EQ(failed, -1) << "one failed row";
      failed = i;
    } else {
      const std::string path = view->topLevelItem(i)->text(1).toStdString();
      EXPECT_EQ(digest, ToolDigest("sha256sum", path));
    }
  }
  ASSERT_GE(failed, 0);

  // Its properties: the error text, disabled, and no file rows.
  view->setCurrentItem(view->topLevelItem(failed));
  qrxtest::ReportCapture reports;
  // An assertion inside the handler returns from the handler alone, and a handler that is not
  // called reports nothing. The flag, checked after the click, proves that the dialog came up.
  bool seen = false;
  // Registered before the click, because a modal dialog holds the caller until something closes
  // it; the accept at the end of the handler does that.
  qrxtest::AnswerNextModal([&](QDialog* modal) {
    auto* props = dynamic_cast<KEL_HashSigPropDlg*>(modal);
    ASSERT_NE(props, nullptr);
    seen = true;
    EXPECT_EQ(props->windowTitle(), "SHA256 Signature Properties");
    EXPECT_EQ(props->GetDigestLine()->text(), kErrorText);
    EXPECT_FALSE(props->GetDigestLine()->isEnabled());
    EXPECT_EQ(props->GetPropertyView()->topLevelItemCount(), 0);
    props->accept();
  });
  dialog->ItemClicked(view->topLevelItem(failed), 1);
  EXPECT_TRUE(seen);
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(HashDlgTest, PropertiesShowTheFileAndKeepTheirMarginsWhenResized) {
  KEL_HashManager* engine = Hash(1, tree);
  ASSERT_NE(engine, nullptr);
  auto dialog = Open(engine);
  QTreeWidget* view = dialog->GetFileView();
  // The row is found by the end of its path, as the order of the rows is not part of this test.
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1).endsWith("/a.txt")) row = view->topLevelItem(i);
  ASSERT_NE(row, nullptr);

  // No current highlighted row: the properties entry does nothing.
  view->setCurrentItem(nullptr);
  // No modal handler is registered at this point, so a dialog opened by mistake would have nothing
  // to close it.
  dialog->SignatureProperties();

  view->setCurrentItem(row);
  bool seen = false;
  qrxtest::AnswerNextModal([&](QDialog* modal) {
    auto* props = dynamic_cast<KEL_HashSigPropDlg*>(modal);
    ASSERT_NE(props, nullptr);
    seen = true;
    EXPECT_EQ(props->GetDigestLine()->text().toStdString(), ToolDigest("sha1sum", tree + "/a.txt"));
    EXPECT_TRUE(props->GetDigestLine()->isReadOnly());
    std::map<std::string, std::string> fields;
    const QTreeWidget* list = props->GetPropertyView();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      fields[list->topLevelItem(i)->text(0).toStdString()] = list->topLevelItem(i)->text(1).toStdString();
    EXPECT_EQ(fields["Path"], tree + "/a.txt");
    EXPECT_EQ(fields["Size"], "6");
    EXPECT_TRUE(fields.count("Last Modified"));
    // One even and one odd width, so the centring of the button is tried with and without a
    // rounded half: 440 / 2 is 220, 701 / 2 gives 350.
    for (QSize size : {QSize(440, 200), QSize(701, 333)}) {
      props->resize(size);
      // Read back from the dialog, so the margins are measured against the size it really took.
      const int w = props->width(), h = props->height();
      EXPECT_EQ(props->GetDigestLine()->geometry().left(), 10);
      // In Qt right() is left + width - 1. A margin of 10 pixels therefore puts the edge at w -
      // 11, for example 429 in a dialog 440 wide.
      EXPECT_EQ(props->GetDigestLine()->geometry().right(), w - 11);
      EXPECT_EQ(props->GetPropertyView()->geometry().left(), 10);
      EXPECT_EQ(props->GetPropertyView()->geometry().right(), w - 11);
      // Leaves 44 pixels under the list for the button row: at height 200 the list ends at 155 and
      // the button at 189.
      EXPECT_EQ(props->GetPropertyView()->geometry().bottom(), h - 45);
      const QRect close = props->GetCloseButton()->geometry();
      EXPECT_EQ(close.bottom(), h - 11);
      EXPECT_LE(std::abs(close.center().x() - w / 2), 1);
    }
    props->accept();
  });
  dialog->SignatureProperties();
  EXPECT_TRUE(seen);

  // The file removed since: the digest stays, no rows, one report naming it.
  ASSERT_EQ(unlink((tree + "/a.txt").c_str()), 0);
  qrxtest::ReportCapture reports;
  seen = false;
  qrxtest::AnswerNextModal([&](QDialog* modal) {
    auto* props = dynamic_cast<KEL_HashSigPropDlg*>(modal);
    ASSERT_NE(props, nullptr);
    seen = true;
    // This separates a file that has vanished from one that failed to hash: the stored digest is
    // still valid data, so the line stays enabled.
    EXPECT_TRUE(props->GetDigestLine()->isEnabled());
    EXPECT_NE(props->GetDigestLine()->text(), kErrorText);
    EXPECT_EQ(props->GetPropertyView()->topLevelItemCount(), 0);
    props->accept();
  });
  dialog->SignatureProperties();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(reports.Has("Cannot access file - " + tree + "/a.txt", 5));
}

TEST_F(HashDlgTest, WholeAndSelectedExportsWriteTheirRowsInEachFormat) {
  KEL_HashManager* engine = Hash(2, tree);
  ASSERT_NE(engine, nullptr);
  auto dialog = Open(engine);
  QTreeWidget* view = dialog->GetFileView();
  ASSERT_EQ(view->topLevelItemCount(), 4);
  // Taken in view order, so index i in the checks below is the same row that setSelected
  // highlights.
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) names.push_back(view->topLevelItem(i)->text(1).toStdString());
  auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };

  struct Case {
    int type;
    const char* caption;
    const char* filter;
  } cases[] = {{0, "Save HTML Report", "HTML Files (*.html)"},
               {1, "Save Text Report", "Text Files (*.txt)"},
               {2, "Save Excel CSV Report", "Excel CSV Files (*.csv)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    for (bool selected : {false, true}) {
      qrxtest::PromptScript prompts;
      // A separate file for each format and selection, so a report left by an earlier round cannot
      // satisfy the checks of a later one.
      const std::string path = dir / ("report-" + std::to_string(c.type) + (selected ? "-sel" : "-all"));
      prompts.ChoosePath(path);
      // Rows 1 and 3 are highlighted again in each round because an export clears them. They are
      // highlighted for whole exports too, which shows that those ignore the selection.
      view->clearSelection();
      view->topLevelItem(1)->setSelected(true);
      view->topLevelItem(3)->setSelected(true);
      // The export shows a modal progress dialog. The closer polls from a timer and rejects the
      // dialog once the job has left states 10 and 11, which lets the export call return.
      hashtest::ProgressCloser closer;
      if (selected) {
        if (c.type == 0) dialog->ExportSelectedHtmlReport();
        if (c.type == 1) dialog->ExportSelectedTextReport();
        if (c.type == 2) dialog->ExportSelectedCsvReport();
      } else {
        if (c.type == 0) dialog->ExportHtmlReport();
        if (c.type == 1) dialog->ExportTextReport();
        if (c.type == 2) dialog->ExportCsvReport();
      }
      EXPECT_EQ(closer.closed, 1);
      EXPECT_EQ(closer.lastState, 1);
      ASSERT_EQ(prompts.count(), 1u);
      EXPECT_EQ(prompts.requests()[0].title, c.caption);
      EXPECT_EQ(prompts.requests()[0].filter, c.filter);
      EXPECT_TRUE(view->selectedItems().isEmpty()) << "an export clears the highlight";
      // The name as typed: no extension added.
      const std::string text = qrxtest::ReadFile(path);
      ASSERT_FALSE(text.empty());
      for (int i = 0; i < 4; ++i) {
        // A whole export needs all four names. A selected one needs those of rows 1 and 3 and must
        // lack those of rows 0 and 2.
        const bool wanted = !selected || i == 1 || i == 3;
        EXPECT_EQ(text.find(base(names[i])) != std::string::npos, wanted) << names[i];
      }
    }
  }

  // A selected export with nothing highlighted asks nothing and writes nothing.
  qrxtest::PromptScript prompts;
  view->clearSelection();
  dialog->ExportSelectedTextReport();
  // The request for a path would be the first visible step of an export, so a count of zero shows
  // it stopped before that.
  EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(HashDlgTest, EmptyAndOneFileListsSpellTheirCounts) {
  ASSERT_EQ(mkdir((dir / "none").c_str(), 0700), 0);
  KEL_HashManager* engine = Hash(0, dir / "none");
  ASSERT_NE(engine, nullptr);
  {
    // The inner block ends the dialog before its task is deleted below.
    auto dialog = Open(engine);
    EXPECT_EQ(dialog->GetFileView()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->GetExportButton()->isEnabled());
    // The menu has the dialog as its parent and is also owned here. Declared after the dialog it
    // is destroyed first, and Qt then removes it from the parent's children, so it is not deleted
    // twice.
    std::unique_ptr<QMenu> menu(dialog->BuildContextMenu(dialog.get()));
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "SHA256 Hash Signatures");
    EXPECT_EQ(dialog->GetStatusLabel()->text().toStdString(), "0 Files, 0 Bytes - SHA256 Hash Signatures");
  }
  manager->DeleteTask(task->GetTaskId());
  dir.WriteFile("one/only.txt", "x");
  engine = Hash(0, dir / "one");
  ASSERT_NE(engine, nullptr);
  auto dialog = Open(engine);
  // One file takes the singular in the title as well as in the status line, for the file, the byte
  // and the signature.
  EXPECT_EQ(dialog->windowTitle(), "SHA256 Hash Signature");
  EXPECT_EQ(dialog->GetStatusLabel()->text().toStdString(), "1 File, 1 Byte - SHA256 Hash Signature");
  std::unique_ptr<QMenu> menu(dialog->BuildContextMenu(dialog.get()));
  EXPECT_TRUE(menu->isEnabled());
  QStringList entries;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) entries << action->text();
  // Compares wording and order; separators were left out above, so their places are not checked.
  EXPECT_EQ(entries, QStringList({"Signature Properties ...", "Open File Location in Explorer ...",
                                  "Export HTML Report ...", "Export Text Report ...",
                                  "Export Excel CSV Report ..."}));
}

TEST_F(HashDlgTest, OpenFileLocationHandsOverTheWholeFolderOfALongPath) {
  // Each round adds 31 characters to the 4 of "tree", and the loop stops after ten rounds at 314.
  // The length comes from nesting, as a single name that long would exceed the usual limit for one
  // path component.
  std::string deep = "tree";
  while (deep.size() < 300) deep += "/folder-with-a-rather-long-name";
  dir.WriteFile(deep + "/deep.txt", "deep");
  KEL_HashManager* engine = Hash(0, tree);
  ASSERT_NE(engine, nullptr);
  auto dialog = Open(engine);
  QTreeWidget* view = dialog->GetFileView();
  std::vector<std::string> opened;
  // The replacement records the folder instead of starting a desktop program. It refers to the
  // local vector, so the old opener has to be put back before the test returns.
  KEL_DesktopOpener old = KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return 1;
  });
  dialog->OpenFileLocation();  // no current row: nothing
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1).endsWith("/deep.txt")) view->setCurrentItem(view->topLevelItem(i));
  dialog->OpenFileLocation();
  KEL_SetDesktopOpener(old);
  // Exactly one entry: the call without a current row added nothing, and the later one passed the
  // folder uncut and without the file name.
  EXPECT_EQ(opened, std::vector<std::string>{dir / deep});
}

TEST_F(HashDlgTest, TypeChooserStartsAtTheProfilesTypeAndAnswersKeys) {
  for (uint32_t type = 0; type < 3; ++type) {
    user.GetDefaultProfile()->SetSignatureType(type);
    KEL_SigTypeDlg chooser(nullptr, &user);
    EXPECT_EQ(chooser.windowTitle(), "Select Signature Type");
    ASSERT_EQ(chooser.GetTypeBox()->count(), 3);
    EXPECT_EQ(chooser.GetTypeBox()->itemText(0), "SHA256 Signature");
    EXPECT_EQ(chooser.GetTypeBox()->itemText(2), "MD5 Signature");
    EXPECT_EQ(chooser.GetSignatureType(), static_cast<int>(type));
  }
  // The loop above left the profile at type 2, so index 1 chosen below is a real change from the
  // starting value.
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    KEL_SigTypeDlg chooser(nullptr, &user);
    QWidget* focused = qrxtest::Focused(&chooser);
    // The key goes to the focused widget, so the test first makes sure that this is the OK button.
    EXPECT_EQ(focused, chooser.GetOkButton());
    chooser.GetTypeBox()->setCurrentIndex(1);
    QTest::keyClick(focused, static_cast<Qt::Key>(key));
    EXPECT_EQ(chooser.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    // The chosen type reads 1 after Escape as well. A caller has to look at the dialog's result
    // before using the type.
    EXPECT_EQ(chooser.GetSignatureType(), 1);
  }
}

}  // namespace
