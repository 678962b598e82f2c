// Draws the GUI's images: qrx_images <output folder> <name>...
// Every image is drawn here from simple shapes, so the bundle holds nothing
// taken from elsewhere. A name ending in "_<N>px" is drawn N pixels square;
// the others are 16 pixels. An unknown name fails the build.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <functional>
#include <map>

namespace {

// Every drawing works in a 16 x 16 box; the painter scales it.
using Drawing = std::function<void(QPainter&)>;

QPen Outline(const QColor& color, double width = 1.0) {
  QPen pen(color, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

QLinearGradient Shade(const QColor& top, const QColor& bottom) {
  QLinearGradient gradient(0, 0, 0, 16);
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return gradient;
}

// A round badge with a white mark drawn by `mark`.
void Badge(QPainter& p, const QColor& top, const QColor& bottom, const QColor& rim,
           const std::function<void(QPainter&)>& mark) {
  p.setPen(Outline(rim));
  p.setBrush(Shade(top, bottom));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(Outline(Qt::white, 2.0));
  p.setBrush(Qt::NoBrush);
  mark(p);
}

void Cross(QPainter& p) {
  p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

void Tick(QPainter& p) {
  QPainterPath path;
  path.moveTo(4.8, 8.3);
  path.lineTo(7.2, 10.6);
  path.lineTo(11.3, 5.6);
  p.drawPath(path);
}

void Warning(QPainter& p) {
  QPainterPath triangle;
  triangle.moveTo(8, 1.2);
  triangle.lineTo(15.2, 14.5);
  triangle.lineTo(0.8, 14.5);
  triangle.closeSubpath();
  p.setPen(Outline(QColor("#9a7000")));
  p.setBrush(Shade(QColor("#ffe680"), QColor("#f0b400")));
  p.drawPath(triangle);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#3a2a00"));
  p.drawRoundedRect(QRectF(7.1, 5.0, 1.8, 5.4), 0.9, 0.9);
  p.drawEllipse(QRectF(7.05, 11.3, 1.9, 1.9));
}

void Errors(QPainter& p) {
  // A sheet of lines with a small error badge: the error log.
  p.setPen(Outline(QColor("#707070")));
  p.setBrush(QColor("#fdfdfd"));
  p.drawRect(QRectF(1.5, 0.5, 10, 13));
  p.setPen(Outline(QColor("#a0a0a0")));
  for (double y = 3.5; y < 12; y += 2.5) p.drawLine(QPointF(3.5, y), QPointF(9.5, y));
  p.setPen(Outline(QColor("#8c1c00")));
  p.setBrush(Shade(QColor("#f08060"), QColor("#c82800")));
  p.drawEllipse(QRectF(7.5, 7.5, 8, 8));
  p.setPen(Outline(Qt::white, 1.4));
  p.drawLine(QPointF(10, 10), QPointF(13, 13));
  p.drawLine(QPointF(13, 10), QPointF(10, 13));
}

void FloppyDisk(QPainter& p) {
  QPainterPath body;
  body.moveTo(1.5, 1.5);
  body.lineTo(12.5, 1.5);
  body.lineTo(14.5, 3.5);
  body.lineTo(14.5, 14.5);
  body.lineTo(1.5, 14.5);
  body.closeSubpath();
  p.setPen(Outline(QColor("#1e3c78")));
  p.setBrush(Shade(QColor("#5f8ad8"), QColor("#2f5aa8")));
  p.drawPath(body);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#dfe6f2"));
  p.drawRect(QRectF(4, 1.5, 7.5, 4.5));  // shutter
  p.setBrush(QColor("#2f5aa8"));
  p.drawRect(QRectF(8.5, 2.3, 1.8, 3));
  p.setBrush(QColor("#ffffff"));
  p.drawRect(QRectF(3.5, 8.5, 9, 6));  // label
  p.setPen(Outline(QColor("#9aa8c0"), 0.8));
  p.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
  p.drawLine(QPointF(5, 12.5), QPointF(11, 12.5));
}

// A framed picture: sky, sun and a hill.
void Picture(QPainter& p) {
  p.setPen(Outline(QColor("#5a5a5a")));
  p.setBrush(QColor("#cfe8fb"));
  p.drawRect(QRectF(1.5, 2.5, 13, 11));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#f6c431"));
  p.drawEllipse(QPointF(11, 5.8), 1.7, 1.7);
  QPainterPath hill;
  hill.moveTo(2, 13);
  hill.lineTo(6.5, 7.5);
  hill.lineTo(9.5, 10.5);
  hill.lineTo(11, 9);
  hill.lineTo(14, 13);
  hill.closeSubpath();
  p.setBrush(QColor("#4c9a2a"));
  p.drawPath(hill);
}

void Funnel(QPainter& p) {
  QPainterPath path;
  path.moveTo(1.5, 2.5);
  path.lineTo(14.5, 2.5);
  path.lineTo(9.5, 8.5);
  path.lineTo(9.5, 13.5);
  path.lineTo(6.5, 14.5);
  path.lineTo(6.5, 8.5);
  path.closeSubpath();
  p.setPen(Outline(QColor("#2a5a20")));
  p.setBrush(Shade(QColor("#a6d88a"), QColor("#4a9a34")));
  p.drawPath(path);
}

void Play(QPainter& p) {
  QPainterPath path;
  path.moveTo(4, 2);
  path.lineTo(13.5, 8);
  path.lineTo(4, 14);
  path.closeSubpath();
  p.setPen(Outline(QColor("#1f6a18")));
  p.setBrush(Shade(QColor("#8edc6a"), QColor("#34a020")));
  p.drawPath(path);
}

void Pause(QPainter& p) {
  p.setPen(Outline(QColor("#28466e")));
  p.setBrush(Shade(QColor("#8cb4e6"), QColor("#3c70b4")));
  p.drawRoundedRect(QRectF(3, 2.5, 3.8, 11), 1, 1);
  p.drawRoundedRect(QRectF(9.2, 2.5, 3.8, 11), 1, 1);
}

void Stop(QPainter& p) {
  p.setPen(Outline(QColor("#8c1c00")));
  p.setBrush(Shade(QColor("#f08060"), QColor("#c82800")));
  p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
}

void Close(QPainter& p) {
  p.setPen(Outline(QColor("#505050"), 2.4));
  p.drawLine(QPointF(4, 4), QPointF(12, 12));
  p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

// The product's mark: an open folder with a ring in front.
void Product(QPainter& p) {
  QPainterPath folder;
  folder.moveTo(0.8, 3.0);
  folder.lineTo(5.6, 3.0);
  folder.lineTo(7.0, 4.6);
  folder.lineTo(15.2, 4.6);
  folder.lineTo(15.2, 14.2);
  folder.lineTo(0.8, 14.2);
  folder.closeSubpath();
  p.setPen(Outline(QColor("#8a6410"), 0.8));
  p.setBrush(Shade(QColor("#ffd970"), QColor("#e8a81c")));
  p.drawPath(folder);
  p.setPen(Outline(QColor("#1b4f8c"), 2.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(4.4, 6.4, 6.6, 6.6));
  p.drawLine(QPointF(9.8, 11.8), QPointF(12.6, 14.4));
}

const std::map<QString, Drawing>& Drawings() {
  static const std::map<QString, Drawing> drawings{
      {"quor_close", Close},
      {"quor_error",
       [](QPainter& p) { Badge(p, QColor("#f08060"), QColor("#c82800"), QColor("#8c1c00"), Cross); }},
      {"quor_errors", Errors},
      {"quor_filter_all", Funnel},
      {"quor_floppy_disk", FloppyDisk},
      {"quor_image", Picture},
      {"quor_pause", Pause},
      {"quor_preview", Play},
      {"quor_ready",
       [](QPainter& p) { Badge(p, QColor("#8edc6a"), QColor("#34a020"), QColor("#1f6a18"), Tick); }},
      {"quor_stop", Stop},
      {"quor_warning", Warning},
      {"quorix", Product},
  };
  return drawings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qrx_images <output folder> <name>...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "qrx_images: cannot make %s\n", argv[1]);
    return 1;
  }
  const QRegularExpression sized("^(.*)_(\\d+)px$");
  for (int i = 2; i < argc; ++i) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    QString shape = name;
    int size = 16;
    const QRegularExpressionMatch match = sized.match(name);
    if (match.hasMatch()) {
      shape = match.captured(1);
      size = match.captured(2).toInt();
    }
    const auto found = Drawings().find(shape);
    if (found == Drawings().end() || size < 8 || size > 256) {
      std::fprintf(stderr, "qrx_images: no drawing for %s\n", argv[i]);
      return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.scale(size / 16.0, size / 16.0);
      found->second(painter);
    }
    const QString path = folder + "/" + name + ".png";
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "qrx_images: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
