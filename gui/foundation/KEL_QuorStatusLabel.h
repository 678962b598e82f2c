#pragma once
// The status banner of nearly every window: a centred label whose font,
// background gradient, border and text colour follow a status kind.
//
// Kinds: 0 neutral, 1 success, 3 information or pending, 4 in progress or
// notice, 5 error; 2 and every other value look like 4. A change of the font
// size or the bold flag shows at the next SetStatusString, which rebuilds
// the style sheet. GUI thread only.

#include <QLabel>
#include <QString>

#include "platform/base/KEL_Object.h"

enum : unsigned long {
  KEL_STATUS_NEUTRAL = 0,
  KEL_STATUS_SUCCESS = 1,
  KEL_STATUS_INFO = 3,
  KEL_STATUS_PROGRESS = 4,
  KEL_STATUS_ERROR = 5,
};

class KEL_QuorStatusLabel : public QLabel, public KEL_Object {
  Q_OBJECT

 public:
  // Centred text, background filled, bold; no text and no style sheet until
  // the first SetStatusString.
  KEL_QuorStatusLabel(QWidget* parent, unsigned long fontSize);
  ~KEL_QuorStatusLabel() override = default;

  // Styles the label for `kind` and shows `text` (UTF-8; markup such as
  // "<b>" shows as rich text). 1.
  int SetStatusString(unsigned long kind, const char* text);

  unsigned long GetFontSize() const { return m_fontSize; }
  void SetFontSize(unsigned long fontSize) { m_fontSize = fontSize; }
  int GetBoldFont() const { return m_bold; }
  void SetBoldFont(int bold) { m_bold = bold; }

  // The style sheet SetStatusString sets for `kind` with this font.
  static QString BuildStyleSheet(unsigned long kind, unsigned long fontSize, int bold);

 private:
  unsigned long m_fontSize;
  int m_bold = 1;
};
