#pragma once
// The Commands panel: the user's saved commands in list order, each with the
// icon of its type. A double click runs a command; the context menu adds
// commands of every type and edits, runs, renames, deletes, reorders or
// gives shortcuts to the selected one; items of the main view dropped on a
// command whose inputs the user supplies run that command on them (always
// a copy: the items stay where they are). The panel does none of the work:
// it hands the command's name to the main window or to the command list.
// Rows carry the command's name, never its header: the list may change
// behind the panel. GUI thread only.

#include <QMenu>

#include <functional>
#include <string>

#include "app/panels/KEL_MultiViewDropTarget.h"

class KEL_AppContext;

class KEL_MultiViewCommands : public KEL_MultiViewDropTarget {
  Q_OBJECT

 public:
  // What the panel asks of the main window's command operations. The Add
  // operations come last, one per add row (KEL_AddCommandRows, separators
  // left out) in the rows' order: kAddSearch + N adds the command of row N;
  // the named ones are the program's own rows.
  enum class Operation {
    kEdit,
    kRename,
    kDelete,
    kDesktopShortcut,
    kKeyboardShortcut,
    kAddSearch,
    kAddSync,
    kAddOrganize,
    kAddClassify,
    kAddAnalyze,
    kAddDuplicates,
    kAddMonitor,
    kAddCopy,
    kAddMove,
    kAddDelete,
  };
  // Runs one operation (`name` is empty for the Add ones); its result.
  using OperationCall =
      std::function<int(KEL_PanelHost* host, Operation operation, const std::string& name)>;
  // Replaces the hand-over for the whole process; an empty one restores
  // the program's own.
  static void SetOperationCall(OperationCall call);

  KEL_MultiViewCommands(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                        KEL_AppContext& context);

  int InitView() override;
  int RefreshContent() override;
  int ItemClicked(QTreeWidgetItem* item, int column) override;
  int ContextMenu(QContextMenuEvent* event) override;
  int Drop(QDropEvent* event) override;
  uint32_t GetViewType() const override;

  // Selects, makes current and shows the first row named exactly `name`
  // (letter case counts). 1.
  int SelectCommand(const std::string& name);
  // The context menu, the same with or without a selected row; the caller
  // owns it.
  QMenu* BuildContextMenu();

  // The command name a row stands for.
  static std::string RowName(const QTreeWidgetItem* row);
  // The icon of a command type (for a type past the program's own, its
  // page's view-mode picture; the errors icon for an unknown type).
  static const char* TypeIcon(uint32_t type);

 public slots:
  void EditCommand();
  void ExecuteCommand();
  void RenameCommand();
  void DeleteCommand();
  void MoveCommandUp();
  void MoveCommandDown();
  void CreateDesktopShortcut();
  void SetKeyboardShortcut();

 protected:
  bool AcceptsDropOn(QTreeWidgetItem* row) override;
  bool DropLocation(QTreeWidgetItem* row, std::string* path) override;
  Qt::DropAction DropActionFor(Qt::KeyboardModifiers modifiers) const override;

 private:
  // The selected current row's command name; empty when there is none.
  std::string SelectedName() const;
  // The inputs mode of the command named `name`, or -1 when it is gone.
  int InputsModeOf(const std::string& name) const;
  int Call(Operation operation, const std::string& name);
  void MoveCommand(int up);
  // The selection of the main view handed to command `name`.
  int RunOnSelection(const std::string& name);
};
