/*
 * Shows the cleanup manager's tasks as rows with a check box, file count, size and share bar, and
 * lets the user choose what to clean up and how to wipe it. The selection lives in the tasks and
 * the manager, not in the widgets: row clicks, menu commands and the level box write it there, and
 * the check boxes, level box and status line are then brought into line. The constructor makes no
 * rows, so UpdateDialog has to run before the dialog is of use. Confirming only stores the wipe
 * mode in the manager and accepts; the cleanup itself is left to the caller.
 */
#include "gui/cleanup/KEL_CleanUpDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "core/cleanup/KEL_ClupManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr int kTaskRole = Qt::UserRole;
constexpr const char* kPickText = "Select File Categories To Cleanup";

// The pointer is borrowed from the manager's task list, so a row is usable only while its task
// exists. An item without this data gives null, which is why the callers test the result.
KEL_ClupTask* RowTask(const QTreeWidgetItem* item) {
  return static_cast<KEL_ClupTask*>(item->data(0, kTaskRole).value<void*>());
}

// The zero test prevents a division by zero when nothing was found. 250 of 1000 gives 25.0.
double Percent(uint64_t space, uint64_t total) {
  if (space == 0 || total == 0) return 0;
  return static_cast<double>(space) / static_cast<double>(total) * 100.0;
}

}  // namespace

// The row order is a contract: the wipe box is filled from this array and CleanUp uses the box's
// index to look up the row. The first row, the one without a wipe, is the default. A change in the
// number of rows must also reach the bound in CleanUp.
const tagKEL_CLUP_WIPE_CHOICE kKEL_ClupWipeChoices[9] = {
    {"Delete All Selected Files", 0, 0},
    {"Single Pass, Single Pattern Data Wipe", 1, 0},
    {"Two Passes, Dual Pattern Data Wipe", 1, 1},
    {"Three Passes, Dual Pattern + Random", 1, 2},
    {"Four Passes, Dual Pattern Data Wipe", 1, 3},
    {"Five Passes, Dual Pattern + Random", 1, 4},
    {"DOD 5220.22-M Data Wipe (7 passes)", 1, 5},
    {"Bruce Schneier's Data Wipe (7 passes)", 1, 6},
    {"Gutmann's Maximum Security (35 passes)", 1, 7},
};

// 98 is the inner width of the bar's frame in pixels. The cast cuts the fraction off: 250 of 1000
// gives 24.5 and so 24, while 1 of 1000 gives 0 and no bar at all.
int KEL_ClupBarWidth(uint64_t space, uint64_t total) {
  if (space == 0 || total == 0) return 0;
  return static_cast<int>(static_cast<double>(space) / static_cast<double>(total) * 98.0);
}

QPixmap KEL_ClupBarImage(uint64_t space, uint64_t total) {
  QPixmap image(100, 14);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, 12);
  gradient.setColorAt(0, QColor("#C6EAF8"));
  gradient.setColorAt(0.5, QColor("#86AAD8"));
  gradient.setColorAt(1, QColor("#B6DAE8"));
  painter.setPen(Qt::darkGray);
  painter.setBrush(Qt::white);
  // A one pixel pen draws the right and bottom edges just outside the rectangle, at x 99 and y 13,
  // so the frame fills the 100 by 14 image. That leaves x 1 to 98 and y 1 to 12 inside, which a
  // bar of width 98 fills exactly.
  painter.drawRect(QRect(QPoint(0, 0), QPoint(98, 12)));
  const int w = KEL_ClupBarWidth(space, total);
  if (w > 0) painter.fillRect(QRect(QPoint(1, 1), QPoint(w, 12)), gradient);
  const QString text = QString::fromStdString(KEL_FormatPercentString(Percent(space, total)));
  painter.setPen(Qt::black);
  // Centred on x 50 by taking off half the text's width: a text 30 pixels wide starts at 35. The
  // 11 is the baseline, not the top of the text.
  painter.drawText(50 - painter.fontMetrics().horizontalAdvance(text) / 2, 11, text);
  return image;
}

void KEL_ClupCategoryView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KEL_CleanUpDlg::KEL_CleanUpDlg(QWidget* parent, const char* commandName, KEL_AppContext& /*context*/,
                               KEL_ClupManager* manager)
    : QDialog(parent),
      m_manager(manager) {
  m_valid = 1;
  setModal(true);
  setWindowTitle(commandName && *commandName ? QString::fromUtf8(commandName) : QString("Disk Cleanup"));
  auto* layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  // The sentence of an empty scan names every place it looked in: it goes
  // on over as many lines as it needs.
  m_status->setWordWrap(true);
  m_status->SetStatusString(KEL_STATUS_INFO, kPickText);
  layout->addWidget(m_status);

  m_view = new KEL_ClupCategoryView(this, this);
  m_view->setIconSize(QSize(16, 16));
  m_view->setUniformRowHeights(true);
  m_view->setRootIsDecorated(false);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(6);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setHeaderLabels({"", "", "Category", "Files", "Space", "Space (%)"});
  // The last column's 10 is only a starting value, since the stretched last section takes whatever
  // width is left.
  const int widths[] = {24, 24, 140, 80, 100, 10};
  for (int c = 0; c < 6; ++c) m_view->setColumnWidth(c, widths[c]);
  m_view->header()->setSectionsMovable(false);
  m_view->header()->setStretchLastSection(true);
  // Qt toggles a clicked check box before it emits itemClicked, so the slot already reads the new
  // state.
  connect(m_view, &QTreeWidget::itemClicked, this, &KEL_CleanUpDlg::ItemClicked);
  layout->addWidget(m_view, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_levels = new QComboBox(this);
  m_levels->setMinimumSize(100, 24);
  m_levels->addItems({"Safe Mode", "Normal Mode", "Full Cleanup"});
  // Current before the connection, so that building applies no level.
  m_levels->setCurrentIndex(1);
  connect(m_levels, &QComboBox::currentIndexChanged, this, &KEL_CleanUpDlg::SelectLevelChanged);
  m_wipes = new QComboBox(this);
  m_wipes->setMinimumHeight(24);
  for (const auto& choice : kKEL_ClupWipeChoices) m_wipes->addItem(choice.text);
  m_wipes->setCurrentIndex(0);
  m_wipes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_cleanup = new KEL_DialogButton(this, "Clean&up", 74);
  m_cleanup->SetSmallIcon(":/images/quor_play_16px.png");
  connect(m_cleanup, &QPushButton::clicked, this, &KEL_CleanUpDlg::CleanUp);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  auto* row = KEL_MakeButtonRow({m_levels, m_wipes}, {m_cleanup, m_close}, nullptr);
  layout->addLayout(row);

  resize(QSize(530, 284).expandedTo(sizeHint()));
  // Taken after the resize, so the minimum is the expanded size, not the bare 530 by 284.
  setMinimumSize(size());
  // With the focus on Close, a Space pressed at once closes the dialog instead of confirming a
  // cleanup.
  m_close->setFocus();
}

int KEL_CleanUpDlg::UpdateDialog() {
  UpdateStatus();
  return UpdateCategoryView();
}

// An empty result means there is something to show, or no manager; a single task with a found file
// is enough. Otherwise the tasks' root directories are collected in task order, without empty ones
// and without repeats, so three tasks over two directories name two places.
QString KEL_CleanUpDlg::NothingFoundText() const {
  if (!m_manager) return {};
  QStringList places;
  for (const auto& task : m_manager->GetTaskList()) {
    if (task->GetFoundFiles()) return {};
    const char* root = task->GetRootDirectory();
    const QString place = QString::fromUtf8(root ? root : "");
    if (!place.isEmpty() && !places.contains(place)) places << place;
  }
  // No category's folder existed, so no task was made: name where the scan
  // looked for them.
  if (m_manager->GetTaskList().empty())
    for (const std::string& place : KEL_ClupManager::GetScanPlaces()) places << QString::fromStdString(place);
  return KEL_NothingFoundText(places);
}

void KEL_CleanUpDlg::GrowToStatus() {
  // Laying out first makes the label's width current; the height needed by the wrapped text
  // depends on it.
  if (layout()) layout()->activate();
  // If the text needs 80 pixels and the label has 48, the window asks for 32 more in height. A
  // label that is already tall enough changes nothing, so this never shrinks the window.
  const int lacking = m_status->heightForWidth(m_status->width()) - m_status->height();
  if (lacking > 0) KEL_ResizeToScreen(this, size() + QSize(0, lacking), 0.9);
}

int KEL_CleanUpDlg::UpdateStatus() {
  const uint32_t files = m_manager ? m_manager->GetSelectedFiles() : 0;
  // An empty run says so, with the places it looked in.
  const QString nothing = NothingFoundText();
  // Must come before the test for zero selected files: an empty scan has none selected either, and
  // would otherwise ask the user to pick among categories that hold nothing.
  if (!nothing.isEmpty()) {
    m_statusKind = KEL_STATUS_INFO;
    m_status->SetStatusString(m_statusKind, nothing.toUtf8().constData());
    GrowToStatus();
    return 1;
  }
  if (files == 0) {
    m_statusKind = KEL_STATUS_INFO;
    m_status->SetStatusString(m_statusKind, kPickText);
    return 1;
  }
  // A nonzero file count can only have come from a manager, so the pointer needs no further test
  // here.
  const uint64_t space = m_manager->GetSelectedSpace();
  char text[512];
  // The size is left out when the selected files take no space: three empty files read "3 Files -
  // Selected For Cleanup".
  if (space != 0) {
    char size[64] = "";
    KEL_FormatSize(space, size, sizeof size);
    std::snprintf(text, sizeof text, "%lu File%s, %s - Selected For Cleanup", static_cast<unsigned long>(files),
                  files == 1 ? "" : "s", size);
  } else {
    std::snprintf(text, sizeof text, "%lu File%s - Selected For Cleanup", static_cast<unsigned long>(files),
                  files == 1 ? "" : "s");
  }
  // The kind of status follows the level box, so the box has to show the right level before this
  // runs. Safe and Normal Mode show success and Full Cleanup progress; anything else, such as no
  // current entry (-1), shows plain information.
  const int level = m_levels->currentIndex();
  m_statusKind = level == 0 || level == 1 ? KEL_STATUS_SUCCESS : level == 2 ? KEL_STATUS_PROGRESS : KEL_STATUS_INFO;
  m_status->SetStatusString(m_statusKind, text);
  return 1;
}

// Rebuilds every row, which drops the highlighting; UpdateCheckStates is the lighter way when only
// the ticks changed. The bars are measured against the manager's total space. Without a manager
// the list stays empty.
int KEL_CleanUpDlg::UpdateCategoryView() {
  m_view->clear();
  if (!m_manager) return 1;
  const uint64_t total = m_manager->GetTotalSpace();
  const QIcon icon = KEL_ImageIcon(":/images/file_delete_16px.png");
  for (auto& task : m_manager->GetTaskList()) {
    auto* item = new QTreeWidgetItem(m_view);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, task->GetSelected() ? Qt::Checked : Qt::Unchecked);
    item->setIcon(1, icon);
    item->setText(2, QString::fromUtf8(task->GetName()));
    item->setText(3, QString::number(task->GetFoundFiles()));
    char size[64] = "";
    KEL_FormatSize(task->GetFoundSpace(), size, sizeof size);
    item->setText(4, QString::fromUtf8(size));
    item->setData(5, Qt::DecorationRole, KEL_ClupBarImage(task->GetFoundSpace(), total));
    item->setData(0, kTaskRole, QVariant::fromValue<void*>(task.get()));
  }
  return 1;
}

// Carries the state from the tasks to the boxes, the opposite way to ItemClicked. Setting a box
// from code emits no itemClicked, so the two do not call each other.
int KEL_CleanUpDlg::UpdateCheckStates() {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_view->topLevelItem(i);
    KEL_ClupTask* task = RowTask(item);
    if (task) item->setCheckState(0, task->GetSelected() ? Qt::Checked : Qt::Unchecked);
  }
  return 1;
}

// setCurrentIndex calls SelectLevelChanged before it returns. Without the guard that slot would
// apply the whole level to the tasks and overwrite the individual choice the level was just worked
// out from.
void KEL_CleanUpDlg::ShowLevel(uint32_t level) {
  m_guard = true;
  m_levels->setCurrentIndex(static_cast<int>(level));
  m_guard = false;
}

// Copies every box into its task, whichever row or column was clicked, so a click beside a box
// just writes the same states again. The counters are updated only after all the tasks are set,
// and they yield the level to show; the status comes last because it reads both.
void KEL_CleanUpDlg::ItemClicked(QTreeWidgetItem*, int) {
  if (!m_manager) return;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_view->topLevelItem(i);
    KEL_ClupTask* task = RowTask(item);
    if (task) task->SetSelected(item->checkState(0) == Qt::Checked);
  }
  uint32_t level = 0;
  m_manager->UpdateSelectCounters(&level);
  ShowLevel(level);
  UpdateStatus();
}

void KEL_CleanUpDlg::SelectLevelChanged(int level) {
  // The guard marks a change made by ShowLevel, and a negative index means that the box has no
  // current entry. Neither is a level the user chose.
  if (m_guard || !m_manager || level < 0) return;
  m_manager->SetSelectLevel(static_cast<uint32_t>(level));
  UpdateCheckStates();
  UpdateStatus();
}

// With `allRows` false only highlighted rows change, whether ticked or not. The tasks are written
// first, then the counters, level box and status follow, and the boxes are redrawn from the tasks
// at the end.
int KEL_CleanUpDlg::SetSelection(bool allRows, int value) {
  if (!m_manager) return 1;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_view->topLevelItem(i);
    if (!allRows && !item->isSelected()) continue;
    KEL_ClupTask* task = RowTask(item);
    if (task) task->SetSelected(value);
  }
  uint32_t level = 0;
  m_manager->UpdateSelectCounters(&level);
  ShowLevel(level);
  UpdateStatus();
  return UpdateCheckStates();
}

// Works through the box's signal: when the index changes to 1, SelectLevelChanged applies that
// level to the manager and refreshes the ticks and the status.
void KEL_CleanUpDlg::ResetSelection() { m_levels->setCurrentIndex(1); }

QMenu* KEL_CleanUpDlg::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  connect(menu->addAction("Select"), &QAction::triggered, this, &KEL_CleanUpDlg::Select);
  connect(menu->addAction("Unselect"), &QAction::triggered, this, &KEL_CleanUpDlg::Unselect);
  menu->addSeparator();
  connect(menu->addAction("Select All"), &QAction::triggered, this, &KEL_CleanUpDlg::SelectAll);
  connect(menu->addAction("Unselect All"), &QAction::triggered, this, &KEL_CleanUpDlg::UnselectAll);
  menu->addSeparator();
  connect(menu->addAction("Reset Selection"), &QAction::triggered, this, &KEL_CleanUpDlg::ResetSelection);
  return menu;
}

void KEL_CleanUpDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The menu is a child of the dialog and would stay until the dialog goes, one more for each
  // right click; the unique_ptr deletes it on return. exec() blocks, so a chosen command has run
  // by then.
  std::unique_ptr<QMenu> menu(BuildContextMenu(this));
  menu->exec(event->globalPos());
}

// With nothing selected the dialog stays open and repeats the prompt. Otherwise the wipe mode must
// be stored before accept(), as the caller goes on once exec() returns.
void KEL_CleanUpDlg::CleanUp() {
  if (!m_manager || m_manager->GetSelectedFiles() == 0) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", kPickText);
    return;
  }
  const int index = m_wipes->currentIndex();
  // An index outside the table, such as -1 for no current entry, falls back to row 0, deletion
  // without a wipe. Index 3, "Three Passes", passes wipe 1 and mode 2.
  const tagKEL_CLUP_WIPE_CHOICE& choice = kKEL_ClupWipeChoices[index >= 0 && index < 9 ? index : 0];
  m_manager->SetWipeMode(choice.wipe, choice.mode);
  accept();
}
