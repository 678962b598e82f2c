#pragma once
// Image fixtures of the viewer tests, made in the test: real images encoded
// by Qt, a JPG carrying an EXIF block written by libexif, a damaged JPG and
// a zero-length PNG.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/exif/ExifFixture.h"

namespace viewertest {

// Tag ids the fixtures and tests use.
constexpr unsigned long kMake = 0x010F;              // "Camera Vendor" by default
constexpr unsigned long kModel = 0x0110;
constexpr unsigned long kArtist = 0x013B;
constexpr unsigned long kSoftware = 0x0131;
constexpr unsigned long kDateTimeOriginal = 0x9003;  // "Date Time Original"

// A picture that shows which way up it is: a red top band, a blue left band.
inline QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor("#e0e0d0"));
  QPainter painter(&image);
  painter.fillRect(0, 0, width, std::max(1, height / 5), QColor("#c02020"));
  painter.fillRect(0, 0, std::max(1, width / 5), height, QColor("#2040c0"));
  return image;
}

inline std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A decodable JPEG with an EXIF block right after its start marker.
inline std::string JpegWithExif(const QImage& image, const std::vector<exiftest::Tag>& tags) {
  const std::string jpeg = Encoded(image, "JPG");
  return jpeg.substr(0, 2) + exiftest::Segment(0xE1, exiftest::ExifBlock(tags)) + jpeg.substr(2);
}

inline std::vector<exiftest::Tag> CameraTags() {
  return {{EXIF_IFD_0, kMake, "Morvanta Optics"},
          {EXIF_IFD_0, kModel, "MX-7"},
          {EXIF_IFD_0, kSoftware, "Darkroom 3"},
          {EXIF_IFD_EXIF, kDateTimeOriginal, "2026:05:04 10:11:12"}};
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace viewertest
