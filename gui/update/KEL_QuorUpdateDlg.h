#pragma once
// The product update dialog: checks the update server of the product
// configuration for a newer version, offers its release notes and downloads
// the package. The network work runs on the update manager's thread; the
// dialog polls it (200 ms for the check, 500 ms for the download).
//
// A downloaded package is never run: the manager keeps it only after its
// size and SHA-256 matched the signed descriptor, the dialog names the
// verified file and offers to open its folder, and stays open. The package
// lands in a folder of its own (mode 0700, made fresh for the download in
// the download root), so nobody else can plant or swap a file there and no
// version text can steer the path: the manager refuses a version that is not
// dot-separated numbers.
//
// Calling order: construct, CheckForUpdates, exec only when it returned 1.
// Cancel (or Escape, or closing the window) stops the manager; a download
// that has not been shown as verified leaves nothing at the target. Closing
// after a check deletes nothing. GUI thread only.

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "core/net/KEL_QuorUpdateManager.h"
#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class KEL_ProgressBar;
class KEL_AppContext;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_QuorUpdate;

class KEL_QuorUpdateDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_QuorUpdateDlg(QWidget* parent, KEL_AppContext& context);
  ~KEL_QuorUpdateDlg() override;
  KEL_QuorUpdateDlg(const KEL_QuorUpdateDlg&) = delete;
  KEL_QuorUpdateDlg& operator=(const KEL_QuorUpdateDlg&) = delete;

  // How the update manager is to connect and which key descriptors must be
  // signed with, from the product and the user configuration.
  // Either configuration may be missing from the view.
  static KEL_QuorUpdateSettings MakeSettings(KEL_ContextView context);

  // Starts the check against the configured server: 1 when it runs, 0 when
  // the manager refused (the dialog is then not to be shown).
  int CheckForUpdates();

  // Where the private download folders are made; the temporary folder
  // unless set (tests).
  void SetDownloadRoot(const std::string& folder) { m_downloadRoot = folder; }
  // Opens an address or a folder; QDesktopServices unless set (tests).
  void SetOpener(std::function<bool(const QUrl&)> opener) { m_opener = std::move(opener); }

  // Accessors for the main window and tests.
  KEL_QuorUpdateManager* GetManager() { return m_manager.get(); }
  const KEL_QuorUpdate* GetRecord() const { return m_record.get(); }
  const std::string& GetPackagePath() const { return m_packagePath; }
  const std::string& GetPackageFolder() const { return m_packageFolder; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_ProgressBar* GetProgressBar() const { return m_progress; }
  KEL_DialogButton* GetInstallButton() const { return m_install; }
  KEL_DialogButton* GetNotesButton() const { return m_notes; }
  KEL_DialogButton* GetFolderButton() const { return m_folder; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }
  // The status kind last shown (1 success, 3 pending, 4 notice, 5 error).
  unsigned long GetStatusKind() const { return m_statusKind; }
  // 1 while a poll timer runs.
  int IsPolling() const { return m_timerId != -1 ? 1 : 0; }

 public slots:
  void InstallUpdate();
  void ViewReleaseNotes();
  void CancelUpdate();
  void OpenPackageFolder();
  // Escape and the window's close box cancel as the Cancel button does.
  void reject() override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void SetStatus(unsigned long kind, const QString& text);
  void EvaluateRecord();
  void FinishDownload();
  // Removes what a download that was not shown as verified left behind.
  void DiscardDownload();
  bool Open(const QUrl& url);

  KEL_QuorConfig* m_config;
  std::unique_ptr<KEL_QuorUpdate> m_record;
  std::unique_ptr<KEL_QuorUpdateManager> m_manager;
  int m_timerId = -1;
  std::string m_downloadRoot;
  std::string m_packageFolder;
  std::string m_packagePath;
  int m_downloadStarted = 0;
  int m_downloadVerified = 0;
  int m_canceling = 0;
  unsigned long m_statusKind = 0;
  std::function<bool(const QUrl&)> m_opener;
  KEL_QuorStatusLabel* m_status = nullptr;
  KEL_ProgressBar* m_progress = nullptr;
  KEL_DialogButton* m_install = nullptr;
  KEL_DialogButton* m_notes = nullptr;
  KEL_DialogButton* m_folder = nullptr;
  KEL_DialogButton* m_cancel = nullptr;
};
