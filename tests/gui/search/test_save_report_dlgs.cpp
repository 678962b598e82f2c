// The save-report dialogs of the search, disk-space and change-monitor
// windows: their own titles, names, counts and scopes on the common rules,
// browsing, the empty-name refusal, and their look.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <string>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/search/KEL_SearchReport.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// The dialog is owned here, while count is a plain pointer obtained from that dialog, to be used
// only as long as the dialog lives.
struct Made {
  std::unique_ptr<KEL_ReportSaveDlg> dialog;
  QSpinBox* count;  // none for the disk-space dialog
};

// These reports are shared by all tests in the file, so a title set in one test is still there in
// the next. Tests that depend on a title set it themselves first.
KEL_SearchReport g_search(nullptr, nullptr);
KEL_SizeReport g_size(nullptr, nullptr);
KEL_MonReport g_mon;

// The context every dialog here is built over.
KEL_AppContext& Context() {
  // Built on the first call, from within a running test, and not during static initialization like
  // the reports above. Later calls get the same object.
  static KEL_AppContext context;
  return context;
}

// Kind 0 is the search dialog, 1 the monitor dialog and anything else the disk-space dialog; the
// tables in the tests are indexed by the same numbers. The concrete pointer d is kept because the
// count box is fetched through it after the unique_ptr has taken ownership.
Made Make(int kind) {
  switch (kind) {
    case 0: {
      auto* d = new KEL_SearchReportDlg(nullptr, Context(), &g_search);
      return {std::unique_ptr<KEL_ReportSaveDlg>(d), d->GetCountBox()};
    }
    case 1: {
      auto* d = new KEL_MonReportDlg(nullptr, Context(), &g_mon);
      return {std::unique_ptr<KEL_ReportSaveDlg>(d), d->GetCountBox()};
    }
    default:
      return {std::unique_ptr<KEL_ReportSaveDlg>(new KEL_SizeReportDlg(nullptr, Context(), &g_size, nullptr)),
              nullptr};
  }
}

// Takes each dialog through one sequence: its initial state, a tour of the formats, the values
// handed back, and the refusal of an empty name. The steps build on each other, since each starts
// from the name and format the one before it left behind.
TEST(SaveReportDlgs, TitlesNamesCountsAndFormatRules) {
  // The titles must be set before Make, because the title field is compared right after
  // construction.
  g_search.SetReportTitle("Search title");
  g_mon.SetReportTitle("Monitor title");
  g_size.SetReportTitle("Size title");
  const struct {
    const char* windowTitle;
    const char* reportTitle;
    const char* stem;
    const char* countPrefix;
    const char* countSuffix;
    bool countOnlyForExports;
    bool compressShown;
  } kinds[] = {
      {"Save File Search Report", "Search title", "File Search Report ", "Top ", " Results", true, true},
      {"Save Disk Monitoring Report", "Monitor title", "Disk Monitoring Report ", "Last ", " Changes", false, true},
      {"Save Disk Space Analysis Report", "Size title", "Disk Space Analysis Report ", nullptr, nullptr, false,
       false},
  };
  const std::string documents = KEL_GetUserDirString();
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kinds[kind].windowTitle);
    Made made = Make(kind);
    KEL_ReportSaveDlg& dialog = *made.dialog;
    EXPECT_EQ(dialog.windowTitle(), kinds[kind].windowTitle);
    EXPECT_EQ(dialog.GetTitleEdit()->text(), kinds[kind].reportTitle);
    const std::string name = dialog.GetFileNameEdit()->text().toStdString();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What stands between the stem and the extension is left open.
    EXPECT_EQ(name.rfind(documents + "/" + kinds[kind].stem, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".html");
    // The dialog is not shown in this test, so isVisible would be false for every child.
    // isVisibleTo tells whether the box would appear once the dialog does.
    EXPECT_EQ(dialog.GetCompressBox()->isVisibleTo(&dialog), kinds[kind].compressShown);
    if (made.count) {
      EXPECT_EQ(made.count->prefix(), kinds[kind].countPrefix);
      EXPECT_EQ(made.count->suffix(), kinds[kind].countSuffix);
      EXPECT_EQ(made.count->value(), 10000);
      EXPECT_EQ(made.count->minimum(), 1);
      EXPECT_EQ(made.count->maximum(), KEL_REPORT_COUNT_ALL);
    }
    dialog.GetFileNameEdit()->setText("/r/out.html");
    // The order matters. Each row changes the index, as a combo box signals no change when its
    // index is set again. Row 2 follows 4 to show that the name field, the browse button and the
    // compress box come back on, and row 0 ends the tour on .html, which the GetData checks below
    // expect.
    const struct {
      int format;
      bool nameOn, compressOn;
      const char* name;
    } formats[] = {{1, true, true, "/r/out.txt"},
                   {3, true, false, "/r/out.qzr"},
                   {4, false, false, "/r/out.sql"},
                   {2, true, true, "/r/out.csv"},
                   {0, true, true, "/r/out.html"}};
    for (const auto& f : formats) {
      dialog.GetFormatBox()->setCurrentIndex(f.format);
      EXPECT_EQ(dialog.GetFileNameEdit()->text().toStdString(), f.name) << f.format;
      EXPECT_EQ(dialog.GetFileNameEdit()->isEnabled(), f.nameOn) << f.format;
      EXPECT_EQ(dialog.GetBrowseButton()->isEnabled(), f.nameOn) << f.format;
      EXPECT_EQ(dialog.GetCompressBox()->isEnabled(), f.compressOn) << f.format;
      if (made.count) {
        // For the search dialog the count is on for formats 0 to 2 and off for 3 and 4; for the
        // monitor dialog it stays on throughout.
        EXPECT_EQ(made.count->isEnabled(), !kinds[kind].countOnlyForExports || f.format <= 2) << f.format;
      }
    }
    // The count and everything else is handed back.
    if (made.count) {
      made.count->setValue(KEL_REPORT_COUNT_ALL);
      dialog.GetCompressBox()->setChecked(true);
      char title[512], file[4096];
      // The start values differ from the expected results, so a value that GetData failed to write
      // would be noticed.
      unsigned long format = 9, count = 0;
      int compressed = 0;
      // The cast follows the kind that Make used. Kind 2 does not get here, since its count is
      // null.
      if (kind == 0)
        static_cast<KEL_SearchReportDlg&>(dialog).GetData(title, file, &format, &count, &compressed);
      else
        static_cast<KEL_MonReportDlg&>(dialog).GetData(title, file, &format, &count, &compressed);
      EXPECT_STREQ(title, kinds[kind].reportTitle);
      EXPECT_STREQ(file, "/r/out.html");
      EXPECT_EQ(format, 0u);
      EXPECT_EQ(count, static_cast<unsigned long>(KEL_REPORT_COUNT_ALL));
      EXPECT_EQ(compressed, 1);
    }
    // An empty name is refused for a file and passes for the database.
    dialog.GetFileNameEdit()->clear();
    dialog.GetFormatBox()->setCurrentIndex(2);  // no name: nothing changes
    EXPECT_TRUE(dialog.GetFileNameEdit()->isEnabled());
    {
      // The script answers the message box and records it, so Accept returns without a user. The
      // inner block ends the script before the next dialog is made.
      PromptScript script;
      script.Answer(QMessageBox::Ok);
      dialog.Accept();
      ASSERT_EQ(script.count(), 1u);
      EXPECT_EQ(script.requests()[0].text, "The report file name is empty");
      // A dialog's result starts as Rejected, so this shows that Accept stopped at the empty name
      // and did not finish as accepted.
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
  }
}

TEST(SaveReportDlgs, OnlyTheSearchDialogBrowsesForTheDatabase) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Made made = Make(kind);
    KEL_ReportSaveDlg& dialog = *made.dialog;
    // The name is set before the format, so that the switch to format 4 turns out.html into
    // out.sql, the name the other two dialogs must still hold at the end.
    dialog.GetFileNameEdit()->setText("/elsewhere/out.html");
    dialog.GetFormatBox()->setCurrentIndex(4);
    PromptScript script;
    // The answer is queued for every kind. For the monitor and disk-space dialogs it stays unused,
    // and a request count of 0 proves that no chooser was opened.
    script.ChoosePath("/r/picked.txt");
    // Called directly because format 4 disables the browse button, and a click on a disabled
    // button does nothing.
    dialog.BrowseFileName();
    if (kind == 0) {
      ASSERT_EQ(script.count(), 1u);
      EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::SaveFile);
      EXPECT_EQ(script.requests()[0].title, "");
      EXPECT_EQ(script.requests()[0].filter, "");
      // The chooser starts in the documents folder, not where the field points.
      EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
      EXPECT_EQ(dialog.GetFileNameEdit()->text(), "/r/picked.txt");  // its extension kept
    } else {
      EXPECT_EQ(script.count(), 0u);
      EXPECT_EQ(dialog.GetFileNameEdit()->text(), "/elsewhere/out.sql");
    }
  }
}

// The starting scope depends on the number of files in the current directory: 9999 still selects
// scope 1 with all files, while 10000 selects scope 0 with 20 files.
TEST(SizeReportDlg, ScopesFollowFormatsAndTheCurrentDirectorysSize) {
  const struct {
    uint32_t files;
    int scope;
  } sizes[] = {{9999, 1}, {10000, 0}};
  for (const auto& s : sizes) {
    KEL_SizeTree current;
    // The total must be set before the dialog is built, since the scope is checked straight after
    // construction.
    current.SetTotalFiles(s.files);
    KEL_SizeReportDlg dialog(nullptr, Context(), &g_size, &current);
    EXPECT_EQ(dialog.GetScopeBox()->currentIndex(), s.scope) << s.files;
    EXPECT_EQ(dialog.GetFilesBox()->value(), s.scope ? KEL_REPORT_COUNT_ALL : 20) << s.files;
  }
  // Without a current directory the dialog starts at scope 0, as it does for a large one.
  KEL_SizeReportDlg dialog(nullptr, Context(), &g_size, nullptr);
  EXPECT_EQ(dialog.GetScopeBox()->currentIndex(), 0);
  EXPECT_EQ(dialog.GetScopeBox()->itemText(2), "Current Level");
  // The dialog stands at scope 0, so the rows begin with 1 and come back to 0 last. That shows
  // both that scope 2 fixes the levels at 1 and locks the box, and that the 20 files and 3 levels
  // of scope 0 return after other scopes replaced them.
  const struct {
    int scope, files, levels;
    bool levelsOn;
  } scopes[] = {{1, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL, true},
                {2, KEL_REPORT_COUNT_ALL, 1, false},
                {3, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL, true},
                {0, 20, 3, true}};
  for (const auto& c : scopes) {
    dialog.GetScopeBox()->setCurrentIndex(c.scope);
    EXPECT_EQ(dialog.GetFilesBox()->value(), c.files) << c.scope;
    EXPECT_EQ(dialog.GetLevelsBox()->value(), c.levels) << c.scope;
    EXPECT_EQ(dialog.GetLevelsBox()->isEnabled(), c.levelsOn) << c.scope;
  }
  dialog.GetFileNameEdit()->setText("/r/out.html");
  // Each pair is a format and the scope it must lead to. Formats 3 and 4 move the scope to 3, and
  // formats 1 and 0 bring it back to 0; alternating them makes every step a visible change.
  for (const auto& f : {std::pair{3, 3}, std::pair{1, 0}, std::pair{4, 3}, std::pair{0, 0}}) {
    dialog.GetFormatBox()->setCurrentIndex(f.first);
    EXPECT_EQ(dialog.GetScopeBox()->currentIndex(), f.second) << f.first;
  }
  // Hidden boxes are read all the same.
  dialog.GetScopeBox()->setCurrentIndex(2);
  EXPECT_FALSE(dialog.GetFilesBox()->isVisibleTo(&dialog));
  char title[512], file[4096];
  // Again the start values are ones the checks would reject, and compressed starts at 1 because 0
  // is expected.
  unsigned long format = 9, scope = 9, files = 0, levels = 0;
  int compressed = 1;
  dialog.GetData(title, file, &format, &scope, &compressed, &files, &levels);
  EXPECT_EQ(scope, 2u);
  EXPECT_EQ(files, static_cast<unsigned long>(KEL_REPORT_COUNT_ALL));
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(compressed, 0);
  // More Options shows the rest for good, growing the dialog.
  dialog.show();
  // Pending layout events must run before the height is read, or the comparison after the click
  // would start from an unsettled size.
  QApplication::processEvents();
  const int before = dialog.height();
  dialog.GetMoreButton()->click();
  QApplication::processEvents();
  EXPECT_GT(dialog.height(), before);
  EXPECT_TRUE(dialog.GetFilesBox()->isVisible());
  EXPECT_TRUE(dialog.GetCompressBox()->isVisible());
  EXPECT_FALSE(dialog.GetMoreButton()->isVisible());
}

// The key goes to the widget that has the focus, which must be the Save button in a new dialog.
// Escape gets a dialog of its own because the first one has already ended as accepted.
TEST(SaveReportDlgs, EscapeRejectsAndReturnSaves) {
  for (int kind = 0; kind < 3; ++kind) {
    Made made = Make(kind);
    QWidget* focused = qrxtest::Focused(made.dialog.get());
    EXPECT_EQ(focused, made.dialog->GetSaveButton()) << kind;
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(made.dialog->result(), QDialog::Accepted) << kind;
    Made other = Make(kind);
    QTest::keyClick(qrxtest::Focused(other.dialog.get()), Qt::Key_Escape);
    EXPECT_EQ(other.dialog->result(), QDialog::Rejected) << kind;
  }
}

TEST(SaveReportDlgs, Gallery) {
  g_search.SetReportTitle("Quorix File Search Report");
  g_mon.SetReportTitle("Disk Change Monitoring Report");
  g_size.SetReportTitle("Quorix Disk Space Analysis Report");
  const char* names[] = {"search_report_save", "mon_report_save", "size_report_save"};
  const char* files[] = {"File Search Report", "Disk Monitoring Report", "Disk Space Analysis Report"};
  for (int kind = 0; kind < 3; ++kind) {
    Made made = Make(kind);
    // A fixed name replaces the suggested one, which starts with the user's documents folder, so
    // the picture does not depend on who runs the test.
    made.dialog->GetFileNameEdit()->setText(
        QString("/root/Documents/%1 2026-12-15 101500.html").arg(files[kind]));
    EXPECT_TRUE(qrxtest::SaveToGallery(made.dialog.get(), names[kind]));
    // Only the disk-space dialog has a second state to picture. The plain picture is taken first,
    // before AdvancedOptions changes the dialog.
    if (kind == 2) {
      static_cast<KEL_SizeReportDlg*>(made.dialog.get())->AdvancedOptions();
      EXPECT_TRUE(qrxtest::SaveToGallery(made.dialog.get(), "size_report_save_more"));
    }
  }
}

}  // namespace
