// The product update dialog against the HTTP test server on 127.0.0.1: the
// outcomes of a check, a verified download kept in a private folder and
// never run, packages that do not match, a cancel in the middle of a
// download and the release-notes address. The dialogs' looks land in the
// gallery.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProgressBar>
#include <QTest>

#include <filesystem>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/net/KEL_QuorUpdate.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/update/KEL_QuorUpdateDlg.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/UpdateServer.h"

namespace {

using qrxtest::ListDir;
using qrxtest::ReadFile;
using qrxtest::SaveToGallery;
using qrxtest::TempDir;
using qrxtest::UpdateServer;
using qrxtest::WaitUntil;

// The configured product type. A descriptor has to carry the same number to be offered, and the
// table below uses kType + 1 for a mismatch.
constexpr uint32_t kType = 3;

QString Plain(const QString& text) { return KEL_PlainButtonText(text); }

class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on against a
    // server that did not start.
    ASSERT_TRUE(server.ok()) << server.server->errors();
    config.SetProductType(kType);
    server.Configure(&config);
  }
  // A dialog whose check ran to its end.
  std::unique_ptr<KEL_QuorUpdateDlg> Checked() {
    // The dialog reads its settings from the shared context, so whatever a test changes in config
    // has to be changed before this call.
    auto dialog = std::make_unique<KEL_QuorUpdateDlg>(nullptr, context);
    dialog->SetDownloadRoot(downloads.path());
    // The opener stands in for the desktop: it records the address and reports success, so no
    // browser or file manager starts. It captures the fixture, which therefore has to outlive the
    // dialog.
    dialog->SetOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    // The 1 says only that the check has begun. Its outcome arrives while the dialog polls, so the
    // state is worth reading once IsPolling() has turned false.
    EXPECT_EQ(1, dialog->CheckForUpdates());
    dialog->show();
    EXPECT_TRUE(WaitUntil([&] { return !dialog->IsPolling(); }));
    return dialog;
  }
  // Starts the download with the keyboard: Install has the focus.
  void Install(KEL_QuorUpdateDlg* dialog) {
    QWidget* focused = qrxtest::Focused(dialog);
    // Checking the focus first proves that a plain Return reaches Install. On failure this leaves
    // the helper only, and the calling test runs on.
    ASSERT_EQ(focused, dialog->GetInstallButton());
    QTest::keyClick(focused, Qt::Key_Return);
  }
  QString Status(KEL_QuorUpdateDlg* dialog) { return dialog->GetStatusLabel()->text(); }

  UpdateServer server;
  KEL_AppContext context;
  // A reference into context, not a copy, so settings made here are those the dialog sees. Members
  // are initialised in the order they are declared, so context has to stay above it.
  KEL_QuorConfig& config = *context.GetConfig();
  TempDir downloads;
  std::vector<QUrl> opened;
};

TEST_F(UpdateDialogTest, CheckOutcomes) {
  // This descriptor goes out through the same call as the accepted 5.1.0 row and differs from it
  // only in the version. The refusal is therefore owed to the version text, which would otherwise
  // end up in a folder and file name.
  KEL_QuorUpdate hostile = server.Descriptor(kType, "5.1.0");
  hostile.SetVersion("../../../x/evil");
  // The publish step prepares the server or the settings for its row, and the fields after it are
  // what the dialog must show. A null picture means the look is not saved.
  struct Case {
    const char* name;
    std::function<void()> publish;
    unsigned long kind;
    QString text;
    QString button;
    bool offered;
    const char* picture;
  };
  // The button tells how far a check got. It stays "Cancel" when there was no connection or the
  // descriptor failed verification, and becomes "Close" once a verified descriptor was read, even
  // one for the wrong product. Equal and older versions (5.0.9) both count as up to date, and only
  // the newer 5.1.0 is offered.
  const std::vector<Case> cases = {
      {"unreachable", [&] { config.SetUpdatePortNumber(qrxtest::ClosedPort()); }, KEL_STATUS_ERROR,
       "Unable To Connect To the Update Server", "Cancel", false, "update_unreachable"},
      {"same version", [&] { server.Publish(server.Descriptor(kType, KEL_QUOR_PRODUCT_VERSION)); },
       KEL_STATUS_SUCCESS, "The installed product version is up to date", "Close", false, "update_up_to_date"},
      {"older version", [&] { server.Publish(server.Descriptor(kType, "5.0.9")); }, KEL_STATUS_SUCCESS,
       "The installed product version is up to date", "Close", false, nullptr},
      {"another product type", [&] { server.Publish(server.Descriptor(kType + 1, "5.1.0")); }, KEL_STATUS_ERROR,
       "Invalid Update Product Type", "Close", false, "update_wrong_product"},
      {"newer version", [&] { server.Publish(server.Descriptor(kType, "5.1.0")); }, KEL_STATUS_PROGRESS,
       "Quorix v5.1.0 is Available for Download", "Close", true, "update_available"},
      {"unsigned", [&] { server.PublishUnsigned(server.Descriptor(kType, "5.1.0")); }, KEL_STATUS_ERROR,
       "Update Descriptor Verification Failed", "Cancel", false, nullptr},
      {"signed with another key",
       [&] { server.Publish(server.Descriptor(kType, "5.1.0"), server.otherKeyFile()); }, KEL_STATUS_ERROR,
       "Update Descriptor Verification Failed", "Cancel", false, nullptr},
      {"a version that climbs folders", [&] { server.Publish(hostile); }, KEL_STATUS_ERROR,
       "Update Descriptor Verification Failed", "Cancel", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row points the settings at a closed port. Without this reset every later row would
    // fail to connect. It has to come before publish(), or it would undo that very change.
    server.Configure(&config);
    c.publish();
    auto dialog = Checked();
    EXPECT_EQ(c.kind, dialog->GetStatusKind());
    EXPECT_EQ(c.text, Status(dialog.get()));
    EXPECT_EQ(c.button, Plain(dialog->GetCancelButton()->text()));
    EXPECT_EQ(c.offered, dialog->GetInstallButton()->isVisible());
    EXPECT_EQ(c.offered, dialog->GetNotesButton()->isVisible());
    // The bar is full once the server answered, empty when the check failed.
    EXPECT_EQ(c.button == "Close" ? 100 : 0, dialog->GetProgressBar()->value());
    // Even an offered update leaves the path empty here, as a check alone downloads nothing.
    EXPECT_TRUE(dialog->GetPackagePath().empty());
    if (c.picture) {
      EXPECT_TRUE(SaveToGallery(dialog.get(), c.picture));
    }
    // Closing after a check writes and deletes nothing.
    QTest::keyClick(qrxtest::Focused(dialog.get()), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Rejected, dialog->result());
    EXPECT_TRUE(ListDir(downloads.path()).empty());
    EXPECT_FALSE(server.PackageFetched());
  }
}

TEST_F(UpdateDialogTest, AVerifiedPackageStaysInAPrivateFolderAndIsNeverRun) {
  server.Publish(server.Descriptor(kType, "5.1.0"));
  auto dialog = Checked();
  ASSERT_TRUE(dialog->GetInstallButton()->isVisible());
  Install(dialog.get());
  // Nothing is awaited between the key press and these checks, so the text and the disabled
  // buttons must be set by the key handling itself. This also keeps a second Return from starting
  // another download.
  EXPECT_EQ("Downloading Update Package ...", Status(dialog.get()));
  EXPECT_FALSE(dialog->GetInstallButton()->isEnabled());
  EXPECT_FALSE(dialog->GetNotesButton()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !dialog->IsPolling(); }));

  const std::string package = dialog->GetPackagePath();
  const std::string folder = dialog->GetPackageFolder();
  EXPECT_EQ(KEL_STATUS_SUCCESS, dialog->GetStatusKind());
  EXPECT_EQ(QString("Update package downloaded and verified: %1").arg(QString::fromStdString(package)),
            Status(dialog.get()));
  // One folder of its own in the download root, for this user only,
  // holding only the package, which is not executable.
  ASSERT_EQ(std::vector<std::string>{folder.substr(downloads.path().size() + 1)}, ListDir(downloads.path()));
  // The folder name ends in a part that differs from run to run, so only its beginning is
  // compared. rfind with position 0 looks at the start alone and gives 0 only when the prefix
  // matches.
  EXPECT_EQ(0u, folder.rfind(downloads.path() + "/quorix_update_v5.1.0-", 0)) << folder;
  EXPECT_EQ(folder + "/quorix_update_v5.1.0.exe", package);
  struct stat info {};
  ASSERT_EQ(0, ::stat(folder.c_str(), &info));
  // The mask drops the file type bits. What is left must be 0700: full rights for the owner and
  // none for group or others.
  EXPECT_EQ(0700u, info.st_mode & 0777);
  EXPECT_EQ(std::vector<std::string>{"quorix_update_v5.1.0.exe"}, ListDir(folder));
  EXPECT_EQ(UpdateServer::kPackage, ReadFile(package));
  ASSERT_EQ(0, ::stat(package.c_str(), &info));
  // 0111 picks the execute bits of owner, group and others. A mode of 0644 gives 0 and passes,
  // while 0755 gives 0111 and fails.
  EXPECT_EQ(0u, info.st_mode & 0111);
  // The dialog stays: nothing was started, the window is not to close.
  EXPECT_TRUE(dialog->isVisible());
  // Accepted would signal that an installation had been started and the program should make way
  // for it.
  EXPECT_NE(QDialog::Accepted, dialog->result());
  EXPECT_TRUE(dialog->GetNotesButton()->isEnabled());
  EXPECT_FALSE(dialog->GetInstallButton()->isEnabled());
  EXPECT_TRUE(SaveToGallery(dialog.get(), "update_downloaded"));

  // "Open Folder" has the focus and opens the package's folder.
  QWidget* focused = qrxtest::Focused(dialog.get());
  // Focus has moved on from the disabled Install button, so the next Return opens the folder.
  ASSERT_EQ(focused, dialog->GetFolderButton());
  QTest::keyClick(focused, Qt::Key_Return);
  ASSERT_EQ(1u, opened.size());
  // The folder is handed over as a local file address. Such an address is fine here because the
  // dialog built it itself, while the release notes test below wants one from a descriptor
  // refused.
  EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(folder)), opened[0]);

  // Closing keeps the verified package.
  QTest::keyClick(qrxtest::Focused(dialog.get()), Qt::Key_Escape);
  EXPECT_EQ(UpdateServer::kPackage, ReadFile(package));
}

TEST_F(UpdateDialogTest, APackageThatDoesNotMatchLeavesNothing) {
  // A size of 0 or a null digest means that the descriptor keeps its correct value, so each row
  // spoils just one of the two.
  struct Case {
    const char* name;
    uint64_t size;
    const char* digest;
  };
  const Case cases[] = {
      {"wrong size", std::string(UpdateServer::kPackage).size() + 1, nullptr},
      {"wrong digest", 0, "00000000000000000000000000000000000000000000000000000000000000aa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_QuorUpdate offered = server.Descriptor(kType, "5.1.0");
    // The wrong values go in before publishing, so they are part of the descriptor as it is
    // signed. The check then succeeds and the update is offered, and the mismatch shows only when
    // the package itself is compared.
    if (c.size) offered.SetFileSize(c.size);
    if (c.digest) offered.SetSHA256(c.digest);
    server.Publish(offered);
    auto dialog = Checked();
    Install(dialog.get());
    ASSERT_TRUE(WaitUntil([&] { return !dialog->IsPolling(); }));
    // The package really was fetched, so the error comes from comparing it and not from a download
    // that never began.
    EXPECT_TRUE(server.PackageFetched());
    EXPECT_EQ(KEL_STATUS_ERROR, dialog->GetStatusKind());
    EXPECT_EQ("Update Package Verification Failed", Status(dialog.get()));
    EXPECT_EQ(0, dialog->GetProgressBar()->value());
    // After a mismatch the dialog offers no retry: Install and the notes stay disabled and Close
    // is the way out.
    EXPECT_FALSE(dialog->GetInstallButton()->isEnabled());
    EXPECT_FALSE(dialog->GetNotesButton()->isEnabled());
    EXPECT_FALSE(dialog->GetFolderButton()->isVisible());
    EXPECT_EQ("Close", Plain(dialog->GetCancelButton()->text()));
    // The private folder has to go along with the file, since an empty folder left behind would be
    // listed too.
    EXPECT_TRUE(ListDir(downloads.path()).empty());
    // Both rows end in the same look, so one picture is enough.
    if (c.digest) {
      EXPECT_TRUE(SaveToGallery(dialog.get(), "update_download_failed"));
    }
    dialog->reject();
  }
}

TEST_F(UpdateDialogTest, CancelStopsTheCheckOrTheDownloadAndLeavesNoPackage) {
  // A check that does not end by itself: the "Checking" state.
  config.SetUpdateResourceName("/slow/400000");
  {
    // Checked() cannot be used here, as it waits for the check to end. The inner block destroys
    // this dialog before the second half sets up the server again.
    KEL_QuorUpdateDlg dialog(nullptr, context);
    dialog.SetDownloadRoot(downloads.path());
    ASSERT_EQ(1, dialog.CheckForUpdates());
    EXPECT_EQ(KEL_STATUS_INFO, dialog.GetStatusKind());
    EXPECT_EQ("Connecting to the Update Server ...", Status(&dialog));
    EXPECT_TRUE(SaveToGallery(&dialog, "update_checking"));
    dialog.show();
    QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_EQ("Canceling Update Operation ...", Status(&dialog));
    // There is no wait after the key press, so closing the dialog must itself have brought the
    // manager out of its running state.
    EXPECT_NE(KEL_UPDATE_STATUS_RUNNING, dialog.GetManager()->GetProcessStatus());
  }

  // A download that takes its time, cancelled with the Cancel button.
  server.Configure(&config);
  KEL_QuorUpdate offered = server.Descriptor(kType, "5.1.0");
  // The address is replaced before publishing, so the check itself runs at normal speed and only
  // the download that follows is slow.
  offered.SetUrl("/slow/400000");
  offered.SetFileSize(400000);
  server.Publish(offered);
  auto dialog = Checked();
  Install(dialog.get());
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(server.log).find("/slow/400000") != std::string::npos; }));
  ASSERT_TRUE(dialog->IsPolling());
  // The private folder already exists while the download runs, so the empty listing at the end
  // proves a removal and not merely that nothing was created.
  EXPECT_EQ(1u, ListDir(downloads.path()).size());
  EXPECT_TRUE(SaveToGallery(dialog.get(), "update_downloading"));
  const std::string package = dialog->GetPackagePath();
  QWidget* focused = qrxtest::Focused(dialog.get());
  // Starting the download disables Install, and the focus has to land on Cancel so that the
  // keyboard can stop it. Space presses a focused button.
  ASSERT_EQ(focused, dialog->GetCancelButton());
  QTest::keyClick(focused, Qt::Key_Space);
  EXPECT_EQ(QDialog::Rejected, dialog->result());
  EXPECT_NE(KEL_UPDATE_STATUS_RUNNING, dialog->GetManager()->GetProcessStatus());
  // These checks also follow the key press directly, so the file and its folder must be gone by
  // the time the cancel returns.
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_TRUE(ListDir(downloads.path()).empty());
}

TEST_F(UpdateDialogTest, ReleaseNotesOpenOnlyWebAddresses) {
  // The rule under test goes by the kind of address: http and https are passed to the opener,
  // while a local file, a script, a bare path and an empty text are not.
  struct Case {
    std::string address;
    bool opens;
  };
  const std::string web = "http://127.0.0.1:" + std::to_string(server.port()) + "/notes.html";
  const Case cases[] = {
      {web, true},
      {"https://example.invalid/notes", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    KEL_QuorUpdate offered = server.Descriptor(kType, "5.1.0");
    offered.SetReleaseNotesUrl(c.address.c_str());
    server.Publish(offered);
    // All the dialogs of this test write to the same list, so an address opened by one row would
    // otherwise be counted in the next.
    opened.clear();
    auto dialog = Checked();
    // The notes button shows for a bad or empty address as well, so the refusal has to happen on
    // the click and not by hiding the button.
    ASSERT_TRUE(dialog->GetNotesButton()->isVisible());
    // The capture begins after the check, so the count of 0 below concerns the click alone.
    qrxtest::ReportCapture reports;
    dialog->GetNotesButton()->click();
    if (c.opens) {
      ASSERT_EQ(1u, opened.size());
      EXPECT_EQ(QString::fromStdString(c.address), opened[0].toString());
      EXPECT_EQ(0u, reports.count());
    } else {
      EXPECT_TRUE(opened.empty());
      // A refusal is not silent: the report names the address, and for the empty one the text
      // simply ends after the dash and space.
      EXPECT_TRUE(reports.Has("Release notes address refused - " + c.address, 4));
    }
    dialog->reject();
  }
}

}  // namespace
