// The general and actions pages of the classification options: fields read
// and written back, the copy flags, the enable rules, the choosers, the
// report limits and the text limits.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/classify/KEL_ClsOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;
using qrxtest::ReportCapture;

// Turns the operation into its serialized text, so that two states can be compared in one go,
// including fields that no page shows. A failed Serialize is recorded, and the text is returned
// all the same.
std::string Form(const KEL_ClsOperation& op) {
  KEL_ConfigObj object("Operation");
  EXPECT_EQ(op.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// An operation with every field the pages show away from its default.
void SetEveryField(KEL_ClsOperation* op) {
  op->SetProcessMode(KEL_CLS_PROCESS_MOVE);
  // The literal is split because a hex escape takes in every hex digit that follows. Unsplit, the
  // b and e of the next word would become part of the escape. The two bytes are one UTF-8 letter,
  // which makes the path non-ASCII.
  op->SetActionValue("/srv/classes/\xC3\xBC" "bersicht");
  // 0x32F is 0x2F, the sum of the five metadata flags on the page (1, 2, 4, 8 and 32), plus 0x300,
  // two bits that have no row and must survive.
  op->GetProcessOptions()->SetCopyMetaData(0x32F);
  op->GetProcessOptions()->SetDoVerify(128);
  op->SetScanningMode(1);
  op->SetUseFileFilter(1);
  op->SetFileFilter("*.jpg");
  op->SetReportTitle(std::string(200, 'T').c_str());  // longer than one can type
  op->SetSaveReport(1);
  op->SetReportType(2);
  op->SetReportFile("/srv/reports/r.csv");
  op->SetExportLevels(7);
  op->SetExportPerLevel(33);
}

class ClsPages : public ::testing::Test {
 protected:
  // The order of these members matters: they are initialized from top to bottom, the two
  // references come out of the context, and the operation takes the address of the user
  // configuration.
  KEL_AppContext context_;
  KEL_QuorConfig& config_ = *context_.GetConfig();
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_ClsOperation op_{&user_};
};

TEST_F(ClsPages, FillThenUpdateLeavesEveryFieldAsItWas) {
  SetEveryField(&op_);
  const std::string before = Form(op_);
  KEL_ClsOptionsTabG general(nullptr, context_);
  KEL_ClsOptionsTabA actions(nullptr, context_);
  // Both pages are filled from one operation and write back into it, so the comparison also shows
  // that neither page disturbs the other's fields.
  ASSERT_EQ(general.FillDialog(static_cast<void*>(&op_)), 1);
  ASSERT_EQ(actions.FillDialog(static_cast<void*>(&op_)), 1);
  // Typing stops at 128 characters, but a longer stored title has to be shown in full. Otherwise
  // opening and saving the page would shorten it.
  EXPECT_EQ(general.GetTitleEdit()->text().size(), 200);
  ASSERT_EQ(general.UpdateOperation(static_cast<void*>(&op_)), 1);
  ASSERT_EQ(actions.UpdateOperation(static_cast<void*>(&op_)), 1);
  EXPECT_EQ(Form(op_), before);
  EXPECT_EQ(op_.GetProcessOptions()->GetCopyMetaData(), 0x32Fu);  // hidden bits kept

  // A verify value other than 128 is written as 128.
  op_.GetProcessOptions()->SetDoVerify(1);
  // The page still holds the earlier state, so it is filled again to pick up the changed verify
  // value.
  actions.FillDialog(&op_);
  actions.UpdateOperation(&op_);
  // The page keeps verify as a check box, so any trace of the stored 1 is lost and a checked box
  // is written as 128.
  EXPECT_EQ(op_.GetProcessOptions()->GetDoVerify(), 128u);
}

TEST_F(ClsPages, CopyFlagsInTheirOrderToMetadataAndVerify) {
  KEL_ClsOptionsTabA actions(nullptr, context_);
  // Neither of these bits has a row, so all six rows start unchecked.
  op_.GetProcessOptions()->SetCopyMetaData(0x300);  // folder times, permissions
  op_.SetProcessMode(KEL_CLS_PROCESS_COPY);
  actions.FillDialog(&op_);
  QTreeWidget* flags = actions.GetFlagList();
  ASSERT_EQ(flags->topLevelItemCount(), 6);
  // The rows are not in numeric order: 4 comes before 2. The last value, 128, belongs to the
  // separate verify field and is not part of the metadata.
  const unsigned long values[] = {1, 4, 2, 8, 32, 128};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(flags->topLevelItem(i)->data(0, Qt::UserRole).toULongLong(), values[i]);
    EXPECT_EQ(flags->topLevelItem(i)->checkState(0), Qt::Unchecked);
  }
  EXPECT_EQ(flags->topLevelItem(5)->text(1), "Verify After Copy");
  // The expected metadata is 0x300 with the values of the toggled rows added: row 4 adds 32 and
  // gives 0x320. All rows give 0x32F, with verify at 128 in its own field.
  struct Case {
    std::vector<int> rows;  // toggled by the user
    uint32_t meta;
    uint32_t verify;
  };
  const Case cases[] = {
      {{0}, 0x301, 0},         {{1}, 0x304, 0},        {{2}, 0x302, 0},
      {{3}, 0x308, 0},         {{4}, 0x320, 0},        {{5}, 0x300, 128},
      {{0, 1, 2, 3, 4, 5}, 0x32F, 128}, {{}, 0x300, 0},
  };
  for (const Case& c : cases) {
    // The fields are reset and the page refilled for each case, because the rows are toggled and
    // have to start unchecked.
    op_.GetProcessOptions()->SetCopyMetaData(0x300);
    op_.GetProcessOptions()->SetDoVerify(0);
    actions.FillDialog(&op_);
    for (int row : c.rows) {
      // A double click toggles the row under it; Space the focused one.
      flags->setCurrentItem(flags->topLevelItem(row));
      // Odd rows go through the click handler and even rows through the keyboard, so the case with
      // all six rows mixes both ways on one page.
      if (row % 2) {
        actions.FlagClicked(flags->currentItem(), 1);
      } else {
        flags->setFocus();
        // The key is sent to the widget that really has the focus, so this also depends on the
        // list accepting it.
        QTest::keyClick(Focused(&actions), Qt::Key_Space);
      }
    }
    // The toggles live in the page until this call copies them into the operation.
    actions.UpdateOperation(&op_);
    EXPECT_EQ(op_.GetProcessOptions()->GetCopyMetaData(), c.meta) << c.rows.size();
    EXPECT_EQ(op_.GetProcessOptions()->GetDoVerify(), c.verify) << c.rows.size();
  }
}

TEST_F(ClsPages, ModesEnableValueBrowseAndFlagsWithAndWithoutBrowse) {
  struct Row {
    const char* text;
    bool value;
    bool flags;
  };
  // The position in the table is the mode number. All modes but the first need a value, and the
  // copy flags apply to modes 2, 3 and 4, which copy or move files.
  const Row rows[] = {
      {"Display Classification Results", false, false},
      {"Classify and Build Links Hierarchy In", true, false},
      {"Classify and Copy File Hierarchy To", true, true},
      {"Classify and Move File Hierarchy To", true, true},
      {"Move Files To and Link Originals", true, true},
      {"Execute Custom Command", true, false},
  };
  // 0 a desktop installation, 17 client, 16 server.
  for (uint32_t product : {0u, 17u, 16u}) {
    SCOPED_TRACE(product);
    // The product type is set before the page is built, since the page either has a Browse button
    // or not from the start.
    config_.SetProductType(product);
    KEL_ClsOptionsTabA actions(nullptr, context_);
    EXPECT_EQ(actions.GetBrowseButton() != nullptr, product == 0);
    actions.FillDialog(&op_);
    ASSERT_EQ(actions.GetModeBox()->count(), 6);
    for (int mode = 0; mode < 6; ++mode) {
      actions.GetModeBox()->setCurrentIndex(mode);
      EXPECT_EQ(actions.GetModeBox()->itemText(mode).toStdString(), rows[mode].text);
      EXPECT_EQ(actions.GetValueEdit()->isEnabled(), rows[mode].value) << mode;
      // The button is null for the client and server types, so it has to be tested before use.
      if (actions.GetBrowseButton()) {
        EXPECT_EQ(actions.GetBrowseButton()->isEnabled(), rows[mode].value) << mode;
      }
      EXPECT_EQ(actions.GetFlagList()->isEnabled(), rows[mode].flags) << mode;
    }
    // A stored mode the combo cannot show is reported; states stay.
    ReportCapture reports;
    // An index of -1 means that nothing is selected. The loop ended at mode 5 with the value field
    // enabled, and the field has to stay that way after the report.
    actions.GetModeBox()->setCurrentIndex(-1);
    EXPECT_TRUE(reports.Has("KEL_ClsOptionsTabA::ProcessModeChanged: unsupported process mode - -1", 5));
    EXPECT_TRUE(actions.GetValueEdit()->isEnabled());
  }
}

TEST_F(ClsPages, GeneralPageEnableRules) {
  KEL_ClsOptionsTabG general(nullptr, context_);
  general.FillDialog(&op_);
  // The first three fields are what the user chooses and the last three what should be enabled.
  // The type follows the save box, the filter text follows its own box, and the report file needs
  // saving on and a type other than 4.
  struct Case {
    bool save;
    int type;
    bool filter;
    bool typeOn, fileOn, filterOn;
  };
  const Case cases[] = {
      {false, 0, false, false, false, false}, {false, 4, true, false, false, true},
      {true, 0, false, true, true, false},    {true, 3, true, true, true, true},
      {true, 4, false, true, false, false},
  };
  for (const Case& c : cases) {
    // The user's clicks and choices, in the order a user would make them.
    if (general.GetSaveBox()->isChecked() != c.save) general.GetSaveBox()->click();
    // The type is set even when saving is off and the box is disabled, so that a stored type 4 is
    // covered in that state too.
    general.GetReportTypeBox()->setCurrentIndex(c.type);
    if (general.GetFilterBox()->isChecked() != c.filter) general.GetFilterBox()->click();
    EXPECT_EQ(general.GetReportTypeBox()->isEnabled(), c.typeOn);
    EXPECT_EQ(general.GetReportFileEdit()->isEnabled(), c.fileOn);
    // The report's Browse button goes along with the file field, so for type 4 both are off.
    EXPECT_EQ(general.GetBrowseButton()->isEnabled(), c.fileOn);
    EXPECT_EQ(general.GetFilterEdit()->isEnabled(), c.filterOn);
    EXPECT_TRUE(general.GetTitleEdit()->isEnabled());
    // A fill shows the same states for the same stored values.
    op_.SetSaveReport(c.save);
    op_.SetReportType(static_cast<uint32_t>(c.type));
    op_.SetUseFileFilter(c.filter);
    // A new page has seen none of the clicks above, so its states can come only from the stored
    // values.
    KEL_ClsOptionsTabG filled(nullptr, context_);
    filled.FillDialog(&op_);
    EXPECT_EQ(filled.GetReportTypeBox()->isEnabled(), c.typeOn);
    EXPECT_EQ(filled.GetReportFileEdit()->isEnabled(), c.fileOn);
    EXPECT_EQ(filled.GetFilterEdit()->isEnabled(), c.filterOn);
  }
}

TEST_F(ClsPages, EmptyFilterIsStoredAsStarInUseOrNot) {
  KEL_ClsOptionsTabG general(nullptr, context_);
  // The filter text is replaced whether or not the filter is in use, and the use flag itself has
  // to stay as it was.
  for (int use : {0, 1}) {
    op_.SetUseFileFilter(use);
    op_.SetFileFilter("*.txt");
    general.FillDialog(&op_);
    general.GetFilterEdit()->clear();
    general.UpdateOperation(&op_);
    // An emptied field is stored as a pattern that matches every name, not as an empty string.
    EXPECT_STREQ(op_.GetFileFilter(), "*");
    EXPECT_EQ(op_.GetUseFileFilter(), use);
  }
}

TEST_F(ClsPages, ReportLimitsReachThePageOnlyWithOk) {
  op_.SetExportLevels(5);
  op_.SetExportPerLevel(50);
  KEL_ClsOptionsTabG general(nullptr, context_);
  general.FillDialog(&op_);
  // Cancel goes first on purpose. The second round finds 5 and 50 in the boxes again, which shows
  // that the rejected 9 and 90 were dropped.
  for (bool confirm : {false, true}) {
    // The answer is set up before the click because the click opens a modal dialog and returns
    // only once that is closed.
    AnswerNextModal([confirm](QDialog* dialog) {
      const auto spins = dialog->findChildren<QSpinBox*>();
      EXPECT_EQ(spins.size(), 2);
      // The count is checked again here because the check above does not stop the function, and
      // the lines below index both boxes.
      if (spins.size() == 2) {
        EXPECT_EQ(spins[0]->value(), 5);
        EXPECT_EQ(spins[1]->value(), 50);
        spins[0]->setValue(9);
        spins[1]->setValue(90);
      }
      // This stands outside the check on the boxes so that the dialog is closed even when they are
      // not found. Otherwise the click would not return.
      confirm ? dialog->accept() : dialog->reject();
    });
    general.GetReportOptionsButton()->click();
    EXPECT_EQ(general.GetExportLevels(), confirm ? 9u : 5u);
    EXPECT_EQ(general.GetItemsPerLevel(), confirm ? 90u : 50u);
    if (!confirm) {
      // After Cancel the page still holds the old limits, so writing it back keeps 5 in the
      // operation.
      general.UpdateOperation(&op_);
      EXPECT_EQ(op_.GetExportLevels(), 5u);
    }
  }
  // OK changed the page alone. The operation gets 9 and 90 with this call.
  general.UpdateOperation(&op_);
  EXPECT_EQ(op_.GetExportLevels(), 9u);
  EXPECT_EQ(op_.GetExportPerLevel(), 90u);
}

TEST_F(ClsPages, OverLongTextCannotBeEntered) {
  KEL_ClsOptionsTabG general(nullptr, context_);
  KEL_ClsOptionsTabA actions(nullptr, context_);
  general.FillDialog(&op_);
  actions.FillDialog(&op_);
  // One character of three bytes tells a limit in characters from a limit in bytes.
  const QString euro = QString::fromUtf8("\xE2\x82\xAC");  // three bytes
  struct Case {
    QLineEdit* edit;
    QString unit;
    int typed;
    int kept;  // characters
  };
  // A field stops at whichever limit it meets first. The title takes 128 characters or 255 bytes:
  // with the three-byte sign that is 255 / 3 = 85. The report file takes 2048 characters or 4095
  // bytes, which gives 4095 / 3 = 1365.
  const Case cases[] = {
      {general.GetTitleEdit(), "t", 140, 128},        // characters
      {general.GetTitleEdit(), euro, 100, 85},        // 255 bytes
      {general.GetFilterEdit(), "f", 300, 255},       // 255 bytes of 256 characters
      {general.GetReportFileEdit(), "r", 2100, 2048}, // characters
      {general.GetReportFileEdit(), euro, 1400, 1365},// 4095 bytes
      {actions.GetValueEdit(), "a", 4200, 4095},      // 4095 bytes
  };
  // Mode 1 is one of those that enable the value field, which is typed into below.
  op_.SetProcessMode(1);
  actions.FillDialog(&op_);
  general.GetFilterBox()->click();
  general.GetSaveBox()->click();
  for (const Case& c : cases) {
    c.edit->clear();
    // The text goes in one character at a time, so the field fills up to its limit and refuses the
    // rest. Inserting it all at once would not show where it stops.
    for (int i = 0; i < c.typed; ++i) c.edit->insert(c.unit);  // as typed or pasted
    EXPECT_EQ(c.edit->text().size(), c.kept) << c.edit->text().left(1).toStdString();
  }
  // Typed keys stop at the limit as well.
  general.GetTitleEdit()->clear();
  general.GetTitleEdit()->setFocus();
  QTest::keyClicks(Focused(&general), QString(130, 'k'));
  EXPECT_EQ(general.GetTitleEdit()->text().size(), 128);
  general.UpdateOperation(&op_);
  actions.UpdateOperation(&op_);
  EXPECT_EQ(std::string(op_.GetReportTitle()), std::string(128, 'k'));
  // The last case left 4095 letters in the value field, and the operation has to take them without
  // a further cut.
  EXPECT_EQ(std::string(op_.GetActionValue()).size(), 4095u);
}

TEST_F(ClsPages, ChoosersStartInDocumentsAndNormaliseTheAnswer) {
  KEL_ClsOptionsTabG general(nullptr, context_);
  KEL_ClsOptionsTabA actions(nullptr, context_);
  // Saving is on so that the fill enables the report's Browse button. A click on a disabled button
  // would do nothing.
  op_.SetSaveReport(1);
  general.FillDialog(&op_);
  actions.FillDialog(&op_);
  const QString documents = QString::fromStdString(KEL_GetUserDirString());
  struct Case {
    int mode;  // -1 the general page's report folder
    const char* answer;
    const char* shown;
    KEL_GuiPrompt::Kind kind;
    const char* title;
  };
  // The cases run in order on the same two pages. An empty answer stands for a cancelled chooser
  // and has to keep the text of the case before it. The others are cleaned up: /srv/a/../links/
  // loses the step back and the final slash and becomes /srv/links. Mode 5 asks for a file, the
  // rest for a folder.
  const Case cases[] = {
      {1, "/srv/a/../links/", "/srv/links", KEL_GuiPrompt::Folder, "Select Destination Directory"},
      {4, "/srv//moved", "/srv/moved", KEL_GuiPrompt::Folder, "Select Destination Directory"},
      {5, "/usr/local/bin/./sort-files", "/usr/local/bin/sort-files", KEL_GuiPrompt::OpenFile,
       "Select Command To Execute"},
      {5, "", "/usr/local/bin/sort-files", KEL_GuiPrompt::OpenFile, "Select Command To Execute"},
      {-1, "/srv/reports/./x/", "/srv/reports/x", KEL_GuiPrompt::Folder, "Select Destination Directory"},
      {-1, "", "/srv/reports/x", KEL_GuiPrompt::Folder, "Select Destination Directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    PromptScript prompts;
    // The answer has to be queued before the button is clicked, since the chooser asks for it
    // during the click.
    prompts.ChoosePath(c.answer);
    QLineEdit* edit = c.mode < 0 ? general.GetReportFileEdit() : actions.GetValueEdit();
    if (c.mode < 0) {
      general.GetBrowseButton()->click();
    } else {
      actions.GetModeBox()->setCurrentIndex(c.mode);
      actions.GetBrowseButton()->click();
    }
    // This is fatal because the checks below read the first request.
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].kind, c.kind);
    EXPECT_EQ(prompts.requests()[0].title, c.title);
    EXPECT_EQ(prompts.requests()[0].directory, documents);
    EXPECT_TRUE(prompts.requests()[0].filter.isEmpty());  // no extension names a program
    EXPECT_EQ(edit->text().toStdString(), c.shown);
  }

  // Without a documents folder the choosers report and do not open.
  const std::string home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = xdg ? xdg : "";
  // A path of 5001 characters is longer than the 4096 bytes that Linux allows, so the lookup of
  // the documents folder fails.
  setenv("HOME", ("/" + std::string(5000, 'h')).c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  {
    PromptScript prompts;
    ReportCapture reports;
    actions.GetModeBox()->setCurrentIndex(2);
    actions.GetBrowseButton()->click();
    general.GetBrowseButton()->click();
    EXPECT_EQ(prompts.count(), 0u);
    // One report for each of the two buttons, and no chooser opened.
    EXPECT_EQ(reports.count(), 2u);
    EXPECT_TRUE(reports.Has("Cannot get user directory", 5));
  }
  // The environment is put back by hand, so the block above uses only checks that carry on after a
  // failure. A fatal one would return early and leave the broken HOME to later tests.
  setenv("HOME", home.c_str(), 1);
  if (xdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

}  // namespace
