/*
 * Builds and updates the record kept for one image: its path, what the disk tells about it and the
 * rotation asked for.
 */
#include "gui/viewer/KEL_ImageData.h"

#include "core/config/libquor.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/path/KEL_Path.h"
#include "gui/foundation/KEL_ValueText.h"

KEL_ImageData::KEL_ImageData(const char* path) {
  SetFileName(path);
  m_valid = 1;
}

void KEL_ImageData::SetFileName(const char* path) {
  std::string normal = KEL_NormalizePathString(path ? path : "", 0);
  // A path that normalises to nothing is kept as given.
  if (normal.empty() && path) normal = path;
  if (normal.size() > 4095) normal.resize(4095);
  m_path = normal;
}

int KEL_ImageData::UpdateImageInfo() {
  tagKEL_FILE_INFO info{};
  if (!KEL_GetFileInfo(m_path.c_str(), &info)) return 0;
  m_fileSize = info.size > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(info.size);
  m_lastModified = KEL_DateTimeText(info.times.modified).toStdString();
  return 1;
}

void KEL_ImageData::AddAngle(unsigned long angle) {
  m_requiredAngle += static_cast<uint32_t>(angle);
  // 270 + 90 gives 360, which becomes 0.
  if (static_cast<int32_t>(m_requiredAngle) >= 360) m_requiredAngle -= 360;
}

void KEL_ImageData::SubstractAngle(unsigned long angle) {
  // 0 - 90 wraps round in unsigned arithmetic; read as signed it is -90, and adding 360 gives 270.
  m_requiredAngle -= static_cast<uint32_t>(angle);
  if (static_cast<int32_t>(m_requiredAngle) < 0) m_requiredAngle += 360;
}
