/*
 * Shows the files of one duplicate set as rows with check boxes and writes the user's choices
 * straight into that set. FillDialog fills the action combo, then the rows, then sets the
 * destination fields to match the action. A toggled box goes through CheckChanged, which refuses
 * to select the last unselected file, while the menu commands change the set and redraw the rows
 * with UpdateFileView. The flags m_filling and m_rebuilding mute the slots while code, not the
 * user, changes the widgets. Rows point at file objects the set owns, so the set has to outlive
 * the dialog's use of them.
 */
#include "gui/duplicates/KEL_DupSetDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "gui/reports/KEL_ReportOrigin.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

// The combo holds its codes as int. ChosenAction casts -1 to uint32_t, which gives 0xFFFFFFFF, and
// FillActionTypes casts the set's code back to int to find its entry, so the round trip relies on
// KEL_DUP_NO_ACTION having the same bits.
constexpr int kNoAction = -1;
constexpr size_t kSetPathBytes = 4096;

// The set's action choices in their order, with the code each carries.
struct ActionEntry {
  const char* text;
  const char* icon;
  int code;
};
constexpr ActionEntry kActionEntries[] = {
    {"Select an Action to Perform", ":/images/ask_16px.png", kNoAction},
    {"Replace Duplicates With Links", ":/images/quor_link_16px.png", KEL_DUP_ACTION_LINK},
    {"Move Duplicates To Directory", ":/images/file_move_16px.png", KEL_DUP_ACTION_MOVE_TO},
    {"Delete All Duplicate Files", ":/images/file_delete_16px.png", KEL_DUP_ACTION_DELETE},
};

// Reads back the pointer UpdateFileView stored in column 0. Both sides must use void*, since
// QVariant returns a value only for a type it can match. A null item gives null, so callers need
// to test just the result.
KEL_DupFile* RowFile(const QTreeWidgetItem* item) {
  return item ? static_cast<KEL_DupFile*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// A normalised folder path, or empty when the text cannot be one.
std::string NormalizedDir(const QString& text) {
  char path[kSetPathBytes];
  if (!KEL_NormalizePath(text.toUtf8().constData(), path, sizeof path, 1)) return {};
  return path;
}

}  // namespace

// The file list: a tree that hands its context menu to the dialog and
// tells the dialog when a new mouse press starts.
class KEL_DupSetDlg::FileList : public QTreeWidget {
 public:
  // Being nested in the dialog is what lets this class call the dialog's protected handler and
  // clear its private field.
  explicit FileList(KEL_DupSetDlg* dialog) : QTreeWidget(dialog), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override { m_dialog->contextMenuEvent(event); }
  void mousePressEvent(QMouseEvent* event) override {
    // Cleared before the base class handles the press. A toggle made with the keyboard leaves its
    // mark behind, and FileSelected would otherwise take the click starting now for the one that
    // toggled the box.
    m_dialog->m_changedSincePress = nullptr;
    QTreeWidget::mousePressEvent(event);
  }

 private:
  KEL_DupSetDlg* m_dialog;
};

const char* KEL_DupSetDlg::kLastFileText =
    "Unable to select the last duplicate file.\nAt least one file should be unselected.";

KEL_DupSetDlg::KEL_DupSetDlg(QWidget* parent, KEL_AppContext& context, KEL_DupReport* report,
                             KEL_DupSet* set)
    : QDialog(parent), m_context(context), m_report(report), m_set(set) {
  setModal(true);
  setWindowTitle("Duplicate Files Set");
  setSizeGripEnabled(true);
  setMinimumSize(500, 260);
  resize(500, 260);
  auto* layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  char size[256] = "";
  KEL_FormatSize(set->GetWastedSpace(), size, sizeof size);
  char text[512];
  // The cast makes the argument fit %ld whatever integer type the count has, and snprintf cuts a
  // long text to the buffer.
  std::snprintf(text, sizeof text, "%ld Duplicate Files, %s Wasted Space",
                static_cast<long>(set->GetFileCount()), size);
  m_status->SetStatusString(KEL_STATUS_PROGRESS, text);
  layout->addWidget(m_status);

  m_list = new FileList(this);
  m_list->setColumnCount(3);
  m_list->setHeaderLabels({"", "Duplicate Files", "Last Modified"});
  m_list->setColumnWidth(0, 24);
  m_list->setColumnWidth(1, 300);
  KEL_MakeFlat(m_list);
  layout->addWidget(m_list, 1);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_DupSetDlg::FileClicked);
  connect(m_list, &QTreeWidget::itemClicked, this, &KEL_DupSetDlg::FileSelected);
  // Adding rows emits itemChanged too, so from here on every rebuild of the list depends on
  // m_rebuilding to keep CheckChanged quiet.
  connect(m_list, &QTreeWidget::itemChanged, this, &KEL_DupSetDlg::CheckChanged);

  m_actions = new QComboBox(this);
  m_actions->setMinimumSize(200, 24);
  m_value = new QLineEdit(this);
  m_value->setMinimumHeight(24);
  m_browse = new KEL_BrowseButton(this);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  auto* row = new QHBoxLayout;
  row->addWidget(m_actions);
  row->addWidget(m_value, 1);
  row->addWidget(m_browse);
  row->addWidget(m_close);
  layout->addLayout(row);
  // As the default button, Close also answers Enter pressed in the destination box, and so runs
  // the destination check in CloseDialog.
  m_close->setDefault(true);
  connect(m_actions, &QComboBox::currentIndexChanged, this, &KEL_DupSetDlg::ActionTypeChanged);
  connect(m_browse, &QPushButton::clicked, this, &KEL_DupSetDlg::BrowseActionValue);
  connect(m_close, &QPushButton::clicked, this, &KEL_DupSetDlg::CloseDialog);
  m_close->setFocus();
}

// The combo is filled with its slot muted, so ActionTypeChanged is called by hand afterwards.
// Without that call the destination box and the browse button would not match the action.
int KEL_DupSetDlg::FillDialog() {
  FillActionTypes();
  UpdateFileView();
  ActionTypeChanged(m_actions->currentIndex());
  m_value->setText(QString::fromUtf8(m_set->GetActionValue()));
  return 1;
}

// With no current entry, as when findData returned -1 for the set's code, currentData() is invalid
// and the choice counts as no action.
uint32_t KEL_DupSetDlg::ChosenAction() const {
  const QVariant chosen = m_actions->currentData();
  return chosen.isValid() ? static_cast<uint32_t>(chosen.toInt()) : KEL_DUP_NO_ACTION;
}

int KEL_DupSetDlg::UpdateDupSet() {
  const uint32_t code = ChosenAction();
  m_set->SetActionType(code);
  // Link, delete and no action have no use for a folder, so an older destination is not left
  // behind in the set.
  if (code != KEL_DUP_ACTION_MOVE_TO) {
    m_set->SetActionValue("");
    return 1;
  }
  const std::string dir = NormalizedDir(m_value->text());
  if (!dir.empty() && KEL_IsPathExists(dir.c_str())) {
    m_set->SetActionValue(dir.c_str());
    return 1;
  }
  // The move was already written at the top of this method. It is taken back here so that the set
  // does not leave as a move without a folder.
  m_set->SetActionType(KEL_DUP_NO_ACTION);
  m_set->SetActionValue("");
  return 0;
}

int KEL_DupSetDlg::FillActionTypes() {
  // clear() and the first addItem both move the current index. Unmuted, ActionTypeChanged would
  // write the first entry, no action, over the set's stored action before it is read below.
  m_filling = 1;
  m_actions->clear();
  for (const ActionEntry& entry : kActionEntries)
    m_actions->addItem(KEL_ImageIcon(entry.icon), entry.text, entry.code);
  m_actions->setCurrentIndex(m_actions->findData(static_cast<int>(m_set->GetActionType())));
  m_filling = 0;
  return 1;
}

// Looks up the folder by path id in the report's path hash and joins it with the file name. If
// that fails the result is empty, and the row shows no name.
std::string KEL_DupSetDlg::FullName(const KEL_DupFile* file) const {
  char path[kSetPathBytes];
  if (!m_report->GetPathHash()->BuildFullName(file->GetPathId(), file->GetName(), path, sizeof path))
    return {};
  return path;
}

int KEL_DupSetDlg::UpdateFileView() {
  // Rebuilding sets check states; none of that is a user's change.
  m_rebuilding = 1;
  // The selection goes with the rows, so after a menu command the user has to pick a row again
  // before CurrentFile finds a file.
  m_list->clear();
  // clear() deleted the row this may point to. A new row could even get the same address and be
  // mistaken for it in FileSelected.
  m_changedSincePress = nullptr;
  for (const auto& owned : m_set->GetFileList()) {
    KEL_DupFile* file = owned.get();
    auto* item = new QTreeWidgetItem(m_list);
    // The original gets a lock and no check state, so no box is drawn for it. The slots still
    // compare with the original, because clicks and menu commands can reach its row.
    if (file == m_set->GetOriginalFile()) {
      item->setIcon(0, KEL_ImageIcon(":/images/quor_lock_16px.png"));
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    } else {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, file->GetSelected() ? Qt::Checked : Qt::Unchecked);
    }
    item->setText(1, QString::fromUtf8(FullName(file).c_str()));
    item->setText(2, KEL_DateTimeText(file->GetModified()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(file)));
  }
  m_rebuilding = 0;
  return 1;
}

// Compares the count after one more selection with the whole set. With 3 files and 1 selected, 2
// != 3 allows it; with 2 selected, 3 == 3 refuses. Ask before marking the file, since the 1 is
// added here.
int KEL_DupSetDlg::MaySelectOneMore() const {
  return m_set->GetSelectedFileCount() + 1 != m_set->GetFileCount();
}

void KEL_DupSetDlg::CheckChanged(QTreeWidgetItem* item, int column) {
  if (m_rebuilding || column != 0) return;
  KEL_DupFile* file = RowFile(item);
  if (!file || file == m_set->GetOriginalFile()) return;
  const bool checked = item->checkState(0) == Qt::Checked;
  // itemChanged also reports changes that are no toggle. If the box already agrees with the file
  // there is nothing to do, and the row must not be marked as toggled.
  if (checked == (file->GetSelected() != 0)) return;
  // Marked even if the selection is refused below. Otherwise the click that follows would reach
  // FileSelected, check the box again and show the message twice.
  m_changedSincePress = item;
  if (!checked) {
    file->SetSelected(0);
    return;
  }
  if (!MaySelectOneMore()) {
    // Qt has already checked the box, so a refusal has to put it back. That emits itemChanged
    // again, which the flag ends at once, and it happens before the message so the list is right
    // while the prompt is open.
    m_rebuilding = 1;
    item->setCheckState(0, Qt::Unchecked);
    m_rebuilding = 0;
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", kLastFileText);
    return;
  }
  file->SetSelected(1);
}

void KEL_DupSetDlg::FileSelected(QTreeWidgetItem* item, int column) {
  // A click on the box itself already went through CheckChanged.
  const bool toggledByThisClick = m_changedSincePress == item;
  m_changedSincePress = nullptr;
  // Lets a click beside the box, but still in the first column, toggle it. A click that leaves the
  // row deselected does not count.
  if (toggledByThisClick || !item || !item->isSelected() || column != 0) return;
  KEL_DupFile* file = RowFile(item);
  if (!file || file == m_set->GetOriginalFile()) return;
  // Changes the box alone; CheckChanged then runs from the signal, applies the limit and updates
  // the file.
  item->setCheckState(0, file->GetSelected() ? Qt::Unchecked : Qt::Checked);
  m_changedSincePress = nullptr;
}

void KEL_DupSetDlg::FileClicked(QTreeWidgetItem*, int) { FileProperties(); }

void KEL_DupSetDlg::ActionTypeChanged(int) {
  if (m_filling) return;
  const uint32_t code = ChosenAction();
  m_set->SetActionType(code);
  // The typed folder stays in the disabled box, so switching to another action and back to a move
  // finds it again.
  const bool move = code == KEL_DUP_ACTION_MOVE_TO;
  m_value->setEnabled(move);
  m_browse->setEnabled(move);
}

KEL_DupFile* KEL_DupSetDlg::CurrentFile(QTreeWidgetItem** out) const {
  QTreeWidgetItem* item = m_list->currentItem();
  // Qt can keep a row current after it was deselected, and a command must not act on a row that is
  // not highlighted.
  if (!item || !item->isSelected()) return nullptr;
  if (out) *out = item;
  return RowFile(item);
}

// Asked before commands that reach for the disk: opening, properties, location and browsing.
// Commands that change just the set do not need it.
int KEL_DupSetDlg::CheckReportValid() {
  return KEL_CheckReportOriginEachTime(this, KEL_ReadReportOrigin(*m_report));
}

void KEL_DupSetDlg::OpenFileWith() {
  KEL_DupFile* file = CurrentFile();
  if (!file || !CheckReportValid()) return;
  const std::string path = FullName(file);
  KEL_OpenWithDlg chooser(this, path.c_str());
  chooser.exec();
}

void KEL_DupSetDlg::FileProperties() {
  KEL_DupFile* file = CurrentFile();
  if (!file || !CheckReportValid()) return;
  const std::string path = FullName(file);
  KEL_FilePropDlg properties(this, m_context.GetConfigUser());
  if (properties.Init(path.c_str(), 0)) properties.exec();
}

void KEL_DupSetDlg::OpenFileLocation() {
  KEL_DupFile* file = CurrentFile();
  if (!file || !CheckReportValid()) return;
  char dir[kSetPathBytes];
  if (KEL_GetDirName(FullName(file).c_str(), dir, sizeof dir)) KEL_OpenWithDesktop(dir);
}

void KEL_DupSetDlg::SelectFile() {
  KEL_DupFile* file = CurrentFile();
  // A file that is already selected must stop here: with 3 files and 2 selected, MaySelectOneMore
  // would count it as a third and show a refusal.
  if (!file || file == m_set->GetOriginalFile() || file->GetSelected()) return;
  if (!MaySelectOneMore()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Message", kLastFileText);
    return;
  }
  file->SetSelected(1);
  UpdateFileView();
}

void KEL_DupSetDlg::UnselectFile() {
  KEL_DupFile* file = CurrentFile();
  if (!file || file == m_set->GetOriginalFile()) return;
  file->SetSelected(0);
  UpdateFileView();
}

// This and the next three commands leave the choice of files to the set and then redraw every box
// from the result.
void KEL_DupSetDlg::SelectOldestDuplicates() {
  m_set->SelectOldestDuplicates();
  UpdateFileView();
}

void KEL_DupSetDlg::SelectNewestDuplicates() {
  m_set->SelectNewestDuplicates();
  UpdateFileView();
}

void KEL_DupSetDlg::SelectAllFiles() {
  m_set->SelectAll();
  UpdateFileView();
}

void KEL_DupSetDlg::UnselectAllFiles() {
  m_set->UnselectAll();
  UpdateFileView();
}

void KEL_DupSetDlg::SetOriginalFile() {
  KEL_DupFile* file = CurrentFile();
  if (!file || file == m_set->GetOriginalFile()) return;
  // The old original takes over the selection state of the new one, which keeps the number of
  // selected files. If A is the original and B is selected, making B the original selects A and
  // clears B. This must run before the original is replaced and B's state is cleared.
  if (KEL_DupFile* previous = m_set->GetOriginalFile()) previous->SetSelected(file->GetSelected());
  m_set->SetOriginalFile(file);
  m_set->SetOriginalFileId(file->GetFileId());
  file->SetSelected(0);
  UpdateFileView();
}

void KEL_DupSetDlg::BrowseActionValue() {
  if (!CheckReportValid()) return;
  char start[kSetPathBytes];
  if (!KEL_GetUserDir(start, sizeof start)) {
    KEL_REPORT(5, "Cannot get user directory");
    return;
  }
  const QString answer = KEL_GuiPrompt::GetExistingDirectory(
      this, "Select a Directory to Move Duplicate Files To", QString::fromUtf8(start));
  if (answer.isEmpty()) return;
  const std::string dir = NormalizedDir(answer);
  if (dir.empty()) return;
  m_set->SetActionValue(dir.c_str());
  m_value->setText(QString::fromUtf8(dir.c_str()));
}

int KEL_DupSetDlg::ValidateActionValue() {
  if (ChosenAction() != KEL_DUP_ACTION_MOVE_TO) return 1;
  if (m_value->text().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Enter a destination directory to move duplicates to.");
    return 0;
  }
  const std::string dir = NormalizedDir(m_value->text());
  if (!dir.empty() && KEL_IsPathExists(dir.c_str())) {
    // No slot follows typing in the box, so this is where a typed folder reaches the set on
    // closing.
    m_set->SetActionValue(dir.c_str());
    return 1;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "The specified destination directory does not exist.\n"
                         "Enter an existing destination directory to move duplicates to.");
  return 0;
}

void KEL_DupSetDlg::CloseDialog() {
  if (ValidateActionValue()) accept();
}

// Closing the window by its frame does not go through CloseDialog, so the same check is repeated;
// ignore() keeps the dialog open.
void KEL_DupSetDlg::closeEvent(QCloseEvent* event) {
  if (ValidateActionValue()) event->accept();
  else event->ignore();
}

void KEL_DupSetDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The path column takes what 204 pixels leave: at the minimum width of 500 it gets 296. The
  // constructor's resize() comes before m_list exists, which works because Qt holds back a hidden
  // widget's resize event until it is shown.
  m_list->setColumnWidth(1, std::max(100, width() - 204));
}

QMenu* KEL_DupSetDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction("Open With ...", this, &KEL_DupSetDlg::OpenFileWith);
  menu->addAction(KEL_ImageIcon(":/images/dir_16px.png"), "Open File Location ...", this,
                  &KEL_DupSetDlg::OpenFileLocation);
  KEL_DupFile* file = CurrentFile();
  // The original and an empty selection get no commands for choosing files. The open and
  // properties entries stay in the menu and return quietly when there is no current file.
  if (file && file != m_set->GetOriginalFile()) {
    menu->addSeparator();
    menu->addAction(KEL_ImageIcon(":/images/quor_lock_16px.png"), "Set as Original File", this,
                    &KEL_DupSetDlg::SetOriginalFile);
    menu->addSeparator();
    menu->addAction("Select File", this, &KEL_DupSetDlg::SelectFile);
    menu->addAction("Unselect File", this, &KEL_DupSetDlg::UnselectFile);
  }
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_select_16px.png"),
                  "Select Newest Files as Duplicates", this, &KEL_DupSetDlg::SelectNewestDuplicates);
  menu->addAction("Select Oldest Files as Duplicates", this, &KEL_DupSetDlg::SelectOldestDuplicates);
  menu->addSeparator();
  menu->addAction("Select All Files", this, &KEL_DupSetDlg::SelectAllFiles);
  menu->addAction("Unselect All Files", this, &KEL_DupSetDlg::UnselectAllFiles);
  menu->addSeparator();
  menu->addAction("Properties ...", this, &KEL_DupSetDlg::FileProperties);
  return menu;
}

void KEL_DupSetDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  menu->exec(event->globalPos());
  // The menu is a child of the dialog and would pile up until the dialog ends if it were not
  // deleted after use.
  delete menu;
}
