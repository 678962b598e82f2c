#include "gui/icons/KEL_ImageIcon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

QIcon KEL_ImageIcon(const QString& path) {
  QIcon icon;
  if (path.isEmpty()) return icon;
  icon.addFile(path);
  if (!path.endsWith(".png")) return icon;
  const QString stem = path.left(path.size() - 4);
  for (const char* suffix : {"@2x.png", "@3x.png"}) {
    const QString larger = stem + suffix;
    if (!QFile::exists(larger)) continue;
    // Added by its pixel size: the icon picks it for 32 or 48 device pixels.
    QImage image(larger);
    image.setDevicePixelRatio(1.0);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
