#pragma once
// A label for a path in a status line: it keeps the whole path as its text
// and draws it elided in the middle where it is wider than the label, so
// the start and the last folder stay in view. It asks for no width of its
// own (a long path never widens its window). GUI thread only.

#include <QLabel>
#include <QString>

class KEL_PathLabel : public QLabel {
 public:
  KEL_PathLabel(const QString& text, QWidget* parent);

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
