/*
 * Keeps a command's settings as a plain tree of configuration fields when no engine supplies its
 * own reader, and turns that tree into XML and back. KEL_CreateCommandOperation chooses between a
 * registered factory and this generic carrier. Export walks the tree recursively and writes a type
 * word beside each value; import uses that word to rebuild a field of the same type. The stored
 * form skips the XML step and is copied to and from m_data directly.
 */
#include "core/commands/KEL_CommandOperation.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

struct TypeWord {
  KEL_FieldType type;
  const char *word;
};
// The words are the contract between export and import: ImportObject compares the same literals
// itself, so a new type needs an entry here and a branch there. A field type missing from this
// table makes the export fail instead of being dropped.
constexpr TypeWord kFieldTypes[] = {
    {KEL_FIELD_TEXT, "text"},     {KEL_FIELD_INT, "int"},
    {KEL_FIELD_UINT16, "u16"},    {KEL_FIELD_UINT32, "u32"},
    {KEL_FIELD_UINT64, "u64"},    {KEL_FIELD_INT64, "i64"},
    {KEL_FIELD_DOUBLE, "double"},
};

const char *WordOf(KEL_FieldType type) {
  for (const TypeWord &entry : kFieldTypes) {
    if (entry.type == type)
      return entry.word;
  }
  return nullptr;
}

// Attribute names arrive upper-cased from the system's parser.
const char *Attribute(const KEL_XmlElement *element, const char *upper) {
  return element->GetAttribute(upper);
}

// Writes the fields in index order, since import appends them in document order. Each nested
// object raises the level by one and is closed only after its content succeeded. On 0 the lines
// added so far stay in the exporter.
int ExportObject(const KEL_ConfigObj *object, KEL_XmlExporter *exporter,
                 uint32_t level) {
  const size_t count = object->GetFieldCount();
  for (size_t i = 0; i < count; ++i) {
    KEL_Field *field = nullptr;
    if (!object->GetFieldByIndex(i, &field))
      return 0;
    std::string name = KEL_XmlEscape(field->GetName());
    if (field->IsObject()) {
      if (!exporter->AddString(level, "<object name='%s'>", name.c_str()) ||
          !ExportObject(field->AsObject(), exporter, level + 1) ||
          !exporter->AddString(level, "</object>")) {
        return 0;
      }
      continue;
    }
    const char *word = WordOf(field->GetType());
    if (!word)
      return 0;
    std::string value;
    char number[64];
    // The cast decides how the same raw bits print: with all 64 bits set, the signed branch gives
    // -1 and the default branch 18446744073709551615. Only u16, u32 and u64 reach the default,
    // because WordOf has already turned away types outside the table.
    switch (field->GetType()) {
    case KEL_FIELD_TEXT:
      value = KEL_XmlEscape(field->GetText());
      break;
    case KEL_FIELD_INT:
    case KEL_FIELD_INT64:
      std::snprintf(number, sizeof(number), "%" PRId64,
                    static_cast<int64_t>(field->GetRawInt()));
      value = number;
      break;
    case KEL_FIELD_DOUBLE:
      // Seventeen significant digits are enough for strtod to give back the identical double; 0.1
      // is written as 0.10000000000000001.
      std::snprintf(number, sizeof(number), "%.17g", field->GetDoubleValue());
      value = number;
      break;
    default:
      std::snprintf(number, sizeof(number), "%" PRIu64, field->GetRawInt());
      value = number;
      break;
    }
    if (!exporter->AddString(level, "<field name='%s' type='%s'>%s</field>",
                             name.c_str(), word, value.c_str())) {
      return 0;
    }
  }
  return 1;
}

// Adds to whatever `object` already holds and stops at the first bad child, leaving the earlier
// fields in place; ImportXml clears them. Element and attribute names are compared in upper case,
// type words in the lower case that export writes.
int ImportObject(const KEL_XmlElement *element, KEL_ConfigObj *object) {
  const size_t count = element->GetElementCount();
  for (size_t i = 0; i < count; ++i) {
    const KEL_XmlElement *child = element->GetElementAt(i);
    const char *name = Attribute(child, "NAME");
    if (!name || !*name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Command data name is missing.");
      return 0;
    }
    if (std::strcmp(child->GetName(), "OBJECT") == 0) {
      KEL_ConfigObj *sub = object->AddChildObj(name);
      if (!sub || !ImportObject(child, sub))
        return 0;
      continue;
    }
    if (std::strcmp(child->GetName(), "FIELD") != 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command data element - %s",
                 child->GetName());
      return 0;
    }
    const char *word = Attribute(child, "TYPE");
    // An element without content may have no value, so an empty text field still comes back as an
    // empty string and not as a missing field.
    const char *text = child->GetValue() ? child->GetValue() : "";
    int ok = 0;
    // A field without a type attribute is taken as text.
    if (!word || std::strcmp(word, "text") == 0) {
      ok = object->AddField(name, text);
    } else if (std::strcmp(word, "int") == 0) {
      // Base 10 is fixed for the integer types, so leading zeros do not switch to octal: "010"
      // reads as 10.
      ok = object->AddField(
          name, static_cast<int32_t>(std::strtol(text, nullptr, 10)));
    } else if (std::strcmp(word, "u16") == 0) {
      ok = object->AddField(
          name, static_cast<uint16_t>(std::strtoul(text, nullptr, 10)));
    } else if (std::strcmp(word, "u32") == 0) {
      ok = object->AddField(
          name, static_cast<uint32_t>(std::strtoul(text, nullptr, 10)));
    } else if (std::strcmp(word, "u64") == 0) {
      ok = object->AddField(
          name, static_cast<uint64_t>(std::strtoull(text, nullptr, 10)));
    } else if (std::strcmp(word, "i64") == 0) {
      ok = object->AddField(
          name, static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
    } else if (std::strcmp(word, "double") == 0) {
      ok = object->AddField(name, std::strtod(text, nullptr));
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command data type - %s", word);
      return 0;
    }
    if (!ok)
      return 0;
  }
  return 1;
}

} // namespace

// The known check comes first, so an unknown type never gets a generic carrier. A type that is
// known but has no factory, whether unserved or registered with a null one, falls through to the
// generic operation.
std::unique_ptr<KEL_CommandOperation>
KEL_CreateCommandOperation(KEL_QuorConfigUser *user, uint32_t type) {
  if (!KEL_IsCommandTypeKnown(type))
    return nullptr;
  if (KEL_CommandOperationFactory factory =
          KEL_GetCommandOperationFactory(type))
    return factory(user, type);
  return std::unique_ptr<KEL_CommandOperation>(
      new (std::nothrow) KEL_GenericCommandOperation(type));
}

int KEL_GenericCommandOperation::Deserialize(const KEL_ConfigObj *data) {
  if (!data)
    return 0;
  return m_data.CopyFrom(*data);
}

int KEL_GenericCommandOperation::Serialize(KEL_ConfigObj *data) const {
  if (!data)
    return 0;
  return data->CopyFrom(m_data);
}

int KEL_GenericCommandOperation::ExportXml(KEL_XmlExporter *exporter,
                                           uint32_t level) const {
  if (!exporter)
    return 0;
  return exporter->AddString(level, "<command-data>") &&
                 ExportObject(&m_data, exporter, level + 1) &&
                 exporter->AddString(level, "</command-data>")
             ? 1
             : 0;
}

// Old settings are dropped before reading, so an import never mixes with them; only a null element
// leaves them untouched. A command element holding nothing but INPUTS and SHORTCUT succeeds with
// empty settings.
int KEL_GenericCommandOperation::ImportXml(const KEL_XmlElement *element,
                                           KEL_Command *command) {
  if (!element)
    return 0;
  m_data.Clear();
  const KEL_XmlElement *data = element->GetElement("COMMAND-DATA");
  if (!data) {
    // Settings in the engine's own elements can only be read by that
    // engine: importing them as empty settings would lose them silently.
    const size_t count = element->GetElementCount();
    for (size_t i = 0; i < count; ++i) {
      const char *name = element->GetElementAt(i)->GetName();
      if (std::strcmp(name, "INPUTS") != 0 &&
          std::strcmp(name, "SHORTCUT") != 0) {
        KEL_REPORT(KEL_LEVEL_ERROR, "No engine reads %s command settings - %s",
                   KEL_CommandInfo::GetTypeName(m_type),
                   command ? command->GetName() : "");
        return 0;
      }
    }
    return 1;
  }
  // Clearing again removes the fields read before the failure, so a refused import leaves no
  // partial settings behind.
  if (!ImportObject(data, &m_data)) {
    m_data.Clear();
    return 0;
  }
  return 1;
}

// Depends on the type alone; the carried data is not consulted.
int KEL_GenericCommandOperation::IsChangingFiles() const {
  return KEL_IsCommandTypeChangingFiles(m_type);
}
