#pragma once
// A configuration object: a named tree of typed fields and child objects,
// kept in the order they were added. Every setting, saved command, task
// state and report header of the system is one.
//
// Fields: text, int (signed 32-bit), unsigned 16-, 32- and 64-bit, signed
// 64-bit and double. A child object is itself a field of type
// KEL_FIELD_OBJECT. The object owns its fields and children.
//
// Reading: GetField copies a field's value into the caller's variable and
// returns 1; a missing field (or a text asked of a number field and the
// reverse) returns 0 and leaves the variable as it was. Number fields convert
// among themselves as C conversions do, so a field written as int reads as
// uint32_t and the reverse.
//
// Stored forms:
//  - Save/Load: a file of the binary form described in CONFIG_FORMAT.md
//    (versioned, checksummed). Save is atomic (temporary file in the same
//    folder, fsync, rename, fsync of the folder) and keeps the previous file
//    as "<path>.bak". Files are created 0600; missing folders under the
//    user's configuration folder are created 0700.
//  - Serialize/Deserialize with a line store: the same tree as text lines,
//    so it can head a report or state file followed by other records.
//  - SerializeToBuffer/DeserializeFromBuffer: the binary form in memory.
// Every reader trusts nothing it reads: damage gives 0 with one report and
// leaves this object unchanged.
//
// Thread safety: none; a configuration object is used by one thread at a
// time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/config/KEL_Field.h"
#include "platform/config/KEL_FieldList.h"

class KEL_StringStor;

class KEL_ConfigObj : public KEL_Field {
 public:
  // An empty object; `parent` is only remembered (AddField links a child).
  explicit KEL_ConfigObj(const char* name = nullptr, KEL_ConfigObj* parent = nullptr);
  ~KEL_ConfigObj() override;

  // --- the field list -------------------------------------------------
  // Links `field` (owned from now on) at the tail under `name`. With
  // rejectDuplicate set and a direct field of that name present: reports
  // "Duplicate field name - %s" at level 2 and returns 0, changing nothing.
  int AddField(const char* name, KEL_Field* field, int rejectDuplicate);
  int AddField(KEL_Field* field);
  int AddField(KEL_Field* field, int rejectDuplicate);
  int AddField(KEL_Field* field, int rejectDuplicate, int setParent);

  // Typed values: 1 when added; 0 for a refused duplicate (reported as
  // above) or when memory runs out.
  int AddField(const char* name, const char* text, int rejectDuplicate = 0);
  int AddField(const char* name, const std::string& text, int rejectDuplicate = 0);
  int AddField(const char* name, int32_t value, int rejectDuplicate = 0);
  int AddField(const char* name, uint16_t value, int rejectDuplicate = 0);
  int AddField(const char* name, uint32_t value, int rejectDuplicate = 0);
  int AddField(const char* name, uint64_t value, int rejectDuplicate = 0);
  int AddField(const char* name, int64_t value, int rejectDuplicate = 0);
  int AddField(const char* name, double value, int rejectDuplicate = 0);
  // Adds bytes of a given length as a text field (names may hold any byte).
  int AddTextField(const char* name, const char* data, size_t length, int rejectDuplicate = 0);

  // Reads the first direct field of that name (see the header comment).
  int GetField(const char* name, std::string* text) const;
  // Points *text at the stored text (valid until the field changes).
  int GetField(const char* name, const char** text) const;
  // Copies at most length - 1 bytes and a zero (never writes past length;
  // a cut never splits a UTF-8 sequence).
  int GetField(const char* name, char* buffer, size_t length) const;
  int GetField(const char* name, int32_t* value) const;
  int GetField(const char* name, uint16_t* value) const;
  int GetField(const char* name, uint32_t* value) const;
  int GetField(const char* name, uint64_t* value) const;
  int GetField(const char* name, int64_t* value) const;
  int GetField(const char* name, double* value) const;

  // Stores that kept no field types (report property tables of older
  // writers) give every value as text. With this on, the number getters
  // above also read a text field that holds one whole decimal number;
  // anything else in a text field still reads as 0 (the field untouched).
  void SetNumbersFromText(bool on) { m_numbersFromText = on; }

  // Replaces the value of the first field of that name, adding the field
  // when there is none.
  int SetField(const char* name, const char* text);
  int SetField(const char* name, uint32_t value);
  int SetField(const char* name, int32_t value);
  int SetField(const char* name, uint64_t value);

  int DeleteField(const char* name) { return m_fields.DeleteItem(name); }

  virtual size_t GetFieldCount() const { return m_fields.GetCount(); }
  virtual int GetFieldByIndex(size_t index, KEL_Field** field) const;
  virtual int GetFieldByName(const char* name, KEL_Field** field) const;
  int IsFieldExists(const char* name) const { return GetFieldByName(name, nullptr); }
  // 1 plus the total field count of every direct field.
  size_t GetTotalFieldCount() const override;
  // Name length (with its zero) + 11 + the data size of every direct field.
  size_t GetDataSize() const override;
  KEL_FieldList* GetFieldList() { return &m_fields; }
  const KEL_FieldList* GetFieldList() const { return &m_fields; }

  // --- child objects --------------------------------------------------
  // Makes a child object of that name at the tail and returns it (owned by
  // this object); none for a refused duplicate or when memory runs out.
  KEL_ConfigObj* AddChildObj(const char* name, int rejectDuplicate = 0);
  // The first direct child object of that name, or none.
  KEL_ConfigObj* GetChildObj(const char* name) const;

  // Deletes every field and child.
  void Clear();

  // A deep copy (name, fields, children) without parent; none when memory
  // runs out.
  KEL_Field* Clone() const override;
  // Replaces this object's fields with deep copies of `other`'s (the name
  // stays). 0 when memory runs out (this object is then left unchanged).
  int CopyFrom(const KEL_ConfigObj& other);
  int IsEqual(const KEL_Field& other) const override;

  // --- stored forms ---------------------------------------------------
  // Writes this object (name, fields, children) as lines into the store.
  int Serialize(KEL_StringStor* store) const;
  // Reads the next object from the store into this object: its fields
  // replace this object's, its name is not taken. 0 on damage (reported).
  int Deserialize(KEL_StringStor* store);

  // Reads the lines of the next object in the store only until its direct
  // number field `name` (signed values as their 64-bit pattern): 1 and the
  // value, or 0 when the object has none or its lines are damaged. Nothing
  // is built and nothing reported: a header of any size costs one line.
  static int FindNumberField(KEL_StringStor* store, const char* name, uint64_t* value);

  int SerializeToBuffer(std::string* out) const;
  int DeserializeFromBuffer(const void* data, size_t length);

  // Saves to and loads from a file (see the header comment). Load replaces
  // this object's fields on success only.
  int Save(const char* path) const;
  int Load(const char* path);

 private:
  KEL_FieldList m_fields;
  bool m_numbersFromText = false;
};

// Test hook: called by Save after the temporary file is written and synced
// and before it is renamed over the target (tests stop the writer there).
using KEL_ConfigSaveHook = void (*)(const char* tempPath);
void KEL_SetConfigSaveHook(KEL_ConfigSaveHook hook);
