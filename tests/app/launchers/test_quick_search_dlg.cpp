// The quick file search dialog: what a typed name becomes in the search
// operation, and how each way out leaves the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <string>

#include "app/engines/search/KEL_QuorixSearchDlg.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/search/KEL_SearchOperation.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/gui/GuiTest.h"

namespace {

enum class Way { kReturn, kSearchButton, kAdvanced, kEscape };

struct Case {
  const char* name;
  std::string typed;
  Way way;
  int accepted;       // the run's result
  int mode;           // GetResultMode after it
  std::string stored; // the pattern after UpdateOperation (accepted only)
  int boxes;          // message boxes shown
};

}  // namespace

TEST(QuickSearchDlg, NameAndWayOutTable) {
  // A hundred ASCII letters and a hundred two-byte ones: 300 bytes, cut to
  // 255 at a character boundary (all the ASCII and 77 whole two-byte letters).
  std::string longName(100, 'a');
  for (int i = 0; i < 100; ++i) longName += "\xc3\xa9";  // é
  std::string longStored(100, 'A');
  for (int i = 0; i < 77; ++i) longStored += "\xc3\xa9";
  ASSERT_EQ(longStored.size(), 254u);

  const Case cases[] = {
      {"empty name, Return", "", Way::kReturn, -1, 0, "", 1},
      {"empty name, Search", "", Way::kSearchButton, -1, 0, "", 1},
      {"empty name, advanced", "", Way::kAdvanced, 1, 2, "", 0},
      {"lower case", "report*.txt", Way::kReturn, 1, 1, "REPORT*.TXT", 0},
      {"non-ASCII kept", "gr\xc3\xbc\xc3\x9f \xce\xb1" "bc", Way::kSearchButton, 1, 1,
       "GR\xc3\xbc\xc3\x9f \xce\xb1" "BC", 0},
      {"advanced with a name", "x", Way::kAdvanced, 1, 2, "X", 0},
      {"Escape", "abc", Way::kEscape, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::PromptScript prompts;
    KEL_QuorConfigUser user(nullptr);
    KEL_SearchOperation operation(&user);
    KEL_QuorixSearchDlg dialog(nullptr, &user, &operation);
    ASSERT_EQ(dialog.UpdateDialog(), 1);
    EXPECT_EQ(dialog.GetNameEdit()->text(), "");
    dialog.GetNameEdit()->setText(QString::fromUtf8(c.typed.c_str()));
    QTimer::singleShot(0, &dialog, [&] {
      QWidget* focused = qrxtest::Focused(&dialog);
      EXPECT_EQ(focused, dialog.GetNameEdit()) << "the name line starts with the focus";
      switch (c.way) {
        case Way::kReturn: QTest::keyClick(focused, Qt::Key_Return); break;
        case Way::kSearchButton: dialog.GetSearchButton()->click(); break;
        case Way::kAdvanced: dialog.GetAdvancedButton()->click(); break;
        case Way::kEscape: QTest::keyClick(focused, Qt::Key_Escape); break;
      }
      // A refused search keeps the dialog open: leave it by Cancel.
      if (dialog.isVisible()) dialog.GetCancelButton()->click();
    });
    const int result = dialog.exec();
    const int expected = c.accepted < 0 ? 0 : c.accepted;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(dialog.GetResultMode(), c.mode);
    ASSERT_EQ(static_cast<int>(prompts.count()), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(prompts.requests()[0].title, "Message");
      EXPECT_EQ(prompts.requests()[0].text,
                "Enter all or part of the file name to search for or\n"
                "click on the 'Advanced Options' button and specify\n"
                "advanced file search criteria.");
    }
    if (result == QDialog::Accepted) {
      ASSERT_EQ(dialog.UpdateOperation(), 1);
      EXPECT_EQ(std::string(operation.GetFileNamePattern()), c.stored);
    } else {
      EXPECT_EQ(std::string(operation.GetFileNamePattern()), "") << "a cancel changes nothing";
    }
  }
  // The long name through the line (which takes 256 characters).
  KEL_QuorConfigUser user(nullptr);
  KEL_SearchOperation operation(&user);
  KEL_QuorixSearchDlg dialog(nullptr, &user, &operation);
  dialog.GetNameEdit()->setText(QString::fromUtf8(longName.c_str()));
  ASSERT_EQ(dialog.UpdateOperation(), 1);
  EXPECT_EQ(std::string(operation.GetFileNamePattern()), longStored);
  // And back: the line shows what the operation holds.
  KEL_QuorixSearchDlg again(nullptr, &user, &operation);
  again.UpdateDialog();
  EXPECT_EQ(again.GetNameEdit()->text().toStdString(), longStored);
}

TEST(QuickSearchDlg, LayoutAndGallery) {
  qrxtest::PromptScript prompts;
  KEL_QuorConfigUser user(nullptr);
  KEL_SearchOperation operation(&user);
  operation.SetFileNamePattern("*.log");
  KEL_QuorixSearchDlg dialog(nullptr, &user, &operation);
  dialog.UpdateDialog();
  EXPECT_EQ(dialog.windowTitle(), "Search Files");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_GE(dialog.width(), 440);
  EXPECT_GE(dialog.height(), 160);
  EXPECT_EQ(KEL_PlainButtonText(dialog.GetAdvancedButton()->text()), "Advanced Options ...");
  EXPECT_EQ(KEL_PlainButtonText(dialog.GetSearchButton()->text()), "Search");
  EXPECT_TRUE(dialog.GetSearchButton()->isDefault());
  EXPECT_TRUE(qrxtest::SaveToGallery(&dialog, "quick_search_dlg"));
}
