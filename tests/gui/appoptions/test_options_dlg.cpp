// The application options dialog as the main window runs it (a clone of the
// live configuration, Save, UpdateConfig, SetConfig, SaveConfig, a reload),
// and the Advanced, E-Mail and Proxy pages driven through their widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsNet.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_ContextView.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/sys/KEL_System.h"
#include "tests/gui/appoptions/OptionsTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using optest::Page;
using optest::StoredForm;
using optest::TabTexts;
using qrxtest::PromptScript;
using qrxtest::TempDir;

// Drives the options dialog and its pages offscreen of the main program, by setting widgets,
// clicking buttons and comparing what reaches the user configuration. Values travel from the
// configuration through FillDialog into the widgets, and back through UpdateConfig; Save lets the
// pages refuse first, and a page asks or warns through prompts that PromptScript answers and
// records. The fixture adds the full round trip: clone, dialog, SetConfig, SaveConfig and a fresh
// load. Dialogs and pages work on a configuration they are handed by pointer, so the tests declare
// it before the dialog and let it outlive the dialog.
TEST(OptionsDlg, MasksGiveThePagesInTableOrder) {
  // Each bit of the mask selects one page, and the tabs follow the table rather than the caller.
  // For example 0x24 is 4 + 32 and gives E-Mail and Advanced, 0x21 is 1 + 32 and gives General and
  // Advanced, and 63 has all six bits set.
  struct Case {
    unsigned long mask;
    std::vector<std::string> tabs;
  } cases[] = {
      {0, {}},
      {0x24, {"E-Mail", "Advanced"}},
      {0x21, {"General", "Advanced"}},
      {63, {"General", "Shortcuts", "E-Mail", "Database", "Proxy", "Advanced"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    KEL_QuorConfigUser user(nullptr);
    KEL_QuorixOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), c.mask);
    EXPECT_EQ(TabTexts(&dialog), c.tabs);
    EXPECT_EQ(dialog.windowTitle(), "Quorix - Options");
    EXPECT_GE(dialog.minimumWidth(), 496);
    EXPECT_GE(dialog.minimumHeight(), 266);
    // Filling and updating must report success for a mask of 0 too, where there is no page to do
    // any work.
    EXPECT_EQ(dialog.FillDialog(), 1);
    EXPECT_EQ(dialog.UpdateConfig(), 1);
  }
  // Without pages Save accepts at once.
  KEL_QuorConfigUser user(nullptr);
  KEL_QuorixOptionsDlg empty(nullptr, KEL_ContextView(nullptr, &user), 0);
  empty.show();
  empty.GetSaveButton()->click();
  EXPECT_EQ(empty.result(), QDialog::Accepted);
}

// Two pages are invalid from the start: ODBC is enabled without a password, and the data directory
// is empty. Save asks the pages in tab order and stops at the first refusal, so each click gives
// one prompt, and the Advanced page gets its turn only after the Database page has been put right.
TEST(OptionsDlg, SaveReportsOnlyTheFirstInvalidPageAndShowsIt) {
  KEL_QuorConfigUser user(nullptr);
  user.SetEnableOdbc(1);
  user.SetOdbcDataSource("quorix");
  user.SetOdbcUser("reports");
  user.SetDataDirectory("");
  KEL_QuorixOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), 63);
  dialog.FillDialog();
  auto* advanced = Page<KEL_QuorixOptionsTabA>(&dialog);
  auto* database = Page<KEL_QuorixOptionsTabD>(&dialog);
  // Starts on the Advanced page, so that finding the Database page current after Save proves that
  // the dialog switched to it.
  dialog.GetTabWidget()->setCurrentWidget(advanced);
  dialog.show();
  {
    // The script lives in its own block so that the next one counts from zero; with a shared
    // script the second count would be 2.
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    dialog.GetSaveButton()->click();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Warning");
    EXPECT_EQ(script.requests()[0].text, "ODBC user password is empty.");
  }
  EXPECT_EQ(dialog.GetTabWidget()->currentWidget(), database);
  EXPECT_TRUE(dialog.isVisible());
  // With the database right, the Advanced page is next.
  database->GetPasswordEdit()->setText("secret");
  {
    PromptScript script;
    dialog.GetSaveButton()->click();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Data directory is missing.");
  }
  EXPECT_EQ(dialog.GetTabWidget()->currentWidget(), advanced);
  // The directory must still exist when Save validates it, so the TempDir is a local of the whole
  // test and not of a block.
  TempDir data;
  advanced->GetDataDirEdit()->setText(QString::fromStdString(data.path()));
  dialog.GetSaveButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The program's own dialog: the view of the whole context with the user
// configuration replaced by a copy. Every page shows the copy's values, the
// Shortcuts page changes the copy while the dialog is open, and UpdateConfig
// writes the copy; the context's own user configuration stays as it was,
// and the rest of the context is the context's.
TEST(OptionsDlg, OverAViewWithACopyOnlyTheCopyIsReadAndWritten) {
  KEL_AppContext context;
  KEL_QuorConfigUser* live = context.GetConfigUser();
  ASSERT_EQ(live->InitDefaultAdvancedOptions(), 1);
  // One shortcut that the defaults do not contain makes the two configurations easy to tell apart
  // later: 34 shortcuts in the copy after the Defaults button, still 1 in the live one.
  ASSERT_EQ(live->AddShortcut(9, "Ctrl+G", 1), 1);  // no default binding
  live->SetEmailServer("live.example.org");
  live->SetProxyServer("proxy.live.example.org");
  live->SetMaxTaskCount(12);
  // Clone hands over ownership. The copy is declared before the view and the dialog, which only
  // point to it, so it is destroyed after them.
  std::unique_ptr<KEL_QuorConfigUser> copy(live->Clone());
  ASSERT_TRUE(copy);
  copy->SetEmailServer("copy.example.org");
  copy->SetProxyServer("proxy.copy.example.org");
  copy->SetMaxTaskCount(20);
  // The snapshot is taken once the live values are set and before a dialog exists, so a later
  // difference can only come from the dialog or its pages.
  const std::string liveBefore = StoredForm(live);

  const KEL_ContextView view = KEL_ContextView(context).WithConfigUser(copy.get());
  // WithConfigUser exchanges only the user configuration; the product configuration and the task
  // manager must be the very same objects as in the context.
  EXPECT_EQ(view.GetConfigUser(), copy.get());
  EXPECT_EQ(view.GetConfig(), context.GetConfig());
  EXPECT_EQ(view.GetTaskManager(), context.GetTaskManager());
  KEL_QuorixOptionsDlg dialog(nullptr, view, KEL_QO_TAB_ALL);
  dialog.FillDialog();
  auto* general = Page<KEL_QuorixOptionsTabG>(&dialog);
  auto* shortcuts = Page<KEL_QuorixOptionsTabS>(&dialog);
  auto* email = Page<KEL_QuorixOptionsTabN>(&dialog);
  auto* proxy = Page<KEL_QuorixOptionsTabP>(&dialog);
  auto* advanced = Page<KEL_QuorixOptionsTabA>(&dialog);
  ASSERT_TRUE(general && shortcuts && email && proxy && advanced);
  EXPECT_EQ(email->GetServerEdit()->text(), "copy.example.org");
  EXPECT_EQ(proxy->GetHostEdit()->text(), "proxy.copy.example.org");
  EXPECT_EQ(advanced->GetMaxTaskCount()->value(), 20);

  dialog.show();
  // This click changes the copy at once, without waiting for UpdateConfig, which is why the count
  // is checked here. It is also the reason why the dialog must never be opened on the live
  // configuration itself.
  shortcuts->GetDefaultsButton()->click();
  EXPECT_EQ(copy->GetKeyboardShortcuts()->GetCount(), 34u);
  email->GetServerEdit()->setText("typed.example.org");
  advanced->GetMaxTaskCount()->setValue(30);
  // The option's name stands in column 1, hence the last argument, while its check mark is in
  // column 0.
  const QList<QTreeWidgetItem*> rows =
      general->GetOptionList()->findItems("Start Minimized", Qt::MatchExactly, 1);
  ASSERT_EQ(rows.size(), 1);
  ASSERT_EQ(rows[0]->checkState(0), Qt::Unchecked);
  rows[0]->setCheckState(0, Qt::Checked);
  // Called without Save, so this checks the writing alone. The typed server, the task count and
  // the check mark reach the copy here.
  EXPECT_EQ(dialog.UpdateConfig(), 1);

  EXPECT_STREQ(copy->GetEmailServer(), "typed.example.org");
  EXPECT_EQ(copy->GetMaxTaskCount(), 30u);
  EXPECT_EQ(copy->GetAdvancedOption("Start Minimized"), 1);
  // Comparing the whole stored form also catches changes to settings that have no line of their
  // own below.
  EXPECT_EQ(StoredForm(live), liveBefore);
  EXPECT_STREQ(live->GetEmailServer(), "live.example.org");
  EXPECT_EQ(live->GetMaxTaskCount(), 12u);
  EXPECT_EQ(live->GetAdvancedOption("Start Minimized"), 0);
  EXPECT_EQ(live->GetKeyboardShortcuts()->GetCount(), 1u);
}

// Fixture that holds a live user configuration loaded from storage and plays the main window's
// part around the dialog. Load can be called again to get an independent object, which shows what
// was really saved and not what is still in memory.
class LiveConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = Load();
    ASSERT_TRUE(live_);
  }
  std::unique_ptr<KEL_QuorConfigUser> Load() {
    auto user = std::make_unique<KEL_QuorConfigUser>(&product_);
    // Init has to succeed before LoadConfig is tried. A failure of either gives null, which the
    // callers turn into a failed assertion.
    if (!user->Init() || !user->LoadConfig()) return nullptr;
    return user;
  }
  // What the main window does: a clone, the dialog on it with every page,
  // filled; `edit` plays the user; Save or Cancel; on Accepted the clone
  // goes back into the live configuration, which is saved.
  int RunDialog(const std::function<void(KEL_QuorixOptionsDlg*)>& edit, bool save) {
    // The dialog gets the clone because the Shortcuts page writes to its configuration
    // immediately; on Cancel the clone is simply dropped together with those changes.
    std::unique_ptr<KEL_QuorConfigUser> clone(live_->Clone());
    EXPECT_TRUE(clone);
    KEL_QuorixOptionsDlg dialog(nullptr, KEL_ContextView(&product_, clone.get()), 63);
    dialog.FillDialog();
    dialog.show();
    // The edits run with the dialog visible and filled, so they overwrite the loaded values;
    // filling afterwards would undo them.
    edit(&dialog);
    if (save)
      dialog.GetSaveButton()->click();
    else
      dialog.GetCancelButton()->click();
    // The dialog is shown and not executed modally, so its result can be read right after the
    // click. A Save that a page refuses also ends here with 0, just like Cancel.
    if (dialog.result() != QDialog::Accepted) return 0;
    // The order matters: UpdateConfig brings the widgets' values into the clone, SetConfig copies
    // the clone into the live configuration, and SaveConfig stores that. Without the first step
    // only the changes made in place would get through.
    dialog.UpdateConfig();
    EXPECT_EQ(live_->SetConfig(clone.get()), 1);
    EXPECT_EQ(live_->SaveConfig(), 1);
    return 1;
  }

  // Must stay declared before live_: members are destroyed in reverse order, and the user
  // configuration holds a pointer to the product one.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  std::unique_ptr<KEL_QuorConfigUser> live_;
};

// Sends non-ASCII text through every text page and checks it after a reload, so an encoding
// mistake in the widgets, the clone or the stored form would show as changed text.
TEST_F(LiveConfig, SavedValuesShowAgainAfterAReload) {
  TempDir data, logs;
  const std::string dataDir = data.path() + "/D\xC3\xA4ten/";  // shown and stored as typed
  // Writing a file below it creates the directory, which the Advanced page requires to exist
  // before it lets Save through.
  data.WriteFile("D\xC3\xA4ten/keep", "");
  const QString ue = QString::fromUtf8("\xC3\xBC");  // u with diaeresis
  ASSERT_EQ(RunDialog(
                [&](KEL_QuorixOptionsDlg* dialog) {
                  auto* a = Page<KEL_QuorixOptionsTabA>(dialog);
                  a->GetMaxTaskCount()->setValue(7);
                  a->GetMaxTotalErrors()->setValue(5000);
                  a->GetMaxConsErrors()->setValue(42);
                  a->GetDataDirEdit()->setText(QString::fromUtf8(dataDir.c_str()));
                  a->GetSaveLogsBox()->click();
                  // This subdirectory is never created. Save still accepts, since the logs
                  // directory, unlike the data directory, is not checked for existence.
                  a->GetLogsDirEdit()->setText(QString::fromStdString(logs.path()) + "/L" + ue);
                  auto* d = Page<KEL_QuorixOptionsTabD>(dialog);
                  d->GetEnableBox()->click();
                  d->GetDataSourceEdit()->setText("qu" + ue + "rix");
                  d->GetUserEdit()->setText("r" + ue);
                  // A semicolon and an equals sign separate attributes in an ODBC connection
                  // string; here they are part of the password and must come back as plain text.
                  d->GetPasswordEdit()->setText("p" + ue + "ss;DRIVER=x");
                  auto* n = Page<KEL_QuorixOptionsTabN>(dialog);
                  n->GetEnableBox()->click();
                  n->GetServerEdit()->setText("smtp.example.org");
                  n->GetPortEdit()->setText("587");
                  n->GetAccountEdit()->setText("J" + ue + "rgen");
                  n->GetPasswordEdit()->setText("m" + ue + "il");
                  n->GetAddressEdit()->setText("j@example.org");
                  auto* p = Page<KEL_QuorixOptionsTabP>(dialog);
                  // Manual mode survives only with a host and a port other than 0; otherwise the
                  // page would go back to the automatic mode and the check after the reload would
                  // fail.
                  p->GetManualButton()->click();
                  p->GetHostEdit()->setText("pr" + ue + "xy");
                  p->GetPortEdit()->setText("3128");
                  QTreeWidget* options = Page<KEL_QuorixOptionsTabG>(dialog)->GetOptionList();
                  // Rows are addressed by position here. The lookups by name at the end of the
                  // test tie positions 4 and 0 to their options, so a reordered list makes the
                  // test fail.
                  options->topLevelItem(4)->setCheckState(0, Qt::Checked);   // Minimize To System Tray
                  options->topLevelItem(0)->setCheckState(0, Qt::Unchecked);  // Show Main Toolbar
                },
                true),
            1);

  // A second object read from storage; checking live_ would pass even if SaveConfig had written
  // nothing.
  auto reloaded = Load();
  ASSERT_TRUE(reloaded);
  KEL_QuorixOptionsDlg dialog(nullptr, KEL_ContextView(&product_, reloaded.get()), 63);
  dialog.FillDialog();
  auto* a = Page<KEL_QuorixOptionsTabA>(&dialog);
  EXPECT_EQ(a->GetMaxTaskCount()->value(), 7);
  EXPECT_EQ(a->GetMaxTotalErrors()->value(), 5000);
  EXPECT_EQ(a->GetMaxConsErrors()->value(), 42);
  EXPECT_EQ(a->GetDataDirEdit()->text().toStdString(), dataDir);
  EXPECT_TRUE(a->GetSaveLogsBox()->isChecked());
  EXPECT_EQ(a->GetLogsDirEdit()->text(), QString::fromStdString(logs.path()) + "/L" + ue);
  auto* d = Page<KEL_QuorixOptionsTabD>(&dialog);
  EXPECT_TRUE(d->GetEnableBox()->isChecked());
  EXPECT_EQ(d->GetDataSourceEdit()->text(), "qu" + ue + "rix");
  EXPECT_EQ(d->GetUserEdit()->text(), "r" + ue);
  EXPECT_EQ(d->GetPasswordEdit()->text(), "p" + ue + "ss;DRIVER=x");
  // The echo mode affects only the display: text() returns the real password, so both the value
  // and its hiding need a check.
  EXPECT_EQ(d->GetPasswordEdit()->echoMode(), QLineEdit::Password);
  auto* n = Page<KEL_QuorixOptionsTabN>(&dialog);
  EXPECT_TRUE(n->GetEnableBox()->isChecked());
  EXPECT_EQ(n->GetServerEdit()->text(), "smtp.example.org");
  EXPECT_EQ(n->GetPortEdit()->text(), "587");
  EXPECT_EQ(n->GetAccountEdit()->text(), "J" + ue + "rgen");
  EXPECT_EQ(n->GetPasswordEdit()->text(), "m" + ue + "il");
  EXPECT_EQ(n->GetPasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(n->GetAddressEdit()->text(), "j@example.org");
  auto* p = Page<KEL_QuorixOptionsTabP>(&dialog);
  EXPECT_TRUE(p->GetManualButton()->isChecked());
  EXPECT_EQ(p->GetHostEdit()->text(), "pr" + ue + "xy");
  EXPECT_EQ(p->GetPortEdit()->text(), "3128");
  QTreeWidget* options = Page<KEL_QuorixOptionsTabG>(&dialog)->GetOptionList();
  EXPECT_EQ(options->topLevelItem(4)->checkState(0), Qt::Checked);
  EXPECT_EQ(options->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(reloaded->GetAdvancedOption("Minimize To System Tray"), 1);
  EXPECT_EQ(reloaded->GetAdvancedOption("Show Main Toolbar"), 0);
}

// Covers both kinds of edits: the shortcuts, which change the clone while the dialog is open, and
// the widgets of the other pages, whose values would be written only after Save.
TEST_F(LiveConfig, CancelLeavesTheLiveConfigurationUnchangedShortcutsIncluded) {
  // Starts from exactly two known shortcuts, so that neither the stored ones nor the 34 defaults
  // can be mistaken for them.
  live_->ClearShortcuts();
  ASSERT_EQ(live_->AddShortcut(16, "Ctrl+Shift+C", 1), 1);
  ASSERT_EQ(live_->AddShortcut(18, "Ctrl+Shift+V", 1), 1);
  const std::string before = StoredForm(live_.get());
  EXPECT_EQ(RunDialog(
                [&](KEL_QuorixOptionsDlg* dialog) {
                  auto* s = Page<KEL_QuorixOptionsTabS>(dialog);
                  s->GetDefaultsButton()->click();  // changes the clone in place
                  EXPECT_EQ(s->GetShortcutList()->topLevelItemCount(), 34);
                  Page<KEL_QuorixOptionsTabA>(dialog)->GetMaxTaskCount()->setValue(99);
                  Page<KEL_QuorixOptionsTabP>(dialog)->GetDirectButton()->click();
                  Page<KEL_QuorixOptionsTabG>(dialog)->GetOptionList()->topLevelItem(0)->setCheckState(
                      0, Qt::Unchecked);
                },
                false),
            0);
  // The stored form is compared as a whole, and the shortcut count separately, because the
  // shortcuts are what an accidentally shared list would change.
  EXPECT_EQ(StoredForm(live_.get()), before);
  EXPECT_EQ(live_->GetKeyboardShortcuts()->GetCount(), 2u);
}

// The limits count UTF-8 bytes and not characters. 128 times the two-byte letter is 256 bytes and
// is refused, though it is only 128 characters; 127 times plus "x" is 254 + 1 = 255 and just fits.
// The logs path is 1 + 4095 = 4096 bytes, one over its limit of 4095.
TEST(OptionsDlg, TextsTooLongToBeStoredWholeAreRefusedNamingTheField) {
  const QString e = QString::fromUtf8("\xC3\xA9");  // two bytes
  struct Case {
    unsigned long tab;
    const char* field;
    QString text;
    const char* message;  // none: accepted
  } cases[] = {
      {KEL_QO_TAB_DATABASE, "password", e.repeated(128), "Password is too long (at most 255 bytes)."},
      {KEL_QO_TAB_DATABASE, "password", e.repeated(127) + "x", nullptr},
      {KEL_QO_TAB_DATABASE, "source", QString(256, 'd'), "ODBC Data Source is too long (at most 255 bytes)."},
      {KEL_QO_TAB_EMAIL, "server", QString(256, 's'), "SMTP Server Name is too long (at most 255 bytes)."},
      {KEL_QO_TAB_EMAIL, "address", e.repeated(128), "Source E-Mail Address is too long (at most 255 bytes)."},
      {KEL_QO_TAB_EMAIL, "account", QString(255, 'a'), nullptr},
      {KEL_QO_TAB_PROXY, "host", QString(300, 'h'), "Proxy Server Host Name is too long (at most 255 bytes)."},
      {KEL_QO_TAB_ADVANCED, "logs", "/" + QString(4095, 'l'), "Error Logs Directory is too long (at most 4095 bytes)."},
  };
  TempDir data;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.text.size()));
    KEL_QuorConfigUser user(nullptr);
    // A valid data directory keeps the Advanced page from reporting a missing one, so that the
    // length message is the only prompt.
    user.SetDataDirectory(data.path().c_str());
    KEL_QuorixOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), c.tab);
    dialog.FillDialog();
    QLineEdit* edit = nullptr;
    const std::string field = c.field;
    // Each dialog is built with a single tab, so just one of these four lookups finds its page and
    // sets the edit. A case for another tab needs a lookup of its own, or the assertion below
    // stops the test.
    if (auto* d = Page<KEL_QuorixOptionsTabD>(&dialog))
      edit = field == "password" ? d->GetPasswordEdit() : d->GetDataSourceEdit();
    if (auto* n = Page<KEL_QuorixOptionsTabN>(&dialog))
      edit = field == "server" ? n->GetServerEdit() : field == "address" ? n->GetAddressEdit() : n->GetAccountEdit();
    if (auto* p = Page<KEL_QuorixOptionsTabP>(&dialog)) edit = p->GetHostEdit();
    if (auto* a = Page<KEL_QuorixOptionsTabA>(&dialog)) edit = a->GetLogsDirEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText(c.text);
    // The script has to be in place before the click, because the prompt appears during the click.
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    dialog.show();
    dialog.GetSaveButton()->click();
    if (c.message) {
      ASSERT_EQ(script.count(), 1u);
      EXPECT_EQ(script.requests()[0].text.toStdString(), c.message);
      EXPECT_TRUE(dialog.isVisible());
      continue;
    }
    EXPECT_EQ(script.count(), 0u);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // What fits comes back whole through the stored form.
    dialog.UpdateConfig();
    // SetConfig into a second configuration stands in for saving and loading; a text cut off on
    // the way would show up in the second dialog.
    KEL_QuorConfigUser copy(nullptr);
    ASSERT_EQ(copy.SetConfig(&user), 1);
    KEL_QuorixOptionsDlg again(nullptr, KEL_ContextView(nullptr, &copy), c.tab);
    again.FillDialog();
    auto* d = Page<KEL_QuorixOptionsTabD>(&again);
    auto* n = Page<KEL_QuorixOptionsTabN>(&again);
    // Only the Database password and the E-Mail account occur in accepted cases, so these two are
    // enough. An accepted case for another field would need its own branch here; for another tab n
    // would be null.
    EXPECT_EQ(d ? d->GetPasswordEdit()->text() : n->GetAccountEdit()->text(), c.text);
  }
}

// --- Advanced ----------------------------------------------------------------

TEST(AdvancedPage, SpinBoxesClampStoredValues) {
  struct Case {
    uint32_t stored;
    int tasks, total, cons;
  } cases[] = {
      {0, 3, 1, 1},
      {1, 3, 1, 1},
      {50, 50, 50, 50},
      {200000, 1000, 100000, 100000},
      {0xFFFFFFFFu, 1000, 100000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    KEL_QuorConfigUser user(nullptr);
    user.SetMaxTaskCount(c.stored);
    user.SetMaxTotalErrors(c.stored);
    user.SetMaxConsErrors(c.stored);
    KEL_QuorixOptionsTabA page(nullptr, KEL_ContextView(nullptr, &user));
    page.FillDialog();
    EXPECT_EQ(page.GetMaxTaskCount()->value(), c.tasks);
    EXPECT_EQ(page.GetMaxTotalErrors()->value(), c.total);
    EXPECT_EQ(page.GetMaxConsErrors()->value(), c.cons);
    // The clamped values are written back, so filling and updating alone already replaces a stored
    // value that is out of range.
    page.UpdateConfig();
    EXPECT_EQ(user.GetMaxTaskCount(), static_cast<uint32_t>(c.tasks));
    EXPECT_EQ(user.GetMaxTotalErrors(), static_cast<uint32_t>(c.total));
    EXPECT_EQ(user.GetMaxConsErrors(), static_cast<uint32_t>(c.cons));
  }
  // Before filling the error limits show their defaults.
  KEL_QuorConfigUser user(nullptr);
  // This page is deliberately never filled: the values come from the constructor and not from the
  // configuration.
  KEL_QuorixOptionsTabA page(nullptr, KEL_ContextView(nullptr, &user));
  EXPECT_EQ(page.GetMaxTotalErrors()->value(), 1000);
  EXPECT_EQ(page.GetMaxConsErrors()->value(), 100);
}

// Validate normalises the path only for its check, while UpdateConfig stores the text exactly as
// typed, with its doubled or trailing slashes.
TEST(AdvancedPage, DataDirectoryIsCheckedOnceNormalisedAndStoredAsTyped) {
  TempDir base;
  // Creates the directory "data" with a file "x" in it. In the last case "data/./x/../" comes down
  // to "data" only if the text is normalised first; the system itself would not go up from "x",
  // since that is no directory.
  base.WriteFile("data/x", "");
  // A path that exists but is a plain file gets the same message as a missing one.
  base.WriteFile("file", "");
  struct Case {
    std::string text;
    const char* message;  // none: accepted
  } cases[] = {
      {"", "Data directory is missing."},
      {base / "missing", "The specified data directory does not exist."},
      {base / "file", "The specified data directory does not exist."},
      {base / "data", nullptr},
      {base / "data/", nullptr},
      {base.path() + "//data/./x/../", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KEL_QuorConfigUser user(nullptr);
    KEL_QuorixOptionsTabA page(nullptr, KEL_ContextView(nullptr, &user));
    page.FillDialog();
    page.GetDataDirEdit()->setText(QString::fromStdString(c.text));
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    // One refused path gives a result of 0 and exactly one warning; an accepted one gives 1 and no
    // prompt.
    EXPECT_EQ(page.Validate(), c.message ? 0 : 1);
    if (c.message) {
      ASSERT_EQ(script.count(), 1u);
      EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
      EXPECT_EQ(script.requests()[0].title, "Message");
      EXPECT_EQ(script.requests()[0].text.toStdString(), c.message);
    } else {
      EXPECT_EQ(script.count(), 0u);
      page.UpdateConfig();
      EXPECT_EQ(std::string(user.GetDataDirectory()), c.text);
    }
  }
}

// Follows the logs directory through switching the box off and on, then lets both folder buttons
// fill their edits.
TEST(AdvancedPage, ErrorLogToggleAndFolderChoosers) {
  KEL_QuorConfigUser user(nullptr);
  user.SetSaveProcessLogs(1);
  user.SetProcessLogsDirectory("/var/log/not checked");
  user.SetDataDirectory("/srv/data");
  KEL_QuorixOptionsTabA page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  EXPECT_TRUE(page.GetLogsDirEdit()->isEnabled());
  EXPECT_TRUE(page.GetLogsDirButton()->isEnabled());
  page.show();
  page.GetSaveLogsBox()->click();
  EXPECT_FALSE(page.GetLogsDirEdit()->isEnabled());
  EXPECT_FALSE(page.GetLogsDirButton()->isEnabled());
  page.UpdateConfig();
  EXPECT_EQ(user.GetSaveProcessLogs(), 0);
  // Switching the logs off disables the edit but keeps its path, so the user finds it again when
  // switching them back on. The path is stored without a check that it exists.
  EXPECT_EQ(std::string(user.GetProcessLogsDirectory()), "/var/log/not checked");

  // Checks the box again, because click() on a disabled button does nothing and the logs button is
  // needed below.
  page.GetSaveLogsBox()->click();
  const std::string documents = KEL_GetUserDirString();
  PromptScript script;
  script.ChoosePath("");  // cancelled: the edit stays
  page.GetDataDirButton()->click();
  EXPECT_EQ(page.GetDataDirEdit()->text(), "/srv/data");
  // A chosen folder is normalised before it goes into the edit: "/srv//picked/./" becomes
  // "/srv/picked". Text typed by hand is left as it is.
  script.ChoosePath("/srv//picked/./");
  page.GetDataDirButton()->click();
  EXPECT_EQ(page.GetDataDirEdit()->text(), "/srv/picked");
  script.ChoosePath("/var/log/quorix/");
  page.GetLogsDirButton()->click();
  EXPECT_EQ(page.GetLogsDirEdit()->text(), "/var/log/quorix");
  // The cancelled choice counts as well, so request 0 is the cancelled one and request 2 belongs
  // to the logs button.
  ASSERT_EQ(script.count(), 3u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(script.requests()[0].title, "Select Data Directory");
  // The chooser opens in the user's directory, although the edit already holds "/srv/data".
  EXPECT_EQ(script.requests()[0].directory.toStdString(), documents);
  EXPECT_EQ(script.requests()[2].title, "Select Error Logs Directory");
}

// --- E-Mail and Proxy without a peer -----------------------------------------

TEST(EmailPage, PortTextGivesTheNumberItBeginsWith) {
  struct Case {
    const char* text;
    uint32_t port;
  } cases[] = {
      {"587", 587},     {"25abc", 25},        {"abc", 0},           {"", 0},
      {" 465", 465},    {"-25", 0},           {"4294967295", 4294967295u},
      {"99999999999", 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KEL_QuorConfigUser user(nullptr);
    KEL_QuorixOptionsTabN page(nullptr, KEL_ContextView(nullptr, &user));
    page.FillDialog();
    EXPECT_EQ(page.GetPortEdit()->text(), "25");  // the configuration's default
    page.GetPortEdit()->setText(c.text);
    page.UpdateConfig();
    EXPECT_EQ(user.GetEmailServerPort(), c.port);
  }
}

TEST(EmailPage, EnableBoxEnablesTheEditsAndTheCheck) {
  KEL_QuorConfigUser user(nullptr);
  KEL_QuorixOptionsTabN page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  page.show();
  QWidget* controls[] = {page.GetServerEdit(),   page.GetPortEdit(),    page.GetAccountEdit(),
                         page.GetPasswordEdit(), page.GetAddressEdit(), page.GetVerifyButton()};
  // E-mail is off in a new configuration, so the edits and the check button start disabled.
  for (QWidget* w : controls) EXPECT_FALSE(w->isEnabled());
  page.GetEnableBox()->click();
  for (QWidget* w : controls) EXPECT_TRUE(w->isEnabled());
  page.UpdateConfig();
  EXPECT_EQ(user.GetEnableEmail(), 1);
  // Switching e-mail on without typing anything is accepted.
  EXPECT_EQ(page.Validate(), 1);  // the page never refuses
}

// Only manual mode is checked: it needs a host and a port from 1 to 65535. If either is wrong,
// UpdateConfig warns, stores mode 1 and still returns 1, and the typed host is kept. "3128x"
// counts as 3128, while 70000 is stored as 0; cut to 16 bits it would have become 4464 and passed
// as a valid port.
TEST(ProxyPage, ModesHostsAndPorts) {
  enum Mode { kDirect = 0, kAuto = 1, kManual = 2 };
  struct Case {
    Mode mode;
    const char* host;
    const char* port;
    uint32_t storedMode;
    uint16_t storedPort;
    bool warned;
  } cases[] = {
      {kManual, "proxy.lan", "3128", 2, 3128, false},
      {kManual, "proxy.lan", "3128x", 2, 3128, false},
      {kManual, "", "8080", 1, 8080, true},
      {kManual, "proxy.lan", "0", 1, 0, true},
      {kManual, "proxy.lan", "http", 1, 0, true},
      {kManual, "proxy.lan", "70000", 1, 0, true},
      {kManual, "proxy.lan", "65535", 2, 65535, false},
      {kDirect, "", "0", 0, 0, false},
      {kAuto, "", "", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + c.port + " mode " + std::to_string(c.mode));
    KEL_QuorConfigUser user(nullptr);
    KEL_QuorixOptionsTabP page(nullptr, KEL_ContextView(nullptr, &user));
    page.FillDialog();
    page.show();
    // The order must match the values of Mode, because the mode is used as the index.
    QRadioButton* radios[] = {page.GetDirectButton(), page.GetAutoButton(), page.GetManualButton()};
    radios[c.mode]->click();
    EXPECT_EQ(page.GetHostEdit()->isEnabled(), c.mode == kManual);
    EXPECT_EQ(page.GetPortEdit()->isEnabled(), c.mode == kManual);
    // setText works on disabled edits too, so the direct and automatic cases can set their texts
    // the same way.
    page.GetHostEdit()->setText(c.host);
    page.GetPortEdit()->setText(c.port);
    // The warning comes from UpdateConfig and not from a separate validation, so the script must
    // exist before that call.
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    EXPECT_EQ(page.UpdateConfig(), 1);
    EXPECT_EQ(user.GetConnectMode(), c.storedMode);
    EXPECT_EQ(std::string(user.GetProxyServer()), c.host);
    EXPECT_EQ(user.GetProxyPort(), c.storedPort);
    ASSERT_EQ(script.count(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
      EXPECT_EQ(script.requests()[0].title, "Error");
      EXPECT_EQ(script.requests()[0].text, "Invalid proxy configuration.\nReseting to the automatic mode.");
    }
  }
}

// The buttons stand in another order than the stored numbers: auto-detect comes first on the page
// but is stored as 1, and direct is stored as 0. Code that took the position for the mode would
// swap the two.
TEST(ProxyPage, ButtonOrderAndAStoredModeOutsideTheTable) {
  KEL_QuorConfigUser user(nullptr);
  KEL_QuorixOptionsTabP page(nullptr, KEL_ContextView(nullptr, &user));
  std::vector<QString> order;
  for (QRadioButton* radio : page.findChildren<QRadioButton*>()) order.push_back(radio->text());
  EXPECT_EQ(order, (std::vector<QString>{"Auto-detect proxy settings", "Direct connect to the Internet",
                                         "Manual proxy configuration"}));
  page.FillDialog();
  EXPECT_TRUE(page.GetAutoButton()->isChecked());  // the configuration's default
  EXPECT_EQ(page.GetPortEdit()->text(), "8080");
  // Modes run from 0 to 2, so 7 matches no button. The first fill has checked the automatic
  // button, and the second must clear it again, or UpdateConfig would replace the unknown mode
  // with 1.
  user.SetConnectMode(7);
  page.FillDialog();
  EXPECT_FALSE(page.GetAutoButton()->isChecked());
  EXPECT_FALSE(page.GetDirectButton()->isChecked());
  EXPECT_FALSE(page.GetManualButton()->isChecked());
  page.UpdateConfig();
  EXPECT_EQ(user.GetConnectMode(), 7u);  // none checked: unchanged
}

}  // namespace
