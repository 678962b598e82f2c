#pragma once
// One named, typed value of a configuration object (KEL_ConfigObj), or a
// child object itself (KEL_ConfigObj derives from this class).
//
// A field belongs to at most one field list at a time; the list that holds
// it owns it and deletes it. A field taken out with RemoveItem belongs to
// the caller again, with cleared links.
//
// Thread safety: none; a configuration tree is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_FieldList;

enum KEL_FieldType : uint8_t {
  KEL_FIELD_OBJECT = 0,  // a child KEL_ConfigObj
  KEL_FIELD_TEXT = 1,
  KEL_FIELD_INT = 2,     // signed 32-bit
  KEL_FIELD_UINT16 = 3,
  KEL_FIELD_UINT32 = 4,
  KEL_FIELD_UINT64 = 5,
  KEL_FIELD_INT64 = 6,
  KEL_FIELD_DOUBLE = 7,
  KEL_FIELD_TYPE_COUNT
};

class KEL_Field : public KEL_Object {
 public:
  // A text field with no name and an empty value.
  KEL_Field();
  // A field of that name (none for no name); text fields start empty,
  // numbers at 0.
  KEL_Field(const char* name, KEL_FieldType type);
  ~KEL_Field() override;
  KEL_Field(const KEL_Field&) = delete;
  KEL_Field& operator=(const KEL_Field&) = delete;

  // The name, or none when the field has none.
  const char* GetName() const { return m_hasName ? m_name.c_str() : nullptr; }
  // Bytes of the name including its terminating zero; 0 without a name.
  size_t GetNameLength() const { return m_hasName ? m_name.size() + 1 : 0; }
  // Replaces the name (none clears it).
  void SetName(const char* name);
  void SetName(const std::string& name);

  KEL_FieldType GetType() const { return m_type; }
  int IsObject() const { return m_type == KEL_FIELD_OBJECT; }
  KEL_ConfigObj* AsObject();
  const KEL_ConfigObj* AsObject() const;
  int IsNumber() const { return m_type >= KEL_FIELD_INT && m_type < KEL_FIELD_TYPE_COUNT; }

  KEL_ConfigObj* GetParent() const { return m_parent; }
  void SetParent(KEL_ConfigObj* parent) { m_parent = parent; }
  KEL_Field* GetNextField() const { return m_next; }
  KEL_Field* GetPrevField() const { return m_prev; }

  // Values. The setters change the field's type to the one they set.
  const std::string& GetText() const { return m_text; }
  void SetText(const char* text, size_t length);
  void SetText(const std::string& text) { SetText(text.data(), text.size()); }
  void SetInt(int32_t v);
  void SetUint16(uint16_t v);
  void SetUint32(uint32_t v);
  void SetUint64(uint64_t v);
  void SetInt64(int64_t v);
  void SetDouble(double v);
  // The number as stored: integers in m_int (unsigned ones zero-extended,
  // signed ones sign-extended), doubles in m_double.
  uint64_t GetRawInt() const { return m_int; }
  double GetDoubleValue() const { return m_double; }

  // Bytes of the field's stored form: name length (with its zero) + 11 +
  // the value's bytes (text length + 1, or the number's width).
  virtual size_t GetDataSize() const;
  // 1 for a plain field.
  virtual size_t GetTotalFieldCount() const { return 1; }
  // A deep copy with the same name, type and value (no parent, no links);
  // none when memory runs out.
  virtual KEL_Field* Clone() const;
  // 1 when name, type and value (children included) are equal.
  virtual int IsEqual(const KEL_Field& other) const;

 protected:
  friend class KEL_FieldList;
  void CopyValueFrom(const KEL_Field& other);

  KEL_Field* m_next = nullptr;
  KEL_Field* m_prev = nullptr;
  KEL_ConfigObj* m_parent = nullptr;
  KEL_FieldType m_type = KEL_FIELD_TEXT;
  bool m_hasName = false;
  std::string m_name;
  std::string m_text;  // KEL_FIELD_TEXT
  uint64_t m_int = 0;  // integer types
  double m_double = 0;  // KEL_FIELD_DOUBLE
};
