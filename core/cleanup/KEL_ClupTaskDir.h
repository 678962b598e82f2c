#pragma once
// A cleanup task over one folder: every file matching the name mask, in
// its subfolders too when asked, except the names listed as exceptions.
// Folder links are never entered.

#include <cstdint>
#include <string>

#include "core/cleanup/KEL_ClupTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_ParseDir.h"

class KEL_Event;

// The walk's flags: files with their sizes.
inline constexpr uint32_t KEL_CLUP_PARSE_FLAGS = 24;

class KEL_ClupTaskDir : public KEL_ClupTask, private KEL_DirVisitor {
 public:
  KEL_ClupTaskDir(const char* name, const char* directory, const char* mask, uint32_t level,
                  int subDirs);
  // A task to be filled by Deserialize: level 1, subfolders, mask "*", no
  // folder.
  explicit KEL_ClupTaskDir(const char* name);

  // Walks the folder (KEL_ParseDir, mask, flags 24); after each entry waits
  // on the manager's pause event and ends when `stop` is set. A folder that
  // cannot be read gives a task with no files. 0 only when memory ran out.
  int Scan(KEL_ClupManager* manager, KEL_Event* stop) override;
  // "%ld %lu %lu %lu %lu %I64u %s %s" (subfolders flag, parse flags, level,
  // selected flag, found files, found space, mask, folder), then the path
  // table and the file records.
  int Serialize(KEL_StringStor* store) const override;
  int Deserialize(KEL_StringStor* store) override;

  const char* GetRootDirectory() const override { return m_directory.c_str(); }
  const char* GetMask() const { return m_mask.c_str(); }
  int GetSubDirs() const { return m_subDirs; }
  const KEL_ConfigObj* GetExceptions() const { return &m_exceptions; }

 private:
  // One entry of the walk: a file found, a folder walked in turn.
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override;
  void AddDefaultExceptions();

  KEL_ConfigObj m_exceptions{"Exceptions"};
  int m_subDirs = 1;
  std::string m_directory;
  std::string m_mask = "*";
  uint32_t m_parseFlags = KEL_CLUP_PARSE_FLAGS;
  // While scanning.
  KEL_ClupManager* m_manager = nullptr;
  KEL_Event* m_stop = nullptr;
};
