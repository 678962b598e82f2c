/*
 * Edits the list of directories and files a command works on, and where the command takes its
 * inputs from. The main dialog works on its own copies of the two lists: FillDialog loads them
 * from the command, the buttons change them and rebuild the tree from them, and UpdateCommand
 * writes them back. Accepting does not write anything by itself, so the owner has to call
 * FillDialog before showing the dialog and UpdateCommand after it was accepted. A smaller dialog
 * asks for one path at a time, and paths are normalised before they enter a list.
 */
#include "gui/dialogs/KEL_CommandInputsDlg.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfig.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptFiles.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/config/KEL_Field.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// Each tree row carries its kind under this role. The path alone cannot tell which list a row came
// from, because the same path may be in both.
constexpr int kKindRole = Qt::UserRole;
constexpr int kDirectoryRow = 0;
constexpr int kFileRow = 1;
constexpr unsigned long kInputsInfoKind = 3;

const char* const kModeTexts[] = {"Use Specified Inputs", "Use External Inputs",
                                  "Use Current Directory"};
// Parallel to kModeTexts: both tables are indexed by the inputs mode, which is also the value
// stored in the command, so they must keep the same order.
const char* const kModeStatus[] = {"Specify directories or files to process",
                                   "The command will accept drag-and-drops",
                                   "The command will process the current directory"};

void Inform(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", QString::fromUtf8(text));
}

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  return line;
}

// Normalises `path` into `buffer`; a path whose normalised form does not fit
// is refused with a message naming it rather than cut.
int NormalizeInput(QWidget* parent, const QByteArray& path, int flag, char* buffer, int size) {
  // Besides normalising a chosen path, this serves callers whose GetData has just failed: they run
  // the same text through it again only to have the refusal shown. On failure the buffer is left
  // empty, never with part of a path.
  if (size <= 0) return 0;
  buffer[0] = '\0';
  if (KEL_NormalizePath(path.constData(), buffer, static_cast<size_t>(size), flag)) return 1;
  buffer[0] = '\0';
  const QString text = QString("The path is too long or cannot be used: %1")
                           .arg(QString::fromUtf8(path));
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", text);
  return 0;
}

}  // namespace

// --- one input ---------------------------------------------------------

KEL_CommandInputDlg::KEL_CommandInputDlg(QWidget* parent, int mode, int browseAllowed)
    : QDialog(parent), m_isDirectory(mode == 0 || mode == 2) {
  static const char* const titles[] = {"Add Input Directory", "Add Input File",
                                       "Edit Input Directory", "Edit Input File"};
  setModal(true);
  setWindowTitle(titles[(mode >= 0 && mode <= 3) ? mode : 0]);
  m_layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_label = new QLabel(m_isDirectory ? "Input &Directory:" : "Input &File:", this);
  m_label->setMinimumHeight(24);
  m_path = new QLineEdit(this);
  m_path->setMinimumHeight(24);
  m_label->setBuddy(m_path);
  row->addWidget(m_label);
  row->addWidget(m_path, 1);
  if (browseAllowed) {
    m_browse = new KEL_BrowseButton(this);
    row->addWidget(m_browse);
  }
  m_layout->addLayout(row);
  m_layout->addWidget(Separator(this));
  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // Return in the path box presses Ok through the default button.
  m_layout->addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));
  connect(m_ok, &QPushButton::clicked, this, &KEL_CommandInputDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The browse button is made only when browsing is allowed, hence the test before connecting it.
  if (m_browse) connect(m_browse, &QPushButton::clicked, this, &KEL_CommandInputDlg::BrowseInput);
  setMinimumWidth(360);
  resize(QSize(360, 100).expandedTo(sizeHint()));
  m_path->setFocus();
}

void KEL_CommandInputDlg::SetData(const char* path) {
  m_path->setText(QString::fromUtf8(path ? path : ""));
}

// Gives the normalised path, not the text as typed. It fails silently with an empty buffer when
// the path cannot be normalised into `size` bytes; telling the user is left to the caller.
int KEL_CommandInputDlg::GetData(char* buffer, int size) const {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  const QByteArray text = m_path->text().toUtf8();
  if (!KEL_NormalizePath(text.constData(), buffer, static_cast<size_t>(size), 1)) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

void KEL_CommandInputDlg::Accept() {
  // Blanks count as a path: the dialogs never test whether a path exists.
  if (m_path->text().isEmpty()) {
    Inform(this, m_isDirectory ? "Input directory name is empty." : "Input file name is empty.");
    return;
  }
  // Kind 0 tells the owner to read the path from the box with GetData; BrowseInput sets 1 instead.
  m_resultKind = 0;
  accept();
}

// For a directory the chosen path only goes into the box and the dialog stays open, so the user
// can still edit it and has to press Ok. For a file the dialog closes at once.
void KEL_CommandInputDlg::BrowseInput() {
  if (!m_isDirectory) {
    // The owner opens its own chooser, which can take several files.
    m_resultKind = 1;
    // Calls the base accept rather than Accept, so an empty path box does not stop the user from
    // going on to the chooser.
    accept();
    return;
  }
  char home[KEL_INPUT_PATH_MAX];
  if (!KEL_GetUserDir(home, sizeof(home))) {
    KEL_REPORT(5, "Cannot get user directory");
    return;
  }
  const QString chosen =
      KEL_GuiPrompt::GetExistingDirectory(this, "Select Input Directory", QString::fromUtf8(home));
  if (chosen.isEmpty()) return;
  char path[KEL_INPUT_PATH_MAX];
  if (!NormalizeInput(this, chosen.toUtf8(), 1, path, sizeof(path))) return;
  m_path->setText(QString::fromUtf8(path));
}

// --- the command's inputs ----------------------------------------------

KEL_CommandInputsDlg::KEL_CommandInputsDlg(QWidget* parent, KEL_ContextView context,
                                           KEL_Command* command, const char* acceptText,
                                           const char* acceptIcon, int browseAllowed,
                                           int filesAllowed)
    : QDialog(parent),
      m_command(command),
      m_browseAllowed(browseAllowed) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(command ? command->GetName() : "") + " - Command Inputs");
  m_layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(52);
  m_status->setWordWrap(true);
  m_layout->addWidget(m_status);

  m_tree = new QTreeWidget(this);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_tree->setColumnCount(2);
  m_tree->setHeaderLabels(
      {"", filesAllowed ? "Input Files and Directories" : "Input Directories"});
  m_tree->setColumnWidth(0, 20);
  m_tree->setColumnWidth(1, 120);
  m_layout->addWidget(m_tree, 1);
  m_layout->addWidget(Separator(this));

  m_addDir = new KEL_DialogButton(this, "Add &Dir", 72);
  m_addDir->SetSmallIcon(":/images/quor_folder_16px.png");
  if (filesAllowed) {
    m_addFiles = new KEL_DialogButton(this, "Add &Files", 80);
    m_addFiles->SetSmallIcon(":/images/quor_file_16px.png");
  }
  m_delete = new KEL_DialogButton(this, "De&lete", 60);
  m_mode = new QComboBox(this);
  m_mode->setMinimumHeight(24);
  const KEL_QuorConfig* config = context.GetConfig();
  // A server or client configuration offers only the first mode. The loop below then adds one
  // entry instead of three, and ShownMode relies on that count. Without a configuration all three
  // are offered.
  const bool onlySpecified = config && (config->IsServer() || config->IsClient());
  for (int i = 0; i < (onlySpecified ? 1 : 3); ++i) m_mode->addItem(kModeTexts[i]);
  m_accept = new KEL_DialogButton(this, acceptText ? acceptText : KEL_ButtonText::kOk, 60);
  if (acceptIcon && *acceptIcon) m_accept->SetSmallIcon(acceptIcon);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  auto* row = new QHBoxLayout;
  row->addWidget(m_addDir);
  if (m_addFiles) row->addWidget(m_addFiles);
  row->addWidget(m_delete);
  row->addWidget(m_mode, 1);
  row->addSpacing(10);
  row->addWidget(m_accept);
  row->addWidget(m_cancel);
  m_layout->addLayout(row);
  // A focused button takes Return; elsewhere Return presses the accept button.
  m_accept->setDefault(true);

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_CommandInputsDlg::InputClicked);
  connect(m_addDir, &QPushButton::clicked, this, &KEL_CommandInputsDlg::AddInputDirectory);
  if (m_addFiles)
    connect(m_addFiles, &QPushButton::clicked, this, &KEL_CommandInputsDlg::AddInputFiles);
  connect(m_delete, &QPushButton::clicked, this, &KEL_CommandInputsDlg::DeleteInput);
  // Connected after the entries were added: the first addItem moves the index from -1 to 0 and
  // would otherwise run the slot during construction.
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_CommandInputsDlg::InputsModeChanged);
  connect(m_accept, &QPushButton::clicked, this, &KEL_CommandInputsDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(530, 280);
  resize(QSize(530, 280).expandedTo(sizeHint()));
  m_accept->setFocus();
}

// Maps a stored mode to an entry the box really has. With three entries a stored 2 stays 2; with
// the single entry of a server or client it becomes 0, and UpdateCommand then stores that 0.
// Comparing unsigned values also sends very large numbers to 0.
int KEL_CommandInputsDlg::ShownMode(uint32_t stored) const {
  return stored < static_cast<uint32_t>(m_mode->count()) ? static_cast<int>(stored) : 0;
}

int KEL_CommandInputsDlg::FillDialog() {
  if (!m_command) return 1;
  // Copies are edited, not the command's own lists, so cancelling leaves the command as it was.
  m_dirs.CopyFrom(*m_command->GetInputDirs());
  m_files.CopyFrom(*m_command->GetInputFiles());
  UpdateInputView();
  const int mode = ShownMode(m_command->GetInputsMode());
  // Signals are blocked and the slot is called by hand so that it runs exactly once. Relying on
  // the signal would miss the case where the index is already 0: nothing changes, nothing is
  // emitted, and the status line would stay unset.
  const QSignalBlocker quiet(m_mode);
  m_mode->setCurrentIndex(mode);
  InputsModeChanged(mode);
  return 1;
}

// Both lists are written whatever the mode, so paths entered earlier are kept when the command is
// switched to external inputs or the current directory.
int KEL_CommandInputsDlg::UpdateCommand() {
  if (!m_command) return 1;
  m_command->GetInputDirs()->CopyFrom(m_dirs);
  m_command->GetInputFiles()->CopyFrom(m_files);
  m_command->SetInputsMode(static_cast<uint32_t>(m_mode->currentIndex() < 0 ? 0
                                                                            : m_mode->currentIndex()));
  return 1;
}

// Rebuilds all rows, directories first, then files. Clearing deletes the old items and with them
// the selection, so no item pointer may be used after this call.
int KEL_CommandInputsDlg::UpdateInputView() {
  m_tree->clear();
  const struct {
    const KEL_ConfigObj* list;
    const char* icon;
    int kind;
  } parts[] = {{&m_dirs, ":/images/quor_folder_16px.png", kDirectoryRow},
               {&m_files, ":/images/quor_file_16px.png", kFileRow}};
  for (const auto& part : parts) {
    const QIcon icon = KEL_ImageIcon(part.icon);
    for (size_t i = 0; i < part.list->GetFieldCount(); ++i) {
      KEL_Field* field = nullptr;
      // Entries without a name get no row, so a row number is not a list index; the slots find an
      // entry by its kind and name instead.
      if (!part.list->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
      auto* item = new QTreeWidgetItem(m_tree);
      item->setIcon(0, icon);
      item->setData(0, kKindRole, part.kind);
      item->setText(1, QString::fromUtf8(field->GetName()));
    }
  }
  return 1;
}

// Only mode 0 uses the lists, so in the other modes the tree and its buttons are disabled while
// their contents stay. The null test is for the file button, which is not made when files are not
// allowed.
void KEL_CommandInputsDlg::InputsModeChanged(int mode) {
  const bool specified = mode <= 0;
  for (QWidget* widget : {static_cast<QWidget*>(m_tree), static_cast<QWidget*>(m_addDir),
                          static_cast<QWidget*>(m_addFiles), static_cast<QWidget*>(m_delete)}) {
    if (widget) widget->setEnabled(specified);
  }
  m_status->SetStatusString(kInputsInfoKind, kModeStatus[(mode >= 0 && mode <= 2) ? mode : 0]);
}

void KEL_CommandInputsDlg::Accept() {
  // Empty lists are refused only in mode 0. In the other two modes the inputs come from outside
  // the dialog, so there is nothing to require here.
  if (m_mode->currentIndex() != 0 || m_dirs.GetFieldCount() > 0 || m_files.GetFieldCount() > 0) {
    accept();
    return;
  }
  Inform(this, "Add one or more directories or files to process.");
}

void KEL_CommandInputsDlg::AddInputDirectory() {
  KEL_CommandInputDlg dialog(this, 0, m_browseAllowed);
  if (dialog.exec() != QDialog::Accepted) return;
  char path[KEL_INPUT_PATH_MAX];
  if (!dialog.GetData(path, sizeof(path))) {
    // Called for its message only: it repeats the failed normalisation, and the path is dropped.
    NormalizeInput(this, dialog.GetPathBox()->text().toUtf8(), 1, path, sizeof(path));
    return;
  }
  // A directory already listed is ignored without a message. Only the directory list is searched,
  // so the same path may also stand among the files.
  if (m_dirs.IsFieldExists(path)) return;
  m_dirs.AddField(path, "");
  UpdateInputView();
}

void KEL_CommandInputsDlg::AddInputFiles() {
  KEL_CommandInputDlg dialog(this, 1, m_browseAllowed);
  if (dialog.exec() != QDialog::Accepted) return;
  char path[KEL_INPUT_PATH_MAX];
  // Kind 0 means a path was typed; otherwise the user pressed browse, and the chooser opens here
  // because it can return several files.
  if (dialog.GetResultKind() == 0) {
    if (!dialog.GetData(path, sizeof(path))) {
      NormalizeInput(this, dialog.GetPathBox()->text().toUtf8(), 1, path, sizeof(path));
      return;
    }
    if (!m_files.IsFieldExists(path)) m_files.AddField(path, "");
  } else {
    const QStringList chosen =
        KEL_GetOpenFileNames(this, "Select Input Files", "/", QString());
    if (chosen.isEmpty()) return;
    for (const QString& name : chosen) {
      // A name that cannot be used is reported and skipped while the rest go on. Of three chosen
      // files, one too long and one already listed, one is added.
      if (!NormalizeInput(this, name.toUtf8(), 0, path, sizeof(path))) continue;
      if (!m_files.IsFieldExists(path)) m_files.AddField(path, "");
    }
  }
  UpdateInputView();
}

void KEL_CommandInputsDlg::DeleteInput() {
  // Each row removes the entry of its own kind: a path listed both as a
  // directory and as a file loses only the row that was selected.
  std::vector<std::pair<int, std::string>> doomed;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (!item->isSelected()) continue;
    doomed.emplace_back(item->data(0, kKindRole).toInt(), item->text(1).toUtf8().toStdString());
  }
  // The view is rebuilt only after the last deletion. With no row selected the loop does nothing
  // and the lists stay as they are.
  for (const auto& [kind, name] : doomed) {
    (kind == kDirectoryRow ? m_dirs : m_files).DeleteField(name.c_str());
  }
  UpdateInputView();
}

void KEL_CommandInputsDlg::InputClicked(QTreeWidgetItem* /*item*/, int /*column*/) {
  QTreeWidgetItem* current = m_tree->currentItem();
  // The signal's own arguments are ignored in favour of the current row, which must also be
  // selected.
  if (!current || !current->isSelected()) return;
  const int kind = current->data(0, kKindRole).toInt();
  if (kind != kDirectoryRow && kind != kFileRow) {
    KEL_REPORT(5, "KEL_CommandInputsDlg::InputClicked: invalid input type - %ld",
               static_cast<long>(kind));
    return;
  }
  KEL_ConfigObj& list = kind == kDirectoryRow ? m_dirs : m_files;
  const std::string name = current->text(1).toUtf8().toStdString();
  KEL_Field* field = nullptr;
  if (!list.GetFieldByName(name.c_str(), &field) || !field) {
    KEL_REPORT(5, "KEL_CommandInputsDlg::InputClicked: cannot access input field");
    return;
  }
  // Browsing is off for edits, so an accepted dialog always means a typed path and the result kind
  // need not be checked.
  KEL_CommandInputDlg dialog(this, kind == kDirectoryRow ? 2 : 3, 0);
  for (;;) {
    // Inside the loop on purpose: after a refusal the box shows the original path again, not the
    // refused one.
    dialog.SetData(name.c_str());
    if (dialog.exec() != QDialog::Accepted) return;
    char path[KEL_INPUT_PATH_MAX];
    if (!dialog.GetData(path, sizeof(path))) {
      NormalizeInput(this, dialog.GetPathBox()->text().toUtf8(), 1, path, sizeof(path));
      continue;
    }
    // An unchanged path ends the edit here; the duplicate test below would otherwise find the
    // entry itself and refuse it.
    if (name == path) return;
    // An edit is checked against both lists, while adding checks only the list of its own kind.
    if (m_dirs.IsFieldExists(path) || m_files.IsFieldExists(path)) {
      Inform(this, kind == kDirectoryRow ? "The specified input directory is already in the list."
                                         : "The specified input file is already in the list.");
      continue;
    }
    // Renames the entry in place through the pointer found before the dialog opened, so its kind
    // and its value stay the same.
    field->SetName(path);
    UpdateInputView();
    return;
  }
}
