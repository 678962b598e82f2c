/*
 * Exercises the entry form dialog in its optional and its required form. The first test calls the
 * dialog's methods directly, checking how it grows, where it stops taking entries and how text
 * travels as UTF-8 through a fixed-size buffer. The second shows the dialog and drives it with
 * clicks and keys, while PromptScript records the message boxes. Entries are addressed by the
 * order they were added, starting at 0.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstring>
#include <string>

#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

TEST(EntryDlg, EntriesSizeAndData) {
  KEL_EntryDlg dlg(nullptr, "Names", 0);
  EXPECT_EQ(dlg.minimumSize(), QSize(350, 64));
  EXPECT_TRUE(dlg.GetCancelButton()->isEnabled());
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(dlg.AddEntry(("Entry " + std::to_string(i)).c_str(), i == 1 ? "caf\xc3\xa9" : nullptr),
              1);
  }
  qrxtest::ReportCapture reports;
  EXPECT_EQ(dlg.AddEntry("Ninth", "x"), 0);
  EXPECT_TRUE(reports.Has("The maximum number of entries is limited to - 8"));
  EXPECT_EQ(dlg.GetCount(), 8u);
  // Eight entries at 34 pixels each on top of the empty form's 64 make 336; the refused ninth adds
  // nothing.
  EXPECT_EQ(dlg.minimumSize(), QSize(350, 34 * 8 + 64));

  char buffer[KEL_ENTRY_DATA_SIZE];
  ASSERT_EQ(dlg.GetData(1, buffer), 1);
  EXPECT_STREQ(buffer, "caf\xc3\xa9");
  ASSERT_EQ(dlg.GetData(0, buffer), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(dlg.GetData(8, buffer), 0);
  EXPECT_TRUE(reports.Has("Invalid entry Id - 8"));
  EXPECT_EQ(dlg.GetData(0, nullptr), 0);
  EXPECT_EQ(dlg.SetData(9, "x"), 0);

  // A text that does not fit is cut at a character boundary: 127 "é" are
  // 254 bytes, one more would split the 128th.
  dlg.GetEdit(2)->setMaxLength(200);
  QString accents(128, QChar(0xe9));
  // The length limit was raised first because setText cuts a text longer than the edit's maximum
  // length.
  dlg.GetEdit(2)->setText(accents);
  ASSERT_EQ(dlg.GetData(2, buffer), 1);
  EXPECT_EQ(std::strlen(buffer), 254u);
  ASSERT_EQ(dlg.SetData(3, "  spaced  "), 1);
  ASSERT_EQ(dlg.GetData(3, buffer), 1);
  EXPECT_STREQ(buffer, "  spaced  ");
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "entry_form"));
}

TEST(EntryDlg, RequiredFormRefusesEmptyEntries) {
  qrxtest::PromptScript prompts;
  KEL_EntryDlg dlg(nullptr, "Required", 1);
  EXPECT_FALSE(dlg.GetCancelButton()->isEnabled());
  dlg.AddEntry("Name", "n");
  dlg.AddEntry("Path", nullptr);
  dlg.show();
  dlg.GetOkButton()->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(prompts.requests()[0].title, "Error");
  EXPECT_EQ(prompts.requests()[0].text, "Some required fields are missing.");
  EXPECT_TRUE(dlg.isVisible());
  // Rejected is also the value a QDialog starts with, so the visibility check above is what shows
  // that OK did not close it.
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // Filling the one empty entry lets the Return below pass the check that stopped OK.
  dlg.SetData(1, "/p");
  // Escape cannot cancel a required form; Return in an edit presses OK.
  qrxtest::Focused(&dlg);
  dlg.GetEdit(1)->setFocus();
  QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(prompts.count(), 1u);
}

}  // namespace
