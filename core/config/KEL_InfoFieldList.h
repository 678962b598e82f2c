#pragma once
// The columns of the navigator's detailed view, in display order, under the
// list's own name ("DetailedColumns" in the user configuration). Each node
// is named by its column's name; the list owns the columns. The default
// columns are the user configuration's (InitDefaultDetailedColumns).
//
// Used by one thread at a time (the user configuration's owner); copied only
// through the configuration object form.

#include <cstdint>

#include "core/config/KEL_InfoField.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;

class KEL_InfoFieldList : public KEL_List<KEL_InfoField*> {
 public:
  // An empty list named `listName` (at most 255 bytes kept).
  explicit KEL_InfoFieldList(const char* listName);
  ~KEL_InfoFieldList() override;
  KEL_InfoFieldList(const KEL_InfoFieldList&) = delete;
  KEL_InfoFieldList& operator=(const KEL_InfoFieldList&) = delete;

  const char* GetName() const { return m_name; }

  // Appends a column. 0 when the name is in the list ("Duplicate field name
  // - %s") or the column cannot be made (both reported).
  int AddField(const char* name, uint32_t type, uint32_t width, int enabled);
  // Deletes the column of that name; 0 when there is none (reported).
  int DeleteField(const char* name);
  // The column of that name (owned by the list) in *field; 0 for none.
  int GetField(const char* name, KEL_InfoField** field) const;
  // Columns whose enabled flag is set.
  uint32_t GetEnabledFieldCount() const;
  // Deletes every column. 1.
  int ClearAll();

  // Writes a child named by the list (replacing one already there) with one
  // child per column, in list order. 0 when a child cannot be made
  // (reported).
  int Serialize(KEL_ConfigObj* object) const;
  // Empties the list, then reads the child named by the list: one column per
  // child, in order, without a duplicate test. 0 when there is no such
  // child, or when a column cannot be made (reported; the columns read so
  // far stay).
  int Deserialize(const KEL_ConfigObj* object);

 private:
  char m_name[256] = {};
};
