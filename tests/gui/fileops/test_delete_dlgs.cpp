// The delete options pages and the delete confirmation over a real
// KEL_DelOperation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <string>
#include <vector>

#include "gui/foundation/KEL_DialogButtons.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelOperation.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FindButton;

// A dialog without tabs gives an empty list, which is what the mask 0 case compares against. The
// order is the order on screen, so a comparison also checks the sequence of the pages.
std::vector<std::string> TabTexts(QTabWidget* tabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < tabs->count(); ++i) texts.push_back(KEL_PlainButtonText(tabs->tabText(i)).toStdString());
  return texts;
}

// Searches nested children too and gives the first box whose plain text equals `text` exactly, or
// null. Most callers use the result at once, so the label passed must match the page's wording.
QCheckBox* Check(QWidget* page, const char* text) {
  for (QCheckBox* box : page->findChildren<QCheckBox*>())
    if (KEL_PlainButtonText(box->text()) == text) return box;
  return nullptr;
}

TEST(DeleteOptions, MasksGiveGeneralRulesPerformance) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  using V = std::vector<std::string>;
  // Each bit of the mask stands for one page: 1 General, 2 Rules, 4 Performance. So 2 | 4 gives
  // two tabs, still in that order. With 0 there is no page at all, and filling and updating must
  // still return 1.
  const struct {
    unsigned long mask;
    V tabs;
  } cases[] = {{0, V{}},
               {1, V{"General"}},
               {2 | 4, V{"Rules", "Performance"}},
               {7, V{"General", "Rules", "Performance"}}};
  for (const auto& c : cases) {
    KEL_DelOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, c.mask, 0, 0);
    EXPECT_EQ(TabTexts(dialog.GetTabs()), c.tabs) << c.mask;
    EXPECT_EQ(dialog.FillDialog(&operation), 1);
    EXPECT_EQ(dialog.UpdateOperation(&operation), 1);
    EXPECT_EQ(dialog.windowTitle(), "Delete Options");
  }
  // The fifth argument, 0 in the loop above, is 1 here: the accepting button then reads "Save" and
  // no "OK" button exists.
  KEL_DelOptionsDlg save(nullptr, KEL_ContextView(nullptr, &user), &operation, 7, 1, 0);
  EXPECT_NE(FindButton(&save, "Save"), nullptr);
  EXPECT_EQ(FindButton(&save, "OK"), nullptr);
}

TEST(DeleteOptions, GeneralPageFieldsAndEnabledStates) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  // The operation is set up before FillDialog, which brings its values into the page. Wiping and
  // the filter are off but have a mode and a text stored, so the checks below can tell a disabled
  // field from an empty one.
  operation.GetProcessOptions()->SetShowProgress(1);
  operation.GetProcessOptions()->SetDoWipe(0);
  operation.GetProcessOptions()->SetWipeMode(KEL_WIPE_DOD_7);
  operation.SetDeleteEmptyDirs(1);
  operation.SetScanningMode(1);
  operation.SetUseFileFilter(0);
  operation.SetFileFilter("*.tmp");
  KEL_DelOptionsTabG page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog(&operation);
  // The boxes are told apart by position only: 0 is the scanning mode, 1 the wipe method. Another
  // combo box on the page would shift these indexes, hence the check of the size before they are
  // used.
  const auto combos = page.findChildren<QComboBox*>();
  QLineEdit* filter = page.findChild<QLineEdit*>();
  ASSERT_EQ(combos.size(), 2);
  EXPECT_TRUE(Check(&page, "Show Delete Progress")->isChecked());
  EXPECT_TRUE(Check(&page, "Always Delete Empty Directories")->isChecked());
  EXPECT_EQ(combos[0]->currentText(), "Parallel");
  EXPECT_EQ(combos[1]->currentText(), "DOD 5220.22-M Algorithm (7 passes)");
  EXPECT_EQ(combos[1]->count(), 8);
  EXPECT_FALSE(combos[1]->isEnabled()) << "no wipe: the stored mode shows disabled";
  EXPECT_FALSE(filter->isEnabled());
  EXPECT_EQ(filter->text(), "*.tmp");

  // Clicking toggles the box as a user would, and the field that depends on it must be enabled by
  // the time the click returns.
  Check(&page, "Wipe Data From Disk")->click();
  Check(&page, "Delete Files Matching:")->click();
  EXPECT_TRUE(combos[1]->isEnabled());
  EXPECT_TRUE(filter->isEnabled());
  Check(&page, "Show Delete Progress")->click();
  combos[0]->setCurrentIndex(0);
  // Index 7 is the last of the 8 entries and must come back from UpdateOperation as
  // KEL_WIPE_GMS_35.
  combos[1]->setCurrentIndex(7);
  filter->clear();
  page.UpdateOperation(&operation);
  const KEL_ProcessOptions* options = operation.GetProcessOptions();
  EXPECT_EQ(options->GetShowProgress(), 0u);
  EXPECT_EQ(options->GetDoWipe(), 1u);
  EXPECT_EQ(options->GetWipeMode(), KEL_WIPE_GMS_35);
  EXPECT_EQ(operation.GetScanningMode(), 0u);
  EXPECT_EQ(operation.GetUseFileFilter(), 1);
  EXPECT_STREQ(operation.GetFileFilter(), "*") << "an emptied filter";

  // A long filter is kept to the field's size at a character boundary.
  std::string accented;
  // Each of the 128 characters takes two bytes, 256 in all. The 254 bytes expected are 127 whole
  // characters; a cut at 255 would leave half of the last one.
  for (int i = 0; i < 128; ++i) accented += "\xC3\xA9";
  filter->setText(QString::fromUtf8(accented.c_str()));
  page.UpdateOperation(&operation);
  EXPECT_EQ(std::string(operation.GetFileFilter()), accented.substr(0, 254));
}

class DeleteDlg : public KEL_QuorExpDeleteDlg {
 public:
  using KEL_QuorExpDeleteDlg::KEL_QuorExpDeleteDlg;
};

TEST(DeleteConfirmation, QuestionForms) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  // Directories come first in the table, but the sentence names files first: {2, 1} reads "1
  // Selected file, 2 directories". Each count picks its own singular or plural, a zero count drops
  // its part, and two zeros give a sentence without numbers.
  const struct {
    unsigned long dirs, files;
    const char* text;
  } cases[] = {
      {2, 1, "1 Selected file, 2 directories and all sub-directories\nwill be deleted. Are you sure?"},
      {1, 3, "3 Selected files, 1 directory and all sub-directories\nwill be deleted. Are you sure?"},
      {0, 2, "2 Selected files will be deleted.\nAre you sure?"},
      {1, 0, "1 Selected directory and all sub-directories\nwill be deleted. Are you sure?"},
      {0, 0, "All selected file and directories\nwill be deleted. Are you sure?"},
  };
  for (const auto& c : cases) {
    DeleteDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, c.dirs, c.files, "Delete", 7);
    EXPECT_STREQ(dialog.GetQuestion(), c.text);
    EXPECT_EQ(dialog.GetStatusLabel()->text().toStdString(), c.text);
    EXPECT_EQ(dialog.windowTitle(), "Delete");
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 128));
  }
}

// One item: the question names it, as the user sees the name; more than
// one keeps the count whatever name is passed.
TEST(DeleteConfirmation, OneItemIsNamed) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  // The name has 100 + 8 = 108 characters. The question shows 38 from the start, three dots and
  // the last 39 (31 + 8), which makes 80 and keeps the extension readable.
  const std::string longName = std::string(100, 'a') + "-end.txt";
  // A byte that is not valid UTF-8 shows as the replacement character U+FFFD, and an empty name
  // falls back to the counted sentence.
  const struct {
    unsigned long dirs, files;
    std::string name;
    std::string text;
  } cases[] = {
      {0, 1, "report 2021.txt", "\"report 2021.txt\" will be deleted.\nAre you sure?"},
      {1, 0, "photos", "The directory \"photos\" and all its sub-directories\nwill be deleted. Are you sure?"},
      {0, 1, "caf\xC3\xA9", "\"caf\xC3\xA9\" will be deleted.\nAre you sure?"},
      {0, 1, "bad\xFFname", "\"bad\xEF\xBF\xBDname\" will be deleted.\nAre you sure?"},
      {0, 1, longName,
       "\"" + std::string(38, 'a') + "..." + std::string(31, 'a') + "-end.txt\" will be deleted.\nAre you sure?"},
      {0, 2, "one.txt", "2 Selected files will be deleted.\nAre you sure?"},
      {0, 1, "", "1 Selected file will be deleted.\nAre you sure?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, c.dirs, c.files, "Delete", 7, c.name.c_str());
    EXPECT_EQ(std::string(dialog.GetQuestion()), c.text);
    EXPECT_EQ(dialog.GetStatusLabel()->text().toStdString(), c.text);
  }
}

TEST(DeleteConfirmation, ColourFollowsTheAdvancedOptions) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  operation.GetProcessOptions()->SetDoWipe(1);
  // The last argument is the page mask for the options dialog opened from here; 1 is why `answer`
  // finds the General tab alone.
  DeleteDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, 1, 1, "Delete", 1);
  const QString yellow = KEL_QuorStatusLabel::BuildStyleSheet(KEL_STATUS_PROGRESS, 13, 1);
  const QString red = KEL_QuorStatusLabel::BuildStyleSheet(KEL_STATUS_ERROR, 13, 1);
  EXPECT_EQ(dialog.GetStatusLabel()->styleSheet(), yellow) << "opens yellow even when wiping";

  // Cancelled options change nothing.
  auto answer = [](bool accept, int wipe) {
    // The click on "Advanced Options ..." returns only after the modal dialog closes. The timer
    // therefore has to be queued before the click, and it fires inside that dialog's own event
    // loop. A negative `wipe` leaves the box as it was filled.
    QTimer::singleShot(0, [accept, wipe] {
      auto* options = dynamic_cast<KEL_DelOptionsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(options, nullptr);
      EXPECT_EQ(TabTexts(options->GetTabs()), std::vector<std::string>{"General"});
      EXPECT_NE(FindButton(options, "OK"), nullptr);
      if (wipe >= 0) Check(options->GetTabs()->widget(0), "Wipe Data From Disk")->setChecked(wipe);
      if (accept) options->accept(); else options->reject();
    });
  };
  answer(false, 0);
  FindButton(&dialog, "Advanced Options ...")->click();
  EXPECT_EQ(operation.GetProcessOptions()->GetDoWipe(), 1u);
  EXPECT_EQ(dialog.GetStatusLabel()->styleSheet(), yellow);

  // Accepting without touching the box is enough to turn the label red, since the operation still
  // has wiping on from the start of the test.
  answer(true, -1);
  FindButton(&dialog, "Advanced Options ...")->click();
  EXPECT_EQ(dialog.GetStatusLabel()->styleSheet(), red);

  answer(true, 0);
  FindButton(&dialog, "Advanced Options ...")->click();
  EXPECT_EQ(dialog.GetStatusLabel()->styleSheet(), yellow);
  EXPECT_EQ(operation.GetProcessOptions()->GetDoWipe(), 0u);

  // The change stays when the confirmation is then cancelled (Escape);
  // Enter on the focused delete button accepts.
  dialog.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent runs the handlers before it returns, so the result can be checked on the next line.
  QApplication::sendEvent(&dialog, &escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(operation.GetProcessOptions()->GetDoWipe(), 0u);
  // Escape hid the dialog, so it is shown again before the button takes the focus.
  dialog.show();
  FindButton(&dialog, "Delete")->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
  QApplication::sendEvent(FindButton(&dialog, "Delete"), &enter);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
