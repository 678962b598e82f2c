// "Open Report Database ..." on the test MariaDB: switched off, refused
// login, and a reachable database whose browser opens.
#include <gtest/gtest.h>

#include <string>

#include "app/mainwindow/KEL_WindowCommands.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/SqlTestDb.h"

namespace {

// Runs the command that opens the report database against a real test server, with the window,
// prompt recorder and list of opened dialogs coming from the shared rig. One table drives three
// outcomes: switched off, refused login and success. Each round sets the switch and password
// afresh, runs the command, then compares the message box, the opened window and the captured log
// texts.
class OpenReportDatabase : public launchrig::Rig {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db));
    // The override replaces the base SetUp, so it is called by hand before the window's
    // configuration is used.
    launchrig::Rig::SetUp();
    KEL_QuorConfigUser* user = window.GetConfigUser();
    user->SetOdbcDataSource(db.dsn.c_str());
    user->SetOdbcUser(db.user.c_str());
    user->SetOdbcPassword(db.password.c_str());
  }
  qrxtest::TestDb db;
};

}  // namespace

TEST_F(OpenReportDatabase, DisabledWrongPasswordAndReachable) {
  struct Case {
    const char* name;
    int enable;
    std::string password;  // empty: the right one
    int kind;              // the box shown, -1 none
    const char* title;
    const char* text;
    const char* window;    // the window opened, or none
  };
  // The wrong password contains the right one, so a log line that repeats it would be caught by
  // either search below.
  const std::string wrong = "wrong-" + db.password + "-x1";
  const Case cases[] = {
      {"disabled", 0, "", KEL_GuiPrompt::Information, "Message",
       "In order to enable the reports database, open the 'Options' dialog\n"
       "and specify a valid ODBC data source, user name and password.",
       nullptr},
      {"wrong password", 1, wrong, KEL_GuiPrompt::Critical, "Error",
       "Unable to connect to the specified ODBC data source.", nullptr},
      {"reachable", 1, "", -1, nullptr, nullptr, "KEL_SqlReportsDlg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prompts add up over the rounds, so the new one is found at the index equal to the old count.
    // The list of shown windows is simply cleared.
    const size_t before = prompts.count();
    shown.clear();
    window.GetConfigUser()->SetEnableOdbc(c.enable);
    // Set in every round, because the wrong password would otherwise stay in place for the
    // reachable case.
    window.GetConfigUser()->SetOdbcPassword(c.password.empty() ? db.password.c_str()
                                                               : c.password.c_str());
    qrxtest::ReportCapture log;
    window.GetCommands()->OpenReportDatabase();
    if (c.kind < 0) {
      EXPECT_EQ(prompts.count(), before);
    } else {
      ASSERT_EQ(prompts.count(), before + 1);
      EXPECT_EQ(prompts.requests()[before].kind, c.kind);
      EXPECT_EQ(prompts.requests()[before].title, c.title);
      EXPECT_EQ(prompts.requests()[before].text, c.text);
    }
    if (c.window) {
      EXPECT_EQ(shown, std::vector<std::string>({c.window}));
    } else {
      EXPECT_TRUE(shown.empty());
    }
    for (const std::string& text : log.texts()) {
      EXPECT_EQ(text.find(wrong), std::string::npos) << text;
      // Searching for an empty string matches at position 0 of any text, so without this guard a
      // database with no password would fail on every log line.
      if (!db.password.empty()) {
        EXPECT_EQ(text.find(db.password), std::string::npos) << text;
      }
    }
  }
}
