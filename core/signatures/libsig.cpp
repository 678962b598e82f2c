/*
 * Builds the storage and the change reporter of a signature run, and makes sure the run has a data
 * folder. Both factories hold the new object in a unique_ptr until IsValid passes, so a refused
 * one is destroyed on the early return and release() hands over only a usable one.
 */
#include "core/signatures/libsig.h"

#include <cstring>
#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/signatures/KEL_SigOutputFile.h"
#include "core/signatures/KEL_SigOutputLog.h"
#include "core/signatures/KEL_SigStorageFile.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

KEL_SigStorage* KEL_SigCreateStorage(KEL_SigRunContext* manager, KEL_ConfigObj* /*params*/) {
  auto storage = std::make_unique<KEL_SigStorageFile>(manager);
  if (!storage->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create signature storage.\n");
    return nullptr;
  }
  return storage.release();
}

KEL_SigStorage* KEL_SigCreateStorageEx(KEL_SigRunContext* manager,
                                       KEL_SigDescriptorFile* /*descriptor*/) {
  return KEL_SigCreateStorage(manager, nullptr);
}

KEL_SigOutput* KEL_SigCreateOutput(KEL_SigRunContext* manager, KEL_ConfigObj* params) {
  std::unique_ptr<KEL_SigOutput> output;
  std::string reporter;
  // A missing parameter object and a missing field both end in the log reporter; a field that is
  // present must match exactly, so "Log" is refused.
  if (params && params->GetField("reporter", &reporter)) {
    if (reporter == "log") {
      output = std::make_unique<KEL_SigOutputLog>(manager);
    } else if (reporter == "file") {
      output = std::make_unique<KEL_SigOutputFile>(manager);
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid reporter type - %s", reporter.c_str());
      return nullptr;
    }
  } else {
    output = std::make_unique<KEL_SigOutputLog>(manager);
  }
  if (!output->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create change reporter.\n");
    return nullptr;
  }
  return output.release();
}

// Returning 1 can follow an error report: a bad stored folder is reported first, then replaced by
// the default.
int KEL_SigValidateDataDir(KEL_QuorConfigUser* configUser) {
  if (!configUser) return 0;
  const std::string stored = configUser->GetDataDirectory();
  // An empty setting goes to the default without a path check.
  if (!stored.empty() && KEL_IsPathExists(stored.c_str())) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid data directory - %s", stored.c_str());
  KEL_REPORT(KEL_LEVEL_WARNING, "Setting default data directory");
  // The folder the user configuration itself lives in.
  char configDir[4096];
  if (!KEL_GetDirName(configUser->GetConfigFileName(), configDir, sizeof configDir)) return 0;
  const std::string dataDir = std::string(configDir) + "/data";
  // An existing default folder is reused: with configDir "/etc/app", "/etc/app/data" is created
  // only when absent.
  if (!KEL_IsPathExists(dataDir.c_str()) && !KEL_CreateDirectory(dataDir.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create directory - %s", dataDir.c_str());
    return 0;
  }
  configUser->SetDataDirectory(dataDir.c_str());
  if (!configUser->SaveConfig()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to save product configuration.");
    return 0;
  }
  return 1;
}

std::string KEL_SigChangeTypeText(long type) {
  if (type == 0) return "Content Changed";
  if (type == 1) return "File Is Missing";
  // The number stays in the text, so type 2 reads "Unknown Change (2)".
  return "Unknown Change (" + std::to_string(type) + ")";
}
