/*
 * Carries out what the user asks for on the rows of the disk-space results window, whether it
 * comes from a toolbar button, a double click or the row menu. Commands that act on files on disk
 * first check the report, then turn rows into full paths. Classify, copy, move and delete split
 * the selection into folders and files and hand both lists to the manager as a task. Once a move
 * or delete is taken, the same rows are removed from the tree in memory and the view is refreshed.
 * Charts and saving read the tree and the classifier's table, so they do not start while the
 * classifier runs.
 */
#include "gui/diskspace/KEL_SizeResultActions.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/classify/KEL_ClsManager.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/diskspace/KEL_SizeCategoryRules.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/fileops/KEL_CopyManager.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/diskspace/KEL_SizeActionsPreviewDlg.h"
#include "gui/diskspace/KEL_SizeResultOps.h"
#include "gui/diskspace/KEL_SizeViewModel.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"

namespace {

// Shown by commands that need the manager when the window has none.
constexpr const char* kLocalOnly = "The selected operation is available for local reports only.";
// Shown when the current folder has no parent tree; copy, move and delete are refused there.
constexpr const char* kAtRoot = "The operation is not allowed in the root location.";
// The manager asks whether to queue the task, as for any task of the user.
constexpr int kStartMode = 0;
constexpr unsigned long kAllOptionTabs = 15;

void Inform(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
}

void Warn(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", text);
}

}  // namespace

// The window is the QObject parent and so deletes this object with itself. The report pointer is
// fetched once, for the check's lambda, so the window must have its report before this constructor
// runs and must keep that same object alive.
KEL_SizeResultActions::KEL_SizeResultActions(KEL_QuorixSizeDlg* window)
    : QObject(window),
      m_window(window),
      m_check([report = window->GetReport()] { return KEL_ReadReportOrigin(*report); },
              KEL_ReportOriginCheck::DateLast) {
  // Ties button names to slots. A name the window does not know is skipped without a message, so a
  // renamed button loses its command until its entry here is changed as well.
  struct Wire {
    const char* button;
    void (KEL_SizeResultActions::*slot)();
  } const wires[] = {{"Classify", &KEL_SizeResultActions::ClassifyFiles},
                     {"Copy", &KEL_SizeResultActions::CopyFiles},
                     {"Move", &KEL_SizeResultActions::MoveFiles},
                     {"Delete", &KEL_SizeResultActions::DeleteFiles},
                     {"Actions", &KEL_SizeResultActions::PreviewActions},
                     {"Charts", &KEL_SizeResultActions::ShowCharts},
                     {"Save", &KEL_SizeResultActions::SaveReport}};
  for (const Wire& wire : wires)
    if (QToolButton* button = window->GetButton(wire.button))
      connect(button, &QToolButton::clicked, this, wire.slot);
  connect(window, &KEL_QuorixSizeDlg::FileActivated, this, &KEL_SizeResultActions::FileDoubleClicked);
  // The row menu for a right click on the view.
  window->GetView()->installEventFilter(this);
  // Both are watched because Qt sends a mouse context menu event to the viewport under the
  // pointer, while the one from the keyboard goes to the view that has the focus.
  window->GetView()->viewport()->installEventFilter(this);
}

bool KEL_SizeResultActions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu &&
      (watched == m_window->GetView() || watched == m_window->GetView()->viewport())) {
    // The menu is a child of the window, but the unique_ptr deletes it as soon as exec returns;
    // otherwise one more menu would stay with the window after each right click.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    if (menu) menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    // The event counts as handled even when there was no menu to show, so it is not passed on to
    // the view.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// Returns a new menu that the caller deletes, or null while the view is being filled or when no
// usable row is current. The kind of the row decides the opening commands; the groups below them
// are the same for files and folders.
QMenu* KEL_SizeResultActions::BuildContextMenu() {
  std::string name;
  int folder = 0;
  if (m_window->IsFilling() || !CurrentRow(&name, &folder)) return nullptr;
  auto* menu = new QMenu(m_window);
  menu->addSeparator();
  if (folder) {
    // qOverload with an empty list picks the OpenDirectory that takes no arguments; the plain
    // address would be ambiguous between the overloads.
    menu->addAction(QIcon(":/images/quor_folder_16px.png"), "&Open Directory ...", m_window,
                    qOverload<>(&KEL_QuorixSizeDlg::OpenDirectory));
    menu->addAction("Open Directory in &File Manager ...", this, &KEL_SizeResultActions::OpenDirLocation);
  } else {
    menu->addAction("&Open File ...", this, &KEL_SizeResultActions::OpenFile);
    menu->addAction("Open File &With ...", this, &KEL_SizeResultActions::OpenFileWith);
    menu->addAction("Open File &Location ...", this, &KEL_SizeResultActions::OpenFileLocation);
  }
  menu->addSeparator();
  menu->addAction(QIcon(":/images/quorcls.png"), "Cl&assify Files ...", this, &KEL_SizeResultActions::ClassifyFiles);
  menu->addSeparator();
  menu->addAction(QIcon(":/images/file_copy_16px.png"), "&Copy To Directory ...", this,
                  &KEL_SizeResultActions::CopyFiles);
  menu->addAction(QIcon(":/images/file_move_16px.png"), "&Move To Directory ...", this,
                  &KEL_SizeResultActions::MoveFiles);
  menu->addAction(QIcon(":/images/file_delete_16px.png"), "&Delete ...", this, &KEL_SizeResultActions::DeleteFiles);
  menu->addSeparator();
  menu->addAction("&Properties ...", this, &KEL_SizeResultActions::ItemProperties);
  return menu;
}

// Gives the full path of the current row, or an empty string when the command must not go on.
// wantFolder is 0 for a file, 1 for a folder and negative for either: a folder row asked for with
// 0 yields an empty string, so OpenFile does nothing on it.
std::string KEL_SizeResultActions::CheckedRowPath(int wantFolder) {
  std::string name, path;
  int folder = 0;
  // The report check stands last because it may put a question to the user, and a missing row or
  // one of the wrong kind should end the call before that.
  if (!CurrentRow(&name, &folder) || (wantFolder >= 0 && folder != wantFolder) || !CheckReportValid()) return {};
  if (!KEL_SizeItemPath(m_window->GetCurrentDir(), name.c_str(), &path)) return {};
  return path;
}

void KEL_SizeResultActions::OpenFileWith() {
  const std::string path = CheckedRowPath(0);
  if (path.empty()) return;
  KEL_OpenWithDlg dialog(m_window, path.c_str());
  dialog.exec();
}

void KEL_SizeResultActions::OpenFileLocation() {
  // The path serves just as the test that a file row is current and the report is accepted; what
  // gets opened is the folder that holds the file.
  if (CheckedRowPath(0).empty()) return;
  const std::string folder = m_window->GetCurrentDir()->FullName();
  if (!KEL_OpenWithDesktop(folder)) Warn(m_window, "File Location is Unavailable");
}

void KEL_SizeResultActions::OpenDirLocation() {
  const std::string path = CheckedRowPath(1);
  if (path.empty()) return;
  if (!KEL_OpenWithDesktop(path)) Warn(m_window, "File Location is Unavailable");
}

void KEL_SizeResultActions::ItemProperties() {
  std::string name;
  int folder = 0;
  // The first lookup finds out whether the row is a file or a folder, which the properties dialog
  // needs and CheckedRowPath does not hand back. Passing that kind on makes the second lookup
  // insist on it.
  if (!CurrentRow(&name, &folder)) return;
  const std::string path = CheckedRowPath(folder);
  if (path.empty()) return;
  KEL_FilePropDlg dialog(m_window, m_window->GetContext().GetConfigUser());
  if (dialog.Init(path.c_str(), folder) == 1) dialog.exec();
}

// Non-zero lets the command go on. Once the check has stopped asking, the window is told so too,
// which keeps its own setting in step with the check.
int KEL_SizeResultActions::CheckReportValid() {
  const int go = m_check.Check(m_window);
  if (!m_check.Asks()) m_window->SetAskAgain(0);
  return go;
}

// Finds the current row's name and whether it is a folder. It returns 0 without a log entry when
// no row is current; a row whose name is missing from the tree is logged, since view and tree then
// disagree. On failure the name may already be set while the folder flag is untouched, so callers
// must go by the return value.
int KEL_SizeResultActions::CurrentRow(std::string* name, int* folder) const {
  KEL_SizeTree* current = m_window->GetCurrentDir();
  const QModelIndex index = m_window->SelectedCurrent();
  if (!current || !index.isValid()) return 0;
  const KEL_SizeViewModel::Row* row = m_window->GetModel()->GetRow(index.row());
  if (!row || !row->name) return 0;
  *name = row->name;
  // The kind is taken from the tree and not from the view: an item with a subtree is a folder.
  tagKEL_SIZE_LIST_ITEM* item = nullptr;
  if (!current->GetItem(name->c_str(), &item) || !item) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access size tree - %s", name->c_str());
    return 0;
  }
  *folder = item->subtree ? 1 : 0;
  return 1;
}

void KEL_SizeResultActions::ClearSelection() { m_window->GetView()->selectionModel()->clearSelection(); }

// Appends the full paths of the selected rows to the two lists without clearing them first, so
// callers pass empty ones. On 0 the lists may be partly filled and must not be used.
int KEL_SizeResultActions::InitSelection(std::vector<std::string>* dirs, std::vector<std::string>* files) {
  KEL_SizeTree* current = m_window->GetCurrentDir();
  if (!current) return 0;
  // The folder's items by name, read once: many selected rows of a large
  // folder are looked up in linear time.
  std::unordered_map<std::string_view, const tagKEL_SIZE_LIST_ITEM*> items;
  // The keys are views into the items' own names, so the tree must not change while this map is in
  // use.
  for (const tagKEL_SIZE_LIST_ITEM* it = current->GetItemList()->first; it; it = it->next)
    items.emplace(std::string_view(it->name), it);
  for (const QByteArray& raw : m_window->SelectedNames()) {
    // Copied byte for byte with its length and without decoding, so a name that is not valid UTF-8
    // still matches the one in the tree.
    const std::string name(raw.constData(), static_cast<size_t>(raw.size()));
    const auto found = items.find(name);
    const tagKEL_SIZE_LIST_ITEM* item = found == items.end() ? nullptr : found->second;
    std::string path;
    // One row that cannot be resolved ends the whole command, so a task is not started for just a
    // part of what the user selected.
    if (!item || !KEL_SizeItemPath(current, name.c_str(), &path)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access item - %s", name.c_str());
      return 0;
    }
    (item->subtree ? dirs : files)->push_back(path);
  }
  if (dirs->empty() && files->empty()) {
    Inform(m_window, "Select one or more files or directories.");
    return 0;
  }
  return 1;
}

// Takes the selected rows out of the size tree in memory; the files on disk are the task's
// business. It reads the selection again from the view, so it has to run before ClearSelection.
int KEL_SizeResultActions::DeleteSelectedItems() {
  // The classifier walks the tree: it ends before anything goes.
  KEL_SizeClassifier* classifier = m_window->GetClassifier();
  if (classifier->GetProcessStatus() == KEL_CategoryWorker::kRunning) {
    // The stop is requested first and then awaited with a limit, and the panel is polled so that
    // it takes note of how the run ended.
    classifier->RequestStop();
    classifier->Wait(60000);
    m_window->GetPanel()->PollClassifier();
  }
  // Needed in both cases: a run that finished by itself still has a thread to join, and the tree
  // may be changed only after that.
  classifier->StopProcess();
  std::vector<std::string> names;
  for (const QByteArray& raw : m_window->SelectedNames())
    names.emplace_back(raw.constData(), static_cast<size_t>(raw.size()));
  return KEL_SizeRemoveItems(m_window->GetReport(), m_window->GetCurrentDir(), names, nullptr);
}

void KEL_SizeResultActions::OpenFile() {
  const std::string path = CheckedRowPath(0);
  if (path.empty()) return;
  if (!KEL_OpenWithDesktop(path)) Inform(m_window, "No application assosiated with this file type.");
}

// Works on the name that came with the signal and not on the current row. The order matters: the
// report check comes first, the question about programs next, and the desktop is called last.
void KEL_SizeResultActions::FileDoubleClicked(const QByteArray& raw) {
  KEL_SizeTree* current = m_window->GetCurrentDir();
  if (!current || !CheckReportValid()) return;
  const std::string name(raw.constData(), static_cast<size_t>(raw.size()));
  std::string path;
  if (!KEL_SizeItemPath(current, name.c_str(), &path)) return;
  // Handing a program to the desktop may run it, hence the question. Any answer but Yes, closing
  // the box included, gives up.
  if (KEL_SizeIsProgramFile(path.c_str(), name.c_str()) &&
      KEL_GuiPrompt::Message(m_window, KEL_GuiPrompt::Question, "Message",
                             "You have clicked on a program file.\nDo you want to execute it?",
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  tagKEL_SIZE_LIST_ITEM* item = nullptr;
  if (!current->GetItem(name.c_str(), &item) || !item) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access size tree - %s", name.c_str());
    return;
  }
  if (!KEL_OpenWithDesktop(path)) Inform(m_window, "No application assosiated with this file type.");
}

void KEL_SizeResultActions::ClassifyFiles() {
  // The tests that cost nothing run first, so nobody is asked about the report for a command that
  // could not start anyway.
  if (!m_window->SelectedCurrent().isValid()) {
    Inform(m_window, "Select one or more files to classify.");
    return;
  }
  KEL_QuorixManager* manager = m_window->GetManager();
  if (!manager) {
    Warn(m_window, kLocalOnly);
    return;
  }
  std::vector<std::string> dirs, files;
  if (!CheckReportValid() || !InitSelection(&dirs, &files)) return;
  KEL_ClsCommandOperation settings(m_window->GetContext().GetConfigUser());
  settings.GetOperation()->InitDefaultOptions();
  // The settings and both lists are locals, so the pointers passed here are valid only until this
  // method returns. commandType tells the tasks apart: 2 here, 6 for copy, 7 for move and 8 for
  // delete. Classifying leaves the files in place, so the tree is not touched afterwards.
  manager->HandBack({.commandType = 2, .operation = &settings, .dirs = &dirs, .files = &files});
  ClearSelection();
}

void KEL_SizeResultActions::CopyFiles() { CopyOrMove(0); }

void KEL_SizeResultActions::MoveFiles() { CopyOrMove(1); }

// Copy and move share this path and differ in the wording, the command type, the move flag and
// what happens to the tree afterwards.
void KEL_SizeResultActions::CopyOrMove(int move) {
  KEL_SizeTree* current = m_window->GetCurrentDir();
  if (!current) return;
  if (!current->GetParentTree()) {
    Inform(m_window, kAtRoot);
    return;
  }
  if (!m_window->SelectedCurrent().isValid()) {
    Inform(m_window, move ? "Select one or more files to move." : "Select one or more files to copy.");
    return;
  }
  std::vector<std::string> dirs, files;
  if (!CheckReportValid() || !InitSelection(&dirs, &files)) return;
  KEL_CopyCommandOperation settings(m_window->GetContext().GetConfigUser(), 6);
  KEL_CopyOperation& operation = *settings.GetOperation();
  KEL_ProcessOptions* options = operation.GetProcessOptions();
  options->SetShowProgress(1);
  options->SetOverwriteMode(2);  // a new name beside an existing file
  const char* title = move ? "Move" : "Copy";
  char destination[4096] = "";
  {
    // The inner block destroys the dialog before permissions are raised and the task is handed
    // over. Its choices survive in the options and the destination buffer, which are declared
    // outside.
    KEL_QuorixCopyDlg dialog(m_window, m_window->GetContext(), &operation,
                             static_cast<unsigned long>(dirs.size()), static_cast<unsigned long>(files.size()),
                             nullptr, title, title, kAllOptionTabs);
    dialog.FillDialog(options);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetData(options, destination, sizeof destination);
  }
  // Keeps just those chosen metadata bits that need raised permissions. If none is set the result
  // is 0, and both the raising here and the reset further down are skipped.
  const uint32_t privileged = options->GetCopyMetaData() & KEL_PRIVILEGED_META_BITS;
  if (privileged && !KEL_ElevateProcessPermissions(privileged, 0)) {
    Warn(m_window, "Administrative privileges required.");
    return;
  }
  // Set after GetData, which fills the same options object, so the dialog's values cannot replace
  // it.
  if (move) options->SetDoMove(1);
  KEL_QuorixManager* manager = m_window->GetManager();
  // Stays 0 when there is no manager or the manager takes no task, and then a move leaves the tree
  // alone.
  int submitted = 0;
  if (!manager)
    Warn(m_window, kLocalOnly);
  else
    submitted = manager->HandBack({.commandType = move ? 7u : 6u,
                                   .operation = &settings,
                                   .dirs = &dirs,
                                   .files = &files,
                                   .title = title,
                                   .destination = destination,
                                   .startMode = kStartMode});
  // Runs whether or not a task was submitted, because the raised permissions would otherwise stay
  // with the process after this command.
  if (privileged) KEL_ResetProcessPermissions();
  // A copy leaves its source where it is, so only a submitted move takes rows out of the tree. The
  // rows go first, then the selection that names them, and then the view is redrawn from the
  // smaller tree.
  if (move && submitted) {
    DeleteSelectedItems();
    ClearSelection();
    m_window->UpdateSizeView(1);
    m_window->UpdateStatusString();
    return;
  }
  ClearSelection();
}

void KEL_SizeResultActions::DeleteFiles() {
  KEL_SizeTree* current = m_window->GetCurrentDir();
  if (!current) return;
  if (!current->GetParentTree()) {
    Inform(m_window, kAtRoot);
    return;
  }
  KEL_QuorixManager* manager = m_window->GetManager();
  if (!manager) {
    Warn(m_window, kLocalOnly);
    return;
  }
  if (!m_window->SelectedCurrent().isValid()) {
    Inform(m_window, "Select one or more files to delete.");
    return;
  }
  std::vector<std::string> dirs, files;
  if (!CheckReportValid() || !InitSelection(&dirs, &files)) return;
  KEL_DelCommandOperation settings(m_window->GetContext().GetConfigUser());
  settings.GetOperation()->InitDefaultOptions();
  // Any result but 1 means the delete did not go ahead: the tree, the rows and the selection stay
  // as they are, so the user can try again.
  if (manager->HandBack({.commandType = 8,
                         .operation = &settings,
                         .dirs = &dirs,
                         .files = &files,
                         .title = "Delete Analysis Results",
                         .confirm = 1,
                         .startMode = kStartMode}) != 1)
    return;
  DeleteSelectedItems();
  ClearSelection();
  m_window->UpdateSizeView(1);
  m_window->UpdateStatusString();
}

void KEL_SizeResultActions::PreviewActions() {
  // The preview gets the whole report and no selection, so neither the selected rows nor the
  // current folder narrow it.
  if (!CheckReportValid()) return;
  KEL_SizeActionsPreviewDlg::PreviewAndExecute(m_window, m_window->GetManager(), m_window->IsStandalone(),
                                               m_window->GetContext(), m_window->GetReport());
}

void KEL_SizeResultActions::ShowCharts() {
  KEL_SizeTree* current = m_window->GetCurrentDir();
  if (!current || current->GetItemList()->count == 0) {
    Inform(m_window, "No data to display.");
    return;
  }
  KEL_SizeClassifier* classifier = m_window->GetClassifier();
  // The charts read the classifier's table: never while it is filled.
  if (classifier->GetProcessStatus() == KEL_CategoryWorker::kRunning) return;
  // The word follows the mode of the classifier's last run, so the titles name the grouping that
  // the table really holds.
  const char* word = KEL_SizeCategoryWord(classifier->GetMode());
  const int filtered = m_window->IsFilterActive();
  KEL_SizeReport* report = m_window->GetReport();
  KEL_ChartDlg dialog(m_window);
  const std::string perCategory = std::string("Disk Space Usage Per ") + word;
  const std::string filesPerCategory = std::string("Numbers of Files Per ") + word;
  // Charts come in pairs, per folder and per category; the last argument is 0 for space and 1 for
  // numbers of files. The chain stops at the first chart that cannot be added, and then no dialog
  // is shown.
  if (!dialog.AddChart("Disk Space Usage Per Directory", report, current, filtered, 0) ||
      !dialog.AddChart(perCategory.c_str(), report, current, classifier->GetCategoryTable(), word, 0) ||
      !dialog.AddChart("Numbers of Files Per Directory", report, current, filtered, 1) ||
      !dialog.AddChart(filesPerCategory.c_str(), report, current, classifier->GetCategoryTable(), word, 1))
    return;
  dialog.FillDialog();
  dialog.exec();
}

void KEL_SizeResultActions::SaveReport() {
  KEL_SizeReport* report = m_window->GetReport();
  // Tests the whole report and not the current folder, so saving is still possible from an empty
  // folder of a report that has files.
  if (report->GetTotalFiles() == 0) {
    Inform(m_window, "No data to save a storage analysis report.\nAnalyze one or more directories and try again.");
    return;
  }
  // The reporter reads the classifier's categories.
  if (m_window->GetClassifier()->GetProcessStatus() == KEL_CategoryWorker::kRunning) return;
  char title[512] = "";
  char fileName[4096] = "";
  unsigned long format = 0, scope = 0, filesPerDir = 0, levels = 0;
  int compressed = 0;
  {
    KEL_SizeReportDlg dialog(m_window, m_window->GetContext(), report, m_window->GetCurrentDir());
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetData(title, fileName, &format, &scope, &compressed, &filesPerDir, &levels);
  }
  // Turns the dialog's raw entries into the title, path and compression that are really used.
  // Below this point the plan's values count, not the buffers.
  const KEL_ReportSavePlan plan =
      KEL_PlanReportSave(title, "Quorix Disk Space Analysis Report", fileName, format, compressed);
  report->SetReportTitle(plan.title.c_str());
  // "Full Report" (scope 3) starts at the root whatever folder is shown.
  report->SetExportTree(scope != 3 ? m_window->GetCurrentDir() : nullptr);
  // A database save needs no file, so it branches off before the test for an empty path. The title
  // and the start folder are set on the report above because they apply to both ways of saving.
  if (format == 4) {
    DoSaveToDatabase(levels, filesPerDir);
    return;
  }
  if (plan.path.empty()) {
    Warn(m_window, "The report file name is empty");
    return;
  }
  DoSaveReport(plan.path.c_str(), format, levels, filesPerDir, plan.compressed);
}

namespace {

// Follows the reporter in the progress dialog, which stays open once it
// ended so the user reads how it went. 1 when the dialog ran.
int FollowReporter(QWidget* parent, KEL_SizeReporter* reporter) {
  KEL_ProgressDlg progress(parent, reporter, 0);
  if (progress.StartProcess() != 1) return 0;
  progress.exec();
  return 1;
}

}  // namespace

// Writes the report to a file through a reporter on its own thread. The caller must have made sure
// that the classifier is not running, as its table is handed over here without another test. Every
// setting is made before StartExport, so the thread does not see one change.
int KEL_SizeResultActions::DoSaveReport(const char* path, unsigned long format, unsigned long levels,
                                        unsigned long filesPerDir, int compressed) {
  // The reporter outlives its progress dialog: its destructor stops and
  // joins a thread the user left running by closing the dialog.
  auto reporter = std::make_unique<KEL_SizeReporter>();
  reporter->SetCompress(compressed);
  reporter->SetFilterActive(m_window->IsFilterActive());
  reporter->SetExportLevels(static_cast<uint32_t>(levels));
  reporter->SetFilesPerDir(static_cast<uint32_t>(filesPerDir));
  KEL_SizeClassifier* classifier = m_window->GetClassifier();
  // With no categories, as before a first classification, the reporter is given no table at all.
  // Otherwise it also gets the number of bytes the classifier counted, which is the sum of the
  // sizes of the files it processed.
  if (classifier->GetCategories()->GetCount() > 0) {
    reporter->SetCategories(classifier->GetCategoryTable());
    reporter->SetCatSpace(classifier->GetProcessedSpace());
  }
  if (!reporter->StartExport(m_window->GetReport(), static_cast<uint32_t>(format), path)) return 0;
  return FollowReporter(m_window, reporter.get());
}

int KEL_SizeResultActions::DoSaveToDatabase(unsigned long levels, unsigned long filesPerDir) {
  // One connection per save; the password goes to the driver only.
  KEL_SqlManager manager;
  KEL_SizeReport* report = m_window->GetReport();
  // The type, date, time and host that go with the key come from the report itself. When the
  // database cannot be opened, no reporter is made.
  if (!KEL_OpenReportDatabase(m_window, m_window->GetContext().GetConfigUser(), &manager,
                              KEL_SIZE_REPORT_TYPE, report->GetDate(), report->GetTime(),
                              report->GetHostName(), KEL_SqlReportKeyOf(*report)))
    return 0;
  // Declared after the manager on purpose to be kept that way: locals are destroyed in reverse
  // order, so the reporter stops and joins its thread before the connection it writes through goes
  // away.
  auto reporter = std::make_unique<KEL_SizeReporter>();
  reporter->SetExportLevels(static_cast<uint32_t>(levels));
  reporter->SetFilesPerDir(static_cast<uint32_t>(filesPerDir));
  if (!reporter->StartProcess(&manager, report, 0xFFFFFFFFu, 16)) return 0;
  return FollowReporter(m_window, reporter.get());
}
