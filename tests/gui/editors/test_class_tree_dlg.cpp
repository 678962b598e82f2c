// The class and group chooser over installed plug-ins (manual and
// automatic, groups two deep, the hidden "Unknown Files" group), and a
// category chosen through the category editor matching the class's files.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <memory>
#include <string>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_SearchRuleClass.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/editors/KEL_ClsClassTreeDlg.h"
#include "gui/editors/KEL_QuorixRuleEditors.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/gui/editors/EditorTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// Builds the XML text of one plug-in. A null `mode` leaves the mode element out altogether. `name`
// and `body` go in unescaped, so both must already be valid XML, and `name` must hold no single
// quote.
std::string Plugin(const std::string& name, const std::string& body, const char* mode = nullptr) {
  return "<plugin name='" + name + "'><version>1.0</version><quorix>5.0.0</quorix>" +
         (mode ? std::string("<mode>") + mode + "</mode>" : std::string()) + body + "</plugin>";
}

// One level of this name fits a 256-byte result, two do not: each level adds a separator and 200
// letters, so one takes 201 characters and two take 402.
const std::string kLong(200, 'L');

// Three installed plug-ins: two with fixed classes, one automatic.
class ClassTree : public ::testing::Test {
 protected:
  // Alpha declares Images before Documents, and Office before Notes, so the sorted rows the tests
  // expect differ from the order in the XML.
  void SetUp() override {
    Install("Alpha",
            Plugin("Alpha",
                   "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
                   "<class name='Sheets'><rules><extension>CSV</extension></rules></class>"
                   "<class name='Pics'><rules><extension>JPG</extension></rules></class>"
                   "<class name='Odd'><rules><extension>ODD</extension></rules></class>"
                   "<group name='Images'><class>Pics</class></group>"
                   "<group name='Documents'><group name='Office'><class>Sheets</class></group>"
                   "<class>Notes</class></group>"
                   "<group name='Unknown Files'></group>"
                   "<group name='Unknown Files Too'><class>Odd</class></group>"));
    Install("Beta", Plugin("Beta", "", "AUTO-EXTENSION"));
    // Both groups bear the same name, so a test tells them apart only by the level that is open.
    Install("Gamma",
            Plugin("Gamma",
                   "<class name='Deep'><rules><extension>DAT</extension></rules></class>"
                   "<group name='" + kLong + "'><group name='" + kLong +
                       "'><class>Deep</class></group></group>"));
  }
  // Takes a plug-in from XML text to an entry in the user data. `name` is also the key of the
  // header lookup, so it must equal the name inside the XML. A failed ASSERT leaves only this
  // function; SetUp goes on with the next plug-in.
  void Install(const std::string& name, const std::string& xml) {
    const std::string file = dir_.WriteFile(name + ".xml", xml);
    KEL_ClsModule module(&user_);
    ASSERT_EQ(module.Load(file.c_str()), 1) << name;
    ASSERT_EQ(user_.GetModuleList()->AddModule(&module), 1);
    KEL_ClsModuleInfo* header = nullptr;
    ASSERT_EQ(user_.GetModuleInfo(name.c_str(), &header), 1);
    // The path goes on the header found in the user data, not on the local module, which ends with
    // this call.
    header->SetFileName(file.c_str());
  }
  // Reads top-level rows only, which is enough because the dialog lists one group level at a time.
  static QStringList Column(QTreeWidget* tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(column);
    return out;
  }
  // Takes the first row whose name column equals `name` exactly. With no such row the test is
  // marked failed and the current item stays as it was.
  static void Pick(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(1) == name) {
        tree->setCurrentItem(tree->topLevelItem(i));
        // Selected explicitly too, because whether setCurrentItem selects the row depends on the
        // tree's selection mode.
        tree->topLevelItem(i)->setSelected(true);
        return;
      }
    }
    ADD_FAILURE() << "no row " << name.toStdString();
  }
  // Calls the handler directly instead of sending a double click, so the dialog need not be shown.
  // Opening a group replaces the rows, so callers pass names and never keep row pointers.
  static void Open(KEL_ClsClassTreeDlg* dialog, const QString& name) {
    Pick(dialog->GetTree(), name);
    dialog->ItemClicked(dialog->GetTree()->currentItem(), 1);
  }

  // Declared before `user_` and so destroyed after it: the plug-in files outlast the headers that
  // carry their paths.
  qrxtest::TempDir dir_;
  KEL_QuorUserData user_{nullptr};
};

TEST_F(ClassTree, LevelsCountsSortAndUp) {
  KEL_ClsClassTreeDlg dialog(nullptr, KEL_ContextView(nullptr, &user_));
  EXPECT_EQ(dialog.windowTitle(), "Select File Class or Class Group");
  QComboBox* modules = dialog.GetModuleBox();
  ASSERT_EQ(modules->count(), 2);  // the automatic plug-in has nothing to choose
  EXPECT_EQ(modules->itemText(0), "Alpha");
  EXPECT_EQ(modules->itemText(1), "Gamma");

  QTreeWidget* tree = dialog.GetTree();
  // Top level: groups only, sorted, "Unknown Files" hidden by exact name.
  EXPECT_EQ(Column(tree, 1), (QStringList{"Documents", "Images", "Unknown Files Too"}));
  EXPECT_EQ(Column(tree, 2), (QStringList{"Class Group", "Class Group", "Class Group"}));
  // Documents holds Notes itself and Sheets through Office, which makes 2; the subgroup is not
  // counted.
  EXPECT_EQ(Column(tree, 3), (QStringList{"2", "1", "1"}));  // every depth counted
  EXPECT_EQ(tree->topLevelItem(0)->type(), KEL_ClsClassTreeDlg::kGroupItem);
  EXPECT_FALSE(dialog.GetUpButton()->isEnabled());
  EXPECT_EQ(dialog.GetPathLabel()->text(), "Double-Click on a Group to See Additional Categories");

  // Into Documents: its class and subgroup in one order.
  Open(&dialog, "Documents");
  EXPECT_TRUE(dialog.GetUpButton()->isEnabled());
  EXPECT_EQ(dialog.GetPathLabel()->text(), "/Documents");
  EXPECT_EQ(Column(tree, 1), (QStringList{"Notes", "Office"}));
  EXPECT_EQ(Column(tree, 2), (QStringList{"File Class", "Class Group"}));
  EXPECT_EQ(tree->topLevelItem(0)->type(), KEL_ClsClassTreeDlg::kClassItem);
  // A double click on a class does nothing.
  Open(&dialog, "Notes");
  EXPECT_EQ(dialog.GetPathLabel()->text(), "/Documents");
  Open(&dialog, "Office");
  EXPECT_EQ(dialog.GetPathLabel()->text(), "/Documents/Office");
  EXPECT_EQ(Column(tree, 1), (QStringList{"Sheets"}));

  // Up, and Up disabled on arriving at the top.
  dialog.GoUp();
  EXPECT_TRUE(dialog.GetUpButton()->isEnabled());
  EXPECT_EQ(dialog.GetPathLabel()->text(), "/Documents");
  // The first step up called GoUp; this one goes through the button, so its connection is covered
  // as well.
  QTest::mouseClick(dialog.GetUpButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.GetUpButton()->isEnabled());
  EXPECT_EQ(Column(tree, 1), (QStringList{"Documents", "Images", "Unknown Files Too"}));

  // Another plug-in starts at its top level.
  Open(&dialog, "Images");
  // Switched while Images is open, which shows that the old path is dropped and not carried into
  // the other plug-in.
  modules->setCurrentIndex(1);
  EXPECT_EQ(Column(tree, 1), (QStringList{QString::fromStdString(kLong)}));
  EXPECT_EQ(dialog.GetPathLabel()->text(), "Double-Click on a Group to See Additional Categories");
}

TEST_F(ClassTree, GetDataForAClassAGroupAndATooLongPath) {
  KEL_ClsClassTreeDlg dialog(nullptr, KEL_ContextView(nullptr, &user_));
  char module[256], group[256], cls[256], display[256];
  // Nothing selected: Select asks, GetData gives 0 and empty texts.
  std::memcpy(module, "junk", 5);
  // The buffer holds "junk" beforehand, so an empty text proves that GetData cleared it.
  EXPECT_EQ(dialog.GetData(module, group, cls, display), 0);
  EXPECT_EQ(module[0], 0);
  {
    PromptScript script;
    dialog.show();
    QTest::mouseClick(dialog.GetSelectButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Select a file class or a class group");
  }

  Open(&dialog, "Documents");
  Pick(dialog.GetTree(), "Notes");
  ASSERT_EQ(dialog.GetData(module, group, cls, display), 1);
  EXPECT_STREQ(module, "Alpha");
  // The result puts \x04 before each level, where the label shows a slash. The literal is split
  // because D is a hex digit: "\x04D" would be read as the single character 0x4D.
  EXPECT_STREQ(group, "\x04" "Documents");
  EXPECT_STREQ(cls, "Notes");
  EXPECT_STREQ(display, "Notes");

  Pick(dialog.GetTree(), "Office");
  ASSERT_EQ(dialog.GetData(module, group, cls, display), 1);
  EXPECT_STREQ(group, "\x04" "Documents\x04" "Office");
  // An empty class name is what marks the choice as a group; the group path then ends with the
  // chosen group itself.
  EXPECT_STREQ(cls, "");
  EXPECT_STREQ(display, "Office");  // the bare name

  // Return on the selected row accepts.
  dialog.GetTree()->setFocus();
  QTest::keyClick(dialog.GetTree(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // A group path that does not fit its result is refused, never cut.
  KEL_ClsClassTreeDlg gamma(nullptr, KEL_ContextView(nullptr, &user_));
  gamma.GetModuleBox()->setCurrentIndex(1);
  Open(&gamma, QString::fromStdString(kLong));
  // The line above entered the outer group, so this selects the inner one of the same name, whose
  // path is the 402 characters that do not fit.
  Pick(gamma.GetTree(), QString::fromStdString(kLong));
  gamma.show();
  {
    PromptScript script;
    qrxtest::ReportCapture capture;
    QTest::mouseClick(gamma.GetSelectButton(), Qt::LeftButton);
    EXPECT_TRUE(gamma.isVisible());
    ASSERT_EQ(script.count(), 1u);
    EXPECT_NE(script.requests()[0].text.indexOf(QString::fromStdString(kLong)), -1);
    EXPECT_EQ(gamma.GetData(module, group, cls, display), 0);
    // The buffer still held the Office path from the first dialog, so the refusal must have
    // emptied it.
    EXPECT_EQ(group[0], 0);
  }
  // A class inside that group carries the same path: refused as well.
  Open(&gamma, QString::fromStdString(kLong));
  Pick(gamma.GetTree(), "Deep");
  EXPECT_EQ(gamma.GetData(module, group, cls, display), 0);
}

TEST_F(ClassTree, AChosenCategoryMatchesTheClassFiles) {
  QWidget host;
  // The rule made below must have this same type, 14, since it is cast to the class rule without a
  // check.
  KEL_QuorixRuleClass editor(&host, KEL_ContextView(nullptr, &user_), 14);
  {
    PromptScript script;
    EXPECT_EQ(editor.Validate(), 0);
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Select a file category");
  }
  // The user opens Documents, picks Notes and presses Return.
  edtest::WhenModal([](QDialog* dialog) {
    auto* chooser = dynamic_cast<KEL_ClsClassTreeDlg*>(dialog);
    ASSERT_NE(chooser, nullptr);
    Open(chooser, "Documents");
    Pick(chooser->GetTree(), "Notes");
    chooser->GetTree()->setFocus();
    QTest::keyClick(chooser->GetTree(), Qt::Key_Return);
  });
  // Blocks in the chooser's own event loop, so the answer has to be queued before this call.
  editor.SelectCategoryClicked();
  EXPECT_EQ(editor.GetText()->text(), "Notes");
  EXPECT_EQ(editor.Validate(), 1);

  KEL_SearchRuleFactory factory(&user_, 1);
  auto made = factory.CreateRule(14u);
  auto* rule = static_cast<KEL_SearchRuleClass*>(made.get());
  ASSERT_EQ(editor.UpdateSearchRule(rule), 1);
  EXPECT_STREQ(rule->GetModuleName(), "Alpha");
  EXPECT_STREQ(rule->GetGroupName(), "\x04" "Documents");
  EXPECT_STREQ(rule->GetClassName(), "Notes");
  // Init follows the filling of the names, and is repeated below once they change, before files
  // are matched again.
  ASSERT_EQ(rule->Init(nullptr, &user_, nullptr), 1);
  for (const auto& [file, expected] :
       std::vector<std::pair<std::string, bool>>{{"a.txt", true}, {"b.csv", false}}) {
    KEL_FileTask task;
    ASSERT_TRUE(ruletest::FillTask(&task, dir_.WriteFile(file, "x")));
    tagKEL_SEARCH_RESULT result{};
    // The return value 1 says only that the rule ran; whether the file matched is in `result`.
    // Notes lists TXT, so a.txt matches despite its case, while b.csv belongs to Sheets.
    ASSERT_EQ(rule->DoProcess(&task, nullptr, &result), 1);
    EXPECT_EQ(result == KEL_SEARCH_RESULT_MATCH, expected) << file;
  }

  // A group: module and group, no class; a cancelled chooser keeps it.
  edtest::WhenModal([](QDialog* dialog) {
    auto* chooser = static_cast<KEL_ClsClassTreeDlg*>(dialog);
    Pick(chooser->GetTree(), "Documents");
    QTest::mouseClick(chooser->GetSelectButton(), Qt::LeftButton);
  });
  editor.SelectCategoryClicked();
  EXPECT_STREQ(editor.GetGroupName(), "\x04" "Documents");
  EXPECT_STREQ(editor.GetClassName(), "");
  edtest::WhenModal([](QDialog* dialog) { dialog->reject(); });
  editor.SelectCategoryClicked();
  EXPECT_STREQ(editor.GetModuleName(), "Alpha");
  EXPECT_EQ(editor.GetText()->text(), "Documents");
  // Refills the same rule, so the empty class name must replace "Notes"; if that stayed, c.csv
  // would not match.
  ASSERT_EQ(editor.UpdateSearchRule(rule), 1);
  ASSERT_EQ(rule->Init(nullptr, &user_, nullptr), 1);
  KEL_FileTask sheet;
  ASSERT_TRUE(ruletest::FillTask(&sheet, dir_.WriteFile("c.csv", "x")));
  tagKEL_SEARCH_RESULT result{};
  ASSERT_EQ(rule->DoProcess(&sheet, nullptr, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_MATCH);  // Office lies inside Documents
}

}  // namespace
