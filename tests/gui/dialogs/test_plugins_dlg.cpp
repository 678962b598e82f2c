// The plug-in chooser over the default plug-ins and a test plug-in with a
// non-ASCII name: rows, preselection, both GetData forms, the messages and
// the advanced options that change the operation at once.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/classify/KEL_ClsOptionsDlg.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;

// "Bücher & Fotos – Übersicht"
const std::string kUmlauts = "B\xC3\xBC" "cher & Fotos \xE2\x80\x93 \xC3\x9C" "bersicht";

// Shared set-up for the chooser tests. The members depend on their order: config_ and user_ are
// references into context_, and op_ takes the address of user_, so context_ must be declared
// before them.
class PluginChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(config_.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str()), 1);
    ASSERT_EQ(user_.GetModuleList()->InitDefaultPlugins(), 1);
    // The name goes into the XML as UTF-8 bytes, and the tests compare it byte for byte with what
    // the list and GetData give back.
    const std::string file = dir_.WriteFile(
        "test.xml", "<plugin name='" + kUmlauts +
                        "'><version>1.0</version><quorix>5.0.0</quorix><author>J\xC3\xB6rg</author>"
                        "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
                        "</plugin>");
    KEL_ClsModule module(&user_);
    ASSERT_EQ(module.Load(file.c_str()), 1);
    module.SetIconName("quor_plugin_16px.png");
    // Added after the default plug-ins, so the test plug-in takes the last row, number 14.
    ASSERT_EQ(user_.GetModuleList()->AddModule(&module), 1);
  }
  // Walks the module list from its head, which gives the order the dialog's rows are measured
  // against.
  std::vector<std::string> Installed() {
    std::vector<std::string> names;
    for (auto* node = user_.GetModuleList()->GetHead(); node; node = node->GetNext())
      names.push_back(node->GetItem()->GetModuleName());
    return names;
  }
  // Reads one column from top to bottom as UTF-8, so the result can be compared directly with the
  // byte strings of Installed().
  static std::vector<std::string> Column(QTreeWidget* tree, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      out.push_back(tree->topLevelItem(i)->text(column).toUtf8().toStdString());
    return out;
  }

  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  KEL_QuorConfig& config_ = *context_.GetConfig();
  KEL_QuorUserData& user_ = *context_.GetConfigUser();
  KEL_ClsOperation op_{&user_};
};

TEST_F(PluginChooser, ListsEveryInstalledPluginInOrder) {
  const std::vector<std::string> installed = Installed();
  // Fourteen default plug-ins and the one SetUp adds.
  ASSERT_EQ(installed.size(), 15u);
  KEL_QuorixPluginsDlg dialog(nullptr, context_, &op_, "&Classify", ":/images/quor_plugin_16px.png");
  EXPECT_EQ(dialog.windowTitle(), "File Classification");
  QTreeWidget* list = dialog.GetList();
  EXPECT_EQ(Column(list, 1), installed);  // automatic modes too, not sorted
  // Column 2 shows the author; the last one is the name written into the test XML.
  EXPECT_EQ(Column(list, 2).front(), "Morvanta");
  EXPECT_EQ(Column(list, 2).back(), "J\xC3\xB6rg");
  EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
  // The first row is current and selected from the start.
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_EQ(dialog.GetAcceptButton()->minimumWidth(), 72);
  EXPECT_FALSE(dialog.GetAcceptButton()->icon().isNull());
  // The caller chooses the button's caption and icon, and the minimum width differs with them: 72
  // for "&Classify", 60 for "&Save".
  KEL_QuorixPluginsDlg save(nullptr, context_, &op_, "&Save", ":/images/quor_floppy_disk_16px.png");
  EXPECT_EQ(save.GetAcceptButton()->minimumWidth(), 60);
  EXPECT_EQ(KEL_PlainButtonText(save.GetAcceptButton()->text()), "Save");
  EXPECT_EQ(Focused(&save), save.GetAcceptButton());
}

// Each case stores a name in an operation, lets UpdateDialog look for it among the rows, and then
// reads the selection through the buffer form and the operation form of GetData.
TEST_F(PluginChooser, PreselectsByExactNameAndGetDataInBothForms) {
  struct Case {
    std::string stored;
    int row;  // -1 none
  };
  const Case cases[] = {
      {"Size-Based Classification Plugin", 7},
      {"size-based classification plugin", -1},  // letter case counts
      {"Size-Based Classification Plugin ", -1},
      {kUmlauts, 14},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    KEL_ClsOperation op(&user_);
    op.SetPluginName(c.stored.c_str());
    KEL_QuorixPluginsDlg dialog(nullptr, context_, &op, "&Classify", ":/images/quor_plugin_16px.png");
    // This call does the preselection from the operation's plug-in name and puts the focus on the
    // list; without it the accept button has the focus.
    ASSERT_EQ(dialog.UpdateDialog(&op), 1);
    QTreeWidget* list = dialog.GetList();
    EXPECT_EQ(Focused(&dialog), list);  // with or without a match
    // Filled beforehand, so that an emptied buffer can be told from one that was never touched.
    char buffer[256] = "old";
    KEL_ClsOperation out(&user_);
    out.SetPluginName("untouched");
    if (c.row < 0) {
      // Without a match the first row is current, so Return takes it.
      EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
      EXPECT_TRUE(list->currentItem()->isSelected());
      // With nothing selected nothing is handed out.
      list->clearSelection();
      // The two forms fail differently: the buffer form returns 0 and empties the buffer, while
      // the operation form returns 0 and leaves the operation's name as it was.
      EXPECT_EQ(dialog.GetData(buffer, sizeof(buffer)), 0);
      EXPECT_STREQ(buffer, "");
      EXPECT_EQ(dialog.GetData(&out), 0);
      EXPECT_STREQ(out.GetPluginName(), "untouched");
      continue;
    }
    // The match wins over the first row: the stored size-based name gives row 7, the non-ASCII one
    // row 14.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(c.row));
    EXPECT_TRUE(list->currentItem()->isSelected());
    ASSERT_EQ(dialog.GetData(buffer, sizeof(buffer)), 1);
    EXPECT_EQ(std::string(buffer), c.stored);
    ASSERT_EQ(dialog.GetData(&out), 1);
    EXPECT_EQ(std::string(out.GetPluginName()), c.stored);
    // A name that does not fit the caller's buffer is refused, never cut.
    char small[10] = "old";
    // "Size-Based Classification Plugin" has 32 characters and needs 33 bytes with its terminator,
    // so ten are too few; the call returns 0 and leaves an empty string rather than "Size-Base".
    EXPECT_EQ(dialog.GetData(small, sizeof(small)), 0);
    EXPECT_STREQ(small, "");
  }
}

// Opened as the classify launch opens it (no UpdateDialog): Return on the
// focused button takes the first plug-in at once.
TEST_F(PluginChooser, ReturnAtOnceTakesTheFirstPlugin) {
  PromptScript prompts;
  KEL_ClsOperation op(&user_);
  KEL_QuorixPluginsDlg dialog(nullptr, context_, &op, "&Classify", ":/images/quor_plugin_16px.png");
  dialog.show();
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  EXPECT_EQ(prompts.count(), 0u) << "no \"Select a file classification plugin\"";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  char buffer[256] = "";
  ASSERT_EQ(dialog.GetData(buffer, sizeof(buffer)), 1);
  EXPECT_EQ(QString::fromUtf8(buffer), dialog.GetList()->topLevelItem(0)->text(1));
}

TEST_F(PluginChooser, AcceptAndDoubleClickNeedASelectedRow) {
  PromptScript prompts;
  KEL_QuorixPluginsDlg dialog(nullptr, context_, &op_, "&Classify", ":/images/quor_plugin_16px.png");
  dialog.show();
  // Needed because the first row is selected from the start, and accepting would otherwise
  // succeed.
  dialog.GetList()->clearSelection();
  dialog.GetAcceptButton()->click();
  // A null item stands for a double click beside the rows. It brings the same text as the button,
  // but under the title "Message" instead of "Quorix Message".
  dialog.PluginClicked(nullptr, 1);
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[0].title, "Quorix Message");
  EXPECT_EQ(prompts.requests()[1].title, "Message");
  for (const auto& request : prompts.requests())
    EXPECT_EQ(request.text, "Select a file classification plugin");
  EXPECT_TRUE(dialog.isVisible());

  // A double click on a row closes with that row.
  QTreeWidget* list = dialog.GetList();
  QTreeWidgetItem* row = list->topLevelItem(2);
  // visualItemRect gives viewport coordinates, so the mouse events must go to the viewport and not
  // to the tree itself.
  const QPoint at = list->visualItemRect(row).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  char buffer[256];
  ASSERT_EQ(dialog.GetData(buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "Simple File Classification Plugin");

  // Keys: the list's first focus lands on row 0, Down moves to row 1, and
  // Return presses the default accept button.
  KEL_QuorixPluginsDlg keys(nullptr, context_, &op_, "&Classify", ":/images/quor_plugin_16px.png");
  // Moves the focus to the list; otherwise the Down key would reach the accept button and the row
  // would not change.
  keys.UpdateDialog(&op_);
  QTest::keyClick(Focused(&keys), Qt::Key_Down);
  QTest::keyClick(Focused(&keys), Qt::Key_Return);
  EXPECT_EQ(keys.result(), QDialog::Accepted);
  // The operation form writes the chosen name into op_, here the one of row 1.
  ASSERT_EQ(keys.GetData(&op_), 1);
  EXPECT_STREQ(op_.GetPluginName(), "Extension-Based Classification Plugin");
}

TEST_F(PluginChooser, WithoutPluginsTheListIsEmptyAndAcceptAsks) {
  // A user configuration without plugins over the same product one.
  KEL_AppContext none;
  // Only the product's root folder is shared with the fixture. The plug-ins were added to the
  // fixture's user data, so this context has none.
  ASSERT_EQ(none.GetConfig()->SetRootDir(config_.GetRootDir()), 1);
  PromptScript prompts;
  KEL_QuorixPluginsDlg dialog(nullptr, none, &op_, "&Classify", ":/images/quor_plugin_16px.png");
  EXPECT_EQ(dialog.GetList()->topLevelItemCount(), 0);
  dialog.show();
  // With no row to select, Return on the accept button asks for a plug-in and leaves the dialog
  // open; Escape then rejects it.
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  EXPECT_EQ(prompts.count(), 1u);
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(Focused(&dialog), Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Shows that confirmed options reach the operation even when the chooser is cancelled, while the
// plug-in choice does not.
TEST_F(PluginChooser, AdvancedOptionsChangeTheOperationAtOnce) {
  op_.SetPluginName("Simple File Classification Plugin");
  // The order matters because both rounds share op_. The rejected round leaves the scanning mode
  // at 0, so the second still finds index 0 in the box; the confirmed round leaves it at 1.
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    KEL_QuorixPluginsDlg dialog(nullptr, context_, &op_, "&Save", ":/images/quor_floppy_disk_16px.png");
    dialog.UpdateDialog(&op_);
    bool sawOptions = false;
    // Both handlers are set before the action that opens their dialog, since exec() and the
    // options click do not return until that dialog is closed. The outer handler answers the
    // chooser, the inner one the options dialog.
    AnswerNextModal([&](QDialog* chooser) {
      // The options dialog: every page, fill shown, then a change.
      AnswerNextModal([&](QDialog* options) {
        auto* tabs = options->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 5);
        EXPECT_EQ(options->windowTitle(), "File System Classification - Advanced Options");
        auto* general = options->findChild<KEL_ClsOptionsTabG*>();
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(general->GetScanningBox()->currentIndex(), 0);
        general->GetScanningBox()->setCurrentIndex(1);
        sawOptions = true;
        confirm ? options->accept() : options->reject();
      });
      static_cast<KEL_QuorixPluginsDlg*>(chooser)->GetOptionsButton()->click();
      // The options are in the operation before the chooser closes.
      EXPECT_EQ(op_.GetScanningMode(), confirm ? 1u : 0u);
      QTreeWidget* list = static_cast<KEL_QuorixPluginsDlg*>(chooser)->GetList();
      // Another row is made current before the reject, so the check of the plug-in name below
      // would notice a choice written too early.
      list->setCurrentItem(list->topLevelItem(0));
      chooser->reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // A failed ASSERT in a handler leaves just that lambda, so the flag is what proves that the
    // options page was reached and changed.
    EXPECT_TRUE(sawOptions);
    EXPECT_EQ(op_.GetScanningMode(), confirm ? 1u : 0u);
    EXPECT_STREQ(op_.GetPluginName(), "Simple File Classification Plugin");  // no choice written
  }
}

}  // namespace
