#pragma once
// Draws a column of paths so that a path too long for its cell keeps its
// first folder, its file name and as many of the folders nearest the name
// as fit, dropping whole folder names between them ("/home/…/north
// branch/report.pdf"): copies of one file in different folders stay told
// apart where the middle of the text would hide what differs. Only when
// not even the first folder and the name fit is the text cut in its
// middle. GUI thread only.

#include <QStyledItemDelegate>

class QFontMetrics;

class KEL_PathElideDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit KEL_PathElideDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

  // `path` as a cell `width` pixels wide (its text margins left out) shows
  // it in `metrics`.
  static QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);
  // The room for text in a cell `cellWidth` pixels wide of `widget`.
  static int TextWidth(const QWidget* widget, int cellWidth);

  // Only the drawn text is shortened: the size a cell asks for is the
  // whole path's.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
