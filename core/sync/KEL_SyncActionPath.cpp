/*
 * Turns a folder id and a name into display text, reading folders through the report's GetPath.
 */
#include "core/sync/KEL_SyncActionPath.h"

#include "core/sync/KEL_SyncReport.h"

std::string KEL_SyncDirPath(const KEL_SyncReport* report, int32_t id) {
  std::string path;
  if (!report || id < 0 || !report->GetPath(static_cast<uint32_t>(id), &path)) return std::string();
  return path;
}

std::string KEL_SyncFilePath(const KEL_SyncReport* report, int32_t id, const char* name) {
  std::string path = KEL_SyncDirPath(report, id);
  const std::string leaf = name ? name : "";
  // Returning here also keeps back() from being called on an empty string.
  if (path.empty()) return leaf;
  if (path.back() != '/') path += '/';
  return path + leaf;
}
