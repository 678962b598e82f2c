// The duplicate search dialogs: the options dialog's pages by mask, its
// titles and buttons, the general page's fields, and the confirmation
// dialog's Start and Advanced Options over a real KEL_DupOperation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "gui/duplicates/KEL_DupActionDlg.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "tests/support/gui/GuiTest.h"

namespace test_dup_options_dlg {

// Types `text` (any characters) into `widget` as one key.
void TypeText(QWidget* widget, const QString& text) {
  // The character travels in the event's text while the key code stays unknown, so a character
  // outside ASCII reaches the widget as typed input.
  QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

using qrxtest::FindButton;

// Labels pass through KEL_PlainButtonText before they are collected, so expected lists can be
// written as plain words, left to right.
std::vector<std::string> TabTexts(QTabWidget* tabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < tabs->count(); ++i)
    texts.push_back(KEL_PlainButtonText(tabs->tabText(i)).toStdString());
  return texts;
}

// Names ("Parent/Field") of the fields of `b` that `a` lacks or holds
// otherwise.
void Diff(const KEL_ConfigObj& a, const KEL_ConfigObj& b, const std::string& at,
          std::vector<std::string>* out) {
  // Only the fields of `b` are walked. A field that exists in `a` alone goes unseen here, which is
  // why Changed runs the comparison in both directions.
  for (size_t i = 0; i < b.GetFieldCount(); ++i) {
    KEL_Field* fb = nullptr;
    if (!b.GetFieldByIndex(i, &fb)) continue;
    // A std::string must not be built from a null pointer, so a nameless field counts as "".
    const std::string name = fb->GetName() ? fb->GetName() : "";
    KEL_Field* fa = nullptr;
    // A field missing from `a` is reported once under its own path, without descending into it if
    // it is an object.
    if (!a.GetFieldByName(name.c_str(), &fa)) {
      out->push_back(at + name);
      continue;
    }
    // Two nested objects are compared field by field with the path extended, so "Inner" inside
    // "Outer" is reported as "Outer/Inner". Other pairs, including an object against a plain
    // field, go to IsEqual.
    auto* ca = dynamic_cast<KEL_ConfigObj*>(fa);
    auto* cb = dynamic_cast<KEL_ConfigObj*>(fb);
    if (ca && cb) Diff(*ca, *cb, at + name + "/", out);
    else if (!fa->IsEqual(*fb)) out->push_back(at + name);
  }
}

// The stored fields in which two operations differ.
std::vector<std::string> Changed(const KEL_DupOperation& before, const KEL_DupOperation& after) {
  KEL_ConfigObj a, b;
  EXPECT_EQ(before.Serialize(&a), 1);
  EXPECT_EQ(after.Serialize(&b), 1);
  std::vector<std::string> out;
  Diff(a, b, "", &out);
  Diff(b, a, "", &out);
  // A field with different values is found by both passes. std::unique drops only adjacent
  // repeats, so the names have to be sorted first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(DupOptionsDialog, MasksGiveThePagesInTheirOrder) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupOperation operation(&user);
  using V = std::vector<std::string>;
  // Each mask bit stands for one page: 1 General, 2 Performance, 4 Exclude, 8 Rules, 16 Actions.
  // Tab order is not bit order: 0x0C is 4 + 8, yet Rules comes before Exclude.
  const struct {
    unsigned long mask;
    V tabs;
  } cases[] = {
      {31, V{"General", "Rules", "Performance", "Exclude", "Actions"}},
      {2, V{"Performance"}},
      {1, V{"General"}},
      {0x14, V{"Exclude", "Actions"}},
      {0x0C, V{"Rules", "Exclude"}},
      {0, V{}},
  };
  for (const auto& c : cases) {
    KEL_DupOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, c.mask, 0);
    EXPECT_EQ(TabTexts(dialog.GetTabs()), c.tabs) << c.mask;
    // Fatal, because the loop below indexes the pages by the expected count.
    ASSERT_EQ(dialog.GetPages().size(), c.tabs.size());
    for (size_t i = 0; i < c.tabs.size(); ++i)
      EXPECT_EQ(dialog.GetPages()[i].widget, dialog.GetTabs()->widget(static_cast<int>(i)));
    // Filling and storing report 1 for every mask, including 0, where there is no page to do the
    // work.
    EXPECT_EQ(dialog.FillDialog(&operation), 1);
    EXPECT_EQ(dialog.UpdateOperation(&operation), 1);
  }
}

TEST(DupOptionsDialog, CommandModeTitleAndButtons) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupOperation operation(&user);
  KEL_DupOptionsDlg advanced(nullptr, KEL_ContextView(nullptr, &user), &operation, 31, 0);
  EXPECT_EQ(advanced.windowTitle(), "Find Duplicate Files - Advanced Options");
  EXPECT_NE(FindButton(&advanced, "OK"), nullptr);
  EXPECT_EQ(FindButton(&advanced, "Save"), nullptr);
  // Only the last argument differs from `advanced`; it changes the title and swaps OK for Save.
  KEL_DupOptionsDlg command(nullptr, KEL_ContextView(nullptr, &user), &operation, 31, 1);
  EXPECT_EQ(command.windowTitle(), "Find Duplicate Files");
  ASSERT_NE(FindButton(&command, "Save"), nullptr);
  EXPECT_FALSE(FindButton(&command, "Save")->icon().isNull());
  EXPECT_EQ(FindButton(&command, "OK"), nullptr);
  // Return presses the focused OK (Save); Escape rejects.
  qrxtest::AnswerNextModal([](QDialog* open) { QTest::keyClick(qrxtest::Focused(open), Qt::Key_Return); });
  // exec() blocks until the dialog closes, so the answer has to be arranged before the call.
  EXPECT_EQ(command.exec(), QDialog::Accepted);
  qrxtest::AnswerNextModal([](QDialog* open) { QTest::keyClick(qrxtest::Focused(open), Qt::Key_Escape); });
  EXPECT_EQ(advanced.exec(), QDialog::Rejected);
}

TEST(DupOptionsDialog, GeneralPageFieldsFilterAndSpinBox) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupOperation operation(&user);
  operation.SetSignatureType(2);
  operation.SetScanningMode(1);
  operation.SetMaxDupFileSet(250);
  operation.SetUseFileFilter(0);
  operation.SetFileFilter("*.jpg");
  // The page is built without the operation; its values arrive through FillDialog.
  KEL_DupOptionsTabG page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog(&operation);
  EXPECT_EQ(page.GetSignatureCombo()->currentText(), "MD5");
  EXPECT_EQ(page.GetScanningCombo()->currentText(), "Parallel");
  EXPECT_EQ(page.GetMaxSets()->value(), 250);
  EXPECT_FALSE(page.GetUseFilter()->isChecked());
  // An unchecked box disables the pattern field but does not blank it: the stored text still
  // shows.
  EXPECT_FALSE(page.GetFilter()->isEnabled());
  EXPECT_EQ(page.GetFilter()->text(), "*.jpg");
  page.GetUseFilter()->click();
  EXPECT_TRUE(page.GetFilter()->isEnabled());
  page.GetUseFilter()->click();

  // The flag and the pattern are stored independently, so "*.png" is kept even with the box off.
  // An empty pattern becomes "*" whatever the box says.
  const struct {
    bool use;
    std::string typed;
    int useStored;
    std::string stored;
  } filters[] = {
      {false, "", 0, "*"},
      {true, "", 1, "*"},
      {false, "*.png", 0, "*.png"},
      {true, "*.mp3", 1, "*.mp3"},
      // 255 bytes fit whole.
      {true, std::string(255, 'f'), 1, std::string(255, 'f')},
  };
  for (const auto& c : filters) {
    page.GetUseFilter()->setChecked(c.use);
    page.GetFilter()->setText(QString::fromStdString(c.typed));
    page.UpdateOperation(&operation);
    EXPECT_EQ(operation.GetUseFileFilter(), c.useStored) << c.typed;
    EXPECT_EQ(std::string(operation.GetFileFilter()), c.stored) << c.typed;
  }
  // Typing past 255 bytes is refused.
  qrxtest::Focused(&page);
  page.GetUseFilter()->setChecked(true);
  // setChecked() does not emit clicked(), so the handler is called directly. The field has to be
  // enabled here, since a disabled widget takes neither focus nor keys.
  page.UseFilterClicked();
  page.GetFilter()->setText(QString(254, QChar('g')));
  page.GetFilter()->setFocus();
  page.GetFilter()->end(false);
  // The limit counts UTF-8 bytes, not characters. U+00E9 takes two, so 254 + 2 = 256 is refused
  // and the text stays at 254; the one-byte "h" then fits exactly at 255.
  TypeText(qrxtest::Focused(&page), QString(QChar(0xE9)));
  EXPECT_EQ(page.GetFilter()->text().size(), 254);
  QTest::keyClicks(qrxtest::Focused(&page), "h");
  EXPECT_EQ(page.GetFilter()->text().toUtf8().size(), 255);

  // The spin box's range: 0 and values above 1000000 are not taken.
  QSpinBox* spin = page.GetMaxSets();
  // Keys are judged one at a time. For "1000001" the first six digits give 100000 and the last is
  // refused, so 100000 remains. The "0" is refused outright, leaving the starting 1000.
  const struct {
    const char* typed;
    int value;
  } spins[] = {{"1", 1}, {"1000000", 1000000}, {"0", 1000}, {"1000001", 100000}, {"77", 77}};
  for (const auto& c : spins) {
    spin->setValue(1000);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(qrxtest::Focused(&page), c.typed);
    // Commits the typed text at once, without Return or a loss of focus.
    spin->interpretText();
    EXPECT_EQ(spin->value(), c.value) << c.typed;
  }
  spin->setValue(1000000);
  page.GetSignatureCombo()->setCurrentIndex(1);
  page.GetScanningCombo()->setCurrentIndex(0);
  page.UpdateOperation(&operation);
  EXPECT_EQ(operation.GetMaxDupFileSet(), 1000000u);
  EXPECT_EQ(operation.GetSignatureType(), 1u);
  EXPECT_EQ(operation.GetScanningMode(), 0u);
}

TEST(DupOperationDialog, StartLeavesTheOperationAsBuilt) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_DupOperation operation(&user);
  operation.SetFileFilter("*.iso");
  operation.SetUseFileFilter(1);
  // Copied before the dialog exists, so a change made by its constructor or by FillDialog would
  // show up as well.
  const KEL_DupOperation before(operation);
  KEL_DupOperationDlg dialog(nullptr, context, &operation);
  EXPECT_EQ(dialog.windowTitle(), "Find Duplicate Files");
  EXPECT_EQ(dialog.FillDialog(), 1);
  // Start has the focus: Return starts.
  qrxtest::AnswerNextModal([](QDialog* open) { QTest::keyClick(qrxtest::Focused(open), Qt::Key_Return); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.UpdateOperation(), 1);
  EXPECT_EQ(Changed(before, operation), std::vector<std::string>{});
  // Escape cancels.
  qrxtest::AnswerNextModal([](QDialog* open) { QTest::keyClick(qrxtest::Focused(open), Qt::Key_Escape); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(DupOperationDialog, AdvancedOptionsConfirmIntoTheOperationAtOnce) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_DupOperation operation(&user);
  const KEL_DupOperation before(operation);
  KEL_DupOperationDlg dialog(nullptr, context, &operation);
  // Cancelled options change nothing.
  qrxtest::AnswerNextModal([](QDialog* open) {
    auto* options = dynamic_cast<KEL_DupOptionsDlg*>(open);
    // A fatal assertion inside a lambda leaves only the lambda; the test body carries on after the
    // click.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetTabs()->count(), 5);
    options->findChild<KEL_DupOptionsTabG*>()->GetMaxSets()->setValue(5);
    options->reject();
  });
  dialog.GetAdvancedButton()->click();
  EXPECT_EQ(Changed(before, operation), std::vector<std::string>{});
  // Confirmed: in the operation before the confirmation dialog closes.
  qrxtest::AnswerNextModal([](QDialog* open) {
    auto* options = dynamic_cast<KEL_DupOptionsDlg*>(open);
    ASSERT_NE(options, nullptr);
    options->findChild<KEL_DupOptionsTabG*>()->GetMaxSets()->setValue(5);
    options->findChild<KEL_DupOptionsTabA*>()->GetModeCombo()->setCurrentIndex(1);
    options->GetOkButton()->click();
  });
  // click() returns once the options dialog has closed. Neither exec() nor UpdateOperation() of
  // the confirmation dialog runs in this test, so the values checked next were written by the
  // button's own handling.
  dialog.GetAdvancedButton()->click();
  EXPECT_EQ(operation.GetMaxDupFileSet(), 5u);
  EXPECT_EQ(operation.GetActionsMode(), KEL_DUP_ACTIONS_EXECUTE);
}

TEST(DupOptionsDialog, PerformanceOnlyChangesOnlyThePerformanceSettings) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupOperation operation(&user);
  operation.SetFileFilter("");  // would become "*" if the general page ran
  operation.SetMaxDupFileSet(123);
  // With an action in the list and the mode set to execute, the operation holds action settings
  // that a stray write could alter.
  KEL_DupAction* action = nullptr;
  operation.GetActionList()->AddAction(&action);
  operation.SetActionsMode(KEL_DUP_ACTIONS_EXECUTE);
  const KEL_DupOperation before(operation);
  KEL_DupOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, 2, 0);
  dialog.FillDialog(&operation);
  // Mask 2 builds a single page, so the Performance page is tab 0.
  auto* modes = dialog.GetTabs()->widget(0)->findChild<QComboBox*>();
  ASSERT_NE(modes, nullptr);
  modes->setCurrentIndex(2);
  // The stream count box is recognised by its maximum of 32; the other spin boxes keep their
  // values.
  for (QSpinBox* spin : dialog.GetTabs()->widget(0)->findChildren<QSpinBox*>())
    if (spin->maximum() == 32) spin->setValue(3);
  dialog.UpdateOperation(&operation);
  EXPECT_EQ(operation.GetProcessOptions()->GetPerfMode(), 2u);
  EXPECT_EQ(operation.GetProcessOptions()->GetStreamCount(), 3u);
  const std::vector<std::string> changed = Changed(before, operation);
  // Without this check an empty list would let the loop below pass without testing anything.
  EXPECT_FALSE(changed.empty());
  for (const std::string& name : changed) {
    // Changes to the two delays are tolerated but not required; any other field name fails the
    // test.
    const bool perf = name.find("PerfMode") != std::string::npos || name.find("StreamCount") != std::string::npos ||
                      name.find("FileDelay") != std::string::npos || name.find("BlockDelay") != std::string::npos;
    EXPECT_TRUE(perf) << name;
  }
  EXPECT_STREQ(operation.GetFileFilter(), "");
  EXPECT_EQ(operation.GetActionsMode(), KEL_DUP_ACTIONS_EXECUTE);
}

}  // namespace
