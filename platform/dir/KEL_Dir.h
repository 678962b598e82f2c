#pragma once
// A one-directory listing for a mask: the matching entries with their full
// paths, in the order the file system returns them.
//
// Construction reads the directory; IsValid() is 1 when it could be read
// (an empty directory is valid with no entries), else 0 with GetErrorCode()
// giving the system's error code (109 refused, 113 not found, 107 not a
// directory ...). Only files and directories are listed (FIFOs, sockets and
// devices never); a symbolic link is listed as what it points to. The object
// owns its copies of the names; they live as long as it does.
//
// Thread safety: a listing is read-only after construction.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

enum : uint32_t {
  KEL_DIR_FILES_ONLY = 0x1,
  KEL_DIR_DIRS_ONLY = 0x2,
};

class KEL_Dir : public KEL_Object {
 public:
  // `mask` as KEL_MatchFileMask reads it (applied to files and directories).
  // `flags` selects KEL_DIR_FILES_ONLY or KEL_DIR_DIRS_ONLY (0: both); the
  // two further words are kept for callers that pass them and mean nothing.
  KEL_Dir(const char* path, const char* mask, uint32_t flags = 0, uint32_t reserved1 = 0,
          uint32_t reserved2 = 0);
  ~KEL_Dir() override = default;
  KEL_Dir(const KEL_Dir&) = default;
  KEL_Dir& operator=(const KEL_Dir&) = default;

  uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
  // Full path ("dir/name") of entry `index`, or null past the end.
  const char* GetEntry(uint32_t index) const;
  // Name of entry `index`, or null past the end.
  const char* GetName(uint32_t index) const;
  // 1 when entry `index` is a directory.
  int IsDirectory(uint32_t index) const;
  uint32_t GetErrorCode() const { return m_error; }

 private:
  struct Item {
    std::string fullPath;
    size_t nameOffset;
    int directory;
  };
  std::vector<Item> m_entries;
  uint32_t m_error = 0;
};
