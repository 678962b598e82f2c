/*
 * Serves one built-in picture for every file name, keeping the latest small and the latest large
 * scaling under a mutex.
 */
#include "app/navigator/KEL_PlainIconSource.h"

QImage KEL_PlainIconSource::TypeIcon(const std::string& /*fileName*/, int size) {
  if (size <= 0) return QImage();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Sizes up to 16 share a slot: 12 after 16 scales again.
  QImage* slot = size <= 16 ? &m_small : &m_large;
  if (slot->isNull() || slot->width() != size) {
    QImage image(":/images/quor_file_16px.png");
    if (image.isNull()) return QImage();
    *slot = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return *slot;
}

QImage KEL_PlainIconSource::FileIcon(const std::string& /*path*/, int /*size*/) { return QImage(); }
