// The save-report dialogs: format, scope and name rules, what they hand
// back, and their look.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <string>

#include "core/classify/KEL_ClsReport.h"
#include "core/duplicates/KEL_DupReport.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// The context every dialog here is built over.
KEL_AppContext& Context() {
  // Built on the first call and shared by the tests below, so a change made to it in one test
  // would be seen by the next.
  static KEL_AppContext context;
  return context;
}

using qrxtest::PromptScript;

TEST(ReportSaveRules, NamesExtensionsAndCompression) {
  const struct {
    const char* name;
    long format;
    const char* expected;
  } names[] = {
      {"/r/report", 2, "/r/report.csv"},     {"/r/report.", 2, "/r/report.csv"},
      {"/r/report.html", 2, "/r/report.csv"}, {"/r.d/report", 3, "/r.d/report.qzr"},
      {"", 2, ""},                            {"/r/report.txt", 5, ""},
      {"/r/a.b.txt", 0, "/r/a.b.html"},
  };
  for (const auto& c : names) EXPECT_EQ(KEL_ReportNameForFormat(c.name, c.format), c.expected) << c.name;
  // .gz is added after the extension instead of replacing it. An existing one counts in either
  // case, but only as the whole suffix, so /r/a.gzz still gets .gz.
  const struct {
    const char* path;
    const char* expected;
  } gz[] = {{"/r/a.html", "/r/a.html.gz"}, {"/r/a.gz", "/r/a.gz"},   {"/r/a.Gz", "/r/a.Gz"},
            {"/r/a", "/r/a.gz"},           {"/r/a.gzz", "/r/a.gzz.gz"}};
  for (const auto& c : gz) EXPECT_EQ(KEL_CompressedReportPath(c.path), c.expected) << c.path;
  // Formats 3 and 4 drop the compression request, and an empty title falls back to the second
  // argument.
  const struct {
    const char* title;
    unsigned long format;
    int compressed;
    const char* path;
    int expectCompressed;
    const char* expectTitle;
  } plans[] = {{"", 0, 1, "/r/a.html", 1, "Fallback"},
               {"Mine", 2, 1, "/r/a.csv.GZ", 1, "Mine"},
               {"Mine", 3, 1, "/r/a.qzr", 0, "Mine"},
               {"Mine", 4, 1, "", 0, "Mine"},
               {"Mine", 1, 0, "/r/a.txt", 0, "Mine"}};
  for (const auto& c : plans) {
    const KEL_ReportSavePlan plan = KEL_PlanReportSave(c.title, "Fallback", c.path, c.format, c.compressed);
    EXPECT_EQ(plan.title, c.expectTitle);
    EXPECT_EQ(plan.compressed, c.expectCompressed) << c.format;
    // The path gains .gz only when the plan keeps compression; /r/a.csv.GZ already ends in it and
    // stays as it is.
    EXPECT_EQ(plan.path, c.expectCompressed ? KEL_CompressedReportPath(c.path) : std::string(c.path));
  }
  const std::string name = KEL_DefaultReportFileName("File Classification Report");
  const std::string dir = KEL_GetUserDirString();
  // rfind with position 0 tests for a prefix: the user directory, a slash, the title and a space.
  EXPECT_EQ(name.rfind(dir + "/File Classification Report ", 0), 0u) << name;
  // The search starts just past the slash after the directory, so whatever follows the title must
  // not add another path level.
  EXPECT_EQ(name.find('/', dir.size() + 1), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".html");
}

TEST(ClsReportDlg, FormatPresetsScopeAndEnables) {
  KEL_ClsReport report(nullptr, nullptr);
  report.SetReportTitle("Weekly");
  KEL_ClsReportDlg dialog(nullptr, Context(), &report);
  EXPECT_EQ(dialog.windowTitle(), "Save File Classification Report");
  EXPECT_EQ(dialog.GetTitleEdit()->text(), "Weekly");
  EXPECT_EQ(dialog.GetFormatBox()->count(), 5);
  // The presets act only when a name is present, as the end of this test shows, so one is set
  // before the formats are switched.
  dialog.GetFileNameEdit()->setText("/r/out.html");
  // The rows run in order on one dialog, each renaming what the last one left: .csv, .qzr, .sql,
  // .txt. Formats 3 and 4 move the scope to 3, and the last row shows it returning to 0. Format 4
  // disables the name field but still changes its extension.
  const struct {
    int format, scope;
    bool nameOn, compressOn;
    const char* name;
  } cases[] = {{2, 0, true, true, "/r/out.csv"},
               {3, 3, true, false, "/r/out.qzr"},
               {4, 3, false, false, "/r/out.sql"},
               {1, 0, true, true, "/r/out.txt"}};
  for (const auto& c : cases) {
    dialog.GetFormatBox()->setCurrentIndex(c.format);
    EXPECT_EQ(dialog.GetScopeBox()->currentIndex(), c.scope) << c.format;
    EXPECT_EQ(dialog.GetFileNameEdit()->isEnabled(), c.nameOn) << c.format;
    EXPECT_EQ(dialog.GetBrowseButton()->isEnabled(), c.nameOn) << c.format;
    EXPECT_EQ(dialog.GetCompressBox()->isEnabled(), c.compressOn) << c.format;
    EXPECT_EQ(dialog.GetFileNameEdit()->text().toStdString(), c.name) << c.format;
  }
  // With no name a format change touches nothing.
  dialog.GetFileNameEdit()->clear();
  // With a name, format 3 would set scope 3 and disable compression; here both keep the state left
  // by format 1.
  dialog.GetFormatBox()->setCurrentIndex(3);
  EXPECT_EQ(dialog.GetScopeBox()->currentIndex(), 0);
  EXPECT_TRUE(dialog.GetCompressBox()->isEnabled());
  EXPECT_TRUE(dialog.GetFileNameEdit()->text().isEmpty());
}

TEST(ClsReportDlg, ScopesSetCountsAndGetDataHandsThemBack) {
  KEL_ClsReportDlg dialog(nullptr, Context(), nullptr);
  EXPECT_FALSE(dialog.GetFilesBox()->isVisibleTo(&dialog));
  // Scope 2 fixes the levels at 1 and locks the box. Scope 0 comes last, so its 20 and 3 must
  // replace the counts left by scope 3.
  const struct {
    int scope, files, levels;
    bool levelsOn;
  } cases[] = {{1, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL, true},
               {2, KEL_REPORT_COUNT_ALL, 1, false},
               {3, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL, true},
               {0, 20, 3, true}};
  for (const auto& c : cases) {
    dialog.GetScopeBox()->setCurrentIndex(c.scope);
    EXPECT_EQ(dialog.GetFilesBox()->value(), c.files) << c.scope;
    EXPECT_EQ(dialog.GetLevelsBox()->value(), c.levels) << c.scope;
    EXPECT_EQ(dialog.GetLevelsBox()->isEnabled(), c.levelsOn) << c.scope;
  }
  dialog.AdvancedOptions();
  // isVisibleTo tells whether the box would show along with the dialog, which is itself not shown
  // here.
  EXPECT_TRUE(dialog.GetFilesBox()->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.GetCompressBox()->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.GetMoreButton()->isVisibleTo(&dialog));

  dialog.GetTitleEdit()->setText(QString::fromUtf8("Bericht \xC3\xBC"));
  dialog.GetFileNameEdit()->setText("/r//x/../out.html");
  dialog.GetCompressBox()->setChecked(true);
  dialog.GetScopeBox()->setCurrentIndex(2);
  // GetData receives no buffer sizes, so the caller must supply enough room for the title and the
  // name.
  char title[512], name[4096];
  // Format, scope and levels start at values unlike the expected ones, so an output left unwritten
  // fails the test.
  unsigned long format = 9, scope = 9, files = 0, levels = 0;
  int compressed = 0;
  EXPECT_EQ(dialog.GetData(title, name, &format, &scope, &compressed, &files, &levels), 1);
  EXPECT_STREQ(title, "Bericht \xC3\xBC");
  // The path comes back cleaned, but without .gz although compression is on; that suffix is added
  // by KEL_PlanReportSave.
  EXPECT_STREQ(name, "/r/out.html");
  EXPECT_EQ(format, 0u);
  EXPECT_EQ(scope, 2u);
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(files, static_cast<unsigned long>(KEL_REPORT_COUNT_ALL));
  EXPECT_EQ(levels, 1u);
}

TEST(ReportSaveDlg, EmptyNameRefusedExceptForTheDatabase) {
  KEL_DupReportDlg dialog(nullptr, Context(), nullptr);
  dialog.GetFileNameEdit()->clear();
  {
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    dialog.Accept();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Message");
    EXPECT_EQ(script.requests()[0].text, "The report file name is empty");
    // Rejected is also the result of a QDialog that has not been closed, so this shows that
    // Accept() did not go through.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  // Format 4 needs no file name, so the same empty field is now accepted without a question.
  dialog.GetFormatBox()->setCurrentIndex(4);
  PromptScript script;
  dialog.Accept();
  EXPECT_EQ(script.count(), 0u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The limits count UTF-8 bytes, not characters: 200 two-byte letters make 400 bytes and are
// refused, while 127 of them make 254 and fit.
TEST(ReportSaveDlg, TitleAndNameKeepTheirByteLimits) {
  KEL_ClsReportDlg dialog(nullptr, Context(), nullptr);
  QWidget* focus = qrxtest::Focused(&dialog);
  (void)focus;
  const QString twoByte = QString::fromUtf8("\xC3\xBC");
  QString title;
  for (int i = 0; i < 200; ++i) title += twoByte;
  int pos = 0;
  EXPECT_EQ(dialog.GetTitleEdit()->validator()->validate(title, pos), QValidator::Invalid);
  // validate() takes its text by non-const reference, so the shortened title needs a variable of
  // its own.
  QString fits = title.left(127);
  EXPECT_EQ(dialog.GetTitleEdit()->validator()->validate(fits, pos), QValidator::Acceptable);
  QString longName(2049, QChar('a'));
  EXPECT_EQ(dialog.GetFileNameEdit()->validator()->validate(longName, pos), QValidator::Invalid);
  QString wideName;
  // One character fewer than the name above but almost twice the bytes, so a plain limit of 2048
  // characters would let it through.
  for (int i = 0; i < 2048; ++i) wideName += twoByte;  // 4096 bytes
  EXPECT_EQ(dialog.GetFileNameEdit()->validator()->validate(wideName, pos), QValidator::Invalid);
}

TEST(DupReportDlg, CountFollowsFormatAndBrowseFillsTheName) {
  KEL_DupReport report(nullptr, nullptr);
  KEL_DupReportDlg dialog(nullptr, Context(), &report);
  EXPECT_EQ(dialog.windowTitle(), "Save Duplicate Files Report");
  EXPECT_EQ(dialog.GetSetsBox()->value(), 10000);
  // Format 3 locks both the set count and compression.
  dialog.GetFormatBox()->setCurrentIndex(3);
  EXPECT_FALSE(dialog.GetSetsBox()->isEnabled());
  EXPECT_FALSE(dialog.GetCompressBox()->isEnabled());
  {
    PromptScript script;
    script.ChoosePath("/r/chosen//report.qzr");
    dialog.BrowseFileName();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Save Quorix Report");
    EXPECT_EQ(script.requests()[0].filter, "Report Files (*.qzr)");
    EXPECT_EQ(dialog.GetFileNameEdit()->text(), "/r/chosen/report.qzr");
    // The single queued path is used up, so this second call acts as a cancelled file dialog.
    dialog.BrowseFileName();  // cancelled: nothing changes
    EXPECT_EQ(dialog.GetFileNameEdit()->text(), "/r/chosen/report.qzr");
  }
  // Going back to format 0 unlocks the count and turns the chosen .qzr name into .html, which
  // GetData returns below.
  dialog.GetFormatBox()->setCurrentIndex(0);
  EXPECT_TRUE(dialog.GetSetsBox()->isEnabled());
  char title[512], name[4096];
  unsigned long format = 9, sets = 0;
  int compressed = 1;
  EXPECT_EQ(dialog.GetData(title, name, &format, &sets, &compressed), 1);
  EXPECT_STREQ(name, "/r/chosen/report.html");
  EXPECT_EQ(format, 0u);
  EXPECT_EQ(sets, 10000u);
  EXPECT_EQ(compressed, 0);
}

TEST(ReportSaveDlg, EscapeRejectsAndReturnSaves) {
  KEL_DupReportDlg dialog(nullptr, Context(), nullptr);
  dialog.GetFileNameEdit()->setText("/r/a.html");
  QWidget* focused = qrxtest::Focused(&dialog);
  // Return is sent to the focused widget, so saving by keyboard depends on the Save button having
  // the focus at the start.
  EXPECT_EQ(focused, dialog.GetSaveButton());
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  KEL_DupReportDlg other(nullptr, Context(), nullptr);
  QTest::keyClick(qrxtest::Focused(&other), Qt::Key_Escape);
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

TEST(ReportSaveDlg, Gallery) {
  KEL_ClsReport cls(nullptr, nullptr);
  cls.SetReportTitle("Quorix File Classification Report");
  KEL_ClsReportDlg clsDialog(nullptr, Context(), &cls);
  // A fixed name keeps the picture from changing with the date or the user's directory.
  clsDialog.GetFileNameEdit()->setText("/root/Documents/File Classification Report 2026-12-15 101500.html");
  EXPECT_TRUE(qrxtest::SaveToGallery(&clsDialog, "cls_report_save"));
  // The plain picture has to be saved first, since this call reveals the extra fields and hides
  // the More button.
  clsDialog.AdvancedOptions();
  EXPECT_TRUE(qrxtest::SaveToGallery(&clsDialog, "cls_report_save_more"));
  KEL_DupReport dup(nullptr, nullptr);
  dup.SetReportTitle("Duplicate Files Report");
  KEL_DupReportDlg dupDialog(nullptr, Context(), &dup);
  dupDialog.GetFileNameEdit()->setText("/root/Documents/Duplicate Files Report 2026-12-15 101500.html");
  EXPECT_TRUE(qrxtest::SaveToGallery(&dupDialog, "dup_report_save"));
}

}  // namespace
