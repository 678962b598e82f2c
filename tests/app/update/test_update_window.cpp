// The main window's update check against the HTTP test server on
// 127.0.0.1: the silent check at start-up, its "Update" link only for a
// newer version, the options that turn it off, and the update dialog from
// the link and from the Help menu.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_UpdateCheck.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/update/KEL_QuorUpdateDlg.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/UpdateServer.h"

namespace {

using qrxtest::ReadFile;
using qrxtest::UpdateServer;
using qrxtest::WaitUntil;

// Menu and entry texts are compared with the & shortcut marks removed, so moving a shortcut letter
// does not break the lookup. text() returns a copy, so the menu itself is unchanged. The result is
// null when no Help menu or no such entry exists.
QAction* HelpEntry(QMainWindow* window, const QString& entry) {
  for (QAction* top : window->menuBar()->actions()) {
    if (top->text().remove('&') != "Help" || !top->menu()) continue;
    for (QAction* action : top->menu()->actions()) {
      if (action->text().remove('&') == entry) return action;
    }
  }
  return nullptr;
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
  // without a server.
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.server->errors(); }
  // Start-up as the program runs it, with the product pointed at the test
  // server and the user's option as given.
  void Start(KEL_QuorixGui* window, int productAllows, int userAllows) {
    // The order matters: the context is loaded before its configuration is edited, and
    // InitInterface comes last because the start-up check begins inside it and uses the settings
    // made here.
    ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
    server.Configure(window->GetConfig());
    window->GetConfig()->SetCheckUpdates(productAllows);
    window->GetConfigUser()->SetFirstStart(0);
    window->GetConfigUser()->SetAdvancedOption("Automatically Check For Product Updates", userAllows);
    ASSERT_EQ(window->InitInterface(), 1);
  }
  bool Asked() const { return ReadFile(server.log).find("/update.qzn") != std::string::npos; }
  // Answers the update dialog the window runs next: waits for its check,
  // keeps its status text, closes it.
  void ExpectDialog(QString* status) {
    // Must be called before the action that opens the dialog, since that action returns only after
    // the dialog has closed. The string behind status has to outlive that call.
    qrxtest::AnswerNextModal([status](QDialog* shown) {
      auto* dialog = qobject_cast<KEL_QuorUpdateDlg*>(shown);
      ASSERT_NE(nullptr, dialog);
      // The text is read only after polling has ended, so it is the result and not an interim
      // message.
      EXPECT_TRUE(WaitUntil([&] { return !dialog->IsPolling(); }));
      *status = dialog->GetStatusLabel()->text();
      dialog->reject();
    });
  }

  qrxtest::PromptScript prompts;
  UpdateServer server;
};

TEST_F(UpdateWindowTest, StartUpCheckShowsTheLinkOnlyForANewerVersion) {
  struct Case {
    const char* version;
    bool link;
  };
  // The expected links hold only while the built version is at least 4.9.99 and below 5.1.0.
  // Raising the product version to 5.1.0 or beyond needs a higher first case here and in the
  // status text below.
  const Case cases[] = {{"5.1.0", true}, {KEL_QUOR_PRODUCT_VERSION, false}, {"4.9.99", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    ASSERT_EQ(qrxtest::LoadContext(window), 1);
    // The descriptor needs the product type from the loaded configuration and must be online
    // before InitInterface starts the check. Start leaves no room for this step between the two,
    // so the sequence is written out here.
    server.Publish(server.Descriptor(window.GetConfig()->GetProductType(), c.version));
    server.Configure(window.GetConfig());
    window.GetConfigUser()->SetFirstStart(0);
    window.GetConfigUser()->SetAdvancedOption("Automatically Check For Product Updates", 1);
    ASSERT_EQ(window.InitInterface(), 1);
    EXPECT_EQ(1, window.GetCommands()->GetUpdateCheck()->IsChecking());
    // The main timer collects the check once and lets the manager go.
    ASSERT_TRUE(WaitUntil([&] { return !window.GetCommands()->GetUpdateCheck()->IsChecking(); }));
    EXPECT_TRUE(Asked());
    EXPECT_EQ(c.link, window.GetStatusBar()->GetUpdateLink() != nullptr);
    if (c.link) {
      // The label text carries link markup, so the tags are stripped before the visible word is
      // compared.
      EXPECT_EQ("Update", window.GetStatusBar()->GetUpdateLink()->text().remove(QRegularExpression("<[^>]*>")));
      // The window is never shown in this test, so isVisible() would be false; isVisibleTo asks
      // whether the label would appear along with the window.
      EXPECT_TRUE(window.GetStatusBar()->GetUpdateLink()->isVisibleTo(&window));
      // The link opens the update dialog, which checks again.
      QString status;
      ExpectDialog(&status);
      emit window.GetStatusBar()->GetUpdateLink()->linkActivated("#update");
      EXPECT_EQ("Quorix v5.1.0 is Available for Download", status);
    }
  }
}

TEST_F(UpdateWindowTest, NoCheckWhenTheProductOrTheUserSaysNo) {
  server.Publish(server.Descriptor(0, "5.1.0"));
  // Product setting first, user setting second; each pair has at least one zero.
  const int settings[][2] = {{0, 1}, {1, 0}, {0, 0}};
  for (const auto& s : settings) {
    SCOPED_TRACE(testing::Message() << "product " << s[0] << ", user " << s[1]);
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    Start(&window, s[0], s[1]);
    EXPECT_EQ(0, window.GetCommands()->GetUpdateCheck()->IsChecking());
    // Runs one timer step by hand, so a link that step would add is seen without waiting.
    window.TimerTick();
    EXPECT_EQ(nullptr, window.GetStatusBar()->GetUpdateLink());
    EXPECT_FALSE(Asked());
  }
}

TEST_F(UpdateWindowTest, AFailedCheckStaysSilent) {
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  ASSERT_EQ(qrxtest::LoadContext(window), 1);
  server.Configure(window.GetConfig());
  // Set after Configure so that the closed port is the one that stays in force and the connection
  // fails.
  window.GetConfig()->SetUpdatePortNumber(qrxtest::ClosedPort());
  window.GetConfigUser()->SetFirstStart(0);
  window.GetConfigUser()->SetAdvancedOption("Automatically Check For Product Updates", 1);
  ASSERT_EQ(window.InitInterface(), 1);
  ASSERT_TRUE(WaitUntil([&] { return !window.GetCommands()->GetUpdateCheck()->IsChecking(); }));
  EXPECT_EQ(nullptr, window.GetStatusBar()->GetUpdateLink());
  EXPECT_EQ(0u, prompts.count());
}

TEST_F(UpdateWindowTest, HelpMenuRunsTheDialogAndTheWindowStays) {
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  // The user option is 0, so no request goes out at start-up and the one found in the log below
  // comes from the dialog. That is also why publishing after Start is early enough.
  Start(&window, 1, 0);
  server.Publish(server.Descriptor(window.GetConfig()->GetProductType(), KEL_QUOR_PRODUCT_VERSION));
  QAction* entry = HelpEntry(&window, "Check For Updates ...");
  ASSERT_NE(nullptr, entry);
  ASSERT_TRUE(entry->isEnabled());
  QString status;
  ExpectDialog(&status);
  entry->trigger();
  EXPECT_EQ("The installed product version is up to date", status);
  EXPECT_TRUE(Asked());
  window.show();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
