/*
 * A modal dialog that runs two requests through one update manager: a check that fills the shared
 * record, then, if the user wants it, a download of the package the record describes. Each request
 * starts a poll timer; timerEvent moves the progress bar while the manager runs and, once it no
 * longer does, hands the result to EvaluateRecord or FinishDownload. CheckForUpdates must come
 * first, because InstallUpdate and ViewReleaseNotes read the record it obtains. Ending the dialog
 * stops the manager and removes a download that was not verified.
 */
#include "gui/update/KEL_QuorUpdateDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdlib>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/net/KEL_QuorUpdate.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"

namespace {

// Milliseconds between two looks at the manager: the bar moves at most about five times a second
// during the check and twice during the download.
constexpr int kCheckPoll = 200;
constexpr int kDownloadPoll = 500;

}  // namespace

// A missing config or user config leaves its fields at the defaults of the settings type. It runs
// while the constructor is still initializing members, so it works from the context alone.
KEL_QuorUpdateSettings KEL_QuorUpdateDlg::MakeSettings(KEL_ContextView context) {
  const KEL_QuorConfig* config = context.GetConfig();
  const KEL_QuorConfigUser* user = context.GetConfigUser();
  KEL_QuorUpdateSettings settings;
  if (user) {
    settings.connectMode = user->GetConnectMode();
    settings.proxyServer = user->GetProxyServer();
    settings.proxyPort = user->GetProxyPort();
  }
  if (config) settings.updatePublicKey = config->GetUpdatePublicKey();
  return settings;
}

// Builds the window but sends nothing; CheckForUpdates does that. The window flags ask for a title
// without a close button.
KEL_QuorUpdateDlg::KEL_QuorUpdateDlg(QWidget* parent, KEL_AppContext& context)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_config(context.GetConfig()),
      m_record(std::make_unique<KEL_QuorUpdate>()),
      m_manager(std::make_unique<KEL_QuorUpdateManager>(
          MakeSettings(context))) {
  setModal(true);
  setWindowTitle("Update Dialog");
  // A floor, not a fixed size: a larger font or a long path grows it.
  setMinimumSize(420, 144);
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  // Texts carry names and paths from outside: never read as markup.
  m_status->setTextFormat(Qt::PlainText);
  m_status->setWordWrap(true);
  m_status->setMinimumHeight(48);
  layout->addWidget(m_status, 1);
  m_progress = new KEL_ProgressBar(this);
  m_progress->setFixedHeight(18);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  layout->addWidget(m_progress);

  m_install = new KEL_DialogButton(this, "&Install", 70);
  m_install->SetSmallIcon(":/images/quor_link_16px.png");
  // Install and Release Notes stay hidden until EvaluateRecord finds a newer version, Open Folder
  // until FinishDownload.
  m_install->hide();
  m_notes = new KEL_DialogButton(this, "&Release Notes", 100);
  m_notes->hide();
  m_folder = new KEL_DialogButton(this, "Open &Folder", 100);
  m_folder->hide();
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (KEL_DialogButton* button : {m_install, m_notes, m_folder, m_cancel}) row->addWidget(button);
  row->addStretch(1);
  layout->addLayout(row);
  connect(m_install, &QPushButton::clicked, this, &KEL_QuorUpdateDlg::InstallUpdate);
  connect(m_notes, &QPushButton::clicked, this, &KEL_QuorUpdateDlg::ViewReleaseNotes);
  connect(m_folder, &QPushButton::clicked, this, &KEL_QuorUpdateDlg::OpenPackageFolder);
  connect(m_cancel, &QPushButton::clicked, this, &KEL_QuorUpdateDlg::CancelUpdate);
  m_cancel->setFocus();
  m_valid = m_manager->IsValid();
}

// The stop comes before the discard, so that a running download is ended before its file is
// removed. After CancelUpdate the discard finds nothing left to do.
KEL_QuorUpdateDlg::~KEL_QuorUpdateDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
  if (m_manager->GetProcessStatus() == KEL_UPDATE_STATUS_RUNNING) m_manager->StopAll();
  DiscardDownload();
}

void KEL_QuorUpdateDlg::SetStatus(unsigned long kind, const QString& text) {
  m_statusKind = kind;
  // The UTF-8 bytes are a temporary that lives only until this call returns.
  m_status->SetStatusString(kind, text.toUtf8().constData());
}

// An opener that was set replaces the desktop's, for web pages and folders alike.
bool KEL_QuorUpdateDlg::Open(const QUrl& url) {
  return m_opener ? m_opener(url) : QDesktopServices::openUrl(url);
}

// Returns 1 with the poll timer running, or 0 without a timer when the manager did not take the
// request.
int KEL_QuorUpdateDlg::CheckForUpdates() {
  m_record->SetUrl(m_config->GetUpdateResourceName());
  SetStatus(KEL_STATUS_INFO, "Connecting to the Update Server ...");
  if (!m_manager->GetUpdate(m_config->GetUpdateServerName(), m_config->GetUpdatePortNumber(),
                            m_config->GetUpdateResourceName(), m_record.get())) {
    return 0;
  }
  m_timerId = startTimer(kCheckPoll);
  return 1;
}

void KEL_QuorUpdateDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  const uint32_t status = m_manager->GetProcessStatus();
  if (status == KEL_UPDATE_STATUS_RUNNING) {
    m_progress->setValue(static_cast<int>(m_manager->GetProgress()));
    return;
  }
  killTimer(m_timerId);
  // With -1 stored, neither CancelUpdate nor the destructor kills this timer again.
  m_timerId = -1;
  // Read before StopAll, so the branches below do not depend on what stopping leaves in the
  // manager.
  const uint32_t mode = m_manager->GetProcessMode();
  m_manager->StopAll();
  if (status != KEL_UPDATE_STATUS_COMPLETED) {
    m_progress->setValue(0);
    SetStatus(KEL_STATUS_ERROR, QString::fromStdString(m_manager->GetStatusString()));
    if (mode == KEL_UPDATE_MODE_DOWNLOAD) DiscardDownload();
    return;
  }
  m_progress->setValue(100);
  if (mode == KEL_UPDATE_MODE_GET) {
    EvaluateRecord();
    // Only the text changes: the button still runs CancelUpdate, so it also ends a later download.
    m_cancel->setText(KEL_ButtonText::kClose);
  } else {
    FinishDownload();
  }
}

// The product type is compared first, so a higher version of another product is not offered. An
// equal version counts as up to date.
void KEL_QuorUpdateDlg::EvaluateRecord() {
  if (m_record->GetProductType() != m_config->GetProductType()) {
    SetStatus(KEL_STATUS_ERROR, "Invalid Update Product Type");
  } else if (m_record->GetAbsVersion() > KEL_GetAbsVersion(KEL_QUOR_PRODUCT_VERSION)) {
    SetStatus(KEL_STATUS_PROGRESS, QString("%1 v%2 is Available for Download")
                                       .arg(QString::fromUtf8(m_record->GetProductName()),
                                            QString::fromUtf8(m_record->GetVersion())));
    m_install->show();
    m_notes->show();
    m_install->setFocus();
  } else {
    SetStatus(KEL_STATUS_SUCCESS, "The installed product version is up to date");
  }
}

void KEL_QuorUpdateDlg::InstallUpdate() {
  if (m_downloadStarted) return;  // one download per dialog
  m_progress->setValue(0);
  // Drops the status the check left, so a failure before the download starts leaves CancelUpdate
  // nothing to stop.
  m_manager->SetProcessStatus(KEL_UPDATE_STATUS_IDLE);
  const std::string version = m_record->GetVersion();
  // The version becomes part of a folder and file name below, so it is checked before any path is
  // built.
  if (!KEL_QuorUpdate::IsValidVersion(version.c_str())) {
    SetStatus(KEL_STATUS_ERROR, "Update Descriptor Verification Failed");
    return;
  }
  // A folder of this download's own: made fresh (never an existing one),
  // readable by this user only.
  std::string root = m_downloadRoot;
  if (root.empty()) {
    char temp[256] = {};
    KEL_GetTempDir(temp, sizeof temp);
    root = temp;
  }
  const std::string name = KEL_QuorGetProductShortName(m_record->GetProductType()) + "_update_v" + version;
  // mkdtemp replaces the six X in place and so needs a writable, terminated buffer. With root /tmp
  // and name N, the template is /tmp/N-XXXXXX and the package becomes N.exe inside the folder made
  // from it.
  std::vector<char> folder(root.begin(), root.end());
  const std::string suffix = "/" + name + "-XXXXXX";
  folder.insert(folder.end(), suffix.begin(), suffix.end());
  folder.push_back('\0');
  if (!::mkdtemp(folder.data())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorUpdateDlg::InstallUpdate: cannot create a download folder in %s",
               root.c_str());
    SetStatus(KEL_STATUS_ERROR, "Unable to create the download folder");
    return;
  }
  m_packageFolder = folder.data();
  m_packagePath = KEL_NormalizePathString(m_packageFolder + "/" + name + ".exe", 0);
  if (!m_manager->DownloadUpdate(m_record.get(), m_packagePath.c_str())) {
    // DiscardDownload would skip this folder, as m_downloadStarted is still 0, so it is removed
    // here. Install stays enabled for another try.
    SetStatus(KEL_STATUS_ERROR, QString::fromStdString(m_manager->GetStatusString()));
    ::rmdir(m_packageFolder.c_str());
    return;
  }
  // Set only once the manager has accepted the download; from here on DiscardDownload is
  // responsible for the folder.
  m_downloadStarted = 1;
  SetStatus(KEL_STATUS_PROGRESS, "Downloading Update Package ...");
  m_install->setEnabled(false);
  m_notes->setEnabled(false);
  m_cancel->setFocus();
  m_timerId = startTimer(kDownloadPoll);
}

void KEL_QuorUpdateDlg::FinishDownload() {
  // Makes DiscardDownload keep the package when the dialog closes, and lets OpenPackageFolder
  // work.
  m_downloadVerified = 1;
  m_packagePath = m_manager->GetVerifiedFile();
  SetStatus(KEL_STATUS_SUCCESS, QString("Update package downloaded and verified: %1")
                                    .arg(QString::fromStdString(m_packagePath)));
  m_notes->setEnabled(true);
  m_folder->show();
  m_folder->setFocus();
}

void KEL_QuorUpdateDlg::OpenPackageFolder() {
  if (!m_downloadVerified || m_packageFolder.empty()) return;
  Open(QUrl::fromLocalFile(QString::fromStdString(m_packageFolder)));
}

void KEL_QuorUpdateDlg::ViewReleaseNotes() {
  // The address comes from the server: only a web page is opened, never a
  // local file or a program's scheme.
  const QString text = QString::fromUtf8(m_record->GetReleaseNotesUrl());
  // Strict mode makes malformed text invalid instead of repairing it. A file address then fails on
  // its scheme, and a web address without a host on the empty host.
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Release notes address refused - %s", m_record->GetReleaseNotesUrl());
    return;
  }
  Open(url);
}

void KEL_QuorUpdateDlg::DiscardDownload() {
  if (!m_downloadStarted || m_downloadVerified || m_packageFolder.empty()) return;
  // The folder is this dialog's own (0700, made fresh): whatever is at the
  // target came from this download.
  struct stat info {};
  // lstat does not follow a link, so only a regular file is unlinked. rmdir removes the folder
  // only if it is then empty.
  if (::lstat(m_packagePath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(m_packagePath.c_str());
  ::rmdir(m_packageFolder.c_str());
  // The empty name makes a second call, such as the destructor's after a cancel, return at once.
  m_packageFolder.clear();
}

void KEL_QuorUpdateDlg::CancelUpdate() {
  if (m_canceling) return;
  m_canceling = 1;
  m_cancel->setEnabled(false);
  // The timer goes before StopAll, so timerEvent cannot report the stopped request as an error.
  if (m_timerId != -1) {
    killTimer(m_timerId);
    m_timerId = -1;
  }
  SetStatus(KEL_STATUS_PROGRESS, "Canceling Update Operation ...");
  if (m_manager->GetProcessStatus() != KEL_UPDATE_STATUS_IDLE) m_manager->StopAll();
  DiscardDownload();
  // Calls the base class directly, since this class's reject leads back here.
  QDialog::reject();
}

// Escape reaches a QDialog through reject, so it takes the same cleanup path as the button.
void KEL_QuorUpdateDlg::reject() { CancelUpdate(); }
