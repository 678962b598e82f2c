/*
 * Shows the user's saved commands in a list with a search text and a type filter, and offers the
 * actions on them. FillCommandList rebuilds the rows from the store; the search, the filter and
 * the editors' CommandListUpdated signal all lead to it. Actions take the command's name from the
 * selected rows and pass it either to KEL_CommandEditors, for work that needs its dialogs, or
 * directly to the command list, for copying, moving, importing and exporting. Rows are thrown away
 * at each refill, so actions hold names or ids across it, not items. The creator has to call
 * FillCommandList before showing the dialog.
 */
#include "app/commands/KEL_CommandManagerDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptFiles.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr size_t kCommandPathSize = 4096;
// The item data role under which column 0 of a row keeps the command's id; SelectCommand finds
// rows by it.
constexpr int kIdRole = Qt::UserRole;

void Tell(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, QStringLiteral("Message"),
                         QString::fromUtf8(text));
}

QToolButton* SmallToolButton(QWidget* parent, const char* icon, const char* tip) {
  auto* button = new QToolButton(parent);
  button->setIcon(QIcon(QString::fromUtf8(icon)));
  button->setAutoRaise(true);
  button->setFixedSize(24, 24);
  button->setToolTip(QString::fromUtf8(tip));
  // Clicking such a button leaves the keyboard focus where it was, for instance in the search
  // field.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

KEL_DialogButton* Button(QWidget* parent, const char* text, int width, const char* icon) {
  auto* button = new KEL_DialogButton(parent, text, width);
  if (icon) button->SetSmallIcon(icon);
  return button;
}

std::string UserDir() {
  char dir[256] = {};
  // On failure the empty string goes to the file dialogs as their starting directory, so the
  // action still continues.
  if (!KEL_GetUserDir(dir, sizeof dir)) return {};
  return dir;
}

std::string Normalised(const std::string& path) {
  char out[kCommandPathSize] = {};
  // A path that cannot be normalised is used as it came, so callers always get a path to try and
  // leave the refusal to the store.
  if (!KEL_NormalizePath(path.c_str(), out, sizeof out, 0)) return path;
  return out;
}

}  // namespace

void KEL_CommandTree::contextMenuEvent(QContextMenuEvent* event) {
  // The tree keeps no menu of its own; the dialog owns the menu because its entries call the
  // dialog's slots.
  m_dialog->ShowContextMenu(event);
}

// `editors` may be null: the list, the search and the store's own actions still work, while the
// Add entries and the actions that go through the editors do nothing.
KEL_CommandManagerDlg::KEL_CommandManagerDlg(QWidget* parent, KEL_AppContext& context, KEL_CommandEditors* editors)
    : QDialog(parent), m_user(context.GetConfigUser()), m_editors(editors) {
  setWindowTitle(QStringLiteral("User-Defined Commands"));
  setModal(true);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  // Search row.
  auto* searchRow = new QHBoxLayout();
  m_search = new QLineEdit(this);
  m_search->setMaxLength(128);
  m_search->setMinimumWidth(226);
  m_search->setPlaceholderText(QStringLiteral("Search commands"));
  auto* find = SmallToolButton(this, ":/images/quor_search.png", "Search");
  auto* clear = SmallToolButton(this, ":/images/clear_16px.png", "Clear");
  m_viewMode = new QComboBox(this);
  m_viewMode->setMinimumWidth(188);
  // Every type, then the view-mode rows of the engines' command pages.
  m_viewMode->addItem(QIcon(QStringLiteral(":/images/commands_16px.png")), QStringLiteral("View All Command Types"),
                      -1);
  // Each row carries its type as an int, because FillCommandList reads the current row's data with
  // toInt. The first row's -1 stands for no filter.
  for (const KEL_CommandViewRow& mode : KEL_CommandViewRows()) {
    m_viewMode->addItem(QIcon(QString::fromUtf8(mode.icon)), QString::fromUtf8(mode.text),
                        static_cast<int>(mode.type));
  }
  searchRow->addWidget(m_search);
  searchRow->addWidget(find);
  searchRow->addWidget(clear);
  searchRow->addWidget(m_viewMode, 1);
  layout->addLayout(searchRow);

  // The list.
  m_tree = new KEL_CommandTree(this, this);
  // Column 0 shows the type's icon and holds the id, and column 1 is the name the actions read
  // back, so changing the column order means changing FillCommandList, SelectCommand and
  // CurrentName too.
  KEL_SetUpManagerList(m_tree, {QString(), QStringLiteral("Name"), QStringLiteral("Shortcut"),
                                QStringLiteral("Type")},
                       {22, 196, 80, 80});
  layout->addWidget(m_tree, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  // Buttons.
  m_add = Button(this, "&Add", 60, ":/images/quor_add_16px.png");
  m_edit = Button(this, "&Edit", 60, ":/images/quor_options_16px.png");
  m_delete = Button(this, "&Delete", 68, ":/images/quor_close_16px.png");
  m_import = Button(this, "&Import", 72, ":/images/quor_link_16px.png");
  m_export = Button(this, "E&xport", 60, nullptr);
  m_close = Button(this, KEL_ButtonText::kClose, 60, nullptr);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(m_add);
  buttons->addWidget(m_edit);
  buttons->addWidget(m_delete);
  buttons->addStretch(1);
  buttons->addWidget(m_import);
  buttons->addWidget(m_export);
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);

  // The Add menu calls the editors' wizard.
  m_addMenu = new QMenu(this);
  for (const KEL_AddCommandRow& add : KEL_AddCommandRows()) {
    // A row without text is a separator and has no type to add.
    if (!add.text) {
      m_addMenu->addSeparator();
      continue;
    }
    QAction* action =
        m_addMenu->addAction(QIcon(QString::fromUtf8(add.icon)), QString::fromUtf8(add.text));
    // The type is captured by value because `add` belongs to a list that is gone after the loop.
    // With the editors as context object, Qt drops the connection when they are destroyed.
    if (m_editors) {
      connect(action, &QAction::triggered, m_editors,
              [editors = m_editors, type = add.type] { editors->AddCommand(type); });
    }
  }
  m_add->setMenu(m_addMenu);

  connect(m_search, &QLineEdit::returnPressed, this, &KEL_CommandManagerDlg::SearchCommand);
  connect(find, &QToolButton::clicked, this, &KEL_CommandManagerDlg::SearchCommand);
  connect(clear, &QToolButton::clicked, this, &KEL_CommandManagerDlg::ClearSearch);
  // Connected only after the rows are in: the first addItem moves the index from -1 to 0, and that
  // change would otherwise have called FillCommandList before the tree existed.
  connect(m_viewMode, &QComboBox::currentIndexChanged, this,
          &KEL_CommandManagerDlg::ViewModeChanged);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_CommandManagerDlg::ItemClicked);
  connect(m_edit, &QPushButton::clicked, this, &KEL_CommandManagerDlg::EditCommand);
  connect(m_delete, &QPushButton::clicked, this, &KEL_CommandManagerDlg::DeleteCommand);
  connect(m_import, &QPushButton::clicked, this, &KEL_CommandManagerDlg::ImportCommand);
  connect(m_export, &QPushButton::clicked, this, &KEL_CommandManagerDlg::ExportCommandXml);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  // This brings changes made through the editors, such as a rename or an added command, into the
  // rows without each slot refilling them.
  if (m_editors) {
    connect(m_editors, &KEL_CommandEditors::CommandListUpdated, this,
            &KEL_CommandManagerDlg::CommandListUpdated);
  }

  // Return in the search field searches; only a focused button answers it.
  for (KEL_DialogButton* b : {m_add, m_edit, m_delete, m_import, m_export, m_close}) {
    b->setDefault(false);
  }
  // expandedTo takes the larger value in each direction, so a hint of 600 by 200 gives 600 by 300.
  // Long button texts or large fonts can thus widen the dialog but not shrink it below 544 by 300.
  setMinimumSize(QSize(544, 300).expandedTo(minimumSizeHint()));
  resize(QSize(544, 300).expandedTo(sizeHint()));
  // With the focus on Close, the search field shows its placeholder and does not catch the first
  // keys typed.
  m_close->setFocus();
}

QMenu* KEL_CommandManagerDlg::GetContextMenu() {
  // The menu is built on first use and then kept; the dialog is its parent and deletes it.
  if (m_contextMenu) return m_contextMenu;
  m_contextMenu = new QMenu(this);
  struct Entry {
    const char* text;
    const char* icon;
    void (KEL_CommandManagerDlg::*slot)();
  };
  static const Entry kEntries[] = {
      {"&Edit Command ...", ":/images/quor_file_attr_16px.png",
       &KEL_CommandManagerDlg::EditCommand},
      {"&Copy Command ...", ":/images/file_copy_16px.png", &KEL_CommandManagerDlg::CopyCommand},
      {"E&xecute Command ...", ":/images/quor_play.png", &KEL_CommandManagerDlg::ExecuteCommand},
      {"Set &Keyboard Shortcut ...", ":/images/keyboard_16px.png",
       &KEL_CommandManagerDlg::SetKeyboardShortcut},
      {"Create Des&ktop Shortcut", ":/images/command_shortcut_16px.png",
       &KEL_CommandManagerDlg::CreateDesktopShortcut},
      {"&Rename Command ...", nullptr, &KEL_CommandManagerDlg::RenameCommand},
      {nullptr, nullptr, nullptr},
      {"Move Command &Up", ":/images/quor_move_up_16px.png", &KEL_CommandManagerDlg::MoveUp},
      {"Move Command &Down", ":/images/quor_move_down_16px.png", &KEL_CommandManagerDlg::MoveDown},
      {nullptr, nullptr, nullptr},
      {"&Import Commands ...", ":/images/quor_link_16px.png",
       &KEL_CommandManagerDlg::ImportCommand},
      {"Export to X&ML Format ...", nullptr, &KEL_CommandManagerDlg::ExportCommandXml},
      {"Export to &QZN Format ...", nullptr, &KEL_CommandManagerDlg::ExportCommandQzn},
      {nullptr, nullptr, nullptr},
      {"De&lete Command", ":/images/quor_close_16px.png", &KEL_CommandManagerDlg::DeleteCommand},
  };
  for (const Entry& entry : kEntries) {
    // An entry with null text is a separator, and its null slot must not reach connect. In the
    // other entries a null icon only selects the addAction form without an icon.
    if (!entry.text) {
      m_contextMenu->addSeparator();
      continue;
    }
    QAction* action = entry.icon ? m_contextMenu->addAction(QIcon(QString::fromUtf8(entry.icon)),
                                                            QString::fromUtf8(entry.text))
                                 : m_contextMenu->addAction(QString::fromUtf8(entry.text));
    connect(action, &QAction::triggered, this, entry.slot);
  }
  return m_contextMenu;
}

void KEL_CommandManagerDlg::ShowContextMenu(QContextMenuEvent* event) {
  if (event) GetContextMenu()->exec(event->globalPos());
}

// Rebuilds the rows in store order from those commands that pass both the type filter and the
// search text. The selection is lost with the old rows; Move restores it through SelectCommand.
// Without a store the list stays empty and the result is 0.
int KEL_CommandManagerDlg::FillCommandList() {
  const int filter = m_viewMode->currentData().toInt();
  m_tree->clear();
  const QByteArray search = m_search->text().toUtf8();
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  if (!commands) return 0;
  // Held over the whole walk, so that the list's nodes and headers cannot change under another
  // thread that takes the same lock.
  std::lock_guard<std::recursive_mutex> lock(commands->GetLock());
  for (auto* node = commands->GetHead(); node; node = node->GetNext()) {
    const KEL_CommandInfo* info = node->GetItem();
    // The -1 is tested before the cast, since as an unsigned number it would be compared as a
    // type. With a filter of 7 only commands of type 7 pass.
    if (filter != -1 && static_cast<uint32_t>(filter) != info->GetType()) continue;
    // The search compares UTF-8 bytes and heeds case: "back" finds "My backup" but not "Backup".
    // An empty text lets every name through.
    if (!search.isEmpty() && !QByteArray(info->GetName()).contains(search)) continue;
    auto* item = new QTreeWidgetItem(m_tree);
    item->setIcon(0, QIcon(QString::fromUtf8(KEL_CommandInfo::GetIconName(info->GetType()))));
    item->setText(1, QString::fromUtf8(info->GetName()));
    item->setText(2, QString::fromUtf8(info->GetShortcut()));
    item->setText(3, QString::fromUtf8(KEL_CommandInfo::GetTypeDescr(info->GetType())));
    // Stored as an unsigned 64-bit value, matching the toULongLong in SelectCommand.
    item->setData(0, kIdRole, static_cast<qulonglong>(info->GetId()));
  }
  return 1;
}

// Gives 1 even when no row has the id, for instance when the filter hides that command; the
// selection then simply stays empty after a refill.
int KEL_CommandManagerDlg::SelectCommand(uint32_t id) {
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item->data(0, kIdRole).toULongLong() != id) continue;
    m_tree->setCurrentItem(item);
    item->setSelected(true);
    m_tree->scrollToItem(item);
    break;
  }
  return 1;
}

int KEL_CommandManagerDlg::CurrentName(QByteArray* name) const {
  QTreeWidgetItem* item = m_tree->currentItem();
  // In Qt the current row and the selected rows are separate: Ctrl-click can deselect a row that
  // stays current. Requiring both keeps the actions off a row that is not highlighted. With
  // several rows selected, the name is that of the current one.
  if (!item || !item->isSelected()) return 0;
  *name = item->text(1).toUtf8();
  return name->isEmpty() ? 0 : 1;
}

void KEL_CommandManagerDlg::ItemClicked(QTreeWidgetItem*, int) { EditCommand(); }
void KEL_CommandManagerDlg::ViewModeChanged(int) { FillCommandList(); }
void KEL_CommandManagerDlg::SearchCommand() { FillCommandList(); }
void KEL_CommandManagerDlg::CommandListUpdated() { FillCommandList(); }

void KEL_CommandManagerDlg::EditCommand() {
  QByteArray name;
  // `name` is this slot's own copy, so it stays valid when the editors' signal refills the rows
  // during the call.
  if (CurrentName(&name) && m_editors) m_editors->EditCommand(name.constData());
}

void KEL_CommandManagerDlg::RenameCommand() {
  QByteArray name;
  if (CurrentName(&name) && m_editors) m_editors->RenameCommand(name.constData());
}

void KEL_CommandManagerDlg::CreateDesktopShortcut() {
  QByteArray name;
  // The 1 replaces an existing desktop entry of that name without asking.
  if (CurrentName(&name) && m_editors) m_editors->CreateCommandShortcut(name.constData(), 1);
}

void KEL_CommandManagerDlg::SetKeyboardShortcut() {
  QByteArray name;
  if (CurrentName(&name) && m_editors) m_editors->SetCommandKeyboardShortcut(name.constData());
}

void KEL_CommandManagerDlg::ExecuteCommand() {
  QByteArray name;
  if (CurrentName(&name) && m_editors) m_editors->RunCommand(name.constData());
}

void KEL_CommandManagerDlg::CopyCommand() {
  QByteArray name;
  if (!CurrentName(&name)) return;
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  if (!commands) return;
  char newName[KEL_COMMAND_NAME_SIZE] = {};
  // Cancelling the prompt ends here, before the store is touched.
  if (!KEL_EnterNewCommandName(this, "Copy Command", commands, name.constData(), newName)) return;
  commands->CopyCommand(name.constData(), newName);
  // Copying goes directly to the store, which sends no signal to this dialog from here, so the
  // rows are refilled by hand.
  FillCommandList();
}

void KEL_CommandManagerDlg::Move(int up) {
  QByteArray name;
  if (!CurrentName(&name)) return;
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  KEL_CommandInfo* info = nullptr;
  if (!commands || !commands->GetCommandInfo(name.constData(), &info)) return;
  // The id is taken before the move because the refill deletes the rows and with them the
  // selection. Selecting by id afterwards lets the user move the same command several times in a
  // row.
  const uint32_t id = info->GetId();
  // The store is given only the name and knows nothing of the filter, so the move applies to the
  // full order, including commands that are hidden at the moment.
  if (up) {
    commands->MoveCommandUp(name.constData());
  } else {
    commands->MoveCommandDown(name.constData());
  }
  FillCommandList();
  SelectCommand(id);
}

void KEL_CommandManagerDlg::MoveUp() { Move(1); }
void KEL_CommandManagerDlg::MoveDown() { Move(0); }

void KEL_CommandManagerDlg::DeleteCommand() {
  QTreeWidgetItem* current = m_tree->currentItem();
  if (!current || !current->isSelected()) return;
  // One question covers the whole selection, which is why the editors are called below with
  // `confirm` 0.
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, QStringLiteral("Warning"),
                             QStringLiteral("Are you sure you want to delete selected commands?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // Names first: each deletion may refill the rows.
  std::vector<QByteArray> names;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item->isSelected()) names.push_back(item->text(1).toUtf8());
  }
  for (const QByteArray& name : names) {
    // The second 0 holds back the refresh for each command; the rows are rebuilt once after the
    // loop. A deletion that is refused does not stop the ones after it.
    if (m_editors) m_editors->DeleteCommand(name.constData(), 0, 0);
  }
  FillCommandList();
}

void KEL_CommandManagerDlg::ExportCommandXml() { DoExportCommands(1); }
void KEL_CommandManagerDlg::ExportCommandQzn() { DoExportCommands(0); }

// Exports the selected commands into one folder, a file for each, as XML for format 1 and QZN for
// 0. The checks run from cheap to final: format, selection, folder, then all names, and only after
// these the first file is written.
int KEL_CommandManagerDlg::DoExportCommands(int format) {
  if (format != 0 && format != 1) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CommandManagerDlg::DoExportCommands: invalid format - %ld",
               static_cast<long>(format));
    return 0;
  }
  QTreeWidgetItem* current = m_tree->currentItem();
  if (!current || !current->isSelected()) {
    Tell(this, "Select one or more commands to export.");
    return 0;
  }
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(
      this, QStringLiteral("Select Destination Directory"), QString::fromStdString(UserDir()));
  // Cancelling the folder choice is not an error, so it ends without a message.
  if (chosen.isEmpty()) return 0;
  const std::string folder = Normalised(chosen.toStdString());
  std::vector<QByteArray> names;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item->isSelected()) names.push_back(item->text(1).toUtf8());
  }
  // A stored name that is no file name (it would leave the folder) stops
  // the batch before anything is written.
  for (const QByteArray& name : names) {
    if (!KEL_CommandList::IsValidName(name.constData())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command name - %s", name.constData());
      return 0;
    }
  }
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  if (!commands) return 0;
  for (const QByteArray& name : names) {
    // Folder /tmp/out with the command Backup gives /tmp/out/Backup.xml for format 1 and
    // /tmp/out/Backup.qzn for 0. The extension has to agree with the export function chosen below.
    const std::string path =
        Normalised(folder + "/" + name.constData() + (format == 1 ? ".xml" : ".qzn"));
    const int done = format == 1 ? commands->ExportCommandXml(name.constData(), path.c_str())
                                 : commands->ExportCommandQzn(name.constData(), path.c_str());
    // The store reports the cause; the batch stops there.
    if (!done) return 0;
  }
  FillCommandList();
  Tell(this, "Export Successfully Completed");
  return 1;
}

void KEL_CommandManagerDlg::ImportCommand() {
  const QStringList files =
      KEL_GetOpenFileNames(this, QStringLiteral("Import Quorix Commands"),
                           QString::fromStdString(UserDir()),
                           QStringLiteral("Quorix Commands (*.qzn *.xml)"));
  // An empty list means the user cancelled.
  if (files.isEmpty()) return;
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  if (!commands) return;
  for (const QString& file : files) {
    const std::string path = Normalised(file.toStdString());
    // The program's parameters are reachable only through the editors' context, so without editors
    // the store gets null for them.
    if (!commands->ImportCommand(m_editors ? m_editors->GetContext().GetParams() : nullptr, path.c_str(),
                                 nullptr)) {
      // The store reports the cause; what came in before stays.
      FillCommandList();
      return;
    }
  }
  FillCommandList();
  Tell(this, "Import Successfully Completed");
}

void KEL_CommandManagerDlg::ClearSearch() {
  // Clearing the text does not refill by itself, as only Return in the field is connected. It has
  // to come first so that the refill below sees the empty text.
  m_search->clear();
  // Changing the index emits currentIndexChanged, which refills through ViewModeChanged. At index
  // 0 setCurrentIndex would emit nothing, so the list is filled directly; either way it happens
  // once.
  if (m_viewMode->currentIndex() != 0) {
    m_viewMode->setCurrentIndex(0);
  } else {
    FillCommandList();
  }
  m_close->setFocus();
}
