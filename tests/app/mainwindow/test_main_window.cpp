// The program's main window, built offscreen as the program builds it:
// start-up, reports, menus and toolbar, status bar and timer, close prompt,
// settings, layouts and geometry.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/panels/KEL_MultiView.h"
#include "app/panels/KEL_MultiViewHandler.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "gui/appoptions/KEL_QuorAboutDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/dialogs/KEL_JobsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/app/ShippedEngines.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace {

using Tweak = std::function<void(KEL_QuorConfigUser*)>;

// The start-up's loading, the test's changes to the loaded user
// configuration (no first-start dialog unless asked), InitInterface: a start
// without the event loop.
void StartWindow(KEL_QuorixGui* window, const Tweak& tweak = {}) {
  // An ASSERT here only leaves this helper, not the test that called it. A caller that must not go
  // on with a half-built window wraps the call in ASSERT_NO_FATAL_FAILURE, as StartShownWindow
  // does.
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  // Cleared before the tweak runs, so a test can still set the flag again;
  // FirstStartDialogOpensOnceAfterATickAndIsWrittenBack does so.
  window->GetConfigUser()->SetFirstStart(0);
  // The tweak has to come between loading and InitInterface: earlier, loading would overwrite it;
  // later, the window would already be built from the old values.
  if (tweak) tweak(window->GetConfigUser());
  ASSERT_EQ(window->InitInterface(), 1);
}

// StartWindow, then shown.
void StartShownWindow(KEL_QuorixGui* window) {
  // When the start fails, this returns before show(), so an unbuilt window is never displayed.
  ASSERT_NO_FATAL_FAILURE(StartWindow(window));
  window->show();
  // Visibility is waited for rather than assumed, because callers go on to check isVisible() on
  // child widgets or to close the window.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window->isVisible(); }));
}

// Writes the user configuration the next window will load.
void StoreUserConfig(const Tweak& tweak) {
  // The window serves here only as the owner of a loaded user configuration. InitInterface is not
  // called, and a window in that state writes nothing when it is destroyed, so the explicit
  // SaveConfig below is what puts the tweak on disk. Fields the tweak leaves alone keep the values
  // just loaded.
  KEL_AppContext context;
  // The context is declared before the window, so it is destroyed after it; the window holds on to
  // the context for its whole life. The tests below keep the same order.
  KEL_QuorixGui window(context, nullptr);
  ASSERT_EQ(qrxtest::LoadContext(window), 1);
  tweak(window.GetConfigUser());
  ASSERT_EQ(window.GetConfigUser()->SaveConfig(), 1);
}

// What the next window will load.
std::unique_ptr<KEL_QuorConfigUser> LoadUserConfig(KEL_QuorConfig* config) {
  // Reads the stored file into a fresh object, independent of any window's copy in memory, so a
  // test sees what was really written. The caller's config is passed in by pointer and has to stay
  // alive as long as the result is used.
  auto user = std::make_unique<KEL_QuorConfigUser>(config);
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void and this one returns
  // the object.
  EXPECT_EQ(user->Init(), 1);
  EXPECT_EQ(user->LoadConfig(), 1);
  return user;
}

// Takes the text by value, so the action's own text is untouched. The mnemonic marks are removed
// wherever they stand: "&File" and "F&ile" both give "File".
QString Plain(QString text) { return text.remove('&'); }

// Compares texts without mnemonic marks but otherwise exactly, the trailing " ..." included. It
// looks at the direct entries of a top-level menu, not into submenus, and gives the first match or
// null.
QAction* FindMenuAction(QMainWindow* window, const QString& menu, const QString& entry) {
  for (QAction* top : window->menuBar()->actions()) {
    // A menu bar action may have no menu of its own; such an action is skipped before its entries
    // are read.
    if (Plain(top->text()) != menu || !top->menu()) continue;
    for (QAction* action : top->menu()->actions()) {
      if (Plain(action->text()) == entry) return action;
    }
  }
  return nullptr;
}

// Turns a menu into comparable text, with "-" for a separator. A disabled entry gets " [later]"
// added, so comparing with plain texts also checks that entries are enabled: a disabled "Exit"
// becomes "Exit [later]" and no longer matches "Exit".
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      texts << "-";
    } else {
      texts << Plain(action->text()) + (action->isEnabled() ? "" : " [later]");
    }
  }
  return texts;
}

TEST(MainWindow, MenuBarTable) {
  // Placed before the window, so the script is still there while the window is destroyed at the
  // end of the test.
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  QStringList titles;
  for (QAction* top : window.menuBar()->actions()) titles << Plain(top->text());
  EXPECT_EQ(titles, QStringList({"File", "View", "Command", "Bookmarks", "History", "Tools", "Help"}));
  // The History menu lists the start at the computer root once its
  // rebuild has run.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return FindMenuAction(&window, "History", "Clear History") != nullptr; }));

  // The Bookmarks menu: the configuration's bookmarks, then its own entry.
  QStringList bookmarkEntries;
  // The expected rows are taken from the configuration's linked list, not written out, so the test
  // holds for whatever bookmarks are stored. Separators become "-", the same mark MenuTexts uses.
  for (auto* node = window.GetConfigUser()->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    const KEL_QuorBookmark* bookmark = node->GetItem();
    bookmarkEntries << (bookmark->GetType() == KEL_BOOKMARK_SEPARATOR ? QString("-")
                                                                      : QString::fromUtf8(bookmark->GetName()));
  }
  // The menu's own part follows the bookmarks: a separator and the manager entry. With no
  // bookmarks at all, the expected list is just these two.
  bookmarkEntries << "-" << "Manage Bookmarks ...";
  const std::vector<std::pair<QString, QStringList>> table = {
      {"File", {"Load Report File ...", "Open Report Database ...", "-", "Exit"}},
      {"View",
       {"List", "Icons", "Details", "Thumbnails", "-", "Customize Columns ...",
        "Customize File Types ..."}},
      {"Command",
       {"Search Files ...", "-", "Analyze Disk Space Usage ...", "Classify and Categorize ...",
        "Find Duplicate Files ...", "-",
        "Synchronize Files ...", "Organize Files ...",
        "Hash Signatures ...", "Disk Cleanup ...", "-",
        "Disk Change Monitor ...", "-", "Create File System Signature ...",
        "View File System Signatures ..."}},
      {"Bookmarks", bookmarkEntries},
      {"History", {"Computer Home", "-", "Clear History"}},
      {"Tools",
       {"Manage Plugins ...", "-", "Manage Tasks ...",
        "Manage Commands ...", "Manage Periodic Jobs ...", "-",
        "Connect Network Drive ...", "View Message Console ...", "-",
        "Quorix Options ...", "-", "Backup Configuration ...",
        "Restore Configuration ..."}},
      {"Help",
       {"About Quorix", "-", "View Online Help ...", "View Release Notes ...",
        "Product Web Page ...", "-", "Check For Updates ..."}},
  };
  for (const auto& [title, entries] : table) {
    // Stays null when no top-level menu has this title, and the assertion after the search then
    // names the missing one.
    QMenu* menu = nullptr;
    for (QAction* top : window.menuBar()->actions()) {
      if (Plain(top->text()) == title) menu = top->menu();
    }
    ASSERT_NE(menu, nullptr) << title.toStdString();
    if (title == "Command") {
      // Rows of engines the program does not ship may stand there too.
      const QStringList added = qrxtest::AddedEngineTexts(
          [](const KEL_EngineCommand* c, const KEL_CommandPage*) { return c ? c->menuText : nullptr; });
      // Rows of additional engines are taken out of the actual list before comparing, so the table
      // needs to name only the shipped commands, still in their exact order.
      EXPECT_EQ(qrxtest::WithoutRows(MenuTexts(menu), added), entries);
    } else {
      EXPECT_EQ(MenuTexts(menu), entries) << title.toStdString();
    }
    for (QAction* action : menu->actions()) {
      // No entry in these menus may carry a keyboard shortcut of its own; a new one shows up here
      // under the entry's name.
      EXPECT_TRUE(action->shortcut().isEmpty()) << Plain(action->text()).toStdString();
    }
  }
  // The view mode of the configuration is the checked one (List by default).
  EXPECT_TRUE(FindMenuAction(&window, "View", "List")->isChecked());
  // The unchecked counterpart, so that a menu marking several modes at once would fail.
  EXPECT_FALSE(FindMenuAction(&window, "View", "Details")->isChecked());
  // Neither the start nor building the menus may raise a message box.
  EXPECT_EQ(prompts.count(), 0u);
}

// Help opens its address in the desktop's browser, from F1 and from the
// toolbar alike; where no browser opens it (the offscreen desktop has
// none), a warning says so and names the address.
TEST(MainWindow, HelpSaysSoWhenNoBrowserOpensItsAddress) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  const QString address = "https://help.example.test/quorix/index.html";
  // The address is set after the interface was built, so the test passes only if the help command
  // reads the configuration when it is used and not once at start-up.
  ASSERT_EQ(window.GetConfig()->SetOnlineHelpUrl(address.toUtf8().constData()), 1);
  QAction* toolbarHelp = nullptr;
  for (QAction* action : window.GetToolBar()->actions()) {
    // Toolbar actions are found by text, as the window offers no accessor for this one. It stays
    // null if the text changes, which the assertion below reports.
    if (action->text() == "Help") toolbarHelp = action;
  }
  ASSERT_NE(toolbarHelp, nullptr);
  // The key goes to the widget that has the focus, as a real key press would, and not straight to
  // the window; this also covers the key's way up from the child.
  QTest::keyClick(qrxtest::Focused(&window), Qt::Key_F1);
  // A real click on the action's tool button rather than trigger(), so the button's connection to
  // the action is tested too.
  QTest::mouseClick(window.GetToolBar()->widgetForAction(toolbarHelp), Qt::LeftButton);
  // One box from F1 and one from the click. The loop below then holds both to the same kind and
  // wording.
  ASSERT_EQ(prompts.count(), 2u);
  for (const auto& request : prompts.requests()) {
    EXPECT_EQ(request.kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(request.text, "No web browser could open the address:\n" + address +
                                "\nOpen it in a browser of your choice.");
  }
  // A browser that takes the address: no message.
  QTextBrowser browser;
  // Qt now passes https addresses to the browser's setSource slot instead of looking for a desktop
  // browser, so opening succeeds without one.
  QDesktopServices::setUrlHandler("https", &browser, "setSource");
  QTest::keyClick(qrxtest::Focused(&window), Qt::Key_F1);
  // URL handlers are registered for the whole process. The entry has to go before the local
  // QTextBrowser is destroyed, and before a later test opens an https address.
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(browser.source().toString(), address);
  // Still the two boxes of the failed attempts; the successful one added none.
  EXPECT_EQ(prompts.count(), 2u);
}

TEST(MainWindow, ToolbarTableAndTheStartingButtons) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  QToolBar* bar = window.GetToolBar();
  ASSERT_NE(bar, nullptr);
  QStringList texts;
  for (QAction* action : bar->actions()) {
    // The separators are part of the expected list, so moving a button to another group fails as
    // well as changing the order.
    texts << (action->isSeparator() ? QString("-") : action->text());
  }
  EXPECT_EQ(texts, QStringList({"Search", "Sync", "Organize", "Classify", "Analyze", "Duplicates",
                                "Cleanup", "-", "Up", "Bookmark", "Refresh", "-", "Database", "-",
                                "Commands", "Tasks", "Layouts", "-", "Help"}));
  EXPECT_EQ(bar->iconSize(), QSize(32, 32));
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_FALSE(bar->isMovable());
  EXPECT_FALSE(bar->isFloatable());
  ASSERT_NE(window.GetUpButton(), nullptr);
  EXPECT_FALSE(window.GetUpButton()->isEnabled()) << "the computer root has no parent";
  EXPECT_EQ(window.GetUpButton()->minimumWidth(), 50);
  ASSERT_NE(window.GetRefreshButton(), nullptr);
  // Picked up in the loop below and used after it; null if the toolbar has no such action.
  QAction* commands = nullptr;
  for (QAction* action : bar->actions()) {
    if (action->text() == "Help") {
      // Widths belong to the tool button made for the action, hence widgetForAction; the action
      // itself has no size.
      EXPECT_EQ(bar->widgetForAction(action)->minimumWidth(), 49);
      EXPECT_EQ(action->toolTip(), "Online Help");
    }
    if (action->text() == "Layouts") {
      EXPECT_TRUE(action->isEnabled());
    }
    if (action->text() == "Commands") commands = action;
  }
  // "Commands" opens the command manager.
  ASSERT_NE(commands, nullptr);
  EXPECT_TRUE(commands->isEnabled());
  EXPECT_EQ(commands->toolTip(), "User-Defined Commands");
  QString opened;
  // The answer has to be arranged before trigger(): the dialog runs its own event loop inside that
  // call, and trigger() returns only once the dialog is closed.
  qrxtest::AnswerNextModal([&opened](QDialog* dialog) {
    // The name comes from the meta object, so the test learns the dialog's real class without
    // including its header.
    opened = dialog->metaObject()->className();
    dialog->reject();
  });
  commands->trigger();
  // An empty name here means that no dialog opened.
  EXPECT_EQ(opened, "KEL_CommandManagerDlg");
}

// The report database command connects with the user configuration's
// settings; when that fails nothing opens, the error box says so and no
// report shows the password.
TEST(MainWindow, ReportDatabaseCommandNeedsAConnection) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // Connection settings are changed after the start; the command has to read them when it is
  // triggered. The data source is a made-up name, so connecting fails without any database being
  // involved.
  window.GetConfigUser()->SetEnableOdbc(1);
  window.GetConfigUser()->SetOdbcDataSource("QuorixNoSuchSource");
  window.GetConfigUser()->SetOdbcUser("nobody");
  window.GetConfigUser()->SetOdbcPassword("pw-never-shown-9");
  QAction* open = FindMenuAction(&window, "File", "Open Report Database ...");
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->isEnabled());
  // Installed after the start, so it holds only the reports made from here on, by the command
  // itself.
  qrxtest::ReportCapture log;
  open->trigger();
  // trigger() has returned, and no dialog was left open behind the error box.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Without at least one report the search for the password below would loop over nothing and
  // prove nothing.
  EXPECT_GT(log.count(), 0u);
  for (const std::string& text : log.texts())
    EXPECT_EQ(text.find("pw-never-shown-9"), std::string::npos) << text;
  // A single box tells the user; further details go to the reports and not into a second box.
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(prompts.requests()[0].title, "Error");
  EXPECT_EQ(prompts.requests()[0].text, "Unable to connect to the specified ODBC data source.");
}

// The three visibility options: present and on, missing, and switched by a
// cancelled options dialog (whose pages may change what they were given).
TEST(MainWindow, ToolbarNavigationBarAndTasksLabelFollowTheirOptions) {
  // One row for each state an option can be in. A fresh window is built per row, because the
  // options are applied while the interface is built.
  struct Case {
    const char* name;
    int value;  // -1: the option is missing
  };
  for (const Case& c : {Case{"on", 1}, Case{"off", 0}, Case{"missing", -1}}) {
    SCOPED_TRACE(c.name);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, [&](KEL_QuorConfigUser* user) {
      for (const char* option :
           {"Show Main Toolbar", "Show Navigation Bar", "Show Tasks Info on Status Bar"}) {
        // A negative value removes the field altogether, which differs from storing 0: it shows
        // what the window does when the configuration has no such option.
        if (c.value < 0) {
          user->GetAdvancedOptions()->DeleteField(option);
        } else {
          user->SetAdvancedOption(option, c.value);
        }
      }
    });
    window.show();
    // A child counts as visible only when its window is visible too, so without this wait the "on"
    // row would fail for the wrong reason.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
    // For the missing option c.value is -1, so the comparison is false: a missing option is
    // expected to hide its part, the same as 0.
    EXPECT_EQ(window.GetToolBar()->isVisible(), c.value == 1);
    EXPECT_EQ(window.GetNavigationBar()->isVisible(), c.value == 1);
    EXPECT_EQ(window.GetStatusBar()->GetTasksLabel()->isVisible(), c.value == 1);
  }

  // A cancelled options dialog still applies what the options say now.
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, [](KEL_QuorConfigUser* user) {
    // Both bars start switched on, so that hiding one of them below is a change the dialog caused,
    // not the state it began with.
    user->SetAdvancedOption("Show Main Toolbar", 1);
    user->SetAdvancedOption("Show Navigation Bar", 1);
  });
  window.show();
  // Waits for the toolbar itself to be seen before its option changes in memory.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.GetToolBar()->isVisible(); }));
  // Changes only the stored option. The toolbar does not follow until the options dialog has been
  // closed, which is where the window applies the options again.
  window.GetConfigUser()->SetAdvancedOption("Show Main Toolbar", 0);
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    EXPECT_NE(qobject_cast<KEL_QuorixOptionsDlg*>(dialog), nullptr);
    dialog->reject();
  });
  FindMenuAction(&window, "Tools", "Quorix Options ...")->trigger();
  EXPECT_FALSE(window.GetToolBar()->isVisible());
  // Its option was left at 1, so applying the options again must not touch it.
  EXPECT_TRUE(window.GetNavigationBar()->isVisible());
}

// Menu path -> dialog; each closes by Escape and by Return on its focused
// Cancel (or Close) button.
TEST(MainWindow, MenuEntriesOpenTheirDialogsWhichCloseByEscapeAndReturn) {
  // One menu entry and the dialog it must open. The is test decides by dynamic_cast; dialogClass
  // only names the expected class in a failure message. The rejecting button has a different label
  // in different dialogs, "Hide" for the job list for example, so each row gives its own.
  struct Row {
    QString menu;
    QString entry;
    const char* dialogClass;
    std::function<bool(QDialog*)> is;
    QString cancel;  // the rejecting button
  };
  const std::vector<Row> table = {
      {"Tools", "Quorix Options ...", "KEL_QuorixOptionsDlg",
       [](QDialog* d) { return dynamic_cast<KEL_QuorixOptionsDlg*>(d) != nullptr; }, "Cancel"},
      {"Tools", "View Message Console ...", "KEL_QuorLogDlg",
       [](QDialog* d) { return dynamic_cast<KEL_QuorLogDlg*>(d) != nullptr; }, "Close"},
      {"Help", "About Quorix", "KEL_QuorAboutDlg",
       [](QDialog* d) { return dynamic_cast<KEL_QuorAboutDlg*>(d) != nullptr; }, "Close"},
      {"Tools", "Manage Periodic Jobs ...", "KEL_JobsDlg",
       [](QDialog* d) { return dynamic_cast<KEL_JobsDlg*>(d) != nullptr; }, "Hide"},
  };
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  for (const Row& row : table) {
    // Each dialog is opened twice, once per key, which makes eight openings for the four rows.
    // This also shows that a dialog can be opened again after it was closed.
    for (const bool byEscape : {true, false}) {
      SCOPED_TRACE(row.entry.toStdString() + (byEscape ? " Escape" : " Return on Cancel"));
      QAction* action = FindMenuAction(&window, row.menu, row.entry);
      ASSERT_NE(action, nullptr);
      ASSERT_TRUE(action->isEnabled());
      // Both flags are reset for each opening, so a dialog that does not appear cannot pass on the
      // result of the one before.
      bool seen = false;
      bool closedByKey = false;
      // Captures by reference, which holds because the lambda runs inside action->trigger() below,
      // while the row and the flags are still in scope.
      qrxtest::AnswerNextModal([&](QDialog* dialog) {
        seen = true;
        EXPECT_TRUE(row.is(dialog)) << row.dialogClass;
        if (!byEscape) {
          QAbstractButton* cancel = qrxtest::FindButton(dialog, row.cancel);
          ASSERT_NE(cancel, nullptr);
          // Return presses the button with the focus, so the rejecting button has to be focused
          // first; otherwise the key could reach an accepting button or an edit field.
          cancel->setFocus();
        }
        QWidget* focus = qrxtest::Focused(dialog);
        QTest::keyClick(focus, byEscape ? Qt::Key_Escape : Qt::Key_Return);
        // Read before the fallback on the next line, so the flag records what the key did by
        // itself.
        closedByKey = !dialog->isVisible();
        // If the key did not close the dialog, it is closed here; trigger() would otherwise not
        // return and the failure could not be reported.
        if (!closedByKey) dialog->reject();
      });
      action->trigger();
      EXPECT_TRUE(seen);
      EXPECT_TRUE(closedByKey);
    }
  }
  EXPECT_EQ(prompts.count(), 0u);

  // The status bar's jobs button opens the same job list.
  bool jobs = false;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    jobs = dynamic_cast<KEL_JobsDlg*>(dialog) != nullptr;
    dialog->reject();
  });
  // Clicking the button runs the dialog inside this call, as with the menu entries, so the flag is
  // settled when it returns.
  window.GetStatusBar()->GetJobsButton()->click();
  EXPECT_TRUE(jobs);
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(MainWindow, ConsoleEntriesApplyWhenPicked) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // One information and one error, both made after the start and so logged without a box. The
  // console's filter is tested on the difference between the two.
  KEL_REPORT(KEL_LEVEL_INFO, "an information");
  KEL_REPORT(KEL_LEVEL_ERROR, "an error");
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* combo = dialog->findChild<QComboBox*>();
    auto* list = dialog->findChild<QTreeWidget*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(combo->currentText(), "Show Errors");
    EXPECT_EQ(list->topLevelItemCount(), 1) << "errors only at first";
    // The filter entry is found by its text, so the test does not depend on its position. Setting
    // the index alone must refill the list; no button is pressed afterwards.
    for (int i = 0; i < combo->count(); ++i) {
      if (combo->itemText(i) == "Show Messages") combo->setCurrentIndex(i);
    }
    EXPECT_GE(list->topLevelItemCount(), 2) << "information too, at once";
    dialog->reject();
  });
  window.GetCommands()->ViewMessageConsole();
  // ViewMessageConsole returns after the dialog has closed, and the open mark must be gone by
  // then.
  EXPECT_FALSE(window.GetCommands()->IsConsoleOpen());
}

// --- reports --------------------------------------------------------------------

TEST(MainWindow, ReportsAreBoxesBeforeStartAndLogEntriesAfter) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  // Loads the configuration but does not call InitInterface, which leaves the window in the state
  // before its start; reports in that state go to message boxes.
  ASSERT_EQ(qrxtest::LoadContext(window), 1);
  window.GetConfigUser()->SetFirstStart(0);
  // Counts are compared with this value, not with 0, so that a box raised while loading would not
  // disturb the test.
  const size_t before = prompts.count();
  // Checks that the text is formatted exactly once. "%%" becomes "%", and the argument "%d" is put
  // in as it is: the box reads "100% broken %d". A second round of formatting would take that "%d"
  // for a placeholder with no argument behind it.
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Test::Load: 100%% broken %s", "%d");
  ASSERT_EQ(prompts.count(), before + 1);
  EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(prompts.requests().back().title, "Error");
  EXPECT_EQ(prompts.requests().back().text, "KEL_Test::Load: 100% broken %d");
  KEL_REPORT(KEL_LEVEL_WARNING, "a warning");
  EXPECT_EQ(prompts.requests().back().title, "Warning");
  KEL_REPORT(KEL_LEVEL_INFO, "a note");
  EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests().back().title, "Message");

  // Another thread's report before start never opens a box.
  const size_t boxes = prompts.count();
  const uint32_t logged = window.GetLog()->GetMessageCount();
  // Joined at once, so the report is finished before the counts are read and the log is not read
  // while the thread still writes. The report must reach the log although no box may show it.
  std::thread([] { KEL_REPORT(KEL_LEVEL_ERROR, "from a worker"); }).join();
  EXPECT_EQ(prompts.count(), boxes);
  EXPECT_EQ(window.GetLog()->GetMessageCount(), logged + 1);

  // From here the window counts as started, and the same KEL_REPORT calls go to the log instead of
  // opening boxes.
  ASSERT_EQ(window.InitInterface(), 1);
  // Taken after InitInterface, so that errors logged during the start are not mistaken for the one
  // reported next.
  const uint32_t errorsBefore = window.GetLog()->GetErrorCount();
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Test::Run: 50%% done");
  EXPECT_EQ(prompts.count(), boxes) << "after start a report is only logged";
  EXPECT_GT(window.GetLog()->GetErrorCount(), errorsBefore);

  // The next tick opens the console once; the tick after does not.
  int consoles = 0;
  // Set up before the tick, since the console runs modally inside TimerTick and needs something to
  // close it.
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    ++consoles;
    EXPECT_NE(qobject_cast<KEL_QuorLogDlg*>(dialog), nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Message Console");
    dialog->reject();
  });
  window.TimerTick();
  EXPECT_EQ(consoles, 1);
  // The error was marked as seen by the first tick, so the console stays closed until a newer one
  // arrives.
  window.TimerTick();
  EXPECT_EQ(consoles, 1) << "no new error";
}

TEST(MainWindow, MaxLogMessageKeepsTheNewestAndEightThreadsReportSafely) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, [](KEL_QuorConfigUser* user) { user->SetMaxLogMessage(3); });
  ASSERT_EQ(window.GetCommands()->ReadAdvancedFlags(), 1);
  // Entries left from the start would take up places under the limit of 3, so the log is emptied
  // before counting.
  window.GetLog()->Clear();
  // Four reports against a limit of 3: when "note 4" comes in, "note 1" is dropped, which leaves
  // "note 2" at the front and "note 4" at the back.
  for (int i = 1; i <= 4; ++i) KEL_REPORT(KEL_LEVEL_INFO, "note %d", i);
  const std::vector<KEL_QuorLogEntry> kept = window.GetLog()->GetMessageList();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_STREQ(kept.front().record.text, "note 2");
  EXPECT_STREQ(kept.back().record.text, "note 4");

  // Well above the 4,000 reports to come, so none is dropped and the final count shows whether one
  // was lost between the threads. ReadAdvancedFlags is called again so that the new limit applies.
  window.GetConfigUser()->SetMaxLogMessage(100000);
  window.GetCommands()->ReadAdvancedFlags();
  window.GetLog()->Clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value; the loop variable has moved on, or is gone, while
    // the thread still runs.
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) KEL_REPORT(KEL_LEVEL_WARNING, "thread %d report %d", t, i);
    });
  }
  // The count is exact only after the last thread has ended, and destroying a std::thread that was
  // not joined would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(window.GetLog()->GetMessageCount(), 8u * 500u);
  // Reports from worker threads stay in the log after the start and must not open a box.
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(MainWindow, TaskStatusKinds) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  struct Row {
    // A state passed to ShowTaskStatus with its text, whether an icon is left afterwards, and the
    // message expected in the bar. State 22 brings its own wording and drops the text it is given,
    // hence "ignored".
    uint32_t state;
    const char* text;
    bool icon;
    const char* shown;
  };
  const Row table[] = {{1, "Ready 100%", true, "Ready 100%"},
                       {10, "Idle", false, "Idle"},
                       {11, "Running", true, "Running"},
                       {23, "Stopped", true, "Stopped"},
                       {22, "ignored", true, "Operation Completed With Errors"},
                       {24, "Canceled", true, "Canceled"},
                       {0, "Failed", true, "Failed"}};
  for (const Row& row : table) {
    SCOPED_TRACE(row.state);
    // An icon is put in first so that the Idle row means something: its icon must be taken away,
    // not merely never have been set.
    window.GetStatusBar()->GetStatusIconLabel()->setPixmap(QPixmap(":/images/quor_idle_16px.png"));
    window.GetStatusBar()->ShowTaskStatus(row.state, row.text);
    EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text(), row.shown);
    EXPECT_EQ(!window.GetStatusBar()->GetStatusIconLabel()->pixmap().isNull(), row.icon);
  }
}

// --- timer -----------------------------------------------------------------------

TEST(MainWindow, TimerShowsJobsAndTasksAndRedrawsTasksOnlyWhenTheyChanged) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // The texts and icons below are written by the tick, so one is run by hand instead of waiting
  // for the timer.
  window.TimerTick();
  EXPECT_EQ(window.GetStatusBar()->GetJobsLabel()->text(), "No Periodic Jobs  ");
  EXPECT_EQ(window.GetStatusBar()->GetTasksLabel()->text(), "No Active Tasks  ");
  // An icon cannot be asked which file it came from, so the button's qrxIcon property, which holds
  // the resource path, is compared instead.
  EXPECT_EQ(window.GetStatusBar()->GetTasksButton()->property("qrxIcon").toString(),
            ":/images/quor_tasks_idle_14px.png");

  KEL_TaskManager* manager = window.GetTaskManager();
  // Handed over to the task by StartTask and not deleted here; the pointer is kept only to let the
  // run end later through Finish().
  auto* running = new qrxtest::TaskTestEngine(window.GetConfigUser());
  KEL_TaskRef first;
  ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, running, nullptr, 1, nullptr, &first), 1);
  // The task starts on another thread, so StartTask returning 1 does not yet mean that it runs.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return manager->GetRunningTaskCount() == 1; }));
  // Ticks inside the wait, because the button changes only when a tick notices the task's new
  // state.
  ASSERT_TRUE(qrxtest::WaitUntil([&] {
    window.TimerTick();
    return window.GetStatusBar()->GetTasksButton()->property("qrxIcon").toString() ==
           ":/images/quor_tasks_warning_14px.png";
  }));
  EXPECT_TRUE(window.GetStatusBar()->GetTasksLabel()->text().startsWith("1 Running"));

  // While the counter stands the label is left alone.
  window.GetStatusBar()->GetTasksLabel()->setText("untouched");
  window.TimerTick();
  EXPECT_EQ(window.GetStatusBar()->GetTasksLabel()->text(), "untouched");

  running->Finish();
  ASSERT_TRUE(qrxtest::WaitUntil([&] {
    window.TimerTick();
    return window.GetStatusBar()->GetTasksButton()->property("qrxIcon").toString() ==
           ":/images/quor_tasks_ready_14px.png";
  }));
  auto* failing = new qrxtest::TaskTestEngine(window.GetConfigUser());
  // Set before StartTask, so the run meets it from its very beginning.
  failing->FailRun();
  ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, failing, nullptr, 1, nullptr, nullptr), 1);
  failing->Finish();
  // The earlier task has ended well and is still listed; the failed one must nevertheless win the
  // icon.
  ASSERT_TRUE(qrxtest::WaitUntil([&] {
    window.TimerTick();
    return window.GetStatusBar()->GetTasksButton()->property("qrxIcon").toString() ==
           ":/images/quor_tasks_error_14px.png";
  }));
}

// Every run ends with one status-bar line that says how it ended; the ready
// icon only for a clean end. A stopped run is canceled, never counted as a
// failed task, and a folder read again right after the end keeps the line.
TEST(MainWindow, EveryRunEndsWithAStatusLineThatSaysHowItEnded) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  KEL_TaskManager* manager = window.GetTaskManager();
  // The four ways a run can end. The first three are reached through the engine's Finish(), the
  // last one through the manager's StopTask.
  enum End { kFinish, kErrors, kFail, kStop };
  struct Row {
    End end;
    const char* words;
    const char* icon;
    const char* tasks;  // the tasks label afterwards
  };
  const Row table[] = {
      {kFinish, "Operation Successfully Completed", ":/images/quor_ready_16px.png",
       "1 Completed Task  "},
      {kErrors, "Operation Completed With Errors", ":/images/quor_warning_16px.png",
       "1 Completed Task  "},
      {kFail, "Operation Failed", ":/images/quor_error_16px.png", "1 Failed Task  "},
      {kStop, "Operation Canceled", ":/images/quor_warning_16px.png", "1 Canceled Task  "},
  };
  // The status line starts with the task type's description, so the expected text is put together
  // from it, for example this name followed by ": Operation Canceled".
  const std::string name = KEL_Task::GetTaskTypeDescription(KEL_TASK_HASH);
  for (const Row& row : table) {
    SCOPED_TRACE(row.words);
    auto* engine = new qrxtest::TaskTestEngine(window.GetConfigUser());
    // The outcome is prepared before the task starts, as the engine may be running as soon as
    // StartTask has returned.
    if (row.end == kFail) engine->FailRun();
    if (row.end == kErrors) engine->AddLogError("unreadable.txt");
    KEL_TaskRef task;
    ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, engine, nullptr, 1, nullptr, &task), 1);
    // The stopped row needs a task that is really running; stopping one that still waits would be
    // a different case.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return task->IsRunning() != 0; }));
    // Lets the timer take note of the running task first, so that the change seen later is its end
    // and not its start.
    window.TimerTick();
    // A marker the loop below waits to see replaced. Without it, the line of the previous row
    // could be taken for this one's.
    window.GetStatusBar()->GetStatusMessageLabel()->setText("before the end");
    if (row.end == kStop) {
      ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
    } else {
      engine->Finish();
    }
    ASSERT_TRUE(qrxtest::WaitUntil([&] {
      window.TimerTick();
      return window.GetStatusBar()->GetStatusMessageLabel()->text() != "before the end";
    }));
    EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString(), name + ": " + row.words);
    // QPixmap has no comparison of its own, so both sides are turned into images and compared by
    // their pixels.
    EXPECT_EQ(window.GetStatusBar()->GetStatusIconLabel()->pixmap().toImage(), QPixmap(row.icon).toImage());
    // The count is 1 in each row because the task is deleted at the end of the row; otherwise the
    // ended tasks would add up.
    EXPECT_EQ(window.GetStatusBar()->GetTasksLabel()->text(), row.tasks);
    if (row.end == kStop) {
      EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_CANCELED));
      // The failed task of the row before has been deleted, so a count above 0 could only come
      // from the canceled one.
      EXPECT_EQ(manager->GetErrorTaskCount(), 0u);
    }
    // The folder's summary written right after the run does not hide it,
    // the next one does.
    window.GetSelection()->UpdateStatusText();
    // The first summary after a run is held back, so the result is not wiped out by the folder
    // being read again at once.
    EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString(), name + ": " + row.words);
    // The second summary is written as usual: the hold lasts for one call and then the line is
    // free again.
    window.GetSelection()->UpdateStatusText();
    EXPECT_NE(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString(), name + ": " + row.words);
    // Seen once: later ticks leave the bar alone.
    window.GetStatusBar()->GetStatusMessageLabel()->setText("later");
    window.TimerTick();
    EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text(), "later");
    // Deleting is only queued by DeleteTask. The count of commands is noted first, and the wait
    // below goes on until it has grown, so the next row starts from an empty task list.
    const uint32_t commands = manager->GetCommandCount();
    ASSERT_EQ(manager->DeleteTask(task->GetTaskId()), 1);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return manager->GetCommandCount() > commands; }));
  }
  EXPECT_EQ(prompts.count(), 0u);
}

// --- closing and shut-down ----------------------------------------------------------

TEST(MainWindow, ClosePromptCountsRunningTasksOnly) {
  struct Case {
    // How many tasks run and how many merely wait when the window is closed, with the question
    // expected. The rows with 1 and 3 cover the singular and the plural wording; the last row
    // shows that waiting tasks do not lead to a question.
    int running;
    int pending;
    const char* question;  // none: closes without asking
  };
  const Case table[] = {
      {1, 0, "There is 1 active task, do you want to cancel?"},
      {3, 0, "There are 3 active tasks, do you want to cancel?"},
      {0, 2, nullptr},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.running);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    // Held by pointer so that the window can be destroyed at a chosen moment while the prompts and
    // the context still exist.
    auto window = std::make_unique<KEL_QuorixGui>(context, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartShownWindow(window.get()));
    KEL_TaskManager* manager = window->GetTaskManager();
    if (c.pending) {
      // A start held inside the engine leaves the task thread busy: the
      // other submits wait, and nothing runs yet.
      auto* blocker = new qrxtest::TaskTestEngine(window->GetConfigUser());
      blocker->BlockStart();
      ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, blocker, nullptr, 1, nullptr, nullptr), 1);
      // Only once the engine is inside its start is the task thread known to be busy; tasks
      // submitted earlier might still have been started.
      ASSERT_TRUE(qrxtest::WaitUntil([&] { return blocker->inStart.load(); }));
      for (int i = 0; i < c.pending; ++i) {
        ASSERT_EQ(manager->StartTask(KEL_TASK_HASH,
                                     new qrxtest::TaskTestEngine(window->GetConfigUser()), nullptr,
                                     0, nullptr, nullptr),
                  1);
      }
      // Confirms the set-up: the blocked task has not got as far as running and the others wait
      // behind it, so there is nothing to ask about.
      EXPECT_EQ(manager->GetRunningTaskCount(), 0u);
      EXPECT_TRUE(window->close());
      EXPECT_EQ(prompts.count(), 0u);
      // Let go before the window is destroyed, since the task thread would otherwise still be
      // sitting inside the engine's start during the shut-down.
      blocker->ReleaseStart();
      window.reset();
      continue;
    }
    for (int i = 0; i < c.running; ++i) {
      ASSERT_EQ(manager->StartTask(KEL_TASK_HASH,
                                   new qrxtest::TaskTestEngine(window->GetConfigUser()), nullptr,
                                   1, nullptr, nullptr),
                1);
    }
    // The question counts running tasks, so all of them have to be running before the window is
    // closed, or it would name a smaller number.
    ASSERT_TRUE(qrxtest::WaitUntil(
        [&] { return manager->GetRunningTaskCount() == static_cast<uint32_t>(c.running); }));
    // Given before close(), because the question is asked and answered inside that call.
    prompts.Answer(QMessageBox::No);
    EXPECT_FALSE(window->close()) << "No keeps the window";
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, c.question);
    EXPECT_EQ(prompts.requests()[0].title, "Warning");
    EXPECT_TRUE(window->isVisible());
    // The same window is asked a second time: the earlier No must leave it able to close normally.
    prompts.Answer(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    window.reset();  // stops every task
  }
}

// Closing while a real copy runs: the copy holds still while the question
// is open (its count of copied files does not grow), No lets it go on, Yes
// closes the window and the copy ends canceled with what it had not copied
// left out, as before.
TEST(MainWindow, CloseHoldsARunningCopyWhileItAsks) {
  // Declared first and therefore removed last, after the window and its tasks have stopped using
  // the folder.
  qrxtest::TempDir dir;
  constexpr uint32_t kFiles = 1500;
  for (uint32_t i = 0; i < kFiles; ++i) dir.WriteFile("src/f" + std::to_string(i) + ".txt", "copy me");
  // The copy's target has to exist already; the copied folder appears in it as dest/src, which is
  // counted at the end.
  ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  auto window = std::make_unique<KEL_QuorixGui>(context, nullptr);
  ASSERT_NO_FATAL_FAILURE(StartShownWindow(window.get()));
  KEL_TaskManager* manager = window->GetTaskManager();
  // One file at a time with a wait between files: the copy is still
  // running when the window is closed.
  KEL_CopyOperation operation(window->GetConfigUser());
  operation.GetProcessOptions()->SetPerfMode(3);
  operation.GetProcessOptions()->SetFileDelay(10);
  operation.GetProcessOptions()->SetStreamCount(1);
  auto* copy = new KEL_CopyManager(nullptr, window->GetConfigUser());
  // Takes the folder src itself as the one source, with its 1,500 files inside.
  ASSERT_TRUE(copy->Init(&operation, nullptr, {dir / "src"}, {}, (dir / "dest").c_str()));
  KEL_TaskRef task;
  ASSERT_EQ(manager->StartTask(KEL_TASK_COPY, copy, nullptr, KEL_START_NOW, nullptr, &task), 1);
  // Waits for a first finished file, so that the question falls into the middle of the copying and
  // not before it.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return copy->GetDoneFiles() > 0; }));

  // While the question is open: the task is paused and, once the files
  // already handed to the writer have landed, no file more is copied.
  bool paused = false;
  // The count when the copy seemed to have settled, and the count half a second later. They are
  // filled in while the question is open and compared once close() has returned.
  uint32_t atQuestion = 0, atAnswer = 0;
  // Called while the question is open, for the No and for the Yes alike, as it stays in place;
  // each call overwrites the three variables with the values of its own question.
  prompts.OnRequest([&](const KEL_GuiPrompt::Request&) {
    paused = qrxtest::WaitUntil([&] { return task->GetStatus() == KEL_STATE_PAUSED; }, 5000);
    // A value no file count here reaches, so the loop runs at least once. It ends when two
    // readings 200 ms apart agree: with counts of 40, 42 and 42 it waits twice and then stops.
    uint32_t before = ~0u;
    while (before != copy->GetDoneFiles()) {
      before = copy->GetDoneFiles();
      QTest::qWait(200);
    }
    atQuestion = copy->GetDoneFiles();
    // The measurement proper: the copy has settled, and now nothing may be added for another half
    // second. At one file after another a copy that was not paused would show up here.
    QTest::qWait(500);
    atAnswer = copy->GetDoneFiles();
  });
  prompts.Answer(QMessageBox::No);
  EXPECT_FALSE(window->close()) << "No keeps the window";
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "There is 1 active task, do you want to cancel?");
  EXPECT_TRUE(paused) << "the copy went on while the user was asked";
  EXPECT_EQ(atAnswer, atQuestion) << "files copied while the question was open";
  // Files must still be left to copy. If the copy had simply finished, the two counts would be
  // equal without any pause.
  EXPECT_LT(atAnswer, kFiles);
  // No: the copy goes on where it stood.
  ASSERT_TRUE(qrxtest::WaitUntil(
      [&] { return task->GetStatus() == KEL_STATE_RUNNING && copy->GetDoneFiles() > atAnswer; }));

  // Yes: held as well while asked; the window closes and its shut-down
  // ends the copy canceled, the files it had not copied left out.
  prompts.Answer(QMessageBox::Yes);
  EXPECT_TRUE(window->close());
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_TRUE(paused);
  EXPECT_EQ(atAnswer, atQuestion);
  // The task is stopped by destroying the window, not by close(), so its final state is checked
  // only after this.
  window.reset();
  EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_CANCELED));
  // Proves that the shut-down did not wait for the remaining files to be copied.
  EXPECT_LT(copy->GetDoneFiles(), kFiles);
  // As many entries on disk as files counted: no half-written file is left behind, and none was
  // copied without being counted.
  EXPECT_EQ(qrxtest::ListDir(dir / "dest/src").size(), copy->GetDoneFiles()) << "the count shown is the disk's";
}

TEST(MainWindow, SettingsAreSavedByModeAndLayout) {
  // Window mode in layout 4: the third panel's type is stored.
  StoreUserConfig([](KEL_QuorConfigUser* user) {
    // The third panel exists in layout 4 alone, so its type can be changed and saved only there.
    // The stored 5 differs from the 3 set later, which makes the saving visible.
    user->SetLayoutId(4);
    user->SetSMultiView(5);
    user->SetGuiGeometry("");
  });
  {
    // The inner block matters: the settings are written when the window is destroyed at its end,
    // and no save is called here.
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window);
    ASSERT_NE(window.GetThirdPanel(), nullptr);
    window.GetThirdPanel()->SetViewType(3);
    window.GetLeftPanel()->SetViewType(0);
  }
  // Loaded separately from the windows' own configurations, as the base for reading the user file
  // back after each block.
  KEL_QuorConfig config;
  ASSERT_EQ(config.Init("quorix"), 1);
  ASSERT_EQ(config.LoadConfig(), 1);
  {
    auto user = LoadUserConfig(&config);
    EXPECT_EQ(user->GetLayoutId(), 4u);
    // The 5 stored at first has been replaced by the type the panel had when the window ended.
    EXPECT_EQ(user->GetSMultiView(), 3u);
    EXPECT_EQ(user->GetLMultiView(), 0u);
    // Was stored blank before the window ran, so any text here was written by the shut-down.
    EXPECT_STRNE(user->GetGuiGeometry(), "");
    EXPECT_STRNE(user->GetSplitterSizes(), "");
  }
  // Layout 2: "SMultiView" keeps its stored value.
  {
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window);
    // The window starts in layout 4, as saved by the block before, and loses its third panel here.
    // With no panel left to ask, the type on disk must stay as it was.
    window.GetLayout()->ApplyLayout(2);
  }
  {
    auto user = LoadUserConfig(&config);
    EXPECT_EQ(user->GetLayoutId(), 2u);
    EXPECT_EQ(user->GetSMultiView(), 3u);
  }
  // A start that ended before the interface was built writes nothing.
  StoreUserConfig([](KEL_QuorConfigUser* user) { user->SetGuiGeometry("1 2 3 4"); });
  {
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    ASSERT_EQ(qrxtest::LoadContext(window), 1);
    // A change that exists in memory only. InitInterface was not called, so destroying the window
    // must not carry it to disk: the stored layout stays 2, and the geometry stays the marker text
    // stored just before.
    window.GetConfigUser()->SetLayoutId(1);
  }
  {
    auto user = LoadUserConfig(&config);
    EXPECT_STREQ(user->GetGuiGeometry(), "1 2 3 4");
    EXPECT_EQ(user->GetLayoutId(), 2u);
  }
}

// --- layouts and geometry ------------------------------------------------------------

TEST(MainWindow, FivePressesOfLayoutsReturnAndOnlyLayoutFourHasAThirdPanel) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, [](KEL_QuorConfigUser* user) {
    user->SetLayoutId(0);
    user->SetSMultiView(1);
  });
  // Both pointers are taken once and used after each change of layout: the same two splitters are
  // rearranged, not built anew.
  QSplitter* main = window.GetLayout()->GetMainSplitter();
  QSplitter* panels = window.GetLayout()->GetPanelSplitter();
  EXPECT_EQ(window.GetLayout()->GetLayoutId(), 0u);
  EXPECT_EQ(main->orientation(), Qt::Vertical);
  QAction* layouts = nullptr;
  for (QAction* action : window.GetToolBar()->actions()) {
    if (action->text() == "Layouts") layouts = action;
  }
  ASSERT_NE(layouts, nullptr);

  struct Expect {
    uint32_t id;
    Qt::Orientation main;
    // The children are listed in splitter order, which is their order on the screen from left to
    // right or top to bottom.
    std::vector<QWidget*> mainChildren;
    std::vector<QWidget*> panelChildren;
  };
  QWidget* view = window.GetView();
  QWidget* left = window.GetLeftPanel();
  QWidget* right = window.GetRightPanel();
  for (int press = 1; press <= 5; ++press) {
    layouts->trigger();
    // The button goes on by one and wraps round: presses 1 to 5 give the layouts 1, 2, 3, 4 and 0.
    const uint32_t id = static_cast<uint32_t>(press % 5);
    SCOPED_TRACE(id);
    ASSERT_EQ(window.GetLayout()->GetLayoutId(), id);
    // Fetched again after each press, since this panel exists only while layout 4 is shown; a
    // pointer kept from an earlier press could be stale.
    KEL_MultiView* third = window.GetThirdPanel();
    EXPECT_EQ(third != nullptr, id == 4);
    std::vector<QWidget*> mainChildren, panelChildren;
    for (int i = 0; i < main->count(); ++i) mainChildren.push_back(main->widget(i));
    for (int i = 0; i < panels->count(); ++i) panelChildren.push_back(panels->widget(i));
    // Built inside the loop because the row for layout 4 needs the current third panel. The rows
    // stand in the order of their ids, so table[id] is the expected one; a new layout has to keep
    // that order.
    const std::vector<Expect> table = {
        {0, Qt::Vertical, {view, panels}, {left, right}},
        {1, Qt::Horizontal, {panels, view}, {left, right}},
        {2, Qt::Horizontal, {view, panels}, {left, right}},
        {3, Qt::Horizontal, {left, panels}, {view, right}},
        {4, Qt::Horizontal, {third, view, panels}, {left, right}},
    };
    EXPECT_EQ(main->orientation(), table[id].main);
    EXPECT_EQ(mainChildren, table[id].mainChildren);
    EXPECT_EQ(panelChildren, table[id].panelChildren);
    if (id == 4) {
      EXPECT_EQ(third->GetViewType(), 1u) << "from \"SMultiView\"";
      // Gives the panel a type that differs from the stored one, so the check after the loop can
      // tell whether the panel was made afresh.
      window.GetThirdPanel()->SetViewType(5);
    }
  }
  // Its type is not kept: the next layout 4 starts from "SMultiView" again.
  window.GetLayout()->ApplyLayout(4);
  EXPECT_EQ(window.GetThirdPanel()->GetViewType(), 1u);
  // An id beyond the known layouts is accepted and falls back to layout 0, as it could come from a
  // stored configuration.
  window.GetLayout()->ApplyLayout(9);
  EXPECT_EQ(window.GetLayout()->GetLayoutId(), 0u) << "unknown ids give layout 0";
}

TEST(MainWindow, GeometryTable) {
  // Limits are taken from the screen the test runs on, so the expected sizes below fit small
  // screens too.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The three stored texts, then the result of RestoreGeometry and the maximised flag it must
  // give. A refused splitter or view text makes the whole restore fail, even with a good geometry
  // in front of it.
  struct Row {
    const char* name;
    std::string geometry;
    std::string splitter;
    std::string view;
    int restored;
    int maximised;
  };
  // Blank and damaged texts are told apart. An empty splitter or view text is accepted, a splitter
  // text of blanks is refused, and a view text of blanks is accepted while "abc " is refused. The
  // 90,000 x 90,000 window is not refused but cut down to the screen.
  const std::vector<Row> table = {
      {"maximized", "Maximized", "", "", 1, 1},
      {"stored", "10 20 700 450", "300 100 ", "40 60 ", 1, 0},
      {"width 0", "10 20 0 450", "", "", 0, 0},
      {"blank", "", "", "", 0, 0},
      {"splitter with a 0", "10 20 700 450", "300 0 ", "", 0, 0},
      {"splitter blanks only", "10 20 700 450", "   ", "", 0, 0},
      {"view blanks only", "10 20 700 450", "300 100 ", "  ", 1, 0},
      {"view no number", "10 20 700 450", "300 100 ", "abc ", 0, 0},
      {"larger than the screen", "0 0 90000 90000", "", "", 1, 0},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, [&](KEL_QuorConfigUser* user) {
      user->SetLayoutId(0);
      user->SetGuiGeometry(row.geometry.c_str());
      user->SetSplitterSizes(row.splitter.c_str());
      user->SetViewSizes(row.view.c_str());
    });
    // Starts at a value that is no valid answer, so the comparison below also shows that the flag
    // is written when the restore fails.
    int maximised = -1;
    EXPECT_EQ(window.GetLayout()->RestoreGeometry(&maximised), row.restored);
    EXPECT_EQ(maximised, row.maximised);
    // A maximised window gets its size from the window system, and a refused one was not placed,
    // so neither is checked against the screen.
    if (row.restored && !row.maximised) {
      EXPECT_TRUE(area.contains(window.geometry())) << "kept on the screen";
    }
    if (std::string(row.name) == "stored") {
      // The stored 700 x 450 is kept unless the screen is smaller, in which case the screen's size
      // is the limit.
      EXPECT_EQ(window.width(), std::min(700, area.width()));
      EXPECT_EQ(window.height(), std::min(450, area.height()));
      EXPECT_EQ(window.GetLayout()->GetPanelSplitter()->sizes().size(), 2);
    }
  }
  // A first start: centred at 1,024 x 640 (or the screen, when smaller).
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, [](KEL_QuorConfigUser* user) { user->SetGuiGeometry(""); });
  int maximised = 0;
  // Restoring a blank geometry reports 0, which is the sign for the caller to use DefaultGeometry
  // instead.
  ASSERT_EQ(window.GetLayout()->RestoreGeometry(&maximised), 0);
  ASSERT_EQ(window.GetLayout()->DefaultGeometry(), 1);
  const QSize size(std::min(1024, area.width()), std::min(640, area.height()));
  EXPECT_EQ(window.size(), size);
  // Centred by halving the area and the window separately. On an area of 1,920 x 1,040 at 0,0 the
  // window of 1,024 x 640 stands at 960 - 512 = 448 and 520 - 320 = 200.
  EXPECT_EQ(window.pos(), QPoint(area.x() + area.width() / 2 - size.width() / 2,
                                 area.y() + area.height() / 2 - size.height() / 2));
}

// The window as the program opens it on a screen of 1,920 x 1,080 pixels at
// a scale factor of 2 (a work area of 960 x 540 less a panel): inside the
// work area, frame and status bar included, on a first start and from a
// stored size of a larger screen. Run in a child of this program, which
// starts with that screen.
TEST(MainWindow, OpensInsideTheWorkAreaAtAScaleFactorOfTwo) {
  qrxtest::TempDir dir;
  const std::string screens = dir / "screens.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before the child reads it.
  std::ofstream(screens) << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920,)"
                         << R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  QProcess child;
  // Starts from the parent's environment, so that the child finds its libraries and settings, and
  // then replaces what describes the screen.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt reads the platform, its screens and the scale factor when the application object is
  // created. They cannot be changed in this running program, which is why a child process is
  // needed.
  env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + screens));
  env.insert("QT_SCALE_FACTOR", "2");
  env.insert("QRX_SCALED_SCREEN_CHILD", "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // Starts this same test program again. The wanted test is marked DISABLED_, so the filter alone
  // would not run it; the second option is needed as well.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=MainWindowOnAScaledScreen.*", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // The exit code alone is not enough: a filter that matches no test also ends with 0. This text
  // shows that the one test really ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The child's part (run only by the test above).
TEST(MainWindowOnAScaledScreen, DISABLED_InsideTheWorkArea) {
  // Stops the test when it is run by hand on another screen, where its numbers would not hold.
  ASSERT_TRUE(qEnvironmentVariableIsSet("QRX_SCALED_SCREEN_CHILD"));
  QScreen* screen = QGuiApplication::primaryScreen();
  // 1,920 x 1,080 divided by the scale factor of 2. Sizes in Qt are in these scaled units, so
  // everything below is measured against 960 x 540.
  ASSERT_EQ(screen->geometry().size(), QSize(960, 540)) << "the child's screen at a scale factor of 2";
  const QRect area = screen->availableGeometry();
  // A first start, and a size and place stored on a larger screen.
  for (const char* stored : {"", "100 80 1800 1000"}) {
    SCOPED_TRACE(stored);
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, [&](KEL_QuorConfigUser* user) { user->SetGuiGeometry(stored); });
    int maximised = 0;
    // The stored geometry is tried first, with the default as the fallback: the blank text takes
    // the second way, the large one the first.
    if (!window.GetLayout()->RestoreGeometry(&maximised)) window.GetLayout()->DefaultGeometry();
    ASSERT_EQ(maximised, 0);
    window.show();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
    // Lets the pending move and resize events be handled, so that the geometry read next is the
    // final one.
    QApplication::processEvents();
    // frameGeometry includes the title bar and borders, which geometry() leaves out; a window that
    // fits only without its frame would fail here.
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " at "
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    // The status bar's position is relative to its parent, so it is first translated into the
    // window's coordinates and then compared with the window's own rectangle.
    const QRect bar(window.statusBar()->mapTo(&window, QPoint(0, 0)), window.statusBar()->size());
    EXPECT_TRUE(window.statusBar()->isVisible());
    EXPECT_TRUE(window.rect().contains(bar)) << "the status bar whole";
    // Where the user then moves it, it stays.
    window.move(area.left() + 200, area.top() + 100);
    QApplication::processEvents();
    // The window must not be pulled back to its opening place by whatever kept it inside the work
    // area at first.
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(area.left() + 200, area.top() + 100));
  }
}

// --- view holder and side panels ---------------------------------------------------

class TestHandler : public KEL_MultiViewHandler {
 public:
  // Passes the panel, its host, the reader and the context on to the base class and keeps just the
  // type, which the header and rows show so that a test can tell which handler filled the panel.
  TestHandler(uint32_t type, KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
              KEL_AppContext& context)
      : KEL_MultiViewHandler(host, panel, reader, context), m_type(type) {}
  int InitView() override {
    // The panel is shared by successive handlers, so rows left by the previous one have to go
    // before this one fills it.
    m_panel->clear();
    m_panel->setHeaderLabels({QString("type %1").arg(m_type)});
    return 1;
  }
  int RefreshContent() override {
    // The item adds itself to the panel, which owns it from then on. Nothing is cleared here, so a
    // second refresh without InitView would leave two rows; the tests' count of exactly 1 relies
    // on this.
    new QTreeWidgetItem(m_panel, QStringList{QString("row of %1").arg(m_type)});
    return 1;
  }
  int PollUpdates() override {
    // Counts calls over all handlers of this class, since the test wants to know how many panels
    // were polled and not which.
    ++polls;
    return 1;
  }
  uint32_t GetViewType() const override { return m_type; }
  // Static, so it outlives the handlers and keeps its value between tests; whoever counts has to
  // reset it first.
  static inline int polls = 0;

 private:
  uint32_t m_type;
};

TEST(MainWindow, SidePanelsTakeHandlersByTypeAndStayEmptyWithout) {
  for (uint32_t type : {KEL_MVIEW_BOOKMARKS, KEL_MVIEW_HISTORY}) {
    // Makers are registered before the window is started, because the panels ask for their
    // handlers while the interface is built. The type is captured by value, as the maker runs long
    // after the loop has ended.
    KEL_MultiViewFactory::SetHandlerMaker(
        type, [type](KEL_PanelHost* w, QTreeWidget* p, KEL_ExpManager* r, KEL_AppContext& c) {
          return new TestHandler(type, w, p, r, c);
        });
  }
  qrxtest::PromptScript prompts;
  qrxtest::ReportCapture reports;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, [](KEL_QuorConfigUser* user) {
    user->SetLMultiView(KEL_MVIEW_BOOKMARKS);
    // No maker is registered for this type, so the right panel shows the case without a handler
    // next to the left one with it.
    user->SetRMultiView(KEL_MVIEW_COMMANDS);
    user->SetLayoutId(0);
  });
  KEL_MultiView* left = window.GetLeftPanel();
  KEL_MultiView* right = window.GetRightPanel();
  // The six types in menu order, each an entry of the header button's menu.
  QStringList entries;
  for (QAction* action : left->GetViewTypeMenu()->actions()) entries << action->text();
  EXPECT_EQ(entries,
            QStringList({"Computer", "Commands", "Bookmarks", "History", "Filters", "Status"}));
  EXPECT_EQ(left->GetViewTypeButton()->toolTip(), "Select View Type");
  EXPECT_EQ(left->GetViewTypeButton()->size(), QSize(28, 16));

  ASSERT_NE(left->GetHandler(), nullptr);
  // One row: the panel was set up and refreshed once during the start.
  EXPECT_EQ(left->topLevelItemCount(), 1);
  EXPECT_EQ(right->GetHandler(), nullptr) << "no handler for that kind yet";
  EXPECT_EQ(right->topLevelItemCount(), 0);
  // Without a handler there is nothing to refresh, and the panel answers 0 instead of failing.
  EXPECT_EQ(right->RefreshContent(), 0);
  EXPECT_EQ(right->GetViewType(), KEL_MVIEW_COMMANDS) << "kept for saving";

  // Picking from the menu switches and clears the view's extension filter;
  // picking the same type again makes a fresh handler.
  window.GetLocationController()->SetExtensionFilter("TXT");
  left->GetViewTypeMenu()->actions()[3]->trigger();  // History
  EXPECT_EQ(left->GetViewType(), KEL_MVIEW_HISTORY);
  EXPECT_EQ(window.GetLocationController()->GetExtensionFilter(), "");
  // The header written by the handler's InitView, which shows that the panel was really taken over
  // by the new handler. The history type has the value 5.
  EXPECT_EQ(left->headerItem()->text(0), "type 5");
  KEL_MultiViewHandler* before = left->GetHandler();
  // Picking the type already shown is not ignored: the panel is set up anew.
  left->GetViewTypeMenu()->actions()[3]->trigger();
  EXPECT_NE(left->GetHandler(), nullptr);
  // Still one row: the old one was cleared before the refresh. Two rows would mean that the
  // content was only added to.
  EXPECT_EQ(left->topLevelItemCount(), 1);
  (void)before;

  // The window's earlier ticks may have polled already, so counting starts afresh just before the
  // one tick that is tested.
  TestHandler::polls = 0;
  window.TimerTick();
  EXPECT_EQ(TestHandler::polls, 1) << "only the panel with a handler polls";
  EXPECT_FALSE(reports.HasSubstring("view handler")) << "a missing kind is silent";

  // The makers are registered in the factory and not in the window, so they would stay for later
  // tests; an empty maker takes each one out again.
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_BOOKMARKS, {});
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_HISTORY, {});
}

TEST(MainWindow, ViewModesSwitchTheHolderAndAreSaved) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  KEL_QuorixView* view = window.GetView();
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  EXPECT_TRUE(view->GetTreeWidget()->isVisible()) << "the disk list at the computer root";
  EXPECT_FALSE(view->GetListWidget()->isVisible());
  // Picks the mode the way a user does, which changes the command's mode and the configuration,
  // while the computer root keeps its disk list.
  FindMenuAction(&window, "View", "Icons")->trigger();
  EXPECT_EQ(window.GetCommands()->GetViewMode(), KEL_VIEW_ICONS);
  EXPECT_TRUE(view->GetTreeWidget()->isVisible()) << "the disk list stays";
  // The icons mode is stored as 2, the number a stored configuration has to carry to bring it
  // back.
  EXPECT_EQ(window.GetConfigUser()->GetViewMode(), 2u);
  // Called on the view directly, past the commands: the view leaves its disk list and shows the
  // list widget, whose sizes can then be checked for each mode.
  ASSERT_EQ(view->SetViewMode(0, KEL_VIEW_ICONS), 1);
  EXPECT_TRUE(view->GetListWidget()->isVisible());
  EXPECT_EQ(view->GetListWidget()->iconSize(), QSize(32, 32));
  EXPECT_EQ(view->GetListWidget()->gridSize(), QSize(80, 80));
  ASSERT_EQ(view->SetViewMode(0, KEL_VIEW_THUMBNAILS), 1);
  EXPECT_EQ(view->GetListWidget()->iconSize(), QSize(96, 96));
  EXPECT_EQ(view->GetListWidget()->spacing(), 16);
  qrxtest::ReportCapture reports;
  // An unknown mode is refused with 0 and a report naming the number. The capture is created just
  // before, so it sees this call's report and not those of the start.
  EXPECT_EQ(view->SetViewMode(0, 7), 0);
  EXPECT_TRUE(reports.Has("KEL_QuorixView::SetViewMode: invalid mode - 7", 5));

  QMenu* popup = window.GetActions()->CreateViewModeMenu(&window);
  ASSERT_NE(popup, nullptr);
  for (QAction* action : popup->actions()) {
    if (Plain(action->text()) == "Icons" || Plain(action->text()) == "List") {
      // Icons is checked although the view was last set to thumbnails: that call went straight to
      // the view, and the menu follows the mode chosen through the menu command.
      EXPECT_EQ(action->isChecked(), Plain(action->text()) == "Icons");
    }
  }
  // The menu was created for this caller and is deleted here; otherwise it would stay with its
  // parent, the window, until that is destroyed.
  delete popup;
}

TEST(MainWindow, QuorixManagerIsTheSecondBaseAndRefusesWhatIsNotBuilt) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // The window's launcher is the manager the GUI library is handed.
  KEL_Launcher* launcher = window.GetLauncher();
  void* cast = launcher->qt_metacast("KEL_QuorixManager");
  // With several base classes, the manager part need not lie at the launcher's own address. The
  // name cast returns a plain void pointer, so it must already point at the manager part, or code
  // that casts it on would use a wrong address.
  EXPECT_EQ(cast, static_cast<KEL_QuorixManager*>(launcher));
  EXPECT_EQ(window.qt_metacast("KEL_QuorixGui"), static_cast<void*>(&window));
  qrxtest::ReportCapture reports;
  KEL_QuorixManager* manager = launcher;
  // Through the interface the GUI library uses: an unknown command is
  // refused with a box.
  EXPECT_EQ(manager->ExecuteUserCommand("x", 1, nullptr, nullptr), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Invalid command name - x");
}

TEST(MainWindow, ADamagedUserConfigurationIsResetAfterOneBox) {
  std::string file;
  {
    // Used only to learn where the user configuration lies. The block ends before the file is
    // damaged, so this window can no longer write over the damage.
    KEL_AppContext firstContext;
    KEL_QuorixGui first(firstContext, nullptr);
    ASSERT_EQ(qrxtest::LoadContext(first), 1);
    file = first.GetConfigUser()->GetConfigFileName();
  }
  ASSERT_FALSE(file.empty());
  // "wb" empties the file first, so nothing of the valid configuration remains behind the text
  // written here.
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("not a configuration", out);
  std::fclose(out);

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  // The damage is reported but is not an error for the caller: loading resets the configuration
  // and still returns 1.
  ASSERT_EQ(qrxtest::LoadContext(window), 1) << "start-up goes on";
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[0].title, "Error");
  EXPECT_EQ(prompts.requests()[0].text,
            "User configuration is corrupted.\nReseting the current user profile to the default "
            "configuration.");
  EXPECT_NE(qrxtest::ReadFile(file), "not a configuration") << "defaults saved over it";
}

TEST(MainWindow, CommandLineTable) {
  struct Row {
    // The arguments after the program name, the parser's result, the fields that must then exist
    // with exactly these values, and the ones that must not exist.
    const char* name;
    std::vector<std::string> args;
    int result;
    std::vector<std::pair<std::string, std::string>> fields;  // name, value
    std::vector<std::string> absent;
  };
  const std::string longValue(1500, 'x');
  // Values after an option are joined by one blank: "-exec 3 -exec 5" gives "3 5", and "My",
  // "Command" gives "My Command". An option without a value is stored as an empty field, not left
  // out. A value with no option before it refuses the line with 0, and the "-exec 3" behind it is
  // not stored.
  const std::vector<Row> table = {
      {"nothing", {}, 1, {}, {"exec"}},
      {"exec twice", {"-exec", "3", "-exec", "5"}, 1, {{"exec", "3 5"}}, {}},
      {"exec with execute", {"-exec", "3", "-execute", "My", "Command"}, 1,
       {{"exec", "3"}, {"execute", "My Command"}}, {}},
      {"a value first", {"foo", "-exec", "3"}, 0, {}, {"exec"}},
      {"option without value", {"-exec"}, 1, {{"exec", ""}}, {}},
      {"engine options stay", {"-exclude_dir", "/a", "/b"}, 1, {{"exclude_dir", "/a /b"}}, {}},
      {"cut at 1023", {"-execute", longValue}, 1, {{"execute", std::string(1023, 'x')}}, {}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    // A new context for each row, because the parsed fields are stored in it and would otherwise
    // carry over into the next row.
    KEL_AppContext context;
    KEL_Startup startup(context);
    // Parsing starts behind the first argument, so a program name stands in its place.
    std::vector<std::string> storage = {"quorixg"};
    storage.insert(storage.end(), row.args.begin(), row.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage. They are collected only when storage is
    // complete, since adding strings could move them, and by reference, since a copy would be gone
    // after each step.
    for (std::string& arg : storage) argv.push_back(arg.data());
    EXPECT_EQ(startup.ParseCommandLine(static_cast<int>(argv.size()), argv.data()), row.result);
    for (const auto& [name, value] : row.fields) {
      std::string text;
      ASSERT_EQ(context.GetParams()->GetField(name.c_str(), &text), 1) << name;
      EXPECT_EQ(text, value) << name;
    }
    for (const std::string& name : row.absent) {
      // Checks that the field is missing altogether; an empty one would count as existing, as the
      // row of the option without value shows.
      EXPECT_FALSE(context.GetParams()->IsFieldExists(name.c_str())) << name;
    }
  }
}

TEST(MainWindow, Gallery) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  // Whatever the stored configuration says, the pictures show layout 0 with all three optional
  // parts, so they can be compared from run to run.
  StartWindow(&window, [](KEL_QuorConfigUser* user) {
    user->SetLayoutId(0);
    user->SetAdvancedOption("Show Main Toolbar", 1);
    user->SetAdvancedOption("Show Navigation Bar", 1);
    user->SetAdvancedOption("Show Tasks Info on Status Bar", 1);
  });
  window.GetLayout()->DefaultGeometry();
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  // Fills the job and task labels before the picture is taken; they are written by the tick.
  window.TimerTick();
  window.GetStatusBar()->ShowStatusMessage(1, "%s", "Ready");
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "main_window_layout0"));
  window.GetLayout()->ApplyLayout(4);
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "main_window_layout4"));

  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Example::Run: cannot open /data/report.qzn");
  KEL_REPORT(KEL_LEVEL_INFO, "Quorix: Started ...");
  // The timer's own way in: it also marks the error as seen, so its real
  // ticks do not open the console again over the next dialog.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    EXPECT_TRUE(qrxtest::SaveToGallery(dialog, "message_console_opened_on_error"));
    dialog->reject();
  });
  window.TimerTick();

  qrxtest::AnswerNextModal([](QDialog* dialog) {
    EXPECT_NE(qobject_cast<KEL_FirstStartDlg*>(dialog), nullptr);
    EXPECT_TRUE(qrxtest::SaveToGallery(dialog, "first_start"));
    dialog->reject();
  });
  // Opens the dialog directly, as StartWindow has switched off the first-start flag that would
  // otherwise bring it up.
  window.GetCommands()->ShowFirstStartDialog();
}

TEST(MainWindow, FirstStartDialogOpensOnceAfterATickAndIsWrittenBack) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, [](KEL_QuorConfigUser* user) {
    // Sets the flag again that StartWindow has just cleared; this is the one test that wants the
    // dialog to come up by itself.
    user->SetFirstStart(1);
    user->SetAdvancedOption("Hide File Extensions", 1);
  });
  // The dialog runs its own loop: a polling timer answers it from inside.
  bool opened = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The cast gives null both when no dialog is open and when another one is, so the timer simply
    // tries again 20 ms later.
    if (auto* dialog = qobject_cast<KEL_FirstStartDlg*>(QApplication::activeModalWidget())) {
      opened = true;
      QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Escape);
      // A fallback in case Escape does not close the dialog; its loop would otherwise keep the
      // test from going on.
      if (dialog->isVisible()) dialog->reject();
    }
  });
  // Has to run before the tick, as the dialog may already be open when TimerTick returns.
  poll.start();
  window.TimerTick();
  // The flag is cleared without waiting for a restart or a save, so a further tick cannot open the
  // dialog a second time.
  EXPECT_EQ(window.GetConfigUser()->IsFirstStart(), 0) << "cleared in memory at once";
  // Both conditions are needed: without opened, the wait would end at once, before the dialog had
  // ever appeared.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return opened && !QApplication::activeModalWidget(); }));
  window.TimerTick();
  // The condition is never true, so this simply runs the event loop for 300 ms and gives a wrongly
  // scheduled dialog time to appear.
  qrxtest::WaitUntil([] { return false; }, 300);
  EXPECT_FALSE(QApplication::activeModalWidget()) << "once only";
  poll.stop();
  KEL_QuorConfig config;
  ASSERT_EQ(config.Init("quorix"), 1);
  ASSERT_EQ(config.LoadConfig(), 1);
  // Read from disk while the window still exists, so the cleared flag must have been written by
  // the first-start handling and not by the window's shut-down.
  auto user = LoadUserConfig(&config);
  EXPECT_EQ(user->IsFirstStart(), 0);
}

}  // namespace
