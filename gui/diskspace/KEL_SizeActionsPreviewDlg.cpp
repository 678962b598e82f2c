/*
 * Lets the user tick which hits of a disk-space report should have their actions run, then runs
 * them. The rows are built from the report's result list, and each row keeps a pointer to its
 * result. A tick is stored in the result's process status, with a running count beside it that
 * drives the status line and the "Execute" button. The commands and the double click only set the
 * box; the list's change signal then updates status and count. Execution starts after the dialog
 * has closed, and the statuses in the report carry the choice over.
 */
#include "gui/diskspace/KEL_SizeActionsPreviewDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeActionCtrl.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "gui/actions/KEL_GuiActionCtrl.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/foundation/KEL_ToolButton.h"

namespace {
constexpr int kPreviewWidth = 486;
constexpr int kPreviewHeight = 240;
constexpr size_t kDescriptionBytes = 256;
}  // namespace

// The result list: hands its right click to the dialog.
class KEL_SizeActionsPreviewDlg::ActionList : public QTreeWidget {
 public:
  explicit ActionList(KEL_SizeActionsPreviewDlg* owner) : QTreeWidget(owner), m_owner(owner) {}

 protected:
  // Menu coordinates must be global, because QMenu::exec takes screen positions.
  void contextMenuEvent(QContextMenuEvent* event) override { m_owner->ShowContextMenu(event->globalPos()); }

 private:
  KEL_SizeActionsPreviewDlg* m_owner;
};

// Keeps the report pointer but reads nothing from it. FillDialog has to run before the dialog is
// shown, since it makes the rows and sets the state of "Execute".
KEL_SizeActionsPreviewDlg::KEL_SizeActionsPreviewDlg(QWidget* parent, KEL_SizeReport* report)
    : QDialog(parent), m_report(report) {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Storage Analysis Actions Preview");
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(KEL_STATUS_INFO, "Select Actions and Press 'Execute'");
  layout->addWidget(m_status);

  m_list = new ActionList(this);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"", "Description"});
  KEL_MakeFlat(m_list);
  // Highlight and tick are separate: several rows can be highlighted and then ticked together from
  // the context menu.
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->header()->setSectionsMovable(false);
  m_list->setColumnWidth(0, 24);
  m_list->setColumnWidth(1, 220);
  layout->addWidget(m_list, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 14));

  m_select = new KEL_ToolButton(this, "&Select", 66);
  m_select->SetSmallIcon(":/images/quor_select_16px.png");
  m_select->setPopupMode(QToolButton::InstantPopup);
  // The button is the menu's parent because setMenu does not take ownership.
  m_selectMenu = new QMenu(m_select);
  m_selectMenu->addAction("Select &All Actions", this, &KEL_SizeActionsPreviewDlg::SelectAllActions);
  m_selectMenu->addAction("&Unselect All Actions", this, &KEL_SizeActionsPreviewDlg::UnselectAllActions);
  m_select->setMenu(m_selectMenu);
  m_execute = new KEL_DialogButton(this, "&Execute", 76);
  m_execute->SetSmallIcon(":/images/quor_play_16px.png");
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  // Return runs the actions only when "Execute" has focus; elsewhere it
  // closes, which keeps the ticks.
  layout->addLayout(KEL_MakeButtonRow({m_select}, {m_execute, m_close}, m_close));

  connect(m_execute, &QPushButton::clicked, this, &KEL_SizeActionsPreviewDlg::ExecuteActions);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_list, &QTreeWidget::itemClicked, this, &KEL_SizeActionsPreviewDlg::ActionClicked);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_SizeActionsPreviewDlg::ActionDoubleClicked);
  // Every change of a box, by mouse, key or command, goes through one place.
  connect(m_list, &QTreeWidget::itemChanged, this, &KEL_SizeActionsPreviewDlg::CheckChanged);

  // Takes the larger value in each dimension: a layout that needs 520 x 200 gives a minimum of 520
  // x 240.
  setMinimumSize(QSize(kPreviewWidth, kPreviewHeight).expandedTo(layout->minimumSize()));
  resize(minimumSize());
  m_close->setFocus();
}

// The pointer went into the item as void*, so the cast back must name the same type that
// FillDialog stored. A null item gives null.
KEL_SizeActionResult* KEL_SizeActionsPreviewDlg::ResultOf(const QTreeWidgetItem* item) {
  return item ? static_cast<KEL_SizeActionResult*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

int KEL_SizeActionsPreviewDlg::FillDialog() {
  // Setting boxes and texts below emits itemChanged for rows that are only half built. The flag
  // keeps CheckChanged out meanwhile, and the count is made here instead.
  m_filling = 1;
  m_list->clear();
  m_checked = 0;
  if (m_report) {
    for (KEL_ListItem<KEL_SizeActionResult*>* node = m_report->GetActionsResultList()->GetHead(); node;
         node = node->GetNext()) {
      KEL_SizeActionResult* result = node->GetItem();
      if (!result) continue;
      auto* item = new QTreeWidgetItem(m_list);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Only status 1 shows as ticked; a result with another status gets an unticked row.
      const bool checked = result->GetProcessStatus() == 1;
      item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
      if (checked) ++m_checked;
      char description[kDescriptionBytes] = "";
      result->BuildDescription(description, sizeof description);
      item->setText(1, QString::fromUtf8(description));
      item->setToolTip(1, item->text(1));
      // The row borrows the result, so the rows must be filled again if the report's result list
      // changes.
      item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(result)));
    }
  }
  m_filling = 0;
  UpdateStatus();
  return 1;
}

void KEL_SizeActionsPreviewDlg::UpdateStatus() {
  if (m_checked == 0) {
    m_status->SetStatusString(KEL_STATUS_INFO, "No Actions Selected For Execution");
  } else {
    char text[128];
    // A count of 1 gives "1 - Action Selected For Execution", 3 gives "3 - Actions Selected For
    // Execution".
    std::snprintf(text, sizeof text, "%ld - Action%s Selected For Execution", static_cast<long>(m_checked),
                  m_checked > 1 ? "s" : "");
    m_status->SetStatusString(KEL_STATUS_PROGRESS, text);
  }
  m_execute->setEnabled(m_checked != 0);
}

// The result's status serves as the memory of what has been counted. Ticking a row of status 0
// sets 1 and raises the count, say from 2 to 3; a second call for the same box finds status 1 and
// returns. The unsigned count therefore drops only for a row that was counted before.
void KEL_SizeActionsPreviewDlg::CheckChanged(QTreeWidgetItem* item, int column) {
  if (m_filling || column != 0) return;
  KEL_SizeActionResult* result = ResultOf(item);
  if (!result) return;
  const bool checked = item->checkState(0) == Qt::Checked;
  if (checked && result->GetProcessStatus() == 0) {
    result->SetProcessStatus(1);
    ++m_checked;
  } else if (!checked && result->GetProcessStatus() == 1) {
    result->SetProcessStatus(0);
    --m_checked;
  } else {
    return;
  }
  UpdateStatus();
}

void KEL_SizeActionsPreviewDlg::SetChecked(QTreeWidgetItem* item, bool checked) {
  // The box's change signal does the counting.
  if (item) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void KEL_SizeActionsPreviewDlg::ActionClicked(QTreeWidgetItem* item, int column) {
  // The box's own change has been counted already; this only mends a row
  // whose status and box disagree.
  if (column == 0) CheckChanged(item, 0);
}

// Works on the current row, which in extended selection can be current without being highlighted;
// such a row is left alone.
void KEL_SizeActionsPreviewDlg::ActionDoubleClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_list->currentItem();
  if (!current || !current->isSelected()) return;
  SetChecked(current, current->checkState(0) != Qt::Checked);
}

void KEL_SizeActionsPreviewDlg::SelectActions() {
  for (QTreeWidgetItem* item : m_list->selectedItems()) SetChecked(item, true);
}

void KEL_SizeActionsPreviewDlg::UnselectActions() {
  for (QTreeWidgetItem* item : m_list->selectedItems()) SetChecked(item, false);
}

// Ticks the rows and leaves the highlight as it is. Rows ticked already are not counted twice,
// because CheckChanged compares with their status.
void KEL_SizeActionsPreviewDlg::SelectAllActions() {
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) SetChecked(m_list->topLevelItem(i), true);
}

void KEL_SizeActionsPreviewDlg::UnselectAllActions() {
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) SetChecked(m_list->topLevelItem(i), false);
}

// Only closes the dialog with the accepted result; PreviewAndExecute runs the actions once exec()
// has returned.
void KEL_SizeActionsPreviewDlg::ExecuteActions() { accept(); }

QMenu* KEL_SizeActionsPreviewDlg::BuildContextMenu() {
  QTreeWidgetItem* current = m_list->currentItem();
  if (!current || !current->isSelected()) return nullptr;
  auto* menu = new QMenu(this);
  menu->addAction("&Select Actions", this, &KEL_SizeActionsPreviewDlg::SelectActions);
  menu->addAction("&Unselect Actions", this, &KEL_SizeActionsPreviewDlg::UnselectActions);
  return menu;
}

void KEL_SizeActionsPreviewDlg::ShowContextMenu(const QPoint& globalPos) {
  // exec() blocks until the menu closes, so the menu is deleted only after the chosen command has
  // run. Deleting it also takes it off the dialog, its parent.
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  if (menu) menu->exec(globalPos);
}

int KEL_SizeActionsPreviewDlg::PreviewAndExecute(QWidget* parent, KEL_QuorixManager* manager,
                                                 int decorate, KEL_AppContext& context,
                                                 KEL_SizeReport* report, uint32_t* userCommands) {
  // Cleared before the early returns, so a closed preview or a null report leaves a count of 0.
  if (userCommands) *userCommands = 0;
  if (!report) return 0;
  {
    // The inner block destroys the preview before the first action starts, which is why the action
    // controller gets the caller's window as its parent.
    KEL_SizeActionsPreviewDlg preview(parent, report);
    preview.FillDialog();
    if (preview.exec() != QDialog::Accepted) return 0;
  }
  KEL_GuiActionCtrl gui(parent, manager, decorate);
  KEL_SizeActionCtrl actions(context.GetConfig(), context.GetConfigUser());
  return actions.ExecuteActions(report, &gui, userCommands) ? 1 : 0;
}
