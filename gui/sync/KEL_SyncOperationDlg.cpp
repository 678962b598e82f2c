/*
 * Asks for the two folders of a synchronization and closes accepted only when they pass
 * ValidateSyncOperation. FillDialog brings an operation's values into the fields. Sync and Preview
 * check the fields and set just the process mode; the folder names reach the operation through
 * UpdateOperation, which has to be called separately. In the save mode a list replaces the Preview
 * button, and UpdateOperation then also sets the process mode from that list. Without an operation
 * the dialog still checks its input but stores nothing.
 */
#include "gui/sync/KEL_SyncOperationDlg.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/sync/KEL_SyncOptionsRoute.h"
#include "platform/path/KEL_Path.h"

namespace {

// The field's text in the encoding of file names. decodeName is its counterpart wherever a path
// goes back into a field.
std::string Bytes(const QLineEdit* edit) { return QFile::encodeName(edit->text()).toStdString(); }

// The folder a path names with every link resolved: its deepest existing
// folder resolved, the names that do not exist (yet) after it.
std::string Canonical(const std::string& path) {
  // Each pass that fails to resolve moves the last name from head to tail. With /a/b a link to /x
  // and no c in it, /a/b/c/d becomes head /a/b and tail c/d, and the result is /x/c/d.
  std::string head = KEL_NormalizePathString(path, 1);
  std::string tail;
  while (!head.empty()) {
    char resolved[PATH_MAX];
    if (realpath(head.c_str(), resolved)) {
      std::string out = resolved;
      // A head resolved to "/" already ends in the separator; a second one would upset the prefix
      // comparison in IsInside.
      if (!tail.empty()) out += (out.back() == '/' ? "" : "/") + tail;
      return out;
    }
    const size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) break;
    const std::string name = head.substr(slash + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    // "/new" leaves "/" to try next, while "/" itself leaves nothing. Head thus gets shorter on
    // every pass and the loop ends.
    head = slash == 0 ? (head.size() > 1 ? std::string("/") : std::string()) : head.substr(0, slash);
  }
  // Reached when no part could be resolved, such as a relative path whose first name does not
  // exist; the path then stays unresolved.
  return KEL_NormalizePathString(path, 1);
}

// 1 when `path` names an entry that is no folder: a file, a special file,
// or a link that leads to no folder.
int IsNoFolder(const std::string& path) {
  struct stat st {};
  // lstat sees a link itself, so a link that leads nowhere still counts as an entry; stat would
  // report it as missing. A path with no entry gives 0 and is left to the later checks on a
  // missing destination.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return !KEL_IsPathExists(path.c_str());
}

// 1 when `inner` lies below `outer`.
int IsInside(const std::string& inner, const std::string& outer) {
  if (outer.empty() || inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0)
    return 0;
  // A common prefix is not enough, the match must end at a separator: /data/photos lies below
  // /data, /database does not. An outer "/" brings its own separator. The length test above keeps
  // the index in range.
  return outer.back() == '/' || inner[outer.size()] == '/';
}

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setMinimumHeight(10);
  return line;
}

}  // namespace

KEL_SyncOperationDlg::KEL_SyncOperationDlg(QWidget* parent, KEL_AppContext& context,
                                           KEL_SyncOperation* operation, const char* sourcePath, int saveMode)
    : QDialog(parent), m_context(context), m_operation(operation) {
  setModal(true);
  setWindowTitle("Synchronize Files and Directories");
  auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_INFO, "Enter Directories to Synchronize");
  layout->addWidget(m_status);
  layout->addWidget(Line(this));

  // Builds one labelled line and stores the new field through `edit`, so m_source and m_dest are
  // set only once their call has run.
  auto row = [&](const char* text, QLineEdit** edit, void (KEL_SyncOperationDlg::*browse)()) {
    auto* line = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* label = new QLabel(text, this);
    label->setMinimumWidth(110);
    *edit = new QLineEdit(this);
    (*edit)->setMaxLength(2048);
    (*edit)->setMinimumHeight(24);
    // The buddy makes the label's shortcut letter move the focus to the field.
    label->setBuddy(*edit);
    auto* button = new KEL_BrowseButton(this);
    connect(button, &QPushButton::clicked, this, browse);
    line->addWidget(label);
    line->addWidget(*edit, 1);
    line->addWidget(button);
    layout->addLayout(line);
  };
  row("S&ource Dir:", &m_source, &KEL_SyncOperationDlg::BrowseSourceDirectory);
  row("&Destination Dir:", &m_dest, &KEL_SyncOperationDlg::BrowseDestDirectory);
  if (sourcePath && *sourcePath) m_source->setText(QFile::decodeName(sourcePath));
  layout->addWidget(Line(this));

  auto* options = new KEL_DialogButton(this, "&Advanced Options ...", 140);
  options->SetSmallIcon(":/images/quor_options_16px.png");
  m_options = options;
  // An auto-default button becomes the default one when it gets the focus; this one must not.
  m_options->setAutoDefault(false);
  connect(m_options, &QPushButton::clicked, this, &KEL_SyncOperationDlg::AdvancedOptions);
  // Just one of m_mode and m_preview is created. The code below and the other methods tell the
  // save mode by m_mode being set.
  if (saveMode) {
    m_mode = new QComboBox(this);
    // The order counts: FillDialog and UpdateOperation take index 0 as the preview scan and index
    // 1 as the direct run.
    m_mode->addItem("Sync With Preview");
    m_mode->addItem("Sync Without Preview");
    m_mode->setMinimumWidth(140);
    m_mode->setMinimumHeight(24);
    auto* save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
    save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
    m_main = save;
  } else {
    auto* preview = new KEL_DialogButton(this, "&Preview", 74);
    preview->SetSmallIcon(":/images/quor_preview_16px.png");
    m_preview = preview;
    connect(m_preview, &QPushButton::clicked, this, &KEL_SyncOperationDlg::Preview);
    auto* sync = new KEL_DialogButton(this, "S&ync", 60);
    sync->SetSmallIcon(":/images/quor_sync_16px.png");
    m_main = sync;
  }
  // Save and Sync share this slot, so saving passes the same checks as running.
  connect(m_main, &QPushButton::clicked, this, &KEL_SyncOperationDlg::Sync);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
  buttons->addWidget(m_options);
  if (m_mode) {
    buttons->addWidget(m_mode, 1);
  } else {
    buttons->addStretch(1);
    buttons->addWidget(m_preview);
  }
  buttons->addWidget(m_main);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  // Return in a field asks for the preview (in the save mode: saves); a
  // focused button takes Return itself.
  (m_preview ? m_preview : m_main)->setDefault(true);

  setMinimumSize(460, 200);
  resize(sizeHint().expandedTo(QSize(460, 200)));
  FocusFirstField();
}

void KEL_SyncOperationDlg::FocusFirstField() {
  // What the user types at once lands in the first field still to fill (the
  // destination when the source came with the dialog).
  QLineEdit* first = !m_source->text().isEmpty() && m_dest->text().isEmpty() ? m_dest : m_source;
  first->setFocus(Qt::OtherFocusReason);
}

// An operation in neither of the two process modes leaves the list as it is. The source given to
// the constructor is replaced by the operation's, even by an empty one.
int KEL_SyncOperationDlg::FillDialog() {
  if (!m_operation) return 1;
  if (m_mode) {
    if (m_operation->GetProcessMode() == KEL_SYNC_PREVIEW_SCAN) m_mode->setCurrentIndex(0);
    if (m_operation->GetProcessMode() == KEL_SYNC_STREAM) m_mode->setCurrentIndex(1);
  }
  m_source->setText(QFile::decodeName(m_operation->GetSourceDirectory()));
  m_dest->setText(QFile::decodeName(m_operation->GetDestDirectory()));
  // The constructor chose the focus from the earlier texts, so the choice is made again.
  FocusFirstField();
  return 1;
}

// Checks nothing itself, so it belongs after an accepted dialog. In the save mode it must follow
// Sync, which has set the direct run whatever the list shows; the list's choice takes effect only
// here.
int KEL_SyncOperationDlg::UpdateOperation() {
  if (!m_operation) return 1;
  if (m_mode)
    m_operation->SetProcessMode(m_mode->currentIndex() == 1 ? KEL_SYNC_STREAM : KEL_SYNC_PREVIEW_SCAN);
  m_operation->SetSourceDirectory(KEL_NormalizePathString(Bytes(m_source), 1).c_str());
  m_operation->SetDestDirectory(KEL_NormalizePathString(Bytes(m_dest), 1).c_str());
  return 1;
}

// Returns 1 when the input may be used; the first check that fails shows its message and gives 0.
// Empty fields are refused first, as the later checks need paths to work on.
int KEL_SyncOperationDlg::ValidateSyncOperation() {
  auto refuse = [this](const QString& text) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", text, QMessageBox::Ok);
    return 0;
  };
  const std::string source = Bytes(m_source);
  const std::string dest = Bytes(m_dest);
  if (source.empty()) return refuse("Source directory is missing.");
  if (dest.empty()) return refuse("Destination directory is missing.");
  if (KEL_ComparePathNames(source.c_str(), dest.c_str()))
    return refuse("Source and destination directories are identical.");
  // The folders as the operation will name them (UpdateOperation).
  const std::string normalSource = KEL_NormalizePathString(source, 1);
  const std::string normal = KEL_NormalizePathString(dest, 1);
  if (!KEL_IsPathExists(normalSource.c_str()))
    return refuse(QString("The specified source directory (%1) does not exist.").arg(m_source->text()));
  // The run takes no file, link to one or special file as its destination.
  if (IsNoFolder(normal))
    return refuse(
        QString("The specified destination directory (%1) is not a directory.").arg(m_dest->text()));
  // A missing destination folder is made by the run that processes (a
  // preview only plans it), its last level only: what stands in the way of
  // it (a missing level above it, a level that is no folder) is refused
  // here, by name.
  if (!KEL_IsPathExists(normal.c_str())) {
    // An empty normalized path skips this test and is refused below, as its parent is empty too.
    const std::string fault = normal.empty() ? std::string() : KEL_DirPathFault(normal);
    if (!fault.empty())
      return refuse(QString("The destination directory (%1) cannot be made: %2.")
                        .arg(m_dest->text(), QFile::decodeName(QByteArray::fromStdString(fault))));
    // "/data/new" gives the parent "/data". For "/new" the slash is at 0, so one character is kept
    // and the parent is "/". A name without a slash has no parent and is refused.
    const size_t slash = normal.rfind('/');
    const std::string parent =
        slash == std::string::npos ? std::string() : normal.substr(0, slash ? slash : 1);
    if (parent.empty() || !KEL_IsPathExists(parent.c_str()))
      return refuse(
          QString("The specified destination directory (%1) does not exist.").arg(m_dest->text()));
  }
  // Nesting is tested on resolved paths, as links can hide it: with /mnt/l a link to /data, the
  // destination /mnt/l/new resolves to /data/new and is refused for the source /data. This works
  // for a destination still to be made, since Canonical keeps the missing names.
  const std::string s = Canonical(source);
  const std::string d = Canonical(dest);
  if (IsInside(d, s)) return refuse("The destination directory is located inside the source directory.");
  if (IsInside(s, d)) return refuse("The source directory is located inside the destination directory.");
  return 1;
}

// The mode is set only after the checks pass, so refused input leaves the operation unchanged and
// the dialog open.
void KEL_SyncOperationDlg::Sync() {
  if (!ValidateSyncOperation()) return;
  if (m_operation) m_operation->SetProcessMode(KEL_SYNC_STREAM);
  accept();
}

// Accepts just as Sync does; the dialog's result is the same, and only the operation's process
// mode tells the two apart.
void KEL_SyncOperationDlg::Preview() {
  if (!ValidateSyncOperation()) return;
  if (m_operation) m_operation->SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  accept();
}

// Starts at "/" whatever the field holds. A cancelled choice, or a path that normalizing reports
// as not ok, leaves the field's text alone.
void KEL_SyncOperationDlg::Browse(QLineEdit* edit, const char* caption) {
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, caption, "/");
  if (chosen.isEmpty()) return;
  int ok = 0;
  const std::string path = KEL_NormalizePathString(QFile::encodeName(chosen).toStdString(), 1, &ok);
  if (ok) edit->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

void KEL_SyncOperationDlg::BrowseSourceDirectory() { Browse(m_source, "Select Source Directory"); }

void KEL_SyncOperationDlg::BrowseDestDirectory() { Browse(m_dest, "Select Destination Directory"); }

// Works on the operation directly and does not store the fields first, so the operation may still
// hold older folder names at this point.
void KEL_SyncOperationDlg::AdvancedOptions() {
  KEL_RunSyncOptions(this, m_context, m_operation, KEL_SYNC_TAB_ALL);
}
