/*
 * Builds EXIF test images in memory. ExifBlock serializes the tags through libexif, Segment puts a
 * marker and a length in front, and Jpeg joins the pieces.
 */
#pragma once
// A tiny JPEG with an EXIF block, built by libexif for the EXIF tests: SOI,
// an APP1 segment holding the EXIF data, EOI.

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace exiftest {

struct Tag {
  ExifIfd ifd;
  unsigned long tag;
  std::string value;  // ASCII
};

inline std::string ExifBlock(const std::vector<Tag>& tags) {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  for (const Tag& t : tags) {
    ExifEntry* entry = exif_entry_new();
    entry->tag = static_cast<ExifTag>(t.tag);
    entry->format = EXIF_FORMAT_ASCII;
    // Counts the terminating NUL, which is part of an EXIF ASCII value: "QX-1" gives 5 components
    // in 5 bytes.
    entry->components = t.value.size() + 1;
    entry->size = static_cast<unsigned int>(t.value.size() + 1);
    entry->data = static_cast<unsigned char*>(std::malloc(entry->size));
    std::memcpy(entry->data, t.value.c_str(), entry->size);
    exif_content_add_entry(data->ifd[t.ifd], entry);
    // The content holds its own reference, so the entry lives on until exif_data_unref.
    exif_entry_unref(entry);
  }
  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  std::string block(reinterpret_cast<char*>(bytes), size);
  std::free(bytes);
  exif_data_unref(data);
  return block;
}

inline std::string Segment(unsigned char marker, const std::string& payload) {
  // The length field counts its own two bytes but not the marker. It is stored high byte first, so
  // a payload may have at most 65533 bytes.
  const size_t length = payload.size() + 2;
  std::string segment = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  return segment + payload;
}

inline std::string Jpeg(const std::vector<Tag>& tags) {
  return std::string("\xFF\xD8", 2) + Segment(0xE1, ExifBlock(tags)) + std::string("\xFF\xD9", 2);
}

}  // namespace exiftest
