#pragma once
// One extension filter of the listed folder: the files whose extension,
// upper-cased (ASCII) and cut to 8 bytes, is this filter's, with their
// number and total size. Owned by the listed location.

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_ExpFilter : public KEL_Object {
 public:
  static constexpr unsigned kMaxExtension = 8;

  explicit KEL_ExpFilter(const char* extension);

  // The filter key of a file name into `out` (at least kMaxExtension + 1
  // bytes): its extension upper-cased and cut. 0 (empty `out`) when the
  // name has no extension or an empty one.
  static int MakeKey(const char* fileName, char* out);

  // 1 when `fileName`'s key equals this filter's extension.
  int Match(const char* fileName) const;
  void AddFile(uint64_t size) {
    ++m_count;
    m_totalSize += size;
  }

  const char* GetExtension() const { return m_extension; }
  uint32_t GetCount() const { return m_count; }
  uint64_t GetTotalSize() const { return m_totalSize; }

 private:
  char m_extension[256] = {};
  uint64_t m_totalSize = 0;
  uint32_t m_count = 0;
};
