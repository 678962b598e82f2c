#pragma once
// Draws a column of paths so that a path too long for its cell keeps its
// first folder, its file name and as many whole folder names as fit,
// dropping the others ("/home/…/north branch/…/report.pdf"): copies of one
// file in different folders stay told apart where the middle of the text
// would hide what differs. The folders a row shares with the other rows of
// its group go first, the ones nearest the first folder first; the folders
// that tell the row apart (the model names them, see kKeepFoldersRole) go
// only when nothing else is left to drop. Only when not even the first
// folder and the name fit is the text cut in its middle. The tool tip is
// the model's (the whole path). GUI thread only.

#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>

#include <vector>

class QFontMetrics;

class KEL_PathElideDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // The role a model answers, for a path cell, with the folders that tell
  // the row's path apart from the others of its group: their indexes in
  // the path split at '/' (a QList<int>). No answer: none is kept before
  // the others.
  static constexpr int kKeepFoldersRole = Qt::UserRole + 0x2e1;

  explicit KEL_PathElideDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

  // `path` as a cell `width` pixels wide (its text margins left out) shows
  // it in `metrics`, the folders at the indexes `keep` dropped last.
  static QString ElidePath(const QString& path, const QFontMetrics& metrics, int width,
                           const QList<int>& keep = {});
  // For each of `paths` (one group: copies of one file, say), the indexes
  // of its folders, split at '/', that lie between the leading and the
  // trailing folders all of them share: where it differs from the others.
  // Empty for a group of one.
  static std::vector<QList<int>> DifferingFolders(const QStringList& paths);
  // The room for text in a cell `cellWidth` pixels wide of `widget`.
  static int TextWidth(const QWidget* widget, int cellWidth);

  // The text paint draws for `index` in a cell laid out as `option`.
  QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  // Only the drawn text is shortened: the size a cell asks for is the
  // whole path's.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  // `option` filled for `index`, its text shortened to the cell.
  QStyleOptionViewItem Shown(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
