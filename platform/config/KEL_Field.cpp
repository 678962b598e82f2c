/*
 * Keeps one typed value per field behind a type tag: text sits in m_text, each integer width
 * shares m_int, and a double sits in m_double. The setters switch the tag along with the value,
 * and sizing, copying and comparing then go by that tag. Child objects share the base class, so
 * the setters turn away anything tagged as an object.
 */
#include "platform/config/KEL_Field.h"

#include <cstring>
#include <new>

#include "platform/config/KEL_ConfigObj.h"

KEL_Field::KEL_Field() { m_valid = 1; }

KEL_Field::KEL_Field(const char* name, KEL_FieldType type) : m_type(type) {
  SetName(name);
  m_valid = 1;
}

KEL_Field::~KEL_Field() = default;

void KEL_Field::SetName(const char* name) {
  // An empty name still counts as a name: "" gives a name length of 1, null gives 0.
  m_hasName = name != nullptr;
  m_name = name ? name : "";
}

void KEL_Field::SetName(const std::string& name) {
  m_hasName = true;
  m_name = name;
}

KEL_ConfigObj* KEL_Field::AsObject() {
  // The cast is unchecked, so the object tag must only sit on a real KEL_ConfigObj.
  return IsObject() ? static_cast<KEL_ConfigObj*>(this) : nullptr;
}

const KEL_ConfigObj* KEL_Field::AsObject() const {
  return IsObject() ? static_cast<const KEL_ConfigObj*>(this) : nullptr;
}

// A child object keeps its type: only plain fields change type.
void KEL_Field::SetText(const char* text, size_t length) {
  if (IsObject()) return;
  m_type = KEL_FIELD_TEXT;
  // Null text stores an empty value whatever length says.
  m_text.assign(text ? text : "", text ? length : 0);
}

#define KEL_FIELD_SETTER(Name, Type, Code, Expr) \
  void KEL_Field::Name(Type v) {                 \
    if (IsObject()) return;                      \
    m_type = Code;                               \
    m_text.clear();                              \
    m_int = (Expr);                              \
    m_double = 0;                                \
  }
// Widening through int64_t keeps the sign: -1 is held as 64 one bits, so narrowing the raw value
// gives -1 again.
KEL_FIELD_SETTER(SetInt, int32_t, KEL_FIELD_INT, static_cast<uint64_t>(static_cast<int64_t>(v)))
KEL_FIELD_SETTER(SetUint16, uint16_t, KEL_FIELD_UINT16, v)
KEL_FIELD_SETTER(SetUint32, uint32_t, KEL_FIELD_UINT32, v)
KEL_FIELD_SETTER(SetUint64, uint64_t, KEL_FIELD_UINT64, v)
KEL_FIELD_SETTER(SetInt64, int64_t, KEL_FIELD_INT64, static_cast<uint64_t>(v))
#undef KEL_FIELD_SETTER

void KEL_Field::SetDouble(double v) {
  if (IsObject()) return;
  m_type = KEL_FIELD_DOUBLE;
  m_text.clear();
  m_int = 0;
  m_double = v;
}

size_t KEL_Field::GetDataSize() const {
  size_t value = 0;
  switch (m_type) {
    // A field named "id" holding "abc" takes 3 + 11 + 4 = 18 bytes.
    case KEL_FIELD_TEXT: value = m_text.size() + 1; break;
    case KEL_FIELD_UINT16: value = 2; break;
    case KEL_FIELD_INT:
    case KEL_FIELD_UINT32: value = 4; break;
    default: value = 8; break;
  }
  return GetNameLength() + 11 + value;
}

void KEL_Field::CopyValueFrom(const KEL_Field& other) {
  m_type = other.m_type;
  m_text = other.m_text;
  m_int = other.m_int;
  m_double = other.m_double;
}

KEL_Field* KEL_Field::Clone() const {
  auto* copy = new (std::nothrow) KEL_Field(GetName(), m_type);
  if (!copy) return nullptr;
  copy->CopyValueFrom(*this);
  return copy;
}

int KEL_Field::IsEqual(const KEL_Field& other) const {
  if (m_type != other.m_type || m_hasName != other.m_hasName || m_name != other.m_name) return 0;
  switch (m_type) {
    case KEL_FIELD_TEXT: return m_text == other.m_text;
    case KEL_FIELD_DOUBLE:
      // Comparing bytes makes a NaN equal to an identical NaN, while 0.0 and -0.0 differ.
      return std::memcmp(&m_double, &other.m_double, sizeof m_double) == 0;
    default: return m_int == other.m_int;
  }
}
