/*
 * Turns a status kind into a style sheet and puts it on a label together with the text. A fixed
 * colour table is chosen by kind, and SetStatusString formats it with the current font size and
 * bold flag on each call.
 */
#include "gui/foundation/KEL_QuorStatusLabel.h"

namespace {

// Colours of one kind; the three stops run from the top edge through the middle to the bottom
// edge.
struct KindColours {
  const char* stops[3];
  const char* border;
  const char* text;
};

// Kinds 0 and 5 are written in lower case, the others in upper case: the
// texts are the ones users' style tweaks have always matched.
const KindColours& ColoursOf(unsigned long kind) {
  // Static, because the function returns a reference to one of these tables.
  static const KindColours neutral{{"#fafbfe", "#d7d8db", "#f8f9fc"}, "#808080", "#101010"};
  static const KindColours success{{"#E0F0B9", "#9CC66E", "#D0E0A9"}, "#60A040", "#102000"};
  static const KindColours info{{"#D8F8FF", "#A8C8E8", "#C8E8EF"}, "#7F9DB9", "#001020"};
  static const KindColours progress{{"#F2EBBB", "#F2DA55", "#F2EBBB"}, "#AE912D", "#202020"};
  static const KindColours error{{"#f0a070", "#d04010", "#e86838"}, "#c03000", "#fff8f0"};
  switch (kind) {
    case KEL_STATUS_NEUTRAL: return neutral;
    case KEL_STATUS_SUCCESS: return success;
    case KEL_STATUS_INFO: return info;
    case KEL_STATUS_ERROR: return error;
    default: return progress;
  }
}

}  // namespace

KEL_QuorStatusLabel::KEL_QuorStatusLabel(QWidget* parent, unsigned long fontSize)
    : QLabel(parent), m_fontSize(fontSize) {
  setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  setAutoFillBackground(true);
  m_valid = 1;
}

// The arguments must follow the order of the placeholders. Size 13 with bold set begins
// "font-size: 13px; font-weight: bold; ", and kind 5 ends it with "color: #fff8f0; ".
QString KEL_QuorStatusLabel::BuildStyleSheet(unsigned long kind, unsigned long fontSize, int bold) {
  const KindColours& colours = ColoursOf(kind);
  return QString::asprintf(
      "font-size: %lupx; font-weight: %s; "
      "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
      "stop: 0.0 %s, stop: 0.5 %s, stop: 1.0 %s); "
      "border: 1px solid %s; color: %s; ",
      fontSize, bold ? "bold" : "normal", colours.stops[0], colours.stops[1], colours.stops[2],
      colours.border, colours.text);
}

int KEL_QuorStatusLabel::SetStatusString(unsigned long kind, const char* text) {
  setStyleSheet(BuildStyleSheet(kind, m_fontSize, m_bold));
  // A null text empties the label but leaves it styled for the kind.
  setText(QString::fromUtf8(text ? text : ""));
  return 1;
}
