/*
 * Draws one fixed-size bar per call and keeps no state between calls. The volume's size, read-only
 * flag and status code first settle the text, the colours and whether a used share is shown. The
 * painting then goes frame, fill, text, each over the one before.
 */
#include "app/navigator/KEL_DiskBar.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "platform/text/KEL_Text.h"

namespace {

// The stops run over y 0 to 24 in canvas coordinates, the bar's height, so the shading does not
// depend on how wide a fill is.
QLinearGradient Gradient(const char* top, const char* middle, const char* bottom) {
  QLinearGradient gradient(0, 0, 0, 24);
  gradient.setColorAt(0, QColor(top));
  gradient.setColorAt(0.5, QColor(middle));
  gradient.setColorAt(1, QColor(bottom));
  return gradient;
}

}  // namespace

int KEL_DiskBarUsedWidth(uint64_t totalBytes, uint64_t freeBytes) {
  if (totalBytes == 0) return 0;
  // More free than total counts as nothing used; the unsigned subtraction would wrap to a huge
  // share.
  const uint64_t used = freeBytes > totalBytes ? 0 : totalBytes - freeBytes;
  const double width = static_cast<double>(used) / static_cast<double>(totalBytes) * 98.0;
  // Cut, not rounded: 1000 bytes with 250 free give 73.5, so 73 pixels.
  return static_cast<int>(width);
}

QPixmap KEL_DrawDiskBar(const tagKEL_DISK_VOLUME& volume, int statusCode, const QFont& font,
                        QString* textOut) {
  QPixmap canvas(100, 26);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  QFont bold = font;
  bold.setWeight(QFont::Bold);
  painter.setFont(bold);
  const QLinearGradient background = Gradient("#fafbfe", "#d7d8db", "#f8f9fc");

  QColor frame("#808080");
  QColor textColour;
  QString text;
  bool usage = false;
  QLinearGradient scheme;
  // Tested before the read-only flag, so a volume without size shows its kind's text even when
  // read-only.
  if (volume.totalBytes == 0) {
    switch (volume.kind) {
      case KEL_VOLUME_REMOVABLE:
      case KEL_VOLUME_FLOPPY:
        text = "No Media";
        break;
      case KEL_VOLUME_NETWORK:
        text = "Disconnected";
        break;
      default:
        text = "Offline";
        break;
    }
    textColour = QColor("#606060");
  } else if (volume.readOnly) {
    text = "Read Only";
    textColour = QColor("#505050");
  } else {
    usage = true;
    text = QString::fromStdString(KEL_FormatSizeString(volume.freeBytes));
    if (statusCode == 5) {
      scheme = Gradient("#F0E8A8", "#E0C820", "#F0E8A8");
      textColour = QColor("#403020");
      frame = QColor("#C69D19");
    } else if (statusCode == 6) {
      scheme = Gradient("#FFB69F", "#FB2C06", "#FF8B68");
      textColour = QColor("#FFF0E8");
      frame = QColor("#D02010");
    } else {
      scheme = Gradient("#C6EAF8", "#86AAD8", "#B6DAE8");
      textColour = QColor("#204060");
      frame = QColor("#409CBC");
    }
  }
  painter.setBrush(background);
  painter.setPen(frame);
  painter.drawRect(QRect(0, 0, 98, 24));
  if (usage) {
    const int used = KEL_DiskBarUsedWidth(volume.totalBytes, volume.freeBytes);
    // Both corners belong to the QRect, so the fill is exactly `used` pixels wide; a share cut to
    // 0 paints nothing.
    if (used >= 1) painter.fillRect(QRect(QPoint(1, 1), QPoint(used, 24)), scheme);
  }
  const QFontMetrics metrics = painter.fontMetrics();
  const int x = 50 - metrics.horizontalAdvance(text) / 2;
  const int y = 23 - (13 - metrics.height() / 2);
  painter.setPen(textColour);
  painter.drawText(x, y, text);
  painter.end();
  if (textOut) *textOut = text;
  return canvas;
}
