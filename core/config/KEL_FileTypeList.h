#pragma once
// The user's file types, in display order: each node is named by its type's
// extension (compared exactly, case included) and the list owns the types.
//
// The default types are the user configuration's (InitDefaultFileTypes).
//
// Used by one thread at a time (the user configuration's owner); copied only
// through the configuration object form.

#include "core/config/KEL_FileType.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;

class KEL_FileTypeList : public KEL_List<KEL_FileType*> {
 public:
  KEL_FileTypeList() = default;
  ~KEL_FileTypeList() override;
  KEL_FileTypeList(const KEL_FileTypeList&) = delete;
  KEL_FileTypeList& operator=(const KEL_FileTypeList&) = delete;

  // Builds a type from the values and adds it as the other overload does;
  // 0 (nothing added) when it cannot be built or is refused.
  int AddFileType(const char* extension, const char* displayName, const char* bgColor,
                  const char* fgColor, int bold);
  // Appends `type` and takes ownership of it. 0 when a node of its
  // extension exists (reported "Duplicate file type - %s") or memory runs
  // out; the caller then still owns it.
  int AddFileType(KEL_FileType* type);
  // Deletes the type of that extension; 0 when there is none (reported).
  int DeleteFileType(const char* extension);
  // The type of that extension (owned by the list) in *type; 0 for none.
  int GetFileType(const char* extension, KEL_FileType** type) const;
  int IsFileTypeExists(const char* extension) const;
  // Deletes every type. 1.
  int ClearAll();

  // Writes a child "FileTypeList" (replacing one already there) with one
  // child per type, in list order. 0 when a child cannot be made (reported).
  int Serialize(KEL_ConfigObj* object) const;
  // Empties the list, then reads the child "FileTypeList": one type per
  // child, in order, without a duplicate test. 0 when there is no such
  // child, or when a type cannot be made (reported; the types read so far
  // stay).
  int Deserialize(const KEL_ConfigObj* object);
};
