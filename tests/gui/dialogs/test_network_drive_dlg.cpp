/*
 * Drives the network-drive connection dialog through its getters, simulated keys and button
 * clicks, with a prompt script recording the messages. One dialog is refused for want of a disk
 * name; a second is refused for a blank share, corrected and accepted, so the expected prompt
 * count carries over from step to step. What the user typed is read back with GetData before the
 * last press of Connect.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"
#include "platform/disk/KEL_DiskProperties.h"
#include "tests/support/gui/GuiTest.h"

namespace {

TEST(ConnectNetworkDriveDlg, ValidatesAndGivesTheTrimmedTexts) {
  qrxtest::PromptScript prompts;
  // The list is given but empty, so the selector has no disk name and Connect is refused although
  // the share is filled in.
  const std::vector<std::string> none;
  KEL_ConnectNetworkDriveDlg empty(nullptr, &none);
  empty.GetShareEdit()->setText("//server/share");
  qrxtest::FindButton(&empty, "Connect")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "Local disk name is missing.");

  // Without a list the platform offers the free folders of the user's mount
  // folder (a new one when none is free).
  KEL_ConnectNetworkDriveDlg dlg(nullptr);
  EXPECT_EQ(dlg.minimumSize(), QSize(440, 200));
  ASSERT_EQ(dlg.GetDiskSelector()->count(), 1);
  EXPECT_EQ(dlg.GetDiskSelector()->itemText(0), "share1");
  EXPECT_EQ(dlg.GetDiskSelector()->itemData(0).toString().toStdString(),
            KEL_GetUserMountDir() + "/share1");
  EXPECT_FALSE(dlg.GetUserEdit()->isEnabled());
  EXPECT_FALSE(dlg.GetPasswordEdit()->isEnabled());
  EXPECT_EQ(dlg.GetPasswordEdit()->echoMode(), QLineEdit::Password);
  // Blanks alone count as missing, so the check works on the trimmed text.
  dlg.GetShareEdit()->setText("   ");
  qrxtest::Focused(&dlg);
  dlg.GetShareEdit()->setFocus();
  QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);  // presses Connect
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].text, "Network share name is missing.");
  EXPECT_TRUE(dlg.isVisible());

  dlg.GetUserCheck()->click();
  EXPECT_TRUE(dlg.GetUserEdit()->isEnabled());
  EXPECT_TRUE(dlg.GetPasswordEdit()->isEnabled());
  dlg.GetUserEdit()->setText(" alice ");
  dlg.GetPasswordEdit()->setText("s3cret");
  dlg.GetUserCheck()->click();  // unchecked: still returned as typed
  EXPECT_FALSE(dlg.GetUserEdit()->isEnabled());
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "connect_network_drive"));

  struct Case { const char* typed; const char* share; };
  for (const Case& c : {Case{" \\\\server\\share ", "//server/share"},
                        Case{"smb://server/share", "smb://server/share"},
                        Case{"//nas/pub", "//nas/pub"}}) {
    dlg.GetShareEdit()->setText(c.typed);
    char disk[256], share[256], user[256], password[256];
    ASSERT_EQ(dlg.GetData(disk, share, user, password), 1);
    EXPECT_STREQ(share, c.share);
    EXPECT_EQ(std::string(disk), KEL_GetUserMountDir() + "/share1");
    EXPECT_STREQ(user, "alice");
    EXPECT_STREQ(password, "s3cret");
  }
  qrxtest::FindButton(&dlg, "Connect")->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Still the two earlier refusals: accepting brings no message of its own.
  EXPECT_EQ(prompts.count(), 2u);
}

}  // namespace
