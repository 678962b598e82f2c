#pragma once
// The user's installed classification plug-ins: headers only, in the order
// they were added, each node named by its plug-in name (unique, compared
// exactly). The list owns the headers. It is stored in the user
// configuration as the child object "ModuleList".
//
// This unit holds the list, its lookups and its stored form; installing and
// uninstalling plug-in files (import, update, delete) build on it.
//
// No lock: the user configuration's owner serialises access.

#include "core/classify/KEL_ClsModuleInfo.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;

class KEL_ClsModuleList : public KEL_List<KEL_ClsModuleInfo*> {
 public:
  KEL_ClsModuleList() { m_valid = 1; }
  ~KEL_ClsModuleList() override;
  KEL_ClsModuleList(const KEL_ClsModuleList&) = delete;
  KEL_ClsModuleList& operator=(const KEL_ClsModuleList&) = delete;

  // Appends a copy of `header`. 0 after "%s - already exists" for a name
  // installed already, "Cannot create module info object", or when the copy
  // fails.
  int AddModule(const KEL_ClsModuleInfo* header);
  // The installed header of that name (owned by the list).
  int GetModule(const char* name, KEL_ClsModuleInfo** header) const;
  // Destroys every header. 1.
  int ClearAll();

  // Adds to `parent` a child "ModuleList" (also when empty) with one child
  // per plug-in, named by its name, in list order. 0 after a report.
  int Serialize(KEL_ConfigObj* parent) const;
  // Replaces the list with the headers stored in the child "ModuleList"
  // (read without the version check); without that child the list stays
  // empty and the result is 1. 0 when a header cannot be made or read.
  int Deserialize(const KEL_ConfigObj* parent);
};
