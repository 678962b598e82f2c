#pragma once
// One change found by a verification: a recorded file whose content
// differs from the signed one (type 0) or that can no longer be read
// (type 1), with the path and size it was signed with.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_SigChange : public KEL_Object {
 public:
  KEL_SigChange() { m_valid = 1; }

  int32_t changeId = -1;
  int32_t changeType = -1;  // 0 content changed, 1 file missing
  std::string fullPath;
  uint64_t fileSize = 0;
};
