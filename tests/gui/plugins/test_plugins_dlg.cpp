// The plug-ins manager over a real user configuration: the product's own
// plug-ins (protected, files in the product folder) and plug-ins the user
// installs from XML sources into the user's plug-ins folder.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/classify/KEL_ClsPluginsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

namespace fs = std::filesystem;
using qrxtest::PromptScript;
using qrxtest::ReportCapture;

// Runs the plug-ins manager's commands on a real user configuration, with the dialog's questions
// answered by a script, and then looks at what each command left behind. Results are checked in
// the list of installed modules, in the install folder and in a second configuration loaded from
// disk, since a command can change one without the others. The dialog and the fixture share the
// module list through the context, but the rows show only what the last fill read. A case
// therefore installs its plug-ins first, fills the dialog next and then selects rows by name.
const std::string kProductDefault = "Default File Classification Plugin";

// The smallest useful plug-in: unprotected, with one class that has one rule, and a group naming
// that class. Name and author are inserted without escaping, so they must not contain quotes or
// XML markup characters.
std::string PluginXml(const std::string& name, const std::string& author) {
  return "<plugin name='" + name + "'><version>1.0</version><quorix>5.0.0</quorix>"
         "<protected>no</protected><author>" + author + "</author>"
         "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
         "<group name='Docs'><class>Notes</class></group></plugin>";
}

// Passing an error code makes a folder that cannot be opened yield an empty set instead of an
// exception. A set also makes the comparison independent of the order the file system returns.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.insert(entry.path().filename());
  return names;
}

// product_ and user_ are references into context_, so context_ has to stay declared before them.
// list_ is null until SetUp has loaded the configuration.
class PluginsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the user configuration is loaded, so that the product's own plug-ins are found in
    // the source tree's resources folder.
    product_.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
    ASSERT_EQ(user_.Init(), 1);
    ASSERT_EQ(user_.LoadConfig(), 1);
    ASSERT_EQ(user_.GetUserPluginsDirectory(&installDir_, 0), 1);
    list_ = user_.GetModuleList();
  }
  std::string Source(const std::string& name, const std::string& author = "Ann") {
    return src_.WriteFile(name + ".xml", PluginXml(name, author));
  }
  // Goes straight to the module list, past the dialog, and saves nothing. Cases use this to tell
  // whether a dialog command has saved the configuration.
  void Install(const std::string& name) {
    ASSERT_EQ(list_->ImportModule(&product_, &user_, Source(name).c_str()), 1);
  }
  bool Installed(const std::string& name) const { return list_->GetModule(name.c_str(), nullptr) == 1; }
  // What a new session reads from the saved configuration.
  bool Saved(const std::string& name) {
    // Builds a second user configuration over the same product one, so it sees only what reached
    // the disk and nothing held in memory by user_. A failure to load counts as not saved.
    KEL_QuorUserData again(&product_);
    if (again.Init() != 1 || again.LoadConfig() != 1) return false;
    return again.IsModuleExists(name.c_str()) == 1;
  }
  QStringList RowNames(const KEL_ClsPluginsDlg& dialog) const {
    QStringList names;
    for (int i = 0; i < dialog.GetTree()->topLevelItemCount(); ++i)
      names << dialog.GetTree()->topLevelItem(i)->text(1);
    return names;
  }
  void Select(KEL_ClsPluginsDlg* dialog, const std::vector<std::string>& names) {
    QTreeWidget* tree = dialog->GetTree();
    tree->clearSelection();
    for (const std::string& name : names) {
      // Exactly one row has to match in the name column, so a duplicate row fails here as well as
      // an absent one. The ASSERT leaves only this helper.
      const auto found = tree->findItems(QString::fromStdString(name), Qt::MatchExactly, 1);
      ASSERT_EQ(found.size(), 1) << name;
      found[0]->setSelected(true);
      // NoUpdate moves the current item without touching the selection. The default behaviour
      // would drop the rows selected in earlier passes and leave only the last.
      tree->setCurrentItem(found[0], 1, QItemSelectionModel::NoUpdate);
    }
  }

  KEL_AppContext context_;
  KEL_QuorConfig& product_ = *context_.GetConfig();
  KEL_QuorUserData& user_ = *context_.GetConfigUser();
  KEL_ClsModuleList* list_ = nullptr;
  std::string installDir_;
  qrxtest::TempDir src_;
};

TEST_F(PluginsDlgTest, RowsShowIconNameAndAuthorInInstalledOrder) {
  Install("Mine");
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  ASSERT_EQ(dialog.FillPluginList(), 1);
  const QStringList rows = RowNames(dialog);
  ASSERT_EQ(static_cast<size_t>(rows.size()), list_->GetCount());
  // A plug-in installed last appears in the last row, after the product's own, so the rows follow
  // the list and are not sorted by name.
  EXPECT_EQ(rows.last(), "Mine");
  EXPECT_TRUE(rows.contains(QString::fromStdString(kProductDefault)));
  QTreeWidgetItem* mine = dialog.GetTree()->topLevelItem(rows.size() - 1);
  EXPECT_EQ(mine->text(2), "Ann");
  EXPECT_FALSE(mine->icon(0).isNull());
  EXPECT_EQ(dialog.windowTitle(), "Manage Classification Plugins");
  EXPECT_GE(dialog.width(), 480);
  EXPECT_GE(dialog.height(), 222);
}

TEST_F(PluginsDlgTest, AddInstallsEachFileAndARefusedOneDoesNotStopTheOthers) {
  Install("Mine");
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  dialog.FillPluginList();
  ReportCapture reports;
  PromptScript script;
  // "MINE" is installed already in another letter case; "Fresh" is new.
  const std::string clash = src_.WriteFile("clash.xml", PluginXml("MINE", "Bob"));
  // The script passes several chosen files as one text separated by line breaks. The refused file
  // comes first, so "Fresh" can only be installed if the command carries on after a refusal.
  script.ChoosePath(clash + "\n" + Source("Fresh"));
  dialog.AddPlugin();

  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].title, "Select Plugins to Add");
  EXPECT_EQ(script.requests()[0].filter, "XML Plugins (*.xml);;QZN Plugins (*.qzn)");
  EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
  EXPECT_TRUE(reports.Has("MINE - already exists"));
  // The lookup by name distinguishes letter case while the check for an existing plug-in does not.
  // That is how "MINE" can be refused and still not be found, although "Mine" is installed.
  EXPECT_FALSE(Installed("MINE"));
  EXPECT_TRUE(Installed("Fresh"));
  // The XML source is stored in the .qzn format under the plug-in's name, and the refused file
  // leaves nothing in the folder.
  EXPECT_EQ(Listing(installDir_), (std::set<std::string>{"Mine.qzn", "Fresh.qzn"}));
  EXPECT_TRUE(RowNames(dialog).contains("Fresh"));
  // Saved: a new session sees both installed plug-ins; no box confirmed.
  EXPECT_TRUE(Saved("Fresh"));
  EXPECT_TRUE(Saved("Mine"));
}

TEST_F(PluginsDlgTest, CancelledAddChangesAndSavesNothing) {
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  dialog.FillPluginList();
  // Installed behind the dialog's back and not saved yet: a save would
  // show it to the next session.
  Install("Unsaved");
  // No path is queued, so the chooser counts as cancelled.
  PromptScript script;
  dialog.AddPlugin();
  EXPECT_EQ(script.count(), 1u);
  EXPECT_FALSE(RowNames(dialog).contains("Unsaved"));  // not refilled either
  EXPECT_FALSE(Saved("Unsaved"));
}

TEST_F(PluginsDlgTest, DeleteRemovesOrdinaryPluginsAndReportsProtectedOnes) {
  Install("Mine");
  Install("Other");
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  dialog.FillPluginList();
  const std::string productFile =
      std::string(QRX_SOURCE_DIR) + "/resources/plugins/" + kProductDefault + ".qzn";
  ASSERT_TRUE(fs::exists(productFile));

  ReportCapture reports;
  PromptScript script;
  script.Answer(QMessageBox::Yes);
  // The protected plug-in is selected together with an ordinary one to show that it is reported
  // and skipped without holding up the rest of the batch.
  Select(&dialog, {kProductDefault, "Mine"});
  dialog.DeletePlugins();

  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(script.requests()[0].text, "Are you sure you want to delete the selected plugins?");
  EXPECT_TRUE(reports.Has("Cannot delete protected plugin - " + kProductDefault, 5));
  EXPECT_TRUE(Installed(kProductDefault));
  EXPECT_FALSE(Installed("Mine"));
  EXPECT_TRUE(Installed("Other"));
  EXPECT_EQ(Listing(installDir_), (std::set<std::string>{"Other.qzn"}));
  EXPECT_FALSE(RowNames(dialog).contains("Mine"));
  EXPECT_FALSE(Saved("Mine"));

  // An unprotected entry naming a product file: the entry goes, the
  // product's file stays.
  KEL_ClsModuleInfo* header = nullptr;
  // The header handed out is the list's own entry, so clearing its protection takes effect for the
  // delete that follows.
  ASSERT_EQ(list_->GetModule(kProductDefault.c_str(), &header), 1);
  header->SetProtected(0);
  script.Answer(QMessageBox::Yes);
  Select(&dialog, {kProductDefault});
  dialog.DeletePlugins();
  EXPECT_FALSE(Installed(kProductDefault));
  EXPECT_TRUE(fs::exists(productFile));
}

TEST_F(PluginsDlgTest, DeleteAsksFirstAndStopsAtANameNoLongerInstalled) {
  Install("Gone");
  Install("Kept");
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  dialog.FillPluginList();
  {
    // Nothing selected: told, nothing asked.
    PromptScript script;
    dialog.GetTree()->clearSelection();
    dialog.DeletePlugins();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Select one or more plugins to delete.");
  }
  {
    // Answered No: nothing deleted.
    PromptScript script;
    script.Answer(QMessageBox::No);
    // This selection outlives the refused delete. The last part of the case relies on it and calls
    // DeletePlugins without selecting again.
    Select(&dialog, {"Gone", "Kept"});
    dialog.DeletePlugins();
    EXPECT_TRUE(Installed("Gone"));
    EXPECT_TRUE(Installed("Kept"));
  }
  // "Gone" leaves the list while its row is still shown: the batch stops
  // there and "Kept", after it, stays.
  ASSERT_EQ(list_->DeleteModule("Gone"), 1);
  ReportCapture reports;
  PromptScript script;
  script.Answer(QMessageBox::Yes);
  dialog.DeletePlugins();
  EXPECT_TRUE(reports.Has("Invalid plugin name - Gone", 5));
  EXPECT_TRUE(Installed("Kept"));
}

TEST_F(PluginsDlgTest, ExportWritesEachSelectedPluginInTheChosenFormat) {
  Install("Mine");
  Install("Other");
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  dialog.FillPluginList();
  const struct {
    int format;
    const char* extension;
  } cases[] = {{KEL_ClsPluginsDlg::kExportXml, "xml"}, {KEL_ClsPluginsDlg::kExportQzn, "qzn"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    // Each format gets a new folder, so the listing below shows exactly what this pass wrote and
    // nothing from the pass before.
    qrxtest::TempDir out;
    ReportCapture reports;
    PromptScript script;
    script.ChoosePath(out.path() + "/");
    Select(&dialog, {kProductDefault, "Mine", "Other"});
    // The result is the number of plug-ins written: three are selected, one is protected, so 2.
    EXPECT_EQ(dialog.DoExportPlugins(c.format), 2);
    ASSERT_EQ(script.count(), 1u);  // the folder chooser only, no box
    EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
    EXPECT_EQ(script.requests()[0].title, "Select Destination Directory");
    EXPECT_TRUE(reports.Has("Cannot export protected plugin - " + kProductDefault, 5))
        << ::testing::PrintToString(reports.texts());
    const std::string ext = c.extension;
    EXPECT_EQ(Listing(out.path()), (std::set<std::string>{"Mine." + ext, "Other." + ext}));
    // The copy is a whole plug-in that loads again.
    KEL_ClsModule copy(&user_);
    // Both formats go through the same loader, which shows that the exported XML is as complete as
    // the .qzn file.
    ASSERT_EQ(copy.Load((out / ("Mine." + ext)).c_str()), 1);
    EXPECT_STREQ(copy.GetModuleName(), "Mine");
    EXPECT_EQ(copy.GetClassList().size(), 1u);
  }
  {
    // A cancelled folder chooser writes nothing; no selection is told.
    PromptScript script;
    // The selection made in the last pass still stands, so this call gets as far as the folder
    // chooser. The next one has no selection and ends at the message, which makes two prompts in
    // all.
    EXPECT_EQ(dialog.DoExportPlugins(KEL_ClsPluginsDlg::kExportXml), 0);
    dialog.GetTree()->clearSelection();
    EXPECT_EQ(dialog.DoExportPlugins(KEL_ClsPluginsDlg::kExportXml), 0);
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[1].text, "Select one or more plugins to export.");
  }
}

TEST_F(PluginsDlgTest, InfoPageHasExactlyOneSlashBeforeItsName) {
  const struct {
    const char* page;
    const char* address;
  } cases[] = {
      {"https://product.test/quorix/", "https://product.test/quorix/classification_plugins.html"},
      {"https://product.test/quorix", "https://product.test/quorix/classification_plugins.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KEL_ClsPluginsDlg::InfoAddress(c.page), c.address) << c.page;
  }
  // The double click and the menu entry open it, whatever row it is.
  std::vector<QString> opened;
  // The opener is shared by the whole class and not tied to one dialog, so it can be set before
  // any dialog exists. It replaces a real browser and records the address instead.
  KEL_ClsPluginsDlg::SetAddressOpener([&](const QString& address) {
    opened.push_back(address);
    return true;
  });
  product_.SetProductPageUrl("https://product.test/quorix/");
  Install("Mine");
  KEL_ClsPluginsDlg dialog(nullptr, context_);
  dialog.FillPluginList();
  QTreeWidgetItem* row = dialog.GetTree()->topLevelItem(0);
  emit dialog.GetTree()->itemDoubleClicked(row, 1);
  // The caller owns the returned menu, so it is held in a unique_ptr.
  std::unique_ptr<QMenu> menu(dialog.BuildContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  menu->actions().first()->trigger();
  // The opener captures a local variable by reference and would otherwise stay installed after the
  // case ends, so it is removed before that variable goes away.
  KEL_ClsPluginsDlg::SetAddressOpener(nullptr);
  EXPECT_EQ(opened, (std::vector<QString>(2, cases[0].address)));
}

TEST_F(PluginsDlgTest, CloseHasTheFocusAndKeysCloseTheDialog) {
  const struct {
    Qt::Key key;
    int result;
  } cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
  // A new dialog for each key, because the first key already closes it. Return presses the focused
  // Close button and accepts, while Escape takes the dialog's ordinary way out and rejects.
  for (const auto& c : cases) {
    KEL_ClsPluginsDlg dialog(nullptr, context_);
    dialog.FillPluginList();
    QWidget* focused = qrxtest::Focused(&dialog);
    EXPECT_EQ(focused, dialog.GetCloseButton());
    QTest::keyClick(focused, c.key);
    EXPECT_EQ(dialog.result(), c.result);
  }
}

}  // namespace
