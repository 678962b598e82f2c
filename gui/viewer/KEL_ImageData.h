#pragma once
// What the image viewer keeps for each previewable image of a directory:
// its path, size, modification time, rotation angles and its tree row.
// GUI thread only.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class QTreeWidgetItem;

inline constexpr uint32_t KEL_IMAGE_NO_ID = 4294967295u;

class KEL_ImageData : public KEL_Object {
 public:
  // The path is normalised (at most 4,095 bytes are kept).
  explicit KEL_ImageData(const char* path);
  KEL_ImageData(const KEL_ImageData&) = default;
  KEL_ImageData& operator=(const KEL_ImageData&) = default;

  // Reads the size (4294967295 beyond 32 bits) and the modification time.
  // 0, with both unchanged, when the file cannot be read.
  int UpdateImageInfo();

  // Turn the asked rotation, wrapping once at 360 and below 0.
  void AddAngle(unsigned long angle);
  void SubstractAngle(unsigned long angle);

  int GetImageValid() const { return m_imageValid; }
  void SetImageValid(int valid) { m_imageValid = valid; }
  const char* GetFileName() const { return m_path.c_str(); }
  void SetFileName(const char* path);
  uint32_t GetImageId() const { return m_imageId; }
  void SetImageId(uint32_t id) { m_imageId = id; }
  uint32_t GetFileSize() const { return m_fileSize; }
  const char* GetLastModified() const { return m_lastModified.c_str(); }
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetRequiredAngle() const { return m_requiredAngle; }
  void SetRequiredAngle(uint32_t angle) { m_requiredAngle = angle; }
  uint32_t GetCurrentAngle() const { return m_currentAngle; }
  void SetCurrentAngle(uint32_t angle) { m_currentAngle = angle; }
  QTreeWidgetItem* GetItem() const { return m_item; }
  void SetItem(QTreeWidgetItem* item) { m_item = item; }

 private:
  int m_imageValid = 0;
  std::string m_path;
  uint32_t m_imageId = KEL_IMAGE_NO_ID;
  uint32_t m_fileSize = 0;
  std::string m_lastModified;
  uint32_t m_width = 0, m_height = 0;
  uint32_t m_requiredAngle = 0, m_currentAngle = 0;
  QTreeWidgetItem* m_item = nullptr;  // not owned
};
