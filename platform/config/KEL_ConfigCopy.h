#pragma once
// Copying a settings object through its stored form: what a save and a
// later load would keep is what the copy gets, and nothing else.

#include "platform/config/KEL_ConfigObj.h"

// `other` writes itself into a configuration object named `name` (its
// Serialize) and `target` reads that object (its Deserialize). 0 when
// `other` is null or cannot be written; else the result of the read.
template <class T>
int KEL_CopyThroughConfig(T* target, const T* other, const char* name) {
  if (!other) return 0;
  KEL_ConfigObj object(name);
  if (!other->Serialize(&object)) return 0;
  return target->Deserialize(&object);
}
