#pragma once
// The result of a hash run: one row per file with its full path and its
// digest, a status line with the totals, the properties of one file, its
// folder opened on the desktop, and exports of the whole list or of the
// highlighted rows as HTML, text or CSV through the hash reporter.
//
// The list is read only, except for the records' selected flags and the
// report's export-selected flag that an export sets. The rows are never
// sorted: a selected export matches rows to records by their order.
//
// Built by the launcher over the hash engine of a finished task, which it
// borrows; UpdateDialog, then exec(). GUI thread only.

#include <QDialog>
#include <QTreeWidget>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class QMenu;
class QVBoxLayout;
class KEL_ConfigObj;
class KEL_DialogButton;
class KEL_HashManager;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_QuorixHashDlg;

// The file view, which hands its context menu to the dialog.
class KEL_HashFileView : public QTreeWidget {
 public:
  KEL_HashFileView(QWidget* parent, KEL_QuorixHashDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_QuorixHashDlg* m_dialog;
};

class KEL_QuorixHashDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  KEL_QuorixHashDlg(QWidget* parent, KEL_AppContext& context, KEL_HashManager* manager);
  ~KEL_QuorixHashDlg() override = default;

  // Export state, status line and rows. 1.
  int UpdateDialog();
  int UpdateFileView();

  // Builds the context menu (enabled only with records); the caller runs
  // it. Exposed so tests can read and trigger its entries.
  QMenu* BuildContextMenu(QWidget* parent);
  void ContextMenuEvent(QContextMenuEvent* event);

  QTreeWidget* GetFileView() const { return m_view; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_DialogButton* GetExportButton() const { return m_export; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void SignatureProperties();
  void OpenFileLocation();
  void ExportHtmlReport() { Export(0, false); }
  void ExportTextReport() { Export(1, false); }
  void ExportCsvReport() { Export(2, false); }
  void ExportSelectedHtmlReport() { Export(0, true); }
  void ExportSelectedTextReport() { Export(1, true); }
  void ExportSelectedCsvReport() { Export(2, true); }

 private:
  // The current row when it is also highlighted, else none.
  QTreeWidgetItem* CurrentRow() const;
  // `type` 0 HTML, 1 text, 2 CSV. 1 when a report was written.
  int Export(uint32_t type, bool selected);

  KEL_HashManager* m_manager;
  uint32_t m_signatureType;
  QVBoxLayout* m_layout;
  KEL_QuorStatusLabel* m_status;
  KEL_HashFileView* m_view;
  KEL_DialogButton* m_export;
  KEL_DialogButton* m_close;
};
