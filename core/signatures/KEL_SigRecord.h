#pragma once
// One stored record of a signature data file: the size the file had when it
// was signed, its digest (or, for a link, its target) and its full path. Filled by
// KEL_SigStorageFile::ReadRecord.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_SigRecord : public KEL_Object {
 public:
  KEL_SigRecord() { m_valid = 1; }

  void Clear() {
    fileSize = 0;
    digestLength = 0;
    fullPath.clear();
    isLink = 0;
    linkTarget.clear();
  }

  uint64_t fileSize = 0;
  std::string fullPath;
  unsigned char digest[256] = {};
  uint32_t digestLength = 0;  // 0 for a file stored with size 0 and for a link
  // A symbolic link is recorded as one: its target text, never a digest of
  // what it points to. fileSize is then the target's length.
  int isLink = 0;
  std::string linkTarget;
};
