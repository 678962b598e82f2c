/*
 * Turns the text of parsed XML elements into numbers, table values and bounded strings. Each
 * reader first fetches a text, mostly through ChildText or OwnText, which sort out present,
 * missing and defaulted values, and then converts it with ToUnsigned, Lookup or CopyText. Between
 * these steps a result of 1 with a null text means that the default applies. GetReportData and
 * GetExcludes build on this to read back whole elements of the kind KEL_XmlExporter writes.
 */
#include "core/config/KEL_XmlImporter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

// As a default for an element's own text or an attribute this means that there is no default, so
// those readers cannot offer 0xFFFFFFFF as a real one. Readers of a child's text hand it out like
// any other default.
constexpr uint32_t kRequired32 = 0xFFFFFFFFu;

bool IsEmpty(const char* text) { return !text || !*text; }

const char* ElementName(const KEL_XmlElement* element) { return element->GetName(); }

// Unsigned conversion as the C library's strtoul on a 32-bit long: stops at
// the first non-digit, a leading minus negates, an overflow saturates.
uint64_t ToUnsigned(const char* text, int base, uint64_t max) {
  // strtoull skips the same white space by itself; this pointer only serves to find a minus sign
  // behind it.
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  // strtoull sets errno on overflow but does not clear it, so an old ERANGE would pass for an
  // overflow of this text.
  errno = 0;
  const unsigned long long v = std::strtoull(text, nullptr, base);
  // "-1" comes back with all 64 bits set, and the mask makes it 4294967295 for a 32-bit max. The
  // mask also keeps "-5" at 4294967291, where the comparison below would saturate it.
  if (negative) {
    // strtoull has negated the magnitude; an overflow of it saturates.
    return errno == ERANGE ? max : static_cast<uint64_t>(v) & max;
  }
  // With a 32-bit max "5000000000" gives 4294967295. "12abc" gives 12 and "abc" gives 0, both
  // without a report.
  return (errno == ERANGE || v > max) ? max : static_cast<uint64_t>(v);
}

bool CopyText(const char* text, const char* name, char* out, size_t size) {
  // The length leaves out the terminator, so a text of exactly `size` characters is refused: 256
  // bytes hold at most 255 characters. The copy takes n + 1 bytes to bring the terminator along.
  const size_t n = std::strlen(text);
  if (!out || n >= size) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s value is too long", name);
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

const tagKEL_XML_ENUM* Find(const tagKEL_XML_ENUM* table, const char* text) {
  // The end is told by the null keyword and not by the number, since 0 is a valid number. A null
  // table matches nothing.
  for (; table && table->keyword; ++table)
    if (std::strcmp(table->keyword, text) == 0) return table;
  return nullptr;
}

// Looks `text` up in `table` for the value called `name`; an unknown keyword
// is reported and leaves *out alone.
int Lookup(const tagKEL_XML_ENUM* table, const char* text, const char* name, uint32_t* out) {
  const tagKEL_XML_ENUM* hit = Find(table, text);
  if (!hit) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid %s value - %s", name, text);
    return 0;
  }
  *out = hit->number;
  return 1;
}

// The text of `child` under `element`. 0 when the child is there but empty
// (reported as missing); otherwise 1, with *text null for an absent child.
int ChildText(const KEL_XmlElement* element, const char* child, const char** text) {
  // A null element counts as an absent child, so the readers built on this fall back to their
  // default, whereas OwnText fails on a null element.
  const KEL_XmlElement* e = element ? element->GetElement(child) : nullptr;
  *text = e ? e->GetValue() : nullptr;
  if (e && IsEmpty(*text)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s value is missing", child);
    return 0;
  }
  return 1;
}

// The element's own text, or its `attribute` when that is not null. 0 when
// there is no element, or the text is empty while `required` (reported unless
// `report` is off); otherwise 1, with *text null when the default applies.
int OwnText(const KEL_XmlElement* element, const char* attribute, bool required, bool report,
            const char** text) {
  // Fails without a report, whatever `report` says, as there is no element to name.
  if (!element) return 0;
  *text = attribute ? element->GetAttribute(attribute) : element->GetValue();
  // A missing attribute (null) and an empty one are treated alike from here on.
  if (!IsEmpty(*text)) return 1;
  *text = nullptr;
  if (!required) return 1;
  if (report && attribute)
    KEL_REPORT(KEL_LEVEL_ERROR, "%s.%s property value is missing", ElementName(element),
               attribute);
  else if (report)
    KEL_REPORT(KEL_LEVEL_ERROR, "%s value is missing", ElementName(element));
  return 0;
}

// An attribute as an unsigned number in `base`; empty gives the default
// unless it marks the value as required.
int NumProperty(const KEL_XmlElement* element, const char* attribute, int base, uint32_t def,
                uint32_t* out) {
  const char* text = nullptr;
  if (!OwnText(element, attribute, def == kRequired32, true, &text)) return 0;
  *out = text ? static_cast<uint32_t>(ToUnsigned(text, base, UINT32_MAX)) : def;
  return 1;
}

}  // namespace

// Any other word, "YES" and "true" included, gives 0 without a report and does not fall back to
// `def`.
int KEL_XmlImporter::GetBoolValue(const KEL_XmlElement* element, const char* child, int def,
                                  int* out) const {
  const char* text = nullptr;
  if (!ChildText(element, child, &text)) return 0;
  *out = text ? (std::strcmp(text, "yes") == 0 ? 1 : 0) : def;
  return 1;
}

int KEL_XmlImporter::GetNumValue(const KEL_XmlElement* element, const char* child, uint32_t def,
                                 uint32_t* out) const {
  const char* text = nullptr;
  if (!ChildText(element, child, &text)) return 0;
  *out = text ? static_cast<uint32_t>(ToUnsigned(text, 10, UINT32_MAX)) : def;
  return 1;
}

// Saturates at the 64-bit maximum, so a size above 4 GB is read in full here while the 32-bit form
// would cap it at 4294967295.
int KEL_XmlImporter::GetNumValue(const KEL_XmlElement* element, const char* child, uint64_t def,
                                 uint64_t* out) const {
  const char* text = nullptr;
  if (!ChildText(element, child, &text)) return 0;
  *out = text ? ToUnsigned(text, 10, UINT64_MAX) : def;
  return 1;
}

int KEL_XmlImporter::GetNumValue(const KEL_XmlElement* element, uint32_t def,
                                 uint32_t* out) const {
  const char* text = nullptr;
  if (!OwnText(element, nullptr, def == kRequired32, true, &text)) return 0;
  *out = text ? static_cast<uint32_t>(ToUnsigned(text, 10, UINT32_MAX)) : def;
  return 1;
}

int KEL_XmlImporter::GetNumValue(const KEL_XmlElement* element, uint64_t def,
                                 uint64_t* out) const {
  // 0xFFFFFFFF, not all 64 bits set, marks the value as required.
  const char* text = nullptr;
  if (!OwnText(element, nullptr, def == kRequired32, true, &text)) return 0;
  *out = text ? ToUnsigned(text, 10, UINT64_MAX) : def;
  return 1;
}

int KEL_XmlImporter::GetStringValue(const KEL_XmlElement* element, const char* child,
                                    const char* def, char* out, size_t size) const {
  const char* text = nullptr;
  if (!ChildText(element, child, &text)) return 0;
  // The default passes through CopyText as well, so it too must fit into `size`. An empty default
  // is a valid one and stores an empty text.
  if (!text) {
    if (!def) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s value is missing", child);
      return 0;
    }
    text = def;
  }
  return CopyText(text, child, out, size) ? 1 : 0;
}

int KEL_XmlImporter::GetStringValue(const KEL_XmlElement* element, const char* def, char* out,
                                    size_t size) const {
  const char* text = nullptr;
  if (!OwnText(element, nullptr, !def, true, &text)) return 0;
  // text is null only when `def` is not, because a null `def` made the value required above.
  // CopyText therefore never gets a null text.
  return CopyText(text ? text : def, ElementName(element), out, size) ? 1 : 0;
}

int KEL_XmlImporter::GetEnumValue(const KEL_XmlElement* element, const char* child,
                                  const tagKEL_XML_ENUM* table, uint32_t def,
                                  uint32_t* out) const {
  const char* text = nullptr;
  if (!ChildText(element, child, &text)) return 0;
  // Unlike the form for the element's own value, this one has no required mark: an absent child
  // yields `def` even when it is 0xFFFFFFFF.
  if (!text) {
    *out = def;
    return 1;
  }
  return Lookup(table, text, child, out);
}

int KEL_XmlImporter::GetEnumValue(const KEL_XmlElement* element, const tagKEL_XML_ENUM* table,
                                  uint32_t def, uint32_t* out) const {
  const char* text = nullptr;
  if (!OwnText(element, nullptr, def == kRequired32, true, &text)) return 0;
  if (!text) {
    *out = def;
    return 1;
  }
  return Lookup(table, text, ElementName(element), out);
}

// Runs through the unsigned form: -1 becomes 0xFFFFFFFF and so still marks the value as required,
// and a default such as -2 comes back unchanged after both casts. The local keeps *out as it was
// on failure.
int KEL_XmlImporter::GetEnumValue(const KEL_XmlElement* element, const tagKEL_XML_ENUM* table,
                                  int32_t def, int32_t* out) const {
  uint32_t v = 0;
  if (!GetEnumValue(element, table, static_cast<uint32_t>(def), &v)) return 0;
  *out = static_cast<int32_t>(v);
  return 1;
}

int KEL_XmlImporter::GetEnumProperty(const KEL_XmlElement* element, const char* attribute,
                                     const tagKEL_XML_ENUM* table, uint32_t def, uint32_t* out,
                                     int required) const {
  // Silent unless asked: callers probe whether the attribute is there.
  const char* text = nullptr;
  if (!OwnText(element, attribute, def == kRequired32, required != 0, &text)) return 0;
  if (!text) {
    *out = def;
    return 1;
  }
  // An unknown keyword is reported even when `required` is 0; only a missing attribute can stay
  // silent. The message names the element, not the attribute.
  return Lookup(table, text, ElementName(element), out);
}

int KEL_XmlImporter::GetNumProperty(const KEL_XmlElement* element, const char* child,
                                    const char* attribute, uint32_t def, uint32_t* out) const {
  const KEL_XmlElement* e = element ? element->GetElement(child) : nullptr;
  // Only an absent child, or a null element, gives the default. 0xFFFFFFFF has no special meaning
  // in this form.
  if (!e) {
    *out = def;
    return 1;
  }
  const char* text = e->GetAttribute(attribute);
  if (IsEmpty(text)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s.%s property value is missing", child, attribute);
    return 0;
  }
  *out = static_cast<uint32_t>(ToUnsigned(text, 10, UINT32_MAX));
  return 1;
}

int KEL_XmlImporter::GetNumProperty(const KEL_XmlElement* element, const char* attribute,
                                    uint32_t def, uint32_t* out) const {
  return NumProperty(element, attribute, 10, def, out);
}

// Base 16 takes digits with or without a "0x" prefix: "1F" and "0x1F" both give 31.
int KEL_XmlImporter::GetHexProperty(const KEL_XmlElement* element, const char* attribute,
                                    uint32_t def, uint32_t* out) const {
  return NumProperty(element, attribute, 16, def, out);
}

int KEL_XmlImporter::GetStringProperty(const KEL_XmlElement* element, const char* attribute,
                                       const char* def, char* out, size_t size) const {
  const char* text = nullptr;
  if (!OwnText(element, attribute, !def, true, &text)) return 0;
  // As in GetStringValue, the default is checked against `size` too; a text that does not fit is
  // reported under the attribute's name.
  return CopyText(text ? text : def, attribute, out, size) ? 1 : 0;
}

int KEL_XmlImporter::GetScanningMode(const KEL_XmlElement* element, uint32_t* out) const {
  // An empty element gives the same 0 as "SEQUENTIAL", so the caller cannot tell the two apart.
  static const tagKEL_XML_ENUM kModes[] = {{0, "SEQUENTIAL"}, {1, "PARALLEL"}, {0, nullptr}};
  return GetEnumValue(element, kModes, uint32_t{0}, out);
}

int KEL_XmlImporter::GetReportData(const KEL_XmlElement* element, uint32_t* reportType,
                                   char* saveTo, char* title, uint32_t* exportLevels,
                                   uint32_t* itemsPerLevel) const {
  // Numbers 0 to 4 match the positions in the exporter's list of type names. "TEST" can be read
  // but not written, since AddReportData refuses 6.
  static const tagKEL_XML_ENUM kTypes[] = {{0, "HTML"}, {1, "TEXT"}, {2, "CSV"}, {3, "QZR"},
                                           {4, "SQL"},  {6, "TEST"}, {0, nullptr}};
  // Read everything into locals first so that a failure changes no output.
  uint32_t type = 0;
  // Left uninitialized: each buffer is filled and copied out under the same test of its output
  // pointer, so it is not read unless it was filled.
  char saveToBuf[KEL_XML_SAVE_TO_SIZE];
  char titleBuf[KEL_XML_TITLE_SIZE];
  uint32_t levels = 1000000;
  uint32_t items = 1000000;
  // The required mark makes TYPE mandatory, and the final 1 has its absence reported. A null
  // element ends here too.
  if (!GetEnumProperty(element, "TYPE", kTypes, kRequired32, &type, 1)) return 0;
  // An absent SAVE-TO gives an empty text, while one that is there but empty fails. The exporter
  // leaves out an empty save-to, so its own output reads back.
  if (saveTo && !GetStringValue(element, "SAVE-TO", "", saveToBuf, sizeof saveToBuf)) return 0;
  if (title && !GetStringValue(element, "TITLE", "", titleBuf, sizeof titleBuf)) return 0;
  if (exportLevels && !GetNumValue(element, "EXPORT-LEVELS", uint32_t{1000000}, &levels)) return 0;
  if (itemsPerLevel && !GetNumValue(element, "ITEMS-PER-LEVEL", uint32_t{1000000}, &items))
    return 0;
  // Every check has passed by now, so the outputs change together or not at all.
  if (reportType) *reportType = type;
  // No size is passed in, so the caller's buffer must hold KEL_XML_SAVE_TO_SIZE bytes, and the
  // title's KEL_XML_TITLE_SIZE; only the used part and its terminator are written.
  if (saveTo) std::memcpy(saveTo, saveToBuf, std::strlen(saveToBuf) + 1);
  if (title) std::memcpy(title, titleBuf, std::strlen(titleBuf) + 1);
  if (exportLevels) *exportLevels = levels;
  if (itemsPerLevel) *itemsPerLevel = items;
  return 1;
}

int KEL_XmlImporter::GetExcludes(const KEL_XmlElement* element, KEL_ConfigObj* excludes) const {
  if (!element || !excludes) return 0;
  // Cleared before any child is checked, so a failure further down leaves the names added up to
  // that point.
  excludes->Clear();
  // Names seen so far, hashed: a duplicate is refused as AddField refuses
  // it, without a scan of the whole list for every name.
  std::unordered_set<std::string_view> seen;
  // The set holds views of the element texts and not copies, so the tree has to stay unchanged
  // while the loop runs.
  seen.reserve(element->GetElementCount());
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    const KEL_XmlElement* child = element->GetElementAt(i);
    // One child of another name fails the whole read rather than being skipped.
    if (std::strcmp(child->GetName(), "DIR") != 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid exclude element - %s", child->GetName());
      return 0;
    }
    if (IsEmpty(child->GetValue())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Exclude directory name is missing");
      return 0;
    }
    // insert gives false for a name already in the set: for "a", "b", "a" AddField gets the flags
    // 0, 0 and 1.
    const bool fresh = seen.insert(std::string_view(child->GetValue())).second;
    if (!excludes->AddField(child->GetValue(), "", fresh ? 0 : 1)) return 0;
  }
  return 1;
}
