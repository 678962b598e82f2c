// The classification options dialog: pages by mask, the walks over every
// page leaving an untouched operation as it was, and Cancel.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/classify/KEL_ClsOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/gui/GuiTest.h"

namespace test_cls_options_dlg {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;

// The serialized text stands for the whole operation, so a single comparison covers the fields of
// all pages and those that no page shows.
std::string Form(const KEL_ClsOperation& op) {
  KEL_ConfigObj object("Operation");
  EXPECT_EQ(op.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// The mnemonic letters of what a user sees: the tab titles, the dialog's
// buttons and the current page's labels, buttons and check boxes.
std::vector<QChar> Mnemonics(QDialog* dialog, QTabWidget* tabs) {
  std::vector<QChar> out;
  auto take = [&out](const QString& text) {
    // Stopping one short of the end keeps text[i + 1] in range, so a single & at the end of a text
    // is ignored.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != u'&') continue;
      // In Qt a double && is a plain ampersand and not a mnemonic. Letters are lowered so that &S
      // and &s count as the same key.
      if (text[i + 1] != u'&') out.push_back(text[i + 1].toLower());
      // Skips the character after the &, so that the second half of a && is not taken for the
      // start of a mnemonic.
      ++i;
    }
  };
  // All tab titles count whatever page is current, because the tab bar shows them together. The
  // buttons and labels below are filtered by visibility, which leaves out those on the pages
  // behind.
  for (int i = 0; i < tabs->count(); ++i) take(tabs->tabText(i));
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
    if (button->isVisibleTo(dialog)) take(button->text());
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->isVisibleTo(dialog)) take(label->text());
  return out;
}

std::vector<std::string> Captions(const KEL_ClsOptionsDlg& dialog) {
  std::vector<std::string> out;
  for (const auto& page : dialog.GetPages()) out.push_back(page.caption.toStdString());
  return out;
}

class ClsOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Link mode disables the copy flags, and report type 4 disables the report file. Both still
    // have stored values here, which have to come through a fill and an update unchanged.
    op_.SetProcessMode(KEL_CLS_PROCESS_LINK);
    op_.SetActionValue("/srv/links");
    op_.GetProcessOptions()->SetCopyMetaData(0x32F);
    op_.GetProcessOptions()->SetDoVerify(128);
    op_.GetProcessOptions()->SetStreamCount(3);
    op_.SetScanningMode(1);
    op_.SetUseFileFilter(1);
    op_.SetFileFilter("*.mp3");
    op_.SetReportTitle("Music \xE2\x99\xAA");
    op_.SetSaveReport(1);
    op_.SetReportType(4);
    op_.SetReportFile("/srv/r");
    op_.SetExportLevels(3);
    op_.SetExportPerLevel(12);
    op_.GetExcludeDirs()->AddField("/srv/skip", "");
  }
  // The context has to stay first: the references below are taken from it, and the operation is
  // built with the user configuration.
  KEL_AppContext context_;
  KEL_QuorConfig& config_ = *context_.GetConfig();
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_ClsOperation op_{&user_};
};

TEST_F(ClsOptions, PagesByMaskInTheirOrder) {
  struct Case {
    unsigned long mask;
    std::vector<std::string> pages;
  };
  // The tabs do not follow the order of the mask bits. 0x14 is 0x04 and 0x10 and gives Exclude and
  // Actions, while the page for 0x08 is one of those in front of them.
  const Case cases[] = {
      {0x01, {"General"}},
      {0x14, {"Exclude", "Actions"}},
      {0x1F, {"General", "Rules", "Performance", "Exclude", "Actions"}},
  };
  for (const Case& c : cases) {
    KEL_ClsOptionsDlg dialog(nullptr, context_, &op_, c.mask, 0);
    EXPECT_EQ(Captions(dialog), c.pages) << c.mask;
    // This is fatal because the loop below uses the tab index on the expected list.
    ASSERT_EQ(dialog.GetTabs()->count(), static_cast<int>(c.pages.size()));
    for (int i = 0; i < dialog.GetTabs()->count(); ++i)
      EXPECT_EQ(KEL_PlainButtonText(dialog.GetTabs()->tabText(i)).toStdString(), c.pages[i]);
  }
  KEL_ClsOptionsDlg advanced(nullptr, context_, &op_, 0x1F, 0);
  EXPECT_EQ(advanced.windowTitle(), "File System Classification - Advanced Options");
  EXPECT_EQ(KEL_PlainButtonText(advanced.GetOkButton()->text()), "OK");
  EXPECT_EQ(Focused(&advanced), advanced.GetOkButton());
  // The last argument, 1 instead of 0, changes the title and turns the OK button into "Save".
  KEL_ClsOptionsDlg command(nullptr, context_, &op_, 0x1F, 1);
  EXPECT_EQ(command.windowTitle(), "File System Classification");
  EXPECT_EQ(KEL_PlainButtonText(command.GetOkButton()->text()), "Save");
  EXPECT_FALSE(command.GetOkButton()->icon().isNull());

  // Every page's mnemonics are distinct, with "Save" as well as "OK".
  for (KEL_ClsOptionsDlg* dialog : {&advanced, &command}) {
    dialog->show();
    for (int i = 0; i < dialog->GetTabs()->count(); ++i) {
      // A page's labels and buttons are collected only while it is the current one, so each page
      // is brought to the front in turn.
      dialog->GetTabs()->setCurrentIndex(i);
      std::vector<QChar> keys = Mnemonics(dialog, dialog->GetTabs());
      // Sorting puts equal letters next to each other, so adjacent_find reaches the end only if no
      // letter occurs twice.
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end())
          << "page " << i << " of " << dialog->windowTitle().toStdString();
    }
  }
}

TEST_F(ClsOptions, UntouchedDialogWritesBackWhatItRead) {
  const std::string before = Form(op_);
  KEL_ClsOptionsDlg dialog(nullptr, context_, &op_, 0x1F, 0);
  ASSERT_EQ(dialog.FillDialog(&op_), 1);
  // Nothing is changed between the fill and this call, so any difference in the text below comes
  // from the pages themselves.
  ASSERT_EQ(dialog.UpdateOperation(&op_), 1);
  EXPECT_EQ(Form(op_), before);
  EXPECT_EQ(op_.GetProcessOptions()->GetCopyMetaData(), 0x32Fu);
}

TEST_F(ClsOptions, CancelLeavesTheOperationAndOkWritesEveryPage) {
  const std::string before = Form(op_);
  // Cancel comes first, so the round with OK starts from an operation that was just shown to be
  // unchanged.
  for (bool confirm : {false, true}) {
    KEL_ClsOptionsDlg dialog(nullptr, context_, &op_, 0x1F, 0);
    dialog.FillDialog(&op_);
    // This is set up before exec, which does not return until the dialog is closed.
    AnswerNextModal([confirm](QDialog* shown) {
      auto* general = shown->findChild<KEL_ClsOptionsTabG*>();
      auto* actions = shown->findChild<KEL_ClsOptionsTabA*>();
      ASSERT_TRUE(general && actions);
      general->GetTitleEdit()->setText("Changed");
      general->GetScanningBox()->setCurrentIndex(0);
      // The mode number serves directly as the index in the box.
      actions->GetModeBox()->setCurrentIndex(KEL_CLS_PROCESS_COPY);
      // Every spin box goes to its minimum, which takes the stream count from 3 to the 1 expected
      // below.
      for (QSpinBox* spin : shown->findChildren<QSpinBox*>()) spin->setValue(spin->minimum());
      // The key goes to the focused widget, which takes the same way as a user's Return or Escape.
      QTest::keyClick(Focused(shown), confirm ? Qt::Key_Return : Qt::Key_Escape);
    });
    const int result = dialog.exec();
    EXPECT_EQ(result, confirm ? QDialog::Accepted : QDialog::Rejected);
    // The dialog does not write to the operation when it is accepted. That is left to the caller,
    // which has to check the result first.
    if (result == QDialog::Accepted) dialog.UpdateOperation(&op_);
    if (!confirm) {
      EXPECT_EQ(Form(op_), before);
    } else {
      EXPECT_STREQ(op_.GetReportTitle(), "Changed");
      EXPECT_EQ(op_.GetScanningMode(), 0u);
      EXPECT_EQ(op_.GetProcessMode(), KEL_CLS_PROCESS_COPY);
      EXPECT_EQ(op_.GetProcessOptions()->GetStreamCount(), 1u);
      // Going from link to copy mode enables the flag list, but the stored flags must not change
      // with it.
      EXPECT_EQ(op_.GetProcessOptions()->GetCopyMetaData(), 0x32Fu);
    }
  }
}

}  // namespace
