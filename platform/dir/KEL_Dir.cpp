/*
 * Builds the whole listing in the constructor: each raw entry passes through a callback that
 * filters it by mask and type and appends its joined path. m_valid is set here only after the last
 * batch was read, and a failed read drops the entries gathered so far. The accessors then just
 * index the vector.
 */
#include "platform/dir/KEL_Dir.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/dir/KEL_DirReader.h"
#include "platform/dir/KEL_FileMask.h"
#include "platform/dir/KEL_StatHelpers.h"
#include "platform/report/KEL_Report.h"

KEL_Dir::KEL_Dir(const char* path, const char* mask, uint32_t flags, uint32_t, uint32_t) {
  if (!path || !path[0]) {
    m_error = KEL_SetLastErrorFromErrno(ENOENT);
    return;
  }
  std::string base(path);
  // "dir" and "dir/" both give the prefix "dir/", while "/" stays as it is, so its entries read
  // "/name" and not "//name".
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? base : base + "/";
  const bool matchAll = KEL_IsMatchAllMask(mask) != 0;

  kel_dir::DirReader reader;
  int err = 0;
  if (!reader.Open(AT_FDCWD, path, &err)) {
    m_error = KEL_SetLastErrorFromErrno(err);
    return;
  }
  auto handle = [&](const char* name, unsigned char dtype) -> int {
    if (!matchAll && !KEL_MatchFileMask(name, mask)) return 1;
    int directory;
    if (dtype == DT_REG) {
      directory = 0;
    } else if (dtype == DT_DIR) {
      directory = 1;
    } else if (dtype == DT_LNK || dtype == DT_UNKNOWN) {
      tagKEL_FILE_INFO info{};
      int statErr = 0;
      if (!kel_dir::StatEntry(reader.fd(), name, name, 0, &info, &statErr)) {
        // The entry was removed after its name was read, or is a dangling link; neither ends the
        // listing.
        if (statErr == ENOENT) return 1;
        // ReadAll leaves err alone when the callback returns 0, so this code reaches m_error.
        err = statErr;
        return 0;
      }
      if (info.type == KEL_ENTRY_OTHER) return 1;
      directory = info.type == KEL_ENTRY_DIRECTORY ? 1 : 0;
    } else {
      return 1;
    }
    if (directory && (flags & KEL_DIR_FILES_ONLY)) return 1;
    if (!directory && (flags & KEL_DIR_DIRS_ONLY)) return 1;
    // With the prefix "/tmp/" the offset is 5, so GetName can point into fullPath without a second
    // string.
    m_entries.push_back(Item{prefix + name, prefix.size(), directory});
    return 1;
  };
  if (!reader.ReadAll(handle, &err)) {
    m_entries.clear();
    m_error = KEL_SetLastErrorFromErrno(err);
    return;
  }
  m_valid = 1;
}

const char* KEL_Dir::GetEntry(uint32_t index) const {
  return index < m_entries.size() ? m_entries[index].fullPath.c_str() : nullptr;
}

const char* KEL_Dir::GetName(uint32_t index) const {
  return index < m_entries.size() ? m_entries[index].fullPath.c_str() + m_entries[index].nameOffset
                                  : nullptr;
}

int KEL_Dir::IsDirectory(uint32_t index) const {
  return index < m_entries.size() ? m_entries[index].directory : 0;
}
