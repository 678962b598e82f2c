// Gallery pictures of the application options dialog (every page), the
// first-start dialog, the shortcut capture dialog in its three states and
// the about box.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/appoptions/KEL_QuorAboutDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Builds dialogs over configuration objects made on the stack, brings them to a wanted state and
// hands them to SaveToGallery, whose result is checked so that a failed save fails the test.
// FillSample gives the options dialog its sample values; the other tests set up smaller data of
// their own. A dialog is declared after the objects it is given, so it is destroyed before them.
void FillSample(KEL_QuorConfigUser* user) {
  user->InitDefaultAdvancedOptions();
  user->ValidateShortcuts(1);
  user->SetEnableEmail(1);
  user->SetEmailServer("smtp.example.org");
  user->SetEmailServerPort(587);
  // The two hex escapes are the UTF-8 bytes of a u umlaut; the r after them is no hex digit, so
  // the literal needs no split.
  user->SetEmailAccount("j\xC3\xBCrgen");
  user->SetEmailPassword("not shown");
  user->SetEmailAddress("quorix@example.org");
  user->SetEnableOdbc(1);
  user->SetOdbcDataSource("quorix_reports");
  user->SetOdbcUser("reports");
  user->SetOdbcPassword("not shown");
  user->SetConnectMode(2);
  user->SetProxyServer("proxy.example.org");
  user->SetProxyPort(3128);
  user->SetDataDirectory("/home/user/.local/share/Quorix");
  user->SetSaveProcessLogs(1);
  user->SetProcessLogsDirectory("/home/user/Quorix Logs");
}

TEST(AppOptionsGallery, OptionsDialogPages) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorUserData user(&product);
  FillSample(&user);
  KEL_QuorixOptionsDlg dialog(nullptr, KEL_ContextView(&product, &user), KEL_QO_TAB_ALL);
  dialog.FillDialog();
  const char* names[] = {"general", "shortcuts", "email", "database", "proxy", "advanced"};
  // The loop uses one index for both the page and its name, so any count but six stops the test. A
  // page that only changed places would pass here and be saved under the wrong name.
  ASSERT_EQ(dialog.GetTabWidget()->count(), 6);
  for (int i = 0; i < 6; ++i) {
    dialog.GetTabWidget()->setCurrentIndex(i);
    EXPECT_TRUE(SaveToGallery(&dialog, std::string("app_options_") + names[i]));
  }
  // Skips FillSample, so nothing in this test has enabled ODBC for it.
  KEL_QuorUserData empty(&product);
  KEL_QuorixOptionsDlg unfilled(nullptr, KEL_ContextView(&product, &empty), KEL_QO_TAB_DATABASE | KEL_QO_TAB_PROXY);
  unfilled.FillDialog();
  EXPECT_TRUE(SaveToGallery(&unfilled, "app_options_disabled_database"));
}

TEST(AppOptionsGallery, FirstStartDialog) {
  KEL_QuorUserData user(nullptr);
  user.InitDefaultAdvancedOptions();
  KEL_FirstStartDlg dialog(nullptr, KEL_ContextView(nullptr, &user));
  for (const char* name : {"Show Delete Confirmation Dialog", "Process Directory Links and Junctions",
                           "Process and Show Files' User Names", "Show Protected System Files",
                           "Hide File Extensions"})
    dialog.AddOption(name);
  EXPECT_TRUE(SaveToGallery(&dialog, "first_start_dlg"));
}

TEST(AppOptionsGallery, ShortcutDialogStates) {
  KEL_QuorUserData user(nullptr);
  user.ValidateShortcuts(1);
  user.AddBookmark("Photos", "/home/user/Pictures", "Ctrl+1");
  auto* info = new KEL_CommandInfo();
  info->SetId(1);
  info->SetName("Nightly Backup");
  info->SetShortcut("Ctrl+2");
  user.GetCommandList()->AddCommandInfo(info);
  {
    KEL_ShortcutDlg dialog(nullptr, &user, "Copy Selected", "Ctrl+C");
    dialog.show();
    EXPECT_TRUE(SaveToGallery(&dialog, "shortcut_dlg"));
    // A plain QDialog closes on Escape; here it is sent as a shortcut to try, and the same dialog
    // goes on to take the key presses below.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(SaveToGallery(&dialog, "shortcut_dlg_used_command"));
    // Ctrl+1 is the shortcut of the Photos bookmark added above, and Ctrl+2 further down that of
    // Nightly Backup; the keys must change together with that data.
    QTest::keyClick(&dialog, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(SaveToGallery(&dialog, "shortcut_dlg_used_bookmark"));
    QTest::keyClick(&dialog, Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(SaveToGallery(&dialog, "shortcut_dlg_used_user_command"));
    QTest::keyClick(&dialog, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(SaveToGallery(&dialog, "shortcut_dlg_current"));
    // Must stay a combination that neither the bookmark, the command nor the dialog's own Ctrl+C
    // uses.
    QTest::keyClick(&dialog, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(SaveToGallery(&dialog, "shortcut_dlg_available"));
  }
  KEL_ShortcutDlg unset(nullptr, &user, "Photos", "");
  EXPECT_TRUE(SaveToGallery(&unset, "shortcut_dlg_not_set"));
}

TEST(AppOptionsGallery, AboutDialog) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorAboutDlg plain(nullptr, KEL_ContextView(&product, nullptr));
  EXPECT_TRUE(SaveToGallery(&plain, "about_dlg"));
  // Set only once the first picture is saved; the second dialog is then built afresh from the same
  // product.
  product.SetProductPageUrl("https://quorix.example.org");
  KEL_QuorAboutDlg site(nullptr, KEL_ContextView(&product, nullptr));
  EXPECT_TRUE(SaveToGallery(&site, "about_dlg_web_site"));
}

}  // namespace
