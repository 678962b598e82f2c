#pragma once
// Typed readers over a parsed element tree (KEL_XmlParser with upper-case
// names). Each reader takes a child element's text, the element's own text or
// an attribute, applies the default when it is absent, converts it and
// reports a missing or invalid value (level 5) in fixed words.
//
// All readers return 1 on success and 0 on failure; a failing reader leaves
// its outputs unchanged (except GetExcludes, which has already cleared the
// object). Text outputs are bounded by the given size including the
// terminator: a value that does not fit is refused with "%s value is too
// long" rather than cut, since a cut path would name another file.
//
// No state; any thread may use its own importer.

#include <cstddef>
#include <cstdint>

class KEL_XmlElement;
class KEL_ConfigObj;

// One keyword of a reader table; a table ends with a null keyword.
struct tagKEL_XML_ENUM {
  uint32_t number;
  const char* keyword;
};

class KEL_XmlImporter {
 public:
  // Child's value: absent child gives the default; empty value fails; 1 only
  // for exactly "yes".
  int GetBoolValue(const KEL_XmlElement* element, const char* child, int def, int* out) const;
  // Child's value, decimal: absent gives the default; empty fails.
  int GetNumValue(const KEL_XmlElement* element, const char* child, uint32_t def,
                  uint32_t* out) const;
  int GetNumValue(const KEL_XmlElement* element, const char* child, uint64_t def,
                  uint64_t* out) const;
  // The element's own value: empty gives the default, unless the default is
  // 0xFFFFFFFF (both forms), which makes the value required.
  int GetNumValue(const KEL_XmlElement* element, uint32_t def, uint32_t* out) const;
  int GetNumValue(const KEL_XmlElement* element, uint64_t def, uint64_t* out) const;
  // Child's value: absent gives the default (null default: required); empty
  // fails.
  int GetStringValue(const KEL_XmlElement* element, const char* child, const char* def, char* out,
                     size_t size) const;
  // The element's own value: empty gives the default (null default: required).
  int GetStringValue(const KEL_XmlElement* element, const char* def, char* out,
                     size_t size) const;
  // Child's value looked up (exact, case-sensitive) in `table`.
  int GetEnumValue(const KEL_XmlElement* element, const char* child, const tagKEL_XML_ENUM* table,
                   uint32_t def, uint32_t* out) const;
  // The element's own value looked up in `table`; empty gives the default,
  // unless it is -1 (required).
  int GetEnumValue(const KEL_XmlElement* element, const tagKEL_XML_ENUM* table, uint32_t def,
                   uint32_t* out) const;
  int GetEnumValue(const KEL_XmlElement* element, const tagKEL_XML_ENUM* table, int32_t def,
                   int32_t* out) const;
  // Attribute looked up in `table`; absent or empty gives the default unless
  // it is -1, which fails, reporting only when `required` is set.
  int GetEnumProperty(const KEL_XmlElement* element, const char* attribute,
                      const tagKEL_XML_ENUM* table, uint32_t def, uint32_t* out,
                      int required) const;
  // Attribute of a child, decimal: absent child gives the default; a child
  // without the attribute fails.
  int GetNumProperty(const KEL_XmlElement* element, const char* child, const char* attribute,
                     uint32_t def, uint32_t* out) const;
  // Attribute, decimal (hexadecimal): empty gives the default unless it is -1.
  int GetNumProperty(const KEL_XmlElement* element, const char* attribute, uint32_t def,
                     uint32_t* out) const;
  int GetHexProperty(const KEL_XmlElement* element, const char* attribute, uint32_t def,
                     uint32_t* out) const;
  // Attribute text: empty gives the default (null default: required).
  int GetStringProperty(const KEL_XmlElement* element, const char* attribute, const char* def,
                        char* out, size_t size) const;

  // The element's own value: "SEQUENTIAL" 0, "PARALLEL" 1, default 0.
  int GetScanningMode(const KEL_XmlElement* element, uint32_t* out) const;
  // A report element: required TYPE, then (each only when its output is not
  // null) SAVE-TO (saveTo holds 4096 bytes), TITLE (256 bytes),
  // EXPORT-LEVELS and ITEMS-PER-LEVEL (default 1000000).
  int GetReportData(const KEL_XmlElement* element, uint32_t* reportType, char* saveTo,
                    char* title, uint32_t* exportLevels, uint32_t* itemsPerLevel) const;
  // Clears `excludes`, then adds each DIR child's value as a field name with
  // an empty text, refusing duplicates.
  int GetExcludes(const KEL_XmlElement* element, KEL_ConfigObj* excludes) const;
};

constexpr size_t KEL_XML_SAVE_TO_SIZE = 4096;
constexpr size_t KEL_XML_TITLE_SIZE = 256;
