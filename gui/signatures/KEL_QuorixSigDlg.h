#pragma once
// The stored file-system signatures: one row per set of the user's data
// folder. The user picks one to verify (the dialog then closes accepted
// with its id), looks at its properties, deletes it (its files go at once)
// or exports its file list as HTML, text or CSV.
//
// The signature engine that loaded the list is borrowed. GUI thread only.

#include <QDialog>
#include <QTreeWidget>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class QMenu;
class KEL_ConfigObj;
class KEL_DialogButton;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_QuorixSigDlg;
class KEL_SigManager;

class KEL_SigListView : public QTreeWidget {
 public:
  KEL_SigListView(QWidget* parent, KEL_QuorixSigDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_QuorixSigDlg* m_dialog;
};

class KEL_QuorixSigDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  KEL_QuorixSigDlg(QWidget* parent, KEL_AppContext& context, KEL_SigManager* manager);
  ~KEL_QuorixSigDlg() override = default;

  // The rows. 1.
  int UpdateDialog();
  int UpdateSignatureView();

  // The id chosen by Verify or Properties; -1 before either.
  int32_t GetSignatureId() const { return m_signatureId; }

  QMenu* BuildContextMenu(QWidget* parent);
  void ContextMenuEvent(QContextMenuEvent* event);

  QTreeWidget* GetSignatureView() const { return m_view; }
  KEL_DialogButton* GetExportButton() const { return m_export; }
  KEL_DialogButton* GetVerifyButton() const { return m_verify; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void VerifySignature();
  void SignatureProperties();
  void DeleteSignature();
  void ExportHtmlReport() { Export(0); }
  void ExportTextReport() { Export(1); }
  void ExportCsvReport() { Export(2); }

 private:
  // The current row when it is also highlighted, else none.
  QTreeWidgetItem* CurrentRow() const;
  int Export(int32_t type);

  KEL_AppContext& m_context;
  KEL_SigManager* m_manager;
  int32_t m_signatureId = -1;
  KEL_QuorStatusLabel* m_status;
  KEL_SigListView* m_view;
  KEL_DialogButton* m_export;
  KEL_DialogButton* m_verify;
  KEL_DialogButton* m_close;
};
