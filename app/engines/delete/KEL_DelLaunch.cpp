// The delete launcher and the engine's entry.
#include "app/engines/delete/KEL_DelLaunch.h"

#include <QDialog>

#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_Command.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/tasks/KEL_Operation.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_AppContext.h"

// Turns a set of folders and files into one delete task. The selection, a saved command and a
// results window all end in SubmitDelete, which confirms where asked, puts the folders to the disk
// question and then submits; a refusal at any of these steps returns 0. StartDelete alone takes
// the inputs itself and sets the row to keep, while the entry's callbacks pass on the lists they
// are given.
void KEL_DelLaunch::StartDelete() {
  std::string shown;
  if (!m_launch.ShownFolder(&shown)) return;
  if (!m_launch.TakeInputs(1, 0)) return;
  KEL_DelOperation operation(m_launch.GetContext().GetConfigUser());
  operation.InitDefaultOptions();
  // The row after the deleted ones is current once the folder is read
  // again, so the next move starts there.
  m_launch.KeepRowAfterSelection(1);
  // The row must be set before this call, because SubmitDelete reads the folder again before it
  // returns. When nothing was submitted the setting goes back to 0.
  if (!SubmitDelete(&operation, m_launch.InputDirs(), m_launch.InputFiles(), nullptr, 1, 0))
    m_launch.KeepRowAfterSelection(0);
}

int KEL_DelLaunch::SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                                const char* title, int confirm, int startMode) {
  if (!operation) return 0;
  KEL_AppContext& context = m_launch.GetContext();
  // Both must hold: with the option off, confirm = 1 opens no dialog, and with confirm = 0 the
  // option is not even read.
  if (confirm && context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_CONFIRM_DELETE)) {
    const size_t dirCount = dirs ? dirs->size() : 0;
    const size_t fileCount = files ? files->size() : 0;
    // One item goes: the question names it.
    std::string name;
    // A null list counts as 0 and is not touched: no folders and one file give 1, and the name
    // comes from files->front().
    if (dirCount + fileCount == 1) {
      // "/data/old/" loses its last slash and gives "old". The size check keeps "/" itself from
      // being emptied, and a path without a slash is taken whole, since npos + 1 is 0.
      std::string path = dirCount ? dirs->front() : files->front();
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      name = path.substr(path.find_last_of('/') + 1);
    }
    KEL_QuorExpDeleteDlg dialog(m_launch.DialogParent(), context, operation, static_cast<unsigned long>(dirCount),
                                static_cast<unsigned long>(fileCount), "Delete", 7, name.c_str());
    dialog.FillDialog();
    if (dialog.exec() != QDialog::Accepted) return 0;
  }
  // The disk question reads views of the caller's folders, which outlive
  // it.
  KEL_CopyPathList checkDirs;
  // Only folders go to the disk question; with null or empty dirs it gets an empty list.
  if (dirs) {
    for (const std::string& path : *dirs) checkDirs.AddItem(path.c_str());
  }
  if (!ConfirmDiskLocations(m_launch.DialogParent(), &checkDirs, "deleted")) return 0;
  const KEL_TaskRef task = m_launch.SubmitTask(
      dirs, files,
      [&](KEL_List<uint32_t>* dirList, KEL_List<uint32_t>* fileList, uint32_t mode, KEL_TaskRef* submitted) {
        // The lambda holds this call's locals by reference, so it is valid only until SubmitDelete
        // returns. The options are put into a command of their own, and if that fails no delete is
        // started.
        KEL_DelCommandOperation command(context.GetConfigUser());
        if (!command.GetOperation()->SetContent(operation)) return 0;
        return KEL_DoDelete(context.GetTaskManager(), &command, dirList, fileList, title, submitted, mode, nullptr);
      },
      static_cast<uint32_t>(startMode));
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  m_launch.ReReadLocation();
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

const KEL_CommandPage kDeletePages[] = {{
    .type = 8,
    .namePrompt = "Enter Delete Command Name",
    .edit = KEL_EditDeleteCommand,
    .addText = "File &Delete Command ...",
    .addIcon = ":/images/file_delete_16px.png",
    .addPlace = 302,
    .viewText = "View Delete Commands",
    .viewIcon = ":/images/file_delete_16px.png",
    .viewPlace = 10,
}};

}  // namespace

extern const KEL_EngineEntry KEL_DeleteEntry = {
    .name = "delete",
    .engine = &KEL_DelEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      // A follow-up action never stops at the confirmation.
      const int confirm = (run.command->GetExecMode() & 1) ? 0 : 1;
      // Bit 0 of the exec mode decides: 3 gives confirm 0, while 2 gives 1 and leaves the choice
      // to the user's option.
      return KEL_DelLaunch(launch).SubmitDelete(KEL_SettingsOf<KEL_DelCommandOperation>(run)->GetOperation(),
                                                run.dirs, run.files, run.command->GetName(), confirm, 0);
    },
    // A results window's files, confirmed as it asks.
    .handBack = [](KEL_EngineLaunch& launch, const KEL_HandBack& back) {
      if (!back.operation) return 0;
      // The cast is unchecked: back.operation must really be a KEL_DelCommandOperation.
      return KEL_DelLaunch(launch).SubmitDelete(static_cast<KEL_DelCommandOperation*>(back.operation)->GetOperation(),
                                                back.dirs, back.files, back.title, back.confirm, back.startMode);
    },
    .pages = kDeletePages,
};
