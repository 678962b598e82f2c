#pragma once
// The changes a verification found against a stored signature: one row per
// change (content changed, file missing), the properties of a changed file
// on double click, and the change report as HTML, CSV or text through the
// "Save Report ..." menu. Reads the engine's change output, never changes
// it. GUI thread only.

#include <QDialog>
#include <QMenu>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class QTreeWidget;
class QTreeWidgetItem;
class KEL_DialogButton;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_SigDescriptorFile;
class KEL_SigManager;

// The report menu of the change list: entries HTML, CSV, text (report
// types 0, 2, 1), each asking for a file and writing the change report.
class KEL_SigReportMenu : public QMenu, public KEL_Object {
  Q_OBJECT
 public:
  // Everything borrowed; `parent` owns the menu and parents its prompts.
  KEL_SigReportMenu(QWidget* parent, KEL_QuorConfigUser* user, KEL_SigManager* manager,
                    int32_t signatureId);
  ~KEL_SigReportMenu() override = default;

 public slots:
  void SaveHtmlReport() { Save(0); }
  void SaveCsvReport() { Save(2); }
  void SaveTextReport() { Save(1); }

 private:
  int Save(int32_t type);

  QWidget* m_parent;
  KEL_QuorConfigUser* m_user;
  KEL_SigManager* m_manager;
  int32_t m_signatureId;
};

class KEL_SigChangeListDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // `manager` (its change output) and `descriptor` are borrowed.
  KEL_SigChangeListDlg(QWidget* parent, KEL_QuorConfigUser* user, KEL_SigManager* manager,
                       KEL_SigDescriptorFile* descriptor);
  ~KEL_SigChangeListDlg() override = default;

  // The rows. 1.
  int UpdateDialog();
  int UpdateChangeView();

  QTreeWidget* GetChangeView() const { return m_view; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_DialogButton* GetSaveButton() const { return m_save; }
  KEL_SigReportMenu* GetReportMenu() const { return m_menu; }

 public slots:
  void ChangeClicked(QTreeWidgetItem* item, int column);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KEL_QuorConfigUser* m_user;
  KEL_SigManager* m_manager;
  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_view;
  KEL_DialogButton* m_save;
  KEL_SigReportMenu* m_menu;
  KEL_DialogButton* m_close;
};
