// Copy and move launchers and the engine's entry.
#include "app/engines/copy/KEL_CopyLaunch.h"

#include <QDialog>

#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_Command.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/tasks/KEL_Operation.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "platform/path/KEL_Path.h"

namespace {

constexpr size_t kCopyPathSize = 4096;

// The lists the checks read: views of the caller's paths, which outlive
// them.
void ToCopyCheckList(const KEL_PathList* paths, KEL_CopyPathList* list) {
  if (!paths) return;
  for (const std::string& path : *paths) list->AddItem(path.c_str());
}

}  // namespace

void KEL_CopyLaunch::StartCopyTo() { StartCopyOrMoveTo(0); }

void KEL_CopyLaunch::StartMoveTo() { StartCopyOrMoveTo(1); }

void KEL_CopyLaunch::StartCopyOrMoveTo(int move) {
  std::string shown;
  if (!m_launch.ShownFolder(&shown)) return;
  if (!m_launch.TakeInputs(1, 0)) return;
  const std::string preset = m_launch.TakePresetDestination();
  CopyOrMoveTo(preset.empty() ? nullptr : preset.c_str(), move);
}

int KEL_CopyLaunch::CopyTo(const char* preset) { return CopyOrMoveTo(preset, 0); }

int KEL_CopyLaunch::MoveTo(const char* preset) { return CopyOrMoveTo(preset, 1); }

int KEL_CopyLaunch::CopyOrMoveTo(const char* preset, int move) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_CopyOperation operation(context.GetConfigUser());
  KEL_ProcessOptions* options = operation.GetProcessOptions();
  options->SetShowProgress(1);
  uint32_t meta = options->GetCopyMetaData();
  if (context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_COPY_ATTRIBUTES)) meta |= 1;
  if (context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_COPY_TIMESTAMPS)) meta |= 4;
  options->SetCopyMetaData(meta);
  const char* title = move ? "Move" : "Copy";
  KEL_QuorixCopyDlg dialog(m_launch.DialogParent(), context, &operation,
                           static_cast<unsigned long>(m_launch.InputDirs()->size()),
                           static_cast<unsigned long>(m_launch.InputFiles()->size()), preset, title, title, 15);
  dialog.FillDialog(options);
  if (dialog.exec() != QDialog::Accepted) return 0;
  char destination[kCopyPathSize] = {};
  dialog.GetData(options, destination, sizeof destination);
  char normalised[kCopyPathSize] = {};
  if (!KEL_NormalizePath(destination, normalised, sizeof normalised, 0)) normalised[0] = '\0';
  if (move) options->SetDoMove(1);
  // Copied rows stay selected where they are; moved ones go, and the row
  // after them is left current.
  m_launch.KeepRowAfterSelection(move ? 1 : 2);
  if (!SubmitCopy(&operation, m_launch.InputDirs(), m_launch.InputFiles(), normalised, title, 0))
    m_launch.KeepRowAfterSelection(0);
  // The dialog was answered: whatever became of the launch, it is over.
  return 1;
}

int KEL_CopyLaunch::SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                               const char* destination, const char* title, int startMode) {
  if (!operation) return 0;
  KEL_AppContext& context = m_launch.GetContext();
  const int move = operation->GetProcessOptions()->GetDoMove();
  KEL_CopyPathList checkDirs;
  KEL_CopyPathList checkFiles;
  ToCopyCheckList(dirs, &checkDirs);
  ToCopyCheckList(files, &checkFiles);
  if (!ValidateCopyParams(m_launch.DialogParent(), &checkDirs, &checkFiles, destination)) return 0;
  if (!ConfirmDiskLocations(m_launch.DialogParent(), &checkDirs, move ? "moved" : "copied")) return 0;
  const KEL_TaskRef task = m_launch.SubmitTask(
      dirs, files,
      [&](KEL_List<uint32_t>* dirList, KEL_List<uint32_t>* fileList, uint32_t mode, KEL_TaskRef* submitted) {
        char stored[kCopyPathSize] = {};
        if (!KEL_NormalizePath(destination, stored, sizeof stored, 1) || !operation->SetDestDirectory(stored))
          return 0;
        KEL_CopyCommandOperation command(context.GetConfigUser(), move ? 7 : 6);
        if (!command.GetOperation()->SetContent(operation)) return 0;
        return KEL_DoCopy(context.GetTaskManager(), &command, dirList, fileList, title, submitted, mode, nullptr);
      },
      static_cast<uint32_t>(startMode));
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  // The folder is read again first: the box saying where the files went
  // never stands over rows of files that are gone.
  m_launch.ReReadLocation();
  if (move) m_launch.SummariseRun(task);
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

// Copy and move share their page: the type says which one a new command is.
const KEL_CommandPage kCopyPages[] = {
    {
        .type = 6,
        .namePrompt = "Enter Copy Command Name",
        .edit = KEL_EditCopyCommand,
        .addText = "File &Copy Command ...",
        .addIcon = ":/images/file_copy_16px.png",
        .addPlace = 300,
        .viewText = "View Copy Commands",
        .viewIcon = ":/images/file_copy_16px.png",
        .viewPlace = 8,
    },
    {
        .type = 7,
        .namePrompt = "Enter Move Command Name",
        .edit = KEL_EditCopyCommand,
        .addText = "File Mo&ve Command ...",
        .addIcon = ":/images/file_move_16px.png",
        .addPlace = 301,
        .viewText = "View Move Commands",
        .viewIcon = ":/images/file_move_16px.png",
        .viewPlace = 9,
    },
};

}  // namespace

// Copy or move as the saved settings say, whatever the header's type.
extern const KEL_EngineEntry KEL_CopyEntry = {
    .name = "copy",
    .engine = &KEL_CopyEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_CopyOperation* copy = KEL_SettingsOf<KEL_CopyCommandOperation>(run)->GetOperation();
      const std::string destination = copy->GetDestDirectory();
      return KEL_CopyLaunch(launch).SubmitCopy(copy, run.dirs, run.files, destination.c_str(),
                                               run.command->GetName(), 0);
    },
    // A results window's files: to the destination it names, else to the
    // one its settings hold.
    .handBack = [](KEL_EngineLaunch& launch, const KEL_HandBack& back) {
      if (!back.operation) return 0;
      KEL_CopyOperation* copy = static_cast<KEL_CopyCommandOperation*>(back.operation)->GetOperation();
      const std::string destination = back.destination ? back.destination : copy->GetDestDirectory();
      return KEL_CopyLaunch(launch).SubmitCopy(copy, back.dirs, back.files, destination.c_str(), back.title,
                                               back.startMode);
    },
    .pages = kCopyPages,
};
