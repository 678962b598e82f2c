// Draws the GUI's images: qrx_images <output folder> <name>...
// Every image is drawn here from simple shapes, so the bundle holds nothing
// taken from elsewhere. A name ending in "_<N>px" is drawn N pixels square;
// the others are 16 pixels. Each is drawn again at two and three times its
// size ("<name>@2x.png", "<name>@3x.png"), from the same shapes rather than
// scaled, so icons stay sharp on dense screens and in large toolbars. An
// unknown name fails the build.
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

// The width is in units of the 16 x 16 box and scales with the image: 1.0 is one pixel at 16
// pixels and three in its @3x image. A line of width 1 centred on 1.5 covers 1 to 2, which is why
// many shapes sit on half units: their edges then fall on whole pixels at the base size.
QPen Outline(const QColor& color, double width = 1.0) {
  QPen pen(color, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// The ramp spans the whole box from y = 0 to 16, not the shape it fills. A shape that starts at y
// = 8 begins with the colour halfway between the two, and shapes at different heights look lit by
// the same light.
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
  // The mark inherits this pen and the empty brush. The marks rely on both: they set no colour
  // themselves, and with a brush in force an open path such as the tick would be filled.
  p.setPen(Outline(Qt::white, 2.0));
  p.setBrush(Qt::NoBrush);
  mark(p);
}

// Draws with the pen in force, so the caller chooses colour and width; Badge sets them before it
// calls a mark.
void Cross(QPainter& p) {
  p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

// An open path, which stays a line only while no brush is set; Badge takes care of that.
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
  // The exclamation mark is plain fill without an outline. Its bar and dot are both centred on x =
  // 8, under the tip of the triangle.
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
  // Gives lines at y = 3.5, 6, 8.5 and 11. The badge comes later and covers the right ends of the
  // lower ones.
  for (double y = 3.5; y < 12; y += 2.5) p.drawLine(QPointF(3.5, y), QPointF(9.5, y));
  p.setPen(Outline(QColor("#8c1c00")));
  p.setBrush(Shade(QColor("#f08060"), QColor("#c82800")));
  // The circle is centred on (11.5, 11.5), and the two strokes below cross at that same point.
  p.drawEllipse(QRectF(7.5, 7.5, 8, 8));
  p.setPen(Outline(Qt::white, 1.4));
  p.drawLine(QPointF(10, 10), QPointF(13, 13));
  p.drawLine(QPointF(13, 10), QPointF(10, 13));
}

// Painted from back to front: body, shutter, the slot in the shutter, label, and the lines on the
// label. Each part covers what lies under it, so the order matters.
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
  // Sun and hill have no outline. The hill's base runs from x = 2 to 14 at y = 13, which is the
  // inner edge of the one-unit frame, so the fill does not run over the frame.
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

// Also the base of ClearFilter and of the tinted "quor_filter", so a change of the shape shows in
// those images too.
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

// The bars mirror each other about x = 8: the left one ends at 6.8 and the right one starts at
// 9.2, each 1.2 from the middle.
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

// A funnel struck through: a filter taken away.
void ClearFilter(QPainter& p) {
  // The funnel goes first so that the red strokes lie over it. They cross in the lower right,
  // which leaves the wide top of the funnel readable.
  Funnel(p);
  p.setPen(Outline(QColor("#8c1c00"), 2.0));
  p.drawLine(QPointF(8.5, 8.5), QPointF(14, 14));
  p.drawLine(QPointF(14, 8.5), QPointF(8.5, 14));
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
  // The ring has its centre at (7.7, 9.7) and a radius of 3.3, and the empty brush lets the folder
  // show through it. The line below starts on the ring's lower right and forms a handle.
  p.setPen(Outline(QColor("#1b4f8c"), 2.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(4.4, 6.4, 6.6, 6.6));
  p.drawLine(QPointF(9.8, 11.8), QPointF(12.6, 14.4));
}

// The outline repeats the one in Product point for point, so a change here leaves the product's
// mark as it was. Several images draw a mark, a lock or a link on top; the gold pen and brush stay
// set, so whatever follows has to choose its own.
void Folder(QPainter& p) {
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
}

// A sheet with a folded corner: the plain file.
void Sheet(QPainter& p) {
  QPainterPath sheet;
  sheet.moveTo(2.5, 0.5);
  sheet.lineTo(10.0, 0.5);
  sheet.lineTo(13.5, 4.0);
  sheet.lineTo(13.5, 15.5);
  sheet.lineTo(2.5, 15.5);
  sheet.closeSubpath();
  p.setPen(Outline(QColor("#707070")));
  p.setBrush(QColor("#fdfdfd"));
  p.drawPath(sheet);
  // The path already cuts the corner from (10, 0.5) to (13.5, 4). These two lines add the edges of
  // the folded flap inside it.
  p.drawLine(QPointF(10.0, 0.5), QPointF(10.0, 4.0));
  p.drawLine(QPointF(10.0, 4.0), QPointF(13.5, 4.0));
}

// A small round mark in the lower right corner over another drawing.
Drawing WithMark(const Drawing& base, const QColor& top, const QColor& bottom,
                 const std::function<void(QPainter&)>& mark) {
  // Captures by value: the base, the colours and the mark are copied into the returned drawing,
  // which is kept long after the arguments of this call are gone.
  return [=](QPainter& p) {
    // Drawn outside the save below, so a base that moved or turned the painter without restoring
    // it would take the mark along. Sheets and Duplicates restore the painter for this reason.
    base(p);
    p.save();
    // Moves and shrinks the box to the lower right: 0 to 16 becomes 6 to 16. The badge's circle,
    // 1.5 to 14.5 in its own box, lands at about 6.9 to 15.1, and its lines get thinner by the
    // same factor.
    p.translate(6, 6);
    p.scale(10.0 / 16, 10.0 / 16);
    // The rim is derived from the lower colour, with its brightness divided by 1.5, so a caller
    // passes two colours and not three.
    Badge(p, top, bottom, bottom.darker(150), mark);
    p.restore();
  };
}

// Both strokes reach 3.5 units from the centre (8, 8). The horizontal one is the same as in Minus,
// so the two badges match.
void Plus(QPainter& p) {
  p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
  p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
}

void Minus(QPainter& p) { p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8)); }

// The teeth come first, then the disc over their inner ends, then the pale hub. In another order
// the inner edges of the teeth would show on the disc.
void Gear(QPainter& p) {
  p.setPen(Outline(QColor("#404850")));
  p.setBrush(Shade(QColor("#c8d0d8"), QColor("#7a8694")));
  QPainterPath gear;
  for (int i = 0; i < 8; ++i) {
    // Each tooth is turned from the upright position. Without the save and restore the moves and
    // turns would add up from one tooth to the next.
    p.save();
    p.translate(8, 8);
    p.rotate(i * 45);
    p.drawRect(QRectF(-1.5, -7.5, 3, 3));
    p.restore();
  }
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  p.setBrush(QColor("#f4f4f4"));
  p.drawEllipse(QRectF(6, 6, 4, 4));
}

void Plug(QPainter& p) {
  p.setPen(Outline(QColor("#3a2a6e")));
  p.setBrush(Shade(QColor("#b4a0f0"), QColor("#6a50c0")));
  p.drawRoundedRect(QRectF(3.5, 5.5, 9, 6), 1.5, 1.5);
  p.drawLine(QPointF(6, 5.5), QPointF(6, 1.5));
  p.drawLine(QPointF(10, 5.5), QPointF(10, 1.5));
  p.drawLine(QPointF(8, 11.5), QPointF(8, 15));
}

// The three bars stand on the same line, y = 14.5, with heights of 4, 8 and 12: each top y and
// height add up to 14.5.
void Bars(QPainter& p) {
  p.setPen(Outline(QColor("#1f6a18")));
  p.setBrush(Shade(QColor("#8edc6a"), QColor("#34a020")));
  p.drawRect(QRectF(1.5, 10.5, 3, 4));
  p.drawRect(QRectF(6.5, 6.5, 3, 8));
  p.drawRect(QRectF(11.5, 2.5, 3, 12));
}

void Lock(QPainter& p) {
  p.setPen(Outline(QColor("#5a4a10"), 1.4));
  p.setBrush(Qt::NoBrush);
  // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock, so this is the
  // upper half. It ends at y = 8, just above the body at 8.5, and the widths of the two pens close
  // the gap. The lock stays in the lower right because "quor_folder_lock" draws it over a folder.
  p.drawArc(QRectF(7.5, 4.5, 6, 7), 0, 180 * 16);
  p.setPen(Outline(QColor("#5a4a10")));
  p.setBrush(Shade(QColor("#f0d070"), QColor("#c09020")));
  p.drawRect(QRectF(6.5, 8.5, 8, 6.5));
}

// Serves several names, among them "pending_task", "quor_time" and "pjobs_active", and is the base
// of the tinted "time_before" and "pjobs_inactive".
void Clock(QPainter& p) {
  p.setPen(Outline(QColor("#28466e")));
  p.setBrush(Shade(QColor("#ffffff"), QColor("#d0dcec")));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.drawLine(QPointF(8, 8), QPointF(8, 4));
  p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
}

void Calendar(QPainter& p) {
  p.setPen(Outline(QColor("#707070")));
  p.setBrush(QColor("#fdfdfd"));
  p.drawRect(QRectF(1.5, 2.5, 13, 12));
  p.setBrush(QColor("#c82800"));
  p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
  p.setPen(Outline(QColor("#a0a0a0")));
  // Gives column lines at x = 4, 7, 10 and 13, all below the red header.
  for (double x = 4; x < 14; x += 3) p.drawLine(QPointF(x, 8), QPointF(x, 13));
}

void Person(QPainter& p) {
  p.setPen(Outline(QColor("#28466e")));
  p.setBrush(Shade(QColor("#8cb4e6"), QColor("#3c70b4")));
  p.drawEllipse(QRectF(5, 1.5, 6, 6));
  p.drawRoundedRect(QRectF(2.5, 8.5, 11, 6.5), 3, 3);
}

// A sheet with lines drawn by `lines` (text, bits, sizes).
Drawing SheetWith(const std::function<void(QPainter&)>& lines) {
  // Holds its own copy of `lines`, as WithMark does with its arguments. The lines work in the
  // sheet's own coordinates, about 2.5 to 13.5 across. The sheet's grey pen and near-white brush
  // are still set when they start.
  return [=](QPainter& p) {
    Sheet(p);
    lines(p);
  };
}

void TextLines(QPainter& p) {
  p.setPen(Outline(QColor("#3c70b4")));
  // Gives lines at y = 5.5, 8, 10.5 and 13. The first lies below the folded corner, which ends at
  // y = 4.
  for (double y = 5.5; y < 14; y += 2.5) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
}

void BitBlocks(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#505050"));
  // A checkerboard of four rows and three columns. Blocks appear where row and column add up to an
  // even number: two in rows 0 and 2, one in rows 1 and 3, six in all.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col)
      if ((row + col) % 2 == 0) p.drawRect(QRectF(4.5 + col * 2.5, 5 + row * 2.5, 1.8, 1.8));
}

void Ruler(QPainter& p) {
  p.setPen(Outline(QColor("#9a7000")));
  p.setBrush(QColor("#ffe680"));
  p.drawRect(QRectF(3.5, 9.5, 9, 4));
  // Four marks at x = 5, 7, 9 and 11, from the upper edge down to half the ruler's height.
  for (double x = 5; x < 12; x += 2) p.drawLine(QPointF(x, 9.5), QPointF(x, 11.5));
}

void Magnifier(QPainter& p) {
  p.setPen(Outline(QColor("#1b4f8c"), 1.6));
  p.setBrush(QColor(255, 255, 255, 160));
  p.drawEllipse(QRectF(5, 5, 6, 6));
  // The lens has its centre at (8, 8) and a radius of 3, so its rim is near (10.1, 10.1) on the
  // diagonal. The handle starts there.
  p.drawLine(QPointF(10.2, 10.2), QPointF(13, 13));
}

// Two columns on the common base line y = 13.5, 5 and 8 units high, side by side for comparison.
void Scales(QPainter& p) {
  p.setPen(Outline(QColor("#505050")));
  p.setBrush(Shade(QColor("#c8d0d8"), QColor("#7a8694")));
  p.drawRect(QRectF(4.5, 8.5, 3, 5));
  p.drawRect(QRectF(8.5, 5.5, 3, 8));
}

// Two rows of a tick and a short line. The second row is the first one moved down by 5, so both
// must be changed together to stay alike.
void Attributes(QPainter& p) {
  p.setPen(Outline(QColor("#1f6a18"), 1.4));
  p.drawLine(QPointF(4.5, 6), QPointF(6, 7.5));
  p.drawLine(QPointF(6, 7.5), QPointF(8.5, 4.5));
  p.drawLine(QPointF(4.5, 11), QPointF(6, 12.5));
  p.drawLine(QPointF(6, 12.5), QPointF(8.5, 9.5));
  p.setPen(Outline(QColor("#707070")));
  p.drawLine(QPointF(9.5, 6), QPointF(11.5, 6));
  p.drawLine(QPointF(9.5, 11), QPointF(11.5, 11));
}

// Places the badge with the same move and scale as WithMark, but passes a rim colour of its own in
// place of one derived from the lower colour.
void FileDelete(QPainter& p) {
  Sheet(p);
  p.save();
  p.translate(6, 6);
  p.scale(10.0 / 16, 10.0 / 16);
  Badge(p, QColor("#f08060"), QColor("#c82800"), QColor("#8c1c00"), Cross);
  p.restore();
}

// A green badge with a tick: done, or "check this".
// A ticked check box.
void CheckBox(QPainter& p) {
  // A plain QPen, not Outline, so the corners of the box are not rounded.
  p.setPen(QPen(QColor("#3c4650"), 1.0));
  p.setBrush(QColor("#ffffff"));
  p.drawRect(QRectF(2.5, 2.5, 11, 11));
  p.setPen(QPen(QColor("#1f6a18"), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // drawPolyline does not fill, so the white brush still in force has no effect on the tick.
  p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
}

// Shared by "quor_ok", "quor_ready" and "quor_tasks_ready"; a change here alters all three.
void OkBadge(QPainter& p) { Badge(p, QColor("#8edc6a"), QColor("#34a020"), QColor("#1f6a18"), Tick); }

// A keyboard: a rounded body with three rows of keys and a space bar.
void Keyboard(QPainter& p) {
  p.setPen(Outline(QColor("#3c3c3c")));
  p.setBrush(Shade(QColor("#f0f0f0"), QColor("#b8b8b8")));
  p.drawRoundedRect(QRectF(0.5, 3.5, 15, 9.5), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#505050"));
  for (int row = 0; row < 2; ++row) {
    // The second row is shifted right by 0.6, as on a real keyboard. Its last key starts at 2 + 5
    // * 2.1 + 0.6 = 13.1 and ends at 14.5, still inside the body, which ends at 15.5.
    for (int col = 0; col < 6; ++col) p.drawRect(QRectF(2 + col * 2.1 + row * 0.6, 5 + row * 2.2, 1.4, 1.4));
  }
  p.drawRect(QRectF(4.5, 9.8, 7, 1.4));
}

// A closed envelope.
void Envelope(QPainter& p) {
  p.setPen(Outline(QColor("#6a5a2a")));
  p.setBrush(Shade(QColor("#fff6d8"), QColor("#e8d49a")));
  p.drawRect(QRectF(0.5, 3.5, 15, 10));
  // The flap is an open path. With the brush left in force it would be filled as a closed
  // triangle.
  p.setBrush(Qt::NoBrush);
  QPainterPath flap;
  flap.moveTo(0.5, 3.5);
  flap.lineTo(8, 9.5);
  flap.lineTo(15.5, 3.5);
  p.drawPath(flap);
}

// A stack of three discs: a database.
void Cylinder(QPainter& p) {
  p.setPen(Outline(QColor("#2a4a70")));
  p.setBrush(Shade(QColor("#9cc4ec"), QColor("#3c74b4")));
  p.drawRect(QRectF(2.5, 3, 11, 10.5));
  p.setPen(Qt::NoPen);
  // Paints over the top and bottom lines of the outlined rectangle, which would otherwise cross
  // the discs. It spans x = 3 to 13, the inner edges of the side lines, so the sides stay.
  p.drawRect(QRectF(3, 3, 10, 10.5));
  p.setPen(Outline(QColor("#2a4a70")));
  p.drawEllipse(QRectF(2.5, 11, 11, 4));
  p.setBrush(QColor("#c8e0f8"));
  p.drawEllipse(QRectF(2.5, 1, 11, 4));
  p.setBrush(Qt::NoBrush);
  // Starts at nine o'clock and runs anticlockwise through the bottom to three o'clock: the front
  // half of a disc's edge. The two arcs divide the body into its layers.
  p.drawArc(QRectF(2.5, 5, 11, 4), 180 * 16, 180 * 16);
  p.drawArc(QRectF(2.5, 8, 11, 4), 180 * 16, 180 * 16);
}

// A globe with a relay arrow in front: connections through a proxy.
void Proxy(QPainter& p) {
  p.setPen(Outline(QColor("#1f5a6a")));
  p.setBrush(Shade(QColor("#9ee0ec"), QColor("#2c9ab4")));
  p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
  // Without this the inner ellipse, a meridian of the globe, would be filled and look like a
  // second ball.
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(3.5, 0.5, 6, 12));
  p.drawLine(QPointF(0.5, 6.5), QPointF(12.5, 6.5));
  // The arrow is three lines that meet at its tip (14.5, 12.5). They are drawn last so that they
  // lie in front of the globe.
  p.setPen(Outline(QColor("#7a3a00"), 1.8));
  p.drawLine(QPointF(7, 12.5), QPointF(14.5, 12.5));
  p.drawLine(QPointF(12, 10), QPointF(14.5, 12.5));
  p.drawLine(QPointF(12, 15), QPointF(14.5, 12.5));
}

// Three sliders: settings beyond the everyday ones.
void Sliders(QPainter& p) {
  p.setPen(Outline(QColor("#505860"), 1.4));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(2, 3.5 + i * 4.5), QPointF(14, 3.5 + i * 4.5));
  p.setPen(Outline(QColor("#28466e")));
  p.setBrush(Shade(QColor("#8cb4e6"), QColor("#3c70b4")));
  const double knobs[3] = {10, 4.5, 8};
  // The rails lie at y = 3.5, 8 and 12.5. A knob starts 1.7 above its rail and is 3.4 high, so it
  // is centred on it: 1.8 + 1.7 = 3.5 for the first. The array holds the x of each knob's centre.
  for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(knobs[i] - 1.5, 1.8 + i * 4.5, 3, 3.4), 0.8, 0.8);
}

// The two fills most drawings share: gold (folders, tags) and blue.
void Gold(QPainter& p, double pen = 0.8) {
  p.setPen(Outline(QColor("#8a6410"), pen));
  p.setBrush(Shade(QColor("#ffd970"), QColor("#e8a81c")));
}

// Like Gold, it draws nothing: it sets the pen and brush, which stay in force until something else
// changes them. NetworkDrive passes a thinner pen for its small box.
void Blue(QPainter& p, double pen = 0.8) {
  p.setPen(Outline(QColor("#1e3c78"), pen));
  p.setBrush(Shade(QColor("#8cb4e6"), QColor("#3c70b4")));
}

// A folder tree: the file-system page.
void Tree(QPainter& p) {
  p.setPen(Outline(QColor("#606060"), 1.0));
  // The lines come first, so that the boxes cover their ends. Both branches stop at x = 8, where
  // the two lower boxes begin.
  p.drawLine(QPointF(4, 5), QPointF(4, 12.5));
  p.drawLine(QPointF(4, 8.5), QPointF(8, 8.5));
  p.drawLine(QPointF(4, 12.5), QPointF(8, 12.5));
  Gold(p);
  p.drawRoundedRect(QRectF(1, 1, 7, 4.5), 0.8, 0.8);
  p.drawRoundedRect(QRectF(8, 6.5, 7, 4), 0.8, 0.8);
  p.drawRoundedRect(QRectF(8, 10.8, 7, 4), 0.8, 0.8);
}

// Also the base of the tinted RAM, CD-ROM and removable disk images. The tint lies over the whole
// drawing, the green light included.
void HardDisk(QPainter& p) {
  p.setPen(Outline(QColor("#404850")));
  p.setBrush(Shade(QColor("#e4e8ec"), QColor("#9aa4ae")));
  p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1.5, 1.5);
  p.setPen(Outline(QColor("#6a747e"), 0.8));
  p.drawLine(QPointF(3, 9.5), QPointF(13, 9.5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#30c030"));
  p.drawEllipse(QRectF(11, 10.3, 1.8, 1.6));
}

// A pie with one slice out: the statistics page.
void Pie(QPainter& p) {
  Blue(p);
  // Starts at twelve o'clock and runs 270 degrees anticlockwise to three o'clock, leaving the
  // upper right quarter empty.
  p.drawPie(QRectF(1, 2, 12.5, 12.5), 90 * 16, 270 * 16);
  p.setPen(Outline(QColor("#8c1c00"), 0.8));
  p.setBrush(Shade(QColor("#f08060"), QColor("#c82800")));
  // The missing quarter, from three to twelve o'clock. Its rectangle has the same size as the
  // first, moved 1.5 right and 1.5 up, which pulls the slice out of the pie.
  p.drawPie(QRectF(2.5, 0.5, 12.5, 12.5), 0, 90 * 16);
}

void Link(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Outline(QColor("#28466e"), 2.6));
  p.drawRoundedRect(QRectF(1.8, 5.2, 7.5, 5.6), 2.8, 2.8);
  p.setPen(Outline(QColor("#8cb4e6"), 1.2));
  p.drawRoundedRect(QRectF(1.8, 5.2, 7.5, 5.6), 2.8, 2.8);
  p.setPen(Outline(QColor("#28466e"), 2.6));
  p.drawRoundedRect(QRectF(6.7, 5.2, 7.5, 5.6), 2.8, 2.8);
  p.setPen(Outline(QColor("#8cb4e6"), 1.2));
  p.drawRoundedRect(QRectF(6.7, 5.2, 7.5, 5.6), 2.8, 2.8);
}

// Command kinds of the saved commands' lists.
// Three coloured blocks: files sorted into categories.
void Categories(QPainter& p) {
  const QColor colors[][2] = {{QColor("#f08060"), QColor("#c82800")},
                              {QColor("#8edc6a"), QColor("#34a020")},
                              {QColor("#8cb4e6"), QColor("#3c70b4")}};
  const QRectF boxes[] = {QRectF(1.5, 1.5, 6, 6), QRectF(8.5, 1.5, 6, 6), QRectF(5, 8.5, 6, 6)};
  // Colours and boxes are paired by index; the count must match the length of both arrays.
  for (int i = 0; i < 3; ++i) {
    p.setPen(Outline(colors[i][1].darker(150), 0.8));
    p.setBrush(Shade(colors[i][0], colors[i][1]));
    p.drawRoundedRect(boxes[i], 1, 1);
  }
}

// A smaller sheet at an offset (two of them: a pair of files).
void SmallSheet(QPainter& p, double x, double y) {
  p.save();
  // The move comes before the scale, so x and y count in units of the full box and are not shrunk
  // themselves.
  p.translate(x, y);
  p.scale(0.75, 0.75);
  Sheet(p);
  p.restore();
}

void SheetPair(QPainter& p) {
  // With this offset the sheet spans about 0.4 to 8.6 across; the next one spans about 5.4 to 13.6
  // and covers part of it, so the second call makes the front sheet.
  SmallSheet(p, -1.5, 0);
  SmallSheet(p, 3.5, 4);
}

// Two equal sheets: duplicate files.
void Duplicates(QPainter& p) {
  SheetPair(p);
  p.setPen(Outline(QColor("#c82800"), 1.2));
  // Two parallel strokes make an equals sign on the front sheet.
  p.drawLine(QPointF(5.5, 10), QPointF(10, 10));
  p.drawLine(QPointF(5.5, 12.5), QPointF(10, 12.5));
}

// A sheet marked with "#": a hash signature.
void HashMark(QPainter& p) {
  // The two upright strokes lean: each is one unit further right at the top than at the bottom, as
  // in a printed "#".
  p.setPen(Outline(QColor("#3c70b4"), 1.2));
  p.drawLine(QPointF(6.5, 5.5), QPointF(5.5, 13));
  p.drawLine(QPointF(10, 5.5), QPointF(9, 13));
  p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
  p.drawLine(QPointF(4, 11), QPointF(11, 11));
}

// Two arrows in opposite directions: synchronisation.
void SyncArrows(QPainter& p) {
  auto arrow = [&p](double y, bool right) {
    QPainterPath path;
    // The x values for left and right add up to 16 (14.5 and 1.5, 10 and 6, 2 and 14), so the
    // arrows mirror each other about the middle of the box.
    const double tip = right ? 14.5 : 1.5;
    const double base = right ? 10 : 6;
    const double tail = right ? 2 : 14;
    path.moveTo(tail, y - 1.5);
    path.lineTo(base, y - 1.5);
    path.lineTo(base, y - 3.5);
    path.lineTo(tip, y);
    path.lineTo(base, y + 3.5);
    path.lineTo(base, y + 1.5);
    path.lineTo(tail, y + 1.5);
    path.closeSubpath();
    p.drawPath(path);
  };
  Blue(p);
  // An arrow reaches 3.5 above and below its y: this one fills 1 to 8, the green one 8 to 15. The
  // lambda uses the pen and brush in force, so each colour is set before its call.
  arrow(4.5, true);
  p.setPen(Outline(QColor("#1f6a18"), 0.8));
  p.setBrush(Shade(QColor("#8edc6a"), QColor("#34a020")));
  arrow(11.5, false);
}

// A disk on a network cable.
void NetworkDrive(QPainter& p) {
  p.setPen(Outline(QColor("#404850"), 0.5));
  p.setBrush(Shade(QColor("#e4e8ec"), QColor("#9aa4ae")));
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 7), 1.2, 1.2);
  p.setPen(Outline(QColor("#6a747e"), 0.4));
  p.drawLine(QPointF(3, 6), QPointF(13, 6));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#30c030"));
  p.drawEllipse(QRectF(11.4, 6.6, 1.2, 1.1));
  p.setPen(Outline(QColor("#303840"), 0.9));
  p.drawLine(QPointF(8, 8.5), QPointF(8, 13));
  p.drawLine(QPointF(1.5, 13), QPointF(14.5, 13));
  Blue(p, 0.5);
  // The box is centred on (8, 13), where the two cable lines meet, and is drawn last to cover the
  // joint.
  p.drawRect(QRectF(6.5, 11.5, 3, 3));
}

// A memory module: a green board with black chips and gold contacts.
void MemoryModule(QPainter& p) {
  p.setPen(Outline(QColor("#1e5a28"), 0.8));
  p.setBrush(Shade(QColor("#5ec46e"), QColor("#2a8a3a")));
  p.drawRect(QRectF(1.5, 4.5, 13, 7));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#202428"));
  for (int i = 0; i < 3; ++i) p.drawRect(QRectF(2.8 + i * 4, 5.8, 2.8, 3.4));
  p.setBrush(QColor("#e0b030"));
  // The contacts reach from y = 10.2 to 11.8, a little past the board's lower edge at 11.5, so
  // they have to be drawn after the board.
  for (int i = 0; i < 6; ++i) p.drawRect(QRectF(2.4 + i * 2, 10.2, 1.2, 1.6));
}

// A blue arrow pointing up (to the level above) or right (a chooser).
void ArrowUp(QPainter& p) {
  // Symmetric about x = 8. ArrowRight and ArrowLeft turn this same shape, so a change to it shows
  // in all three directions.
  QPainterPath path;
  path.moveTo(8, 1.5);
  path.lineTo(14, 8);
  path.lineTo(10.5, 8);
  path.lineTo(10.5, 14.5);
  path.lineTo(5.5, 14.5);
  path.lineTo(5.5, 8);
  path.lineTo(2, 8);
  path.closeSubpath();
  Blue(p);
  p.drawPath(path);
}

void ArrowRight(QPainter& p) {
  // Move and turn together send a point (x, y) to (16 - y, x): the tip at (8, 1.5) lands at (14.5,
  // 8). The shading turns with the shape. The painter is not restored, so in a combined drawing
  // the arrow has to come last, as in "quor_sync".
  p.translate(16, 0);
  p.rotate(90);
  ArrowUp(p);
}

void ArrowLeft(QPainter& p) {
  // Sends (x, y) to (y, 16 - x), so the tip lands at (1.5, 8). Here too the painter stays turned
  // afterwards.
  p.translate(0, 16);
  p.rotate(-90);
  ArrowUp(p);
}

// A small house: the computer home.
void House(QPainter& p) {
  QPainterPath roof;
  roof.moveTo(1.5, 8);
  roof.lineTo(8, 1.8);
  roof.lineTo(14.5, 8);
  p.setPen(Outline(QColor("#8c1c00"), 1.4));
  // The roof is an open path and stays two lines because nothing is filled.
  p.setBrush(Qt::NoBrush);
  p.drawPath(roof);
  p.setPen(Outline(QColor("#505860")));
  p.setBrush(Shade(QColor("#fff4d8"), QColor("#e0c890")));
  p.drawRect(QRectF(3.5, 7.5, 9, 7));
  p.setBrush(QColor("#2a64c8"));
  // The door ends at 10 + 4.5 = 14.5, on the lower line of the wall.
  p.drawRect(QRectF(6.5, 10, 3, 4.5));
}

// A dark screen with a prompt: the terminal.
void Terminal(QPainter& p) {
  p.setPen(Outline(QColor("#303840")));
  p.setBrush(Shade(QColor("#505860"), QColor("#1a1e22")));
  p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
  p.setPen(Outline(QColor("#8edc6a"), 1.3));
  p.drawLine(QPointF(4, 6), QPointF(6.5, 8));
  p.drawLine(QPointF(6.5, 8), QPointF(4, 10));
  p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
}

// A round arrow turning anticlockwise (left) or, mirrored, clockwise: the
// arc leaves a gap on the left, the head sits at its upper end.
void RotateLeft(QPainter& p) {
  p.setPen(Outline(QColor("#28466e"), 2.0));
  p.setBrush(Qt::NoBrush);
  // Starts at 120 degrees and runs 270 degrees clockwise, over the top, right and bottom, to 210
  // degrees. The gap between 120 and 210 faces left. The start lies near (5.5, 3.7), and the head
  // below is placed around it.
  p.drawArc(QRectF(3, 3, 10, 10), 120 * 16, -270 * 16);
  QPainterPath head;
  head.moveTo(3.2, 5.0);
  head.lineTo(7.1, 5.3);
  head.lineTo(4.9, 1.5);
  head.closeSubpath();
  Blue(p);
  p.drawPath(head);
}

void RotateRight(QPainter& p) {
  // Mirrors the box, x becoming 16 - x, so the one drawing serves both directions. The painter
  // stays mirrored afterwards.
  p.translate(16, 0);
  p.scale(-1, 1);
  RotateLeft(p);
}

// A question mark, white on a badge.
void Question(QPainter& p) {
  QPainterPath hook;
  hook.moveTo(5.6, 6.2);
  hook.cubicTo(5.6, 3.4, 10.4, 3.4, 10.4, 6.0);
  hook.cubicTo(10.4, 7.8, 8.0, 7.8, 8.0, 9.6);
  p.drawPath(hook);
  // Shows as a round dot because the pen set by Badge has round caps and a width of 2. The hook
  // above relies on Badge too, for its empty brush.
  p.drawPoint(QPointF(8.0, 12.0));
}

// The eject mark: a triangle pointing up over a bar.
void Eject(QPainter& p) {
  p.setPen(Outline(QColor("#28466e"), 1.0));
  p.setBrush(QColor("#4a78b0"));
  QPainterPath triangle;
  triangle.moveTo(8.0, 2.5);
  triangle.lineTo(13.0, 8.5);
  triangle.lineTo(3.0, 8.5);
  triangle.closeSubpath();
  p.drawPath(triangle);
  p.drawRect(QRectF(3.0, 10.5, 10.0, 2.5));
}

// Two chevrons pointing down: "show more".
void ShowMore(QPainter& p) {
  p.setPen(Outline(QColor("#28466e"), 1.6));
  p.setBrush(Qt::NoBrush);
  // The tips of the two chevrons lie 4 units below these values, at y = 7.5 and 12.5.
  for (const double y : {3.5, 8.5}) {
    QPainterPath chevron;
    chevron.moveTo(3.5, y);
    chevron.lineTo(8.0, y + 4.0);
    chevron.lineTo(12.5, y);
    p.drawPath(chevron);
  }
}

// Recolours what is drawn so far (a second colour of a shared shape).
void Tint(QPainter& p, const QColor& color) {
  // SourceAtop paints where something is already drawn and leaves the transparent background
  // clear. The alpha of the colour sets the strength: 170 of 255 covers about two thirds of what
  // was there, 70 about a quarter. Whatever is to be tinted has to be drawn before the call.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(QRectF(0, 0, 16, 16), color);
  // Back to normal painting; otherwise anything drawn later would show just inside the shapes
  // already there.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// White marks on a badge: an arrow to the right, up or down, and a squeeze
// (two arrows meeting at a bar).
void MarkRight(QPainter& p) {
  // This mark and those that follow take the white pen from Badge and keep well inside its circle.
  p.drawLine(QPointF(4.5, 8), QPointF(11, 8));
  p.drawLine(QPointF(8.5, 5.2), QPointF(11.3, 8));
  p.drawLine(QPointF(8.5, 10.8), QPointF(11.3, 8));
}

void MarkUp(QPainter& p) {
  p.drawLine(QPointF(8, 11.5), QPointF(8, 5));
  p.drawLine(QPointF(5.2, 7.5), QPointF(8, 4.7));
  p.drawLine(QPointF(10.8, 7.5), QPointF(8, 4.7));
}

void MarkDown(QPainter& p) {
  // Half a turn sends (x, y) to (16 - x, 16 - y), so the tip of MarkUp moves from y = 4.7 to 11.3.
  // The turn is not undone here, which is fine while a mark is the last thing Badge draws.
  p.translate(16, 16);
  p.rotate(180);
  MarkUp(p);
}

void Squeeze(QPainter& p) {
  // A bar at y = 8 with a short upright stroke above and one below, each stopping 2 units before
  // it.
  p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
  p.drawLine(QPointF(8, 3.8), QPointF(8, 6));
  p.drawLine(QPointF(8, 10), QPointF(8, 12.2));
}

// Two sheets, one behind the other.
void Sheets(QPainter& p) {
  // The first sheet lies behind, up and to the right; the second covers its lower left part. Both
  // restores matter because "gzip_copy" adds a mark on top through WithMark.
  p.save();
  p.translate(3, 0);
  p.scale(0.8, 0.8);
  Sheet(p);
  p.restore();
  p.save();
  p.translate(0, 3);
  p.scale(0.8, 0.8);
  Sheet(p);
  p.restore();
}

const QColor kBlueTop("#8ab8f0"), kBlueBottom("#2a64c8");
const QColor kAmberTop("#f8d070"), kAmberBottom("#c88a10");

// Maps a name without its size suffix to its drawing, built at the first call. Several names share
// a drawing, so changing a function can alter several images. A name listed twice would not be
// reported: the map keeps one entry. In the combined entries the calls run from back to front, and
// a Tint colours what was drawn before it.
const std::map<QString, Drawing>& Drawings() {
  static const std::map<QString, Drawing> drawings{
      {"clear", ClearFilter},
      {"dir", Tree},
      {"gau", ArrowUp},
      {"gal", ArrowLeft},
      {"gar", ArrowRight},
      {"ask",
       [](QPainter& p) { Badge(p, QColor("#8cb8f0"), QColor("#2a64c0"), QColor("#1a3c80"), Question); }},
      {"quor_exclude", WithMark(Folder, QColor("#f08060"), QColor("#c82800"), Cross)},
      {"quor_lock", Lock},
      {"quor_show_more", ShowMore},
      {"time_before", [](QPainter& p) { Clock(p); Tint(p, QColor(120, 70, 0, 70)); }},
      {"quor_next", ArrowRight},
      {"disk_space", Pie},
      {"file_copy", Sheets},
      {"file_move", WithMark(Sheet, kBlueTop, kBlueBottom, MarkRight)},
      {"gzip_file", WithMark(Sheet, kAmberTop, kAmberBottom, Squeeze)},
      {"gzip_copy", WithMark(Sheets, kAmberTop, kAmberBottom, Squeeze)},
      {"gzip_move", WithMark(Sheet, kAmberTop, kAmberBottom, MarkRight)},
      {"quor_organize", WithMark(Folder, QColor("#8edc6a"), QColor("#34a020"), MarkRight)},
      {"quor_action",
       [](QPainter& p) { Badge(p, kBlueTop, kBlueBottom, kBlueBottom.darker(150), MarkRight); }},
      {"quor_move_up",
       [](QPainter& p) { Badge(p, kBlueTop, kBlueBottom, kBlueBottom.darker(150), MarkUp); }},
      {"quor_move_down",
       [](QPainter& p) { Badge(p, kBlueTop, kBlueBottom, kBlueBottom.darker(150), MarkDown); }},
      {"file_delete", FileDelete},
      {"keyboard", Keyboard},
      {"quor_search", SheetWith(Magnifier)},
      {"quorcls", Categories},
      {"quordup", Duplicates},
      {"dupset", Duplicates},
      {"dupset_sel", WithMark(Duplicates, QColor("#8edc6a"), QColor("#34a020"), Tick)},
      {"quorsig", SheetWith(HashMark)},
      {"quorsize", Pie},
      {"quorsync", SyncArrows},
      {"pending_task", Clock},
      {"quor_add",
       [](QPainter& p) { Badge(p, QColor("#8edc6a"), QColor("#34a020"), QColor("#1f6a18"), Plus); }},
      {"advanced_options", Sliders},
      {"database", Cylinder},
      {"quor_email", Envelope},
      {"quor_ok", OkBadge},
      {"quor_proxy", Proxy},
      {"quor_add_dir", WithMark(Folder, QColor("#8edc6a"), QColor("#34a020"), Plus)},
      {"quor_close", Close},
      {"quor_date", Calendar},
      {"quor_del_dir", WithMark(Folder, QColor("#f08060"), QColor("#c82800"), Minus)},
      {"quor_file", Sheet},
      {"quor_file_attr", SheetWith(Attributes)},
      {"quor_find_bin", SheetWith(BitBlocks)},
      {"quor_find_length", SheetWith(Ruler)},
      {"quor_find_name", SheetWith(Magnifier)},
      {"quor_find_text", SheetWith(TextLines)},
      {"quor_folder", Folder},
      {"quor_folder_lock", [](QPainter& p) { Folder(p); Lock(p); }},
      {"quor_action_folder", WithMark(Folder, kBlueTop, kBlueBottom, MarkRight)},
      {"quor_image", Picture},
      {"quor_options", Gear},
      {"quor_perf", Bars},
      {"quor_play", Play},
      {"quor_rotate_left", RotateLeft},
      {"quor_rotate_right", RotateRight},
      {"quor_plugin", Plug},
      {"quor_size", SheetWith(Scales)},
      {"quor_time", Clock},
      {"quor_user", Person},
      // A lamp without a mark (a renamed change in the change lists).
      {"led_orange",
       [](QPainter& p) { Badge(p, QColor("#ffc880"), QColor("#e87810"), QColor("#9a4a00"), [](QPainter&) {}); }},
      {"quor_error",
       [](QPainter& p) { Badge(p, QColor("#f08060"), QColor("#c82800"), QColor("#8c1c00"), Cross); }},
      {"quor_errors", Errors},
      {"quor_filter", [](QPainter& p) { Funnel(p); Tint(p, QColor(30, 80, 200, 170)); }},
      {"quor_filter_all", Funnel},
      {"quor_floppy_disk", FloppyDisk},
      {"quor_hard_disk", HardDisk},
      {"quor_idle",
       [](QPainter& p) { Badge(p, QColor("#d0d4d8"), QColor("#8a949e"), QColor("#505860"), Minus); }},
      {"quor_link", Link},
      {"quor_network_drive", NetworkDrive},
      {"quor_pause", Pause},
      {"quor_preview", Play},
      {"quor_ready", OkBadge},
      {"quor_select", CheckBox},
      {"quor_stop", Stop},
      {"quor_warning", Warning},
      {"quorix", Product},
      // The main window's menus, toolbar, status bar and side panels.
      {"commands", Keyboard},
      {"command_shortcut", [](QPainter& p) { Keyboard(p); Link(p); }},
      {"quor_commands", Keyboard},
      {"mview_dir", Folder},
      {"mview_filter", Funnel},
      {"mview_system", HardDisk},
      {"pjobs_active", Clock},
      {"pjobs_inactive", [](QPainter& p) { Clock(p); Tint(p, QColor(200, 200, 200, 170)); }},
      {"quor_bookmark", [](QPainter& p) { Sheet(p); Tint(p, QColor(230, 170, 30, 120)); }},
      {"quor_cleanup", FileDelete},
      {"quor_folder_link", [](QPainter& p) { Folder(p); Link(p); }},
      {"quor_go_up", ArrowUp},
      {"quor_help", [](QPainter& p) { Sheet(p); TextLines(p); }},
      {"quor_layouts", Sliders},
      {"quor_monitor", Bars},
      {"quor_memory", MemoryModule},
      {"quor_ram_disk", [](QPainter& p) { HardDisk(p); Tint(p, QColor(40, 160, 60, 110)); }},
      {"quor_refresh", ArrowRight},
      {"quor_sync", [](QPainter& p) { Folder(p); ArrowRight(p); }},
      // The file views and the disk list.
      {"quor_file_link", [](QPainter& p) { Sheet(p); Link(p); }},
      {"quor_cdrom_disk", [](QPainter& p) { HardDisk(p); Tint(p, QColor(120, 120, 200, 110)); }},
      {"quor_removable_disk", [](QPainter& p) { HardDisk(p); Tint(p, QColor(200, 140, 40, 110)); }},
      {"quor_eject", Eject},
      {"quor_eject_removable", [](QPainter& p) { Eject(p); Tint(p, QColor(200, 140, 40, 110)); }},
      {"gnc", [](QPainter& p) { Badge(p, QColor("#d0d4d8"), QColor("#8a949e"), QColor("#505860"), Minus); }},
      {"gad", [](QPainter& p) { Badge(p, QColor("#8edc6a"), QColor("#34a020"), QColor("#1f6a18"), MarkDown); }},
      {"yad", [](QPainter& p) { Badge(p, QColor("#f8e070"), QColor("#d0a810"), QColor("#806000"), MarkDown); }},
      // A task at work (the task list's running rows).
      {"yar", [](QPainter& p) { Badge(p, QColor("#f8e070"), QColor("#d0a810"), QColor("#806000"), MarkRight); }},
      {"rad", [](QPainter& p) { Badge(p, QColor("#f08060"), QColor("#c82800"), QColor("#8c1c00"), MarkDown); }},
      {"quor_tasks", Play},
      {"quor_tasks_error",
       [](QPainter& p) { Badge(p, QColor("#f08060"), QColor("#c82800"), QColor("#8c1c00"), Cross); }},
      {"quor_tasks_idle",
       [](QPainter& p) { Badge(p, QColor("#d0d4d8"), QColor("#8a949e"), QColor("#505860"), Minus); }},
      {"quor_tasks_ready", OkBadge},
      {"quor_tasks_warning", Warning},
      // The tray icon by tasks state.
      {"quorix_ready", [](QPainter& p) { Product(p); Tint(p, QColor(40, 170, 60, 90)); }},
      {"quorix_warning", [](QPainter& p) { Product(p); Tint(p, QColor(230, 170, 30, 110)); }},
      {"quorix_error", [](QPainter& p) { Product(p); Tint(p, QColor(210, 40, 20, 120)); }},
      {"quorix_idle", [](QPainter& p) { Product(p); Tint(p, QColor(200, 200, 200, 170)); }},
      {"quor_web", Proxy},
      // The report database browser's search field and hosts button.
      {"quor_system", HardDisk},
      // The navigation bar and the view's context menu.
      {"quor_home", House},
      {"quor_terminal", Terminal},
      {"connect", NetworkDrive},
  };
  return drawings;
}

}  // namespace

// Returns 2 for wrong usage and 1 for a failure, so a build step can stop on either. It ends at
// the first failure, and images written before that stay in the folder.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qrx_images <output folder> <name>...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // Makes missing parent folders as well, and succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "qrx_images: cannot make %s\n", argv[1]);
    return 1;
  }
  // Splits "quor_ok_32px" into the shape "quor_ok" and the size 32. A name without such an ending
  // does not match and keeps the size 16.
  const QRegularExpression sized("^(.*)_(\\d+)px$");
  for (int i = 2; i < argc; ++i) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    QString shape = name;
    int size = 16;
    const QRegularExpressionMatch match = sized.match(name);
    if (match.hasMatch()) {
      shape = match.captured(1);
      // toInt gives 0 for a number too large for an int, which the range check below then rejects.
      size = match.captured(2).toInt();
    }
    const auto found = Drawings().find(shape);
    // An unknown shape and a size outside 8 to 256 give the same message. The size checked is the
    // base size, so the largest image made is 768 pixels square, at three times 256.
    if (found == Drawings().end() || size < 8 || size > 256) {
      std::fprintf(stderr, "qrx_images: no drawing for %s\n", argv[i]);
      return 1;
    }
    for (const int scale : {1, 2, 3}) {
      // A name ending in "_24px" gives images of 24, 48 and 72 pixels.
      const int pixels = size * scale;
      // The program creates no QGuiApplication. Shapes painted on a QImage do without one, but a
      // drawing that used QPixmap or text would need it.
      QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
      // A new QImage has undefined contents. The clear background is also what Tint relies on to
      // keep to the shapes.
      image.fill(Qt::transparent);
      {
        // The painter lives in a block of its own so that it has finished with the image before
        // the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 16 x 16 box to the image: at 48 pixels the factor is 3. Each image gets a new
        // painter, so whatever a drawing leaves changed, such as the turned box of ArrowRight,
        // does not reach the next one.
        painter.scale(pixels / 16.0, pixels / 16.0);
        found->second(painter);
      }
      const QString suffix = scale == 1 ? QString(".png") : QString("@%1x.png").arg(scale);
      const QString path = folder + "/" + name + suffix;
      if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "qrx_images: cannot write %s\n", path.toLocal8Bit().constData());
        return 1;
      }
    }
  }
  return 0;
}
