#include "core/organizer/KEL_HsmRootCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FolderInput.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/sync/KEL_FolderPlace.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

std::string Trimmed(const std::string& path) {
  int ok = 0;
  std::string out = KEL_NormalizePathString(path, 1, &ok);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return ok ? out : path;
}

// The place of the folder `path` (links in it followed: the user's name);
// 0 when it is no folder now.
int Locate(const std::string& path, KEL_FolderPlace* out) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int ok = KEL_LocateFolder(fd, out);
  ::close(fd);
  return ok;
}

}  // namespace

int KEL_HsmCheckRootsApart(const KEL_HsmOperationList& operations,
                           const std::vector<std::string>& inputs) {
  std::vector<std::pair<std::string, KEL_FolderPlace>> folders;
  for (size_t i = 0; i < operations.GetCount(); ++i) {
    const KEL_HsmAction* action = operations.GetOperation(i)->GetAction();
    if (!action->IsFolderType()) continue;
    KEL_FolderPlace place;
    const std::string folder = Trimmed(action->GetNormalizedValue());
    if (!folder.empty() && Locate(folder, &place)) folders.emplace_back(folder, std::move(place));
  }
  for (const std::string& given : inputs) {
    const std::string input = Trimmed(given);
    KEL_FolderPlace place;
    if (folders.empty() || !Locate(input, &place)) continue;
    for (const auto& [folder, folderPlace] : folders) {
      std::string rest;
      if (KEL_PathBelow(folder, input, &rest) || KEL_PathBelow(input, folder, &rest)) continue;
      // An action folder named as a folder inside the input's real folder:
      // the walk meets it below the input, whatever links spell the input,
      // and leaves it out there (KEL_HsmWalkedActionFolder).
      if (!place.path.empty() && KEL_PathBelow(folder, place.path, &rest)) continue;
      if (KEL_FolderWithin(folderPlace, place, nullptr) ||
          KEL_FolderWithin(place, folderPlace, nullptr)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Source And Destination Overlap - %s - %s", input.c_str(),
                   folder.c_str());
        return 0;
      }
    }
  }
  return 1;
}

int KEL_HsmWalkedActionFolder(const std::string& folder, const std::string& input,
                              std::string* walked) {
  std::string rest;
  const std::string action = Trimmed(folder);
  const std::string given = Trimmed(input);
  if (!KEL_PathBelow(action, given, &rest)) {
    // The input spelled through a link: the action folder named inside its
    // real folder is met at the same place below the input's own name.
    KEL_FolderPlace place;
    if (!Locate(given, &place) || place.path.empty() || !KEL_PathBelow(action, place.path, &rest))
      return 0;
  }
  *walked = rest.empty() ? given : (given == "/" ? "/" : given + "/") + rest;
  return 1;
}

int KEL_HsmRefusedInput(KEL_ProcessLog* log, const std::string& path) {
  if (!KEL_HasParentComponent(path.c_str())) return 0;
  if (log) {
    log->AddError(KEL_PROCOP_HSM, path.c_str(), "%s",
                  "Not Organized - the path has a \"..\" component");
  }
  return 1;
}

uint32_t KEL_HsmSplitInputs(KEL_ProcessLog* log, const std::vector<std::string>& dirs,
                            const std::vector<std::string>& files,
                            std::vector<std::string>* inputDirs,
                            std::vector<std::string>* inputFiles) {
  uint32_t refused = 0;
  for (const std::string& file : files) {
    if (KEL_HsmRefusedInput(log, file))
      ++refused;
    else
      inputFiles->push_back(file);
  }
  for (const std::string& dir : dirs) {
    if (KEL_HsmRefusedInput(log, dir)) {
      ++refused;
      continue;
    }
    const KEL_FolderInput input = KEL_ReadFolderInput(dir);
    if (input.kind == KEL_FolderInputKind::kEntry) {
      inputFiles->push_back(input.path);
    } else if (input.kind == KEL_FolderInputKind::kRefused && !input.missing) {
      if (log)
        log->AddError(KEL_PROCOP_HSM, dir.c_str(), "Not Organized - %s", input.error.c_str());
      ++refused;
    } else {
      // Through a link: the trailing "/" says the walk takes its folder.
      inputDirs->push_back(input.throughLink ? input.path + "/" : dir);
    }
  }
  return refused;
}
