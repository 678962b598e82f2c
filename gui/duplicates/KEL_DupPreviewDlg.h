#pragma once
// "Duplicate Files Removal Actions Preview": the last step before duplicate
// files are replaced with links, deleted or moved. One row per file action
// of an initialised duplicate action processor, each with a check box; only
// checked actions run. "Execute" asks once more and accepts; the caller
// then applies the performance settings chosen under Options (when they
// were accepted) and starts the processor. Every other way out rejects and
// nothing runs.
//
// The list is a view over a model of the processor's records (no item
// object per row). A box changes the record's pending flag and the
// processor's and the dialog's selection counters together, by click and
// by Space alike.
//
// It opens sized to its columns within nine tenths of the screen, as the
// other previews do. A duplicate's path too long for its cell drops whole
// folder names, those it shares with the other copies of its set first,
// so that the row still names the folder it alone is in (the tool tip
// holds the whole path); a link's target is elided in its middle.
//
// The processor is borrowed, initialised and not started; its records stay
// put while the dialog lives. GUI thread only.
#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QTreeView>

#include <cstdint>
#include <string>
#include <vector>

#include "core/duplicates/KEL_DupOperation.h"
#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_DialogButton;
class KEL_DupActionProc;
class KEL_DupPreviewDlg;
class KEL_QuorStatusLabel;
class QMenu;
struct tagKEL_DUP_ACTION;

// The processor's records as rows: column 0 the check box (the pending
// flag), 1 the duplicate's full path, 2 the action's icon, 3 the operation.
// The path cell also names the folders in which the duplicate's path
// differs from the other copies of its set, the kept one included (the
// path delegate's keep role).
class KEL_DupPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The row's record (a tagKEL_DUP_ACTION*), any column.
  static constexpr int kRecordRole = Qt::UserRole;

  KEL_DupPreviewModel(QObject* parent, KEL_DupActionProc* processor);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Sets row `row`'s flag; the counters move only when the flag changes.
  // 0 for a row out of range.
  int SetChecked(int row, int checked);
  // Every row (only those of `type` when it is not ~0) set to `checked`.
  void SetAll(int checked, uint32_t type);
  // Recounts from the records' flags (the fill).
  void Recount();
  uint32_t GetSelectedCount() const { return m_count; }
  uint64_t GetSelectedSpace() const { return m_space; }
  const tagKEL_DUP_ACTION* GetRecord(int row) const;
  // The duplicate's full path ("dir/name") and the operation text of a
  // record, as the rows show them.
  std::string FullPath(const tagKEL_DUP_ACTION& record) const;
  QString OperationText(const tagKEL_DUP_ACTION& record) const;

 signals:
  void SelectionChanged();

 private:
  // The keep role's answer of every row, worked out at its first use.
  const QList<int>& DifferingFolders(int row) const;

  KEL_DupActionProc* m_processor;
  mutable std::vector<QList<int>> m_differing;
  uint32_t m_count = 0;
  uint64_t m_space = 0;
  QIcon m_link, m_delete, m_move, m_error;
};

class KEL_DupPreviewDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_DupPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_DupActionProc* processor);
  ~KEL_DupPreviewDlg() override = default;

  // Fills the counters and the status, sets Execute. 1.
  int FillDialog();
  // The status text from the counters; with `updateExecute` Execute is
  // enabled exactly when something is checked. 1.
  int UpdateSelection(int updateExecute);
  // The row menu when the current row is selected: 1 when shown.
  int ContextMenuEvent(QContextMenuEvent* event);
  // The row menu as it would open (the caller owns it); none without a
  // selected current row.
  QMenu* BuildContextMenu();

  // Whether Options was accepted, and the performance settings it left.
  int GetOptionsAccepted() const { return m_optionsAccepted; }
  KEL_DupOperation* GetOperation() { return &m_operation; }

  KEL_DupPreviewModel* GetModel() const { return m_model; }
  QTreeView* GetView() const { return m_view; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_DialogButton* GetSelectButton() const { return m_select; }
  KEL_DialogButton* GetOptionsButton() const { return m_options; }
  KEL_DialogButton* GetExecuteButton() const { return m_execute; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }
  QMenu* GetSelectMenu() const { return m_selectMenu; }
  // The columns to the list's width: the box and icon columns whole, the
  // operation as wide as its text (a path target: at most what the file
  // leaves, at least a third of the rest), the file the rest.
  void FitColumns();

 public slots:
  void ExecuteActions();
  void ActionDoubleClicked(const QModelIndex& index);
  void OpenFileWith();
  void FileProperties();
  void SelectActions();
  void UnselectActions();
  void SelectAllActions();
  void UnselectAllActions();
  void SelectAllDeleteActions();
  void UnselectAllDeleteActions();
  void AdvancedOptions();

 private:
  class View;
  // The current row when it is also selected, else -1.
  int CurrentRow() const;
  void SetHighlighted(int checked);

  KEL_AppContext& m_context;
  KEL_DupActionProc* m_processor;
  KEL_DupOperation m_operation;
  int m_optionsAccepted = 0;
  KEL_QuorStatusLabel* m_status;
  KEL_DupPreviewModel* m_model;
  QTreeView* m_view;
  KEL_DialogButton* m_select;
  KEL_DialogButton* m_options;
  KEL_DialogButton* m_execute;
  KEL_DialogButton* m_close;
  QMenu* m_selectMenu;
  std::vector<int> m_leastWidths;
};
