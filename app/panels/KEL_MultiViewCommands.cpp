/*
 * Shows the saved commands as rows and passes on by name what the user asks of one. RefreshContent
 * stores each name in its row; the slots read it back through SelectedName, and most send it
 * through Call, which uses the installed OperationCall or else WindowOperation and the window's
 * editors. Running and reordering bypass Call and go straight to the launcher and the command
 * list. Drag handling comes from the base class, but Drop is replaced here so that the command
 * runs instead of a copy starting. Changes of the list come back as RefreshContent, which replaces
 * the rows.
 */
#include "app/panels/KEL_MultiViewCommands.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>

#include <mutex>
#include <utility>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/panels/KEL_MultiViewFactory.h"
#include "app/panels/KEL_PanelHost.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// The inputs mode of a command whose inputs the user supplies at each run.
constexpr uint32_t kInputsByUser = 1;

// A function-local static is built on first use, so a call can be installed however early in the
// process; until then it is empty.
KEL_MultiViewCommands::OperationCall& InstalledCall() {
  static KEL_MultiViewCommands::OperationCall call;
  return call;
}

// The command type of the add row an Add operation stands for: the
// operations follow the rows' order, separators left out. 0 when the
// operation adds nothing.
int AddTypeOf(KEL_MultiViewCommands::Operation operation, uint32_t* type) {
  using Op = KEL_MultiViewCommands::Operation;
  // The distance from the first Add value: kEdit gives 0 - 5 = -5 and is refused, kAddOrganize
  // gives 7 - 5 = 2 and takes the third row that has a text.
  const int wanted = static_cast<int>(operation) - static_cast<int>(Op::kAddSearch);
  if (wanted < 0) return 0;
  int index = 0;
  for (const KEL_AddCommandRow& row : KEL_AddCommandRows()) {
    if (!row.text) continue;
    // index advances on rows with a text only, so a separator before the wanted row does not shift
    // the match.
    if (index++ == wanted) {
      *type = row.type;
      return 1;
    }
  }
  return 0;
}

// The program's own hand-over: the window's command editors.
int WindowOperation(KEL_PanelHost* host, KEL_MultiViewCommands::Operation operation,
                    const std::string& name) {
  KEL_CommandEditors* editors = host->PanelCommandEditors();
  using Op = KEL_MultiViewCommands::Operation;
  // The result of AddTypeOf is tested and not the type, because 0 is a command type too: TypeIcon
  // has a picture for it.
  if (uint32_t type = 0; AddTypeOf(operation, &type)) {
    editors->AddCommand(type);
    return 1;
  }
  const char* command = name.c_str();
  switch (operation) {
    case Op::kEdit: return editors->EditCommand(command);
    case Op::kRename: return editors->RenameCommand(command);
    case Op::kDelete: return editors->DeleteCommand(command, 1, 1);
    // From the panel an existing desktop entry is asked about first.
    case Op::kDesktopShortcut: return editors->CreateCommandShortcut(command, 0);
    case Op::kKeyboardShortcut: return editors->SetCommandKeyboardShortcut(command);
    // Also reached by an Add operation past the last add row, which AddTypeOf has refused.
    default: return 0;
  }
}

}  // namespace

void KEL_MultiViewCommands::SetOperationCall(OperationCall call) { InstalledCall() = std::move(call); }

KEL_MultiViewCommands::KEL_MultiViewCommands(KEL_PanelHost* host, QTreeWidget* panel,
                                             KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewDropTarget(host, panel, reader, context) {
  // Every change of the command list the window makes shows here.
  if (m_host) {
    // The refresh replaces all rows, so a QTreeWidgetItem pointer must not be kept across anything
    // that can change the list.
    m_host->ListenToCommandList(this, [this] { RefreshContent(); });
  }
}

uint32_t KEL_MultiViewCommands::GetViewType() const { return KEL_MVIEW_COMMANDS; }

const char* KEL_MultiViewCommands::TypeIcon(uint32_t type) {
  static const char* const kIcons[] = {
      ":/images/quor_search.png",          ":/images/quor_organize_16px.png",
      ":/images/quorcls_16px.png",         ":/images/quorsize_16px.png",
      ":/images/quordup_16px.png",         ":/images/quorsig_16px.png",
      ":/images/file_copy_16px.png",       ":/images/file_move_16px.png",
      ":/images/file_delete_16px.png",     ":/images/quorsync_16px.png",
      ":/images/quor_monitor_16px.png",
  };
  // The table is indexed by type, so its order must follow the type numbers. Its eleven pictures
  // cover types 0 to 10: type 10 gives the monitor picture, 11 goes on to the page lookup.
  if (type < sizeof(kIcons) / sizeof(kIcons[0])) return kIcons[type];
  // A type of another engine: its page's picture.
  const KEL_CommandPage* page = KEL_GetCommandPage(type);
  if (page && page->viewIcon) return page->viewIcon;
  return ":/images/quor_errors_16px.png";
}

int KEL_MultiViewCommands::InitView() {
  InitListView("Commands");
  return 1;
}

int KEL_MultiViewCommands::RefreshContent() {
  // Must come before clear(), which deletes the row the highlight points at.
  ForgetDropHighlight();
  m_panel->clear();
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  if (!commands) return 1;
  // Held over the whole walk, so that a thread taking the same lock cannot change the list between
  // one node and the next.
  std::lock_guard<std::recursive_mutex> guard(commands->GetLock());
  for (KEL_CommandList::Node* node = commands->GetHead(); node; node = node->GetNext()) {
    const KEL_CommandInfo* info = node->GetItem();
    if (!info) continue;
    auto* row = new QTreeWidgetItem(m_panel);
    const std::string name = info->GetName();
    row->setText(0, QString::fromUtf8(name.c_str()));
    row->setIcon(0, KEL_ImageIcon(TypeIcon(info->GetType())));
    // The name's own bytes go beside the text: RowName gives back exactly these, even where the
    // conversion for display had to replace something.
    row->setData(0, Qt::UserRole, QByteArray(name.data(), static_cast<int>(name.size())));
  }
  return 1;
}

std::string KEL_MultiViewCommands::RowName(const QTreeWidgetItem* row) {
  if (!row) return {};
  const QByteArray bytes = row->data(0, Qt::UserRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string KEL_MultiViewCommands::SelectedName() const {
  QTreeWidgetItem* row = m_panel->currentItem();
  // The current row can be unselected, for instance after DragEnter cleared the selection; then no
  // command counts as chosen.
  if (!row || !row->isSelected()) return {};
  return RowName(row);
}

int KEL_MultiViewCommands::InputsModeOf(const std::string& name) const {
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  // The -1 never equals kInputsByUser, so the drop code refuses a missing command just as it
  // refuses one with another mode.
  if (!commands || name.empty()) return -1;
  std::lock_guard<std::recursive_mutex> guard(commands->GetLock());
  KEL_CommandInfo* info = nullptr;
  if (!commands->GetCommandInfo(name.c_str(), &info) || !info) return -1;
  // The mode is copied out while the lock is held; info is not used after its release.
  return static_cast<int>(info->GetInputsMode());
}

int KEL_MultiViewCommands::SelectCommand(const std::string& name) {
  for (int i = 0; i < m_panel->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_panel->topLevelItem(i);
    if (RowName(row) != name) continue;
    m_panel->clearSelection();
    // SelectedName needs the row to be both current and selected, so both are set.
    m_panel->setCurrentItem(row);
    row->setSelected(true);
    m_panel->scrollToItem(row);
    break;
  }
  // Without a match the selection stays as it was, and the result is still 1.
  return 1;
}

int KEL_MultiViewCommands::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) {
  ExecuteCommand();
  return 1;
}

int KEL_MultiViewCommands::Call(Operation operation, const std::string& name) {
  if (InstalledCall()) return InstalledCall()(m_host, operation, name);
  return WindowOperation(m_host, operation, name);
}

void KEL_MultiViewCommands::EditCommand() {
  const std::string name = SelectedName();
  if (!name.empty()) Call(Operation::kEdit, name);
}

void KEL_MultiViewCommands::ExecuteCommand() {
  const std::string name = SelectedName();
  // Not sent through Call, so an installed OperationCall does not see it.
  if (!name.empty()) m_host->PanelLauncher()->ExecuteUserCommand(name.c_str(), 0, nullptr, nullptr);
}

void KEL_MultiViewCommands::RenameCommand() {
  const std::string name = SelectedName();
  if (!name.empty()) Call(Operation::kRename, name);
}

void KEL_MultiViewCommands::DeleteCommand() {
  const std::string name = SelectedName();
  if (!name.empty()) Call(Operation::kDelete, name);
}

void KEL_MultiViewCommands::CreateDesktopShortcut() {
  const std::string name = SelectedName();
  if (!name.empty()) Call(Operation::kDesktopShortcut, name);
}

void KEL_MultiViewCommands::SetKeyboardShortcut() {
  const std::string name = SelectedName();
  if (!name.empty()) Call(Operation::kKeyboardShortcut, name);
}

void KEL_MultiViewCommands::MoveCommand(int up) {
  // Copied before the refresh, which deletes the row it is read from; SelectCommand then finds the
  // new row by it.
  const std::string name = SelectedName();
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  if (name.empty() || !commands) return;
  // The result is not looked at: the panel shows the list as it is now and
  // the command stays selected either way.
  if (up) {
    commands->MoveCommandUp(name.c_str());
  } else {
    commands->MoveCommandDown(name.c_str());
  }
  RefreshContent();
  SelectCommand(name);
}

void KEL_MultiViewCommands::MoveCommandUp() { MoveCommand(1); }

void KEL_MultiViewCommands::MoveCommandDown() { MoveCommand(0); }

QMenu* KEL_MultiViewCommands::BuildContextMenu() {
  auto* menu = new QMenu(m_panel);
  QMenu* add = menu->addMenu(KEL_ImageIcon(":/images/quor_add_16px.png"), "Add New");
  // The editors' add rows without their mnemonics; each stands for the next
  // Add operation.
  int next = static_cast<int>(Operation::kAddSearch);
  for (const KEL_AddCommandRow& row : KEL_AddCommandRows()) {
    if (!row.text) {
      add->addSeparator();
      continue;
    }
    const auto operation = static_cast<Operation>(next++);
    QString text = QString::fromUtf8(row.text);
    text.remove(QLatin1Char('&'));
    // The lambda copies its operation, since next moves on. With kAddSearch = 5, the third row
    // with a text gets 7 whether or not a separator stands before it.
    add->addAction(KEL_ImageIcon(row.icon), text, this,
                   [this, operation] { Call(operation, std::string()); });
  }
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_file_attr_16px.png"), "Edit Command ...", this,
                  &KEL_MultiViewCommands::EditCommand);
  menu->addAction(KEL_ImageIcon(":/images/quor_play.png"), "Execute Command ...", this,
                  &KEL_MultiViewCommands::ExecuteCommand);
  menu->addAction(KEL_ImageIcon(":/images/keyboard_16px.png"), "Set Keyboard Shortcut ...", this,
                  &KEL_MultiViewCommands::SetKeyboardShortcut);
  menu->addAction(KEL_ImageIcon(":/images/command_shortcut_16px.png"), "Create Desktop Shortcut",
                  this, &KEL_MultiViewCommands::CreateDesktopShortcut);
  menu->addAction("Rename Command ...", this, &KEL_MultiViewCommands::RenameCommand);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_move_up_16px.png"), "Move Command Up ...", this,
                  &KEL_MultiViewCommands::MoveCommandUp);
  menu->addAction(KEL_ImageIcon(":/images/quor_move_down_16px.png"), "Move Command Down ...", this,
                  &KEL_MultiViewCommands::MoveCommandDown);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "Delete Command", this,
                  &KEL_MultiViewCommands::DeleteCommand);
  return menu;
}

int KEL_MultiViewCommands::ContextMenu(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // exec returns once the menu is closed, and the chosen action has been triggered by then, so the
  // menu can be deleted straight after.
  menu->exec(event->globalPos());
  delete menu;
  return 1;
}

bool KEL_MultiViewCommands::AcceptsDropOn(QTreeWidgetItem* row) {
  return InputsModeOf(RowName(row)) == static_cast<int>(kInputsByUser);
}

// A drop on a command starts no copy or move: Drop runs the command.
bool KEL_MultiViewCommands::DropLocation(QTreeWidgetItem* /*row*/, std::string* /*path*/) {
  return false;
}

Qt::DropAction KEL_MultiViewCommands::DropActionFor(Qt::KeyboardModifiers /*modifiers*/) const {
  return Qt::CopyAction;
}

int KEL_MultiViewCommands::Drop(QDropEvent* event) {
  ClearDropHighlight();
  const bool ours = event->mimeData() && event->mimeData()->hasFormat(kMimeFormat);
  QTreeWidgetItem* row = ours ? m_panel->itemAt(event->position().toPoint()) : nullptr;
  // A copy of the name, since running the command may refresh the list and delete the row.
  const std::string name = RowName(row);
  // Checked again at the drop: the list may have changed since DragMove accepted the row, and
  // DragMove does not ask again while the cursor stays on it.
  if (!row || InputsModeOf(name) != static_cast<int>(kInputsByUser)) {
    event->ignore();
    return 0;
  }
  // Reported as a copy, so that the source of the drag does not remove the items as it might after
  // a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return RunOnSelection(name);
}

int KEL_MultiViewCommands::RunOnSelection(const std::string& name) {
  // The name must be set first, because ExecuteDroppedCommand is passed none.
  m_host->PanelLauncher()->SetDropCommand(name.c_str());
  return m_host->PanelLauncher()->ExecuteDroppedCommand() ? 1 : 0;
}
