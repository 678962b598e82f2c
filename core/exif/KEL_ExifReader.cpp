/*
 * Reads EXIF tags from a file through libexif. Opening feeds the file to a loader that picks out
 * the EXIF bytes, then parses them into m_data, which the tag lookups and BuildTagList read until
 * CloseFile or the next open releases it. The lookups that take a path or a file open, read one
 * tag and close again, so they also drop whatever was open before.
 */
#include "core/exif/KEL_ExifReader.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-tag.h>

#include <cstring>
#include <memory>

#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr uint32_t kBlockSize = 4096;
constexpr size_t kTagTextSize = 256;

struct LoaderRelease {
  void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};
struct DataRelease {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The first entry with this tag, directories 0 to 4 in order.
ExifEntry* FindEntry(ExifData* data, unsigned long tag) {
  for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
    ExifContent* content = data->ifd[ifd];
    if (!content) continue;
    for (unsigned int i = 0; i < content->count; ++i) {
      // Tag numbers are unique only within a directory: 1 is the latitude reference in the GPS
      // directory and the interoperability index in the last one, so the GPS entry wins when both
      // exist.
      if (content->entries[i] && content->entries[i]->tag == tag) return content->entries[i];
    }
  }
  return nullptr;
}

unsigned int EntryCount(const ExifData* data) {
  unsigned int count = 0;
  for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
    if (data->ifd[ifd]) count += data->ifd[ifd]->count;
  }
  return count;
}

// Returns 1 even when the value gives no text, since the entry exists; with a null text or size 0
// a lookup is a plain test for the tag.
int WriteValue(ExifEntry* entry, char* text, unsigned long size) {
  if (text && size > 0) {
    // libexif takes an unsigned int; where unsigned long has 64 bits, a size of 0x100000000 would
    // otherwise be cut to 0.
    unsigned int limit = size > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
    if (!exif_entry_get_value(entry, text, limit)) text[0] = '\0';
  }
  return 1;
}

}  // namespace

KEL_ExifReader::KEL_ExifReader() { m_valid = 1; }

KEL_ExifReader::~KEL_ExifReader() { CloseFile(); }

int KEL_ExifReader::OpenFile(const char* path) {
  CloseFile();
  if (!path || !*path) return 0;
  KEL_File file(path, KEL_FILE_MODE_READ);
  return OpenFile(&file);
}

int KEL_ExifReader::OpenFile(KEL_File* file) {
  CloseFile();
  if (!file || !file->IsValid()) return 0;
  std::unique_ptr<ExifLoader, LoaderRelease> loader(exif_loader_new());
  if (!loader) return 0;
  {
    unsigned char block[kBlockSize];
    for (;;) {
      uint32_t count = 0;
      if (!file->Read(block, kBlockSize, &count) || count == 0) break;
      // The loader answers 0 once it wants no more data, either because the EXIF block is complete
      // or because it found none, so a large image need not be read to its end.
      if (!exif_loader_write(loader.get(), block, count)) break;
    }
  }
  const unsigned char* bytes = nullptr;
  unsigned int length = 0;
  exif_loader_get_buf(loader.get(), &bytes, &length);
  if (!bytes || length == 0) return 0;

  // The data is parsed here rather than by the loader: the loader's data has
  // libexif's fix-up option applied, which adds default
  // entries (colour space, versions, resolutions ...) that the file does not
  // hold, and rules would then match values no camera wrote.
  std::unique_ptr<ExifData, DataRelease> data(exif_data_new());
  if (!data) return 0;
  // New data starts with this option on and the load applies it as its last step, so it has to be
  // cleared before loading.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  // libexif copies the values it parses, so the data stays usable after the loader, which owns
  // these bytes, is released on return.
  exif_data_load_data(data.get(), bytes, length);
  // Data without entries counts as a failed open, and m_data stays null.
  if (EntryCount(data.get()) == 0) return 0;
  m_data = data.release();
  return 1;
}

int KEL_ExifReader::CloseFile() {
  if (m_data) {
    exif_data_unref(m_data);
    // Cleared so that a second close, from the next open or the destructor, does not release the
    // same data twice.
    m_data = nullptr;
  }
  return 1;
}

// The buffer is emptied first, so it holds a terminated string on failure too. A missing tag
// returns 0 silently; only a call with nothing open is reported.
int KEL_ExifReader::GetTagValue(unsigned long tag, char* text, unsigned long size) {
  if (text && size > 0) text[0] = '\0';
  if (!m_data) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Call KEL_ExifReader::OpenFile first.");
    return 0;
  }
  ExifEntry* entry = FindEntry(m_data, tag);
  if (!entry) return 0;
  return WriteValue(entry, text, size);
}

int KEL_ExifReader::GetTagValue(const char* path, unsigned long tag, char* text,
                                unsigned long size) {
  if (text && size > 0) text[0] = '\0';
  return OpenFile(path) ? TagAndClose(tag, text, size) : 0;
}

int KEL_ExifReader::GetTagValue(KEL_File* file, unsigned long tag, char* text,
                                unsigned long size) {
  if (text && size > 0) text[0] = '\0';
  return OpenFile(file) ? TagAndClose(tag, text, size) : 0;
}

int KEL_ExifReader::TagAndClose(unsigned long tag, char* text, unsigned long size) {
  const int found = GetTagValue(tag, text, size);
  CloseFile();
  return found;
}

int KEL_ExifReader::GetTagValueByName(const char* name, char* text, unsigned long size) {
  if (text && size > 0) text[0] = '\0';
  unsigned long tag = GetTagId(name);
  if (tag == KEL_EXIF_NO_TAG) return 0;
  return GetTagValue(tag, text, size);
}

// Returns 1 when at least one item was added, not the number of items. The two lists must be
// distinct, because out is emptied before known is consulted.
int KEL_ExifReader::BuildTagList(KEL_List<unsigned long>* known, KEL_List<unsigned long>* out) {
  if (out) out->RemoveAll();
  if (!known || !out) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ExifReader::BuildTagList: invalid tag lists");
    return 0;
  }
  if (!m_data) return 0;
  int added = 0;
  for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
    ExifContent* content = m_data->ifd[ifd];
    if (!content) continue;
    for (unsigned int i = 0; i < content->count; ++i) {
      ExifEntry* entry = content->entries[i];
      if (!entry) continue;
      uint32_t tag = entry->tag;
      // Checking out as well lists a tag held by two directories once, with the value from the
      // first, the same entry GetTagValue would choose.
      if (known->GetNodeById(tag) || out->GetNodeById(tag)) continue;
      char text[kTagTextSize] = {};
      if (!exif_entry_get_value(entry, text, sizeof text)) text[0] = '\0';
      KEL_ListItem<unsigned long>* node = nullptr;
      if (!out->AddItemWithId(tag, tag, &node)) continue;
      // A tag whose value gives no text stays in the list, just without a name.
      if (text[0]) node->SetName(text);
      added = 1;
    }
  }
  return added;
}

unsigned long KEL_ExifReader::GetTagId(const char* name) {
  if (!name || !*name) return KEL_EXIF_NO_TAG;
  // exif_tag_from_name answers 0 both for unknown names and for the GPS
  // version tag, whose number is 0.
  ExifTag tag = exif_tag_from_name(name);
  if (tag == 0 && std::strcmp(name, "GPSVersionID") != 0) return KEL_EXIF_NO_TAG;
  // 0 can be a real tag here, so callers compare with KEL_EXIF_NO_TAG instead of testing for zero.
  return static_cast<unsigned long>(tag);
}
