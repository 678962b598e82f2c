/*
 * Reads the EXIF tags of one file and passes them to a callback in two passes. The first walks the
 * configured tags and records the id of each row it delivers; the second asks the reader for the
 * tags outside that record. Once the file is open, every way out closes it.
 */
#include "gui/viewer/KEL_ExifRows.h"

#include <QString>

#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/exif/KEL_ExifReader.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/containers/KEL_List.h"

namespace {

constexpr unsigned long kValueSize = 4096;

// The stored id of a configured tag: a number, or (the defaults) its
// decimal text. 0 when it is neither.
unsigned long TagId(const KEL_ConfigObj* tags, const char* name) {
  uint32_t id = 0;
  if (tags->GetField(name, &id)) return id;
  std::string text;
  if (!tags->GetField(name, &text)) return 0;
  bool ok = false;
  // Base 10 only: " 271 " gives 271, while "0x10F" fails and gives 0.
  const unsigned long value = QString::fromStdString(text).trimmed().toULong(&ok, 10);
  return ok ? value : 0;
}

}  // namespace

int KEL_ListExifRows(KEL_ExifReader* reader, KEL_QuorConfigUser* configUser, const char* path,
                     const KEL_ExifRowSink& sink) {
  if (!reader || !configUser || !path || !*path) return 0;
  const int showUnknown = configUser->GetAdvancedOption(KEL_ADVOPT_SHOW_UNKNOWN_EXIF) != 0;
  if (!reader->OpenFile(path)) return 0;
  int rows = 0;
  KEL_List<unsigned long> shown;
  KEL_ConfigObj* tags = configUser->GetExifTags();
  char value[kValueSize];
  for (size_t i = 0; tags && i < tags->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!tags->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    const unsigned long id = TagId(tags, field->GetName());
    // A tag configured twice is shown under its first name only.
    if (shown.GetNodeById(static_cast<uint32_t>(id))) continue;
    // A configured tag without a value here is not recorded as shown.
    if (!reader->GetTagValue(id, value, sizeof value)) continue;
    if (!sink(id, field->GetName(), value)) {
      reader->CloseFile();
      return 0;
    }
    ++rows;
    // Recorded only after the sink took the row, so the list holds just the delivered ids.
    shown.AddItemWithId(id, static_cast<uint32_t>(id));
  }
  if (showUnknown) {
    KEL_List<unsigned long> unknown;
    reader->BuildTagList(&shown, &unknown);
    for (auto* node = unknown.GetHead(); node; node = node->GetNext()) {
      // In this list the item is the tag id and the node's name carries the value text.
      const char* text = node->GetName();
      if (!sink(node->GetItem(), "Unknown", text ? text : "")) {
        reader->CloseFile();
        return 0;
      }
      ++rows;
    }
  }
  reader->CloseFile();
  return rows > 0 ? 1 : 0;
}
