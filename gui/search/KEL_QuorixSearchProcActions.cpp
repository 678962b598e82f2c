// The search window's actions on its rows and its report: open, open with,
// open location, properties, copy, move, delete, and the context menu.

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

#include "core/delete/KEL_DelManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchReport.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "gui/search/KEL_SearchCopyAsk.h"
#include "gui/search/KEL_SearchResultModel.h"
#include "platform/process/KEL_Process.h"

namespace {

// Shown when the window was built without a manager, as there is then nothing to hand a copy, move
// or delete to.
constexpr const char* kLocalOnly = "The selected operation is available for local reports only.";
// Starts the task at once, without asking whether to queue it.
constexpr int kStartNow = 1;
constexpr unsigned long kAllOptionTabs = 15;

void Inform(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
}

void Warn(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", text);
}

}  // namespace

// Acts on the current selected row, not on the index the double click delivers. With no such row
// it does nothing, and CheckReportValid can still stop it for a report whose files may not be on
// this computer.
void KEL_QuorixSearchProcDlg::FileClicked(const QModelIndex& /*index*/) {
  const int row = SelectedCurrentRow();
  if (row < 0 || !CheckReportValid()) return;
  // The desktop opens the file with the program registered for its type.
  if (!KEL_OpenWithDesktop(GetFullPath(row))) Inform(this, "No application assosiated with this file type.");
}

void KEL_QuorixSearchProcDlg::OpenFileWith() {
  const int row = SelectedCurrentRow();
  if (row < 0 || !CheckReportValid()) return;
  // The path is kept in a local because the dialog is given only a pointer into it, which must
  // stay valid until exec returns.
  const std::string path = GetFullPath(row);
  KEL_OpenWithDlg dialog(this, path.c_str());
  dialog.exec();
}

void KEL_QuorixSearchProcDlg::OpenFileLocation() {
  const int row = SelectedCurrentRow();
  if (row < 0 || !CheckReportValid()) return;
  const KEL_SearchResultRows& rows = m_model->Rows();
  // A row holds its folder as an id, which the rows object turns into text. The file's own name
  // plays no part in what is opened.
  const std::string& directory = rows.GetDirectory(rows.GetRow(static_cast<size_t>(row)).record.dirId);
  if (!KEL_OpenWithDesktop(directory)) Warn(this, "File Location is Unavailable");
}

void KEL_QuorixSearchProcDlg::FileProperties() {
  const int row = SelectedCurrentRow();
  if (row < 0 || !CheckReportValid()) return;
  const std::string path = GetFullPath(row);
  KEL_FilePropDlg dialog(this, m_context.GetConfigUser());
  // The dialog runs only when Init answers 1; otherwise the action ends here with no message from
  // this method.
  if (dialog.Init(path.c_str(), 0) == 1) dialog.exec();
}

// Called by eventFilter for both the right click and the menu key. The actions run inside
// menu.exec, while the menu on the stack still exists, and each one checks the row and the report
// again for itself. Without an event the menu opens at the mouse pointer.
int KEL_QuorixSearchProcDlg::ContextMenuEvent(QContextMenuEvent* event) {
  if (SelectedCurrentRow() < 0) return 0;
  QMenu menu(this);
  menu.addAction("Open With ...", this, &KEL_QuorixSearchProcDlg::OpenFileWith);
  menu.addAction(QIcon(":/images/dir_16px.png"), "Open Location ...", this,
                 &KEL_QuorixSearchProcDlg::OpenFileLocation);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/file_copy_16px.png"), "Copy To Directory ...", this,
                 &KEL_QuorixSearchProcDlg::CopyFiles);
  menu.addAction(QIcon(":/images/file_move_16px.png"), "Move To Directory ...", this,
                 &KEL_QuorixSearchProcDlg::MoveFiles);
  menu.addAction(QIcon(":/images/file_delete_16px.png"), "Delete ...", this,
                 &KEL_QuorixSearchProcDlg::DeleteFiles);
  menu.addSeparator();
  menu.addAction("Properties ...", this, &KEL_QuorixSearchProcDlg::FileProperties);
  menu.exec(event ? event->globalPos() : QCursor::pos());
  return 1;
}

int KEL_QuorixSearchProcDlg::InitSelection(std::vector<std::string>* files) {
  std::vector<int> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
  // The selection model does not promise row order, so the rows are sorted to hand the files over
  // as listed: rows picked as 7, 2, 5 give the paths of 2, 5, 7.
  std::sort(rows.begin(), rows.end());
  for (const int row : rows) files->push_back(GetFullPath(row));
  if (files->empty()) {
    Inform(this, "Select one or more files.");
    return 0;
  }
  return 1;
}

// Submits the work and returns the manager's answer, which CopyOrMove takes as submitted when it
// is not 0. That says nothing about whether the files have been copied yet.
int KEL_QuorixSearchProcDlg::DoCopyProcess(const char* title, const std::vector<std::string>* files,
                                           const char* destination, KEL_CopyCommandOperation* settings) {
  if (!m_manager) {
    Warn(this, kLocalOnly);
    return 0;
  }
  // Search results are passed as single files, so the directory list stays empty.
  const KEL_PathList dirs;
  // The command type follows the move flag in the options, 7 with it and 6 without, so the caller
  // must set that flag before the call.
  const uint32_t type = settings->GetOperation()->GetProcessOptions()->GetDoMove() ? 7 : 6;
  return m_manager->HandBack({.commandType = type,
                              .operation = settings,
                              .dirs = &dirs,
                              .files = files,
                              .title = title,
                              .destination = destination,
                              .startMode = kStartNow});
}

void KEL_QuorixSearchProcDlg::CopyFiles() { CopyOrMove(0); }

void KEL_QuorixSearchProcDlg::MoveFiles() { CopyOrMove(1); }

// Shared path of Copy and Move: check the selection, collect the paths, ask for the destination,
// gain permissions if the chosen options need them, then submit. A return before the submission
// leaves the selection as it was, so the user can try again.
void KEL_QuorixSearchProcDlg::CopyOrMove(int move) {
  KEL_CopyCommandOperation settings(m_context.GetConfigUser(), 6);
  KEL_CopyOperation& operation = *settings.GetOperation();
  std::vector<std::string> files;
  if (SelectedCurrentRow() < 0) {
    Inform(this, move ? "Select one or more files to move." : "Select one or more files to copy.");
    return;
  }
  if (!CheckReportValid() || !InitSelection(&files)) return;
  KEL_ProcessOptions* options = operation.GetProcessOptions();
  options->SetShowProgress(1);
  options->SetOverwriteMode(2);  // a new name beside an existing file
  const char* title = move ? "Move" : "Copy";
  std::string destination;
  if (!KEL_AskCopyDestination(this, m_context, &operation,
                              static_cast<unsigned long>(files.size()), title, kAllOptionTabs, &destination))
    return;
  // Read after the destination dialog because that dialog is given the operation and its options.
  // Only the privileged metadata bits count: when none is set the mask gives 0 and no elevation is
  // tried.
  const uint32_t privileged = options->GetCopyMetaData() & KEL_PRIVILEGED_META_BITS;
  if (privileged && !KEL_ElevateProcessPermissions(privileged, 0)) {
    Warn(this, "Administrative privileges required.");
    return;
  }
  // The settings were built for a copy, type 6. Setting the flag here, once the dialog and the
  // permissions are settled, is what makes DoCopyProcess send type 7.
  if (move) options->SetDoMove(1);
  const int submitted = DoCopyProcess(title, &files, destination.c_str(), &settings);
  if (move && privileged) KEL_ResetProcessPermissions();
  // Only a submitted move takes rows out; a copy leaves its sources where they are.
  // RemoveSelectedItems reads the selection again, so it must run before clearSelection.
  if (move && submitted) RemoveSelectedItems();
  m_list->selectionModel()->clearSelection();
}

// Deletion needs a manager, and that is checked before the report, so a window without one never
// gets as far as the report check or the path collection.
void KEL_QuorixSearchProcDlg::DeleteFiles() {
  KEL_DelCommandOperation settings(m_context.GetConfigUser());
  KEL_DelOperation& operation = *settings.GetOperation();
  std::vector<std::string> files;
  if (SelectedCurrentRow() < 0) {
    Inform(this, "Select one or more files to delete.");
    return;
  }
  if (!m_manager) {
    Warn(this, kLocalOnly);
    return;
  }
  if (!CheckReportValid() || !InitSelection(&files)) return;
  operation.InitDefaultOptions();
  const KEL_PathList dirs;
  // The confirm field is set here and not for a copy or move. The rows go only when HandBack
  // answers other than 0, so a request that was not submitted leaves the list whole.
  if (m_manager->HandBack({.commandType = 8,
                           .operation = &settings,
                           .dirs = &dirs,
                           .files = &files,
                           .title = "Delete Search Results",
                           .confirm = 1,
                           .startMode = kStartNow}))
    RemoveSelectedItems();
  // Comes last because RemoveSelectedItems finds its rows through the selection.
  m_list->selectionModel()->clearSelection();
}

// Takes the selected rows out of the model, then brings the texts up to date. A report without an
// engine skips the middle part, and its summary stays as it was read.
int KEL_QuorixSearchProcDlg::RemoveSelectedItems() {
  std::vector<int> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
  m_model->RemoveRows(std::move(rows));
  if (m_engine) {
    // The summary and the engine's text are made again; the result count
    // and space keep counting the removed results. While the run goes on it
    // writes the summary itself at its end, so only an ended run's is made
    // here (the run's thread never races this one for the header).
    auto* engine = dynamic_cast<KEL_SearchEngine*>(m_engine);
    if (engine && !TaskActive())
      m_report->UpdateResults(engine->GetSearchOperation(), engine->GetTotalFiles(), engine->GetTotalSpace(),
                              engine->GetProcessTime(), engine->GetFilesPerSec());
    // Must come before UpdateStatus, which copies the engine's status string into the banner.
    m_engine->UpdateStatusString();
  }
  UpdateStatus();
  return 1;
}
