#pragma once
// Reads the EXIF tags of one image file at a time and hands their values out
// as text formatted by libexif.
//
// A reader is either empty or holds the EXIF data of one file. OpenFile and
// the path form of GetTagValue load data; CloseFile, the path form of
// GetTagValue and the destructor release it.
//
// Thread safety: none. A reader is used by one thread at a time; workers that
// evaluate rules in parallel each use their own reader. Copying is refused so
// that two readers never share (and release) the same data.

#include <cstdint>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_File;
struct _ExifData;

// No tag (the tag id of a name libexif does not know).
inline constexpr unsigned long KEL_EXIF_NO_TAG = 0xFFFFFFFFul;

class KEL_ExifReader : public KEL_Object {
 public:
  KEL_ExifReader();
  ~KEL_ExifReader() override;
  KEL_ExifReader(const KEL_ExifReader&) = delete;
  KEL_ExifReader& operator=(const KEL_ExifReader&) = delete;

  // Loads the EXIF data of the file at `path`, replacing data held before.
  // 1 when the file yielded at least one tag; 0, with no data held, for a
  // missing or unreadable file or one without (readable) EXIF data. Nothing
  // is reported: callers treat 0 as a file without the tag.
  int OpenFile(const char* path);
  // The same for a file the caller opened (read from where it stands to
  // its end; the caller keeps and closes it).
  int OpenFile(KEL_File* file);
  // Releases the data; always 1.
  int CloseFile();

  // Empties `text` and searches `tag` in the held data (IFD 0, IFD 1, EXIF,
  // GPS, Interoperability, entries in order; the first wins). 1 when found,
  // with its value text in `text` (empty when libexif formats none); 0 when
  // no directory holds it. Without held data reports
  // "Call KEL_ExifReader::OpenFile first." and gives 0.
  int GetTagValue(unsigned long tag, char* text, unsigned long size);
  // OpenFile(path), the search above, CloseFile. 0 when the file has no EXIF
  // data or not that tag.
  int GetTagValue(const char* path, unsigned long tag, char* text, unsigned long size);
  int GetTagValue(KEL_File* file, unsigned long tag, char* text, unsigned long size);
  // The search above by libexif's tag name ("Make", "DateTimeOriginal"); 0
  // for a name libexif does not know, without a report.
  int GetTagValueByName(const char* name, char* text, unsigned long size);

  // Empties `out`, then appends a node for every tag of the held data that
  // `known` has no node for (node id = item = tag; node name = value text
  // when not empty). A tag in several directories is listed once, from the
  // first. 1 when a node was appended. Without `known` or `out` reports
  // "KEL_ExifReader::BuildTagList: invalid tag lists" and gives 0.
  int BuildTagList(KEL_List<unsigned long>* known, KEL_List<unsigned long>* out);

  // The id of a libexif tag name, or KEL_EXIF_NO_TAG.
  static unsigned long GetTagId(const char* name);

  int HasData() const { return m_data != nullptr; }

 private:
  // The search of GetTagValue in the data just loaded, which is then let go.
  int TagAndClose(unsigned long tag, char* text, unsigned long size);
  _ExifData* m_data = nullptr;  // owned (one libexif reference)
};
