#pragma once
// "Storage Analysis Actions Preview": the condition hits of a finished
// disk-space report, a check box each, and the choice which of them to run.
// "Execute" accepts (result 1), "Close" and Escape reject (0); the choice is
// left in each result's process status (1 = run it), so ticks survive a
// Close and show again at the next opening.
//
// A tick changes the result's status and the count together whatever sets
// it (a click on the box, Space, a double click, the select commands), so
// what runs is exactly what shows ticked. The report is borrowed; nothing
// else may change its result list while the dialog is open. GUI thread
// only.
#include <QDialog>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_DialogButton;
class KEL_QuorixManager;
class KEL_QuorStatusLabel;
class KEL_SizeActionResult;
class KEL_SizeReport;
class KEL_ToolButton;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_SizeActionsPreviewDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_SizeActionsPreviewDlg(QWidget* parent, KEL_SizeReport* report);
  ~KEL_SizeActionsPreviewDlg() override = default;

  // The "Actions" command of a results window: the preview on `report`;
  // on "Execute" each ticked result runs once, in list order, through a
  // GUI action controller (`manager` starts the user commands; `decorate`
  // as for that controller). 1 when the user chose "Execute" and every
  // action ran; 0 when the preview was closed or an action failed (the
  // results after it stay pending). `userCommands` (optional): how many
  // user commands were started.
  static int PreviewAndExecute(QWidget* parent, KEL_QuorixManager* manager, int decorate,
                               KEL_AppContext& context, KEL_SizeReport* report,
                               uint32_t* userCommands = nullptr);

  // One row per result of the report in list order, ticked when its status
  // is 1; then the status line and "Execute". 1.
  int FillDialog();

  // The count of ticked rows.
  uint32_t GetCheckedCount() const { return m_checked; }
  // The result a row stands for (item data of column 0, user role).
  static KEL_SizeActionResult* ResultOf(const QTreeWidgetItem* item);

  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QTreeWidget* GetActionList() const { return m_list; }
  KEL_ToolButton* GetSelectButton() const { return m_select; }
  QMenu* GetSelectMenu() const { return m_selectMenu; }
  KEL_DialogButton* GetExecuteButton() const { return m_execute; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }
  // The list's context menu for the current row, built as the right click
  // shows it; none unless the current row is highlighted (the caller owns
  // it).
  QMenu* BuildContextMenu();

 public slots:
  void ExecuteActions();
  void ActionClicked(QTreeWidgetItem* item, int column);
  void ActionDoubleClicked(QTreeWidgetItem* item, int column);
  void SelectActions();
  void UnselectActions();
  void SelectAllActions();
  void UnselectAllActions();

 private:
  class ActionList;

  // Brings the row's result status and the count in line with its box.
  void CheckChanged(QTreeWidgetItem* item, int column);
  void SetChecked(QTreeWidgetItem* item, bool checked);
  void UpdateStatus();
  void ShowContextMenu(const QPoint& globalPos);

  KEL_SizeReport* m_report;
  uint32_t m_checked = 0;
  int m_filling = 0;
  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_list;
  KEL_ToolButton* m_select;
  QMenu* m_selectMenu;
  KEL_DialogButton* m_execute;
  KEL_DialogButton* m_close;
};
