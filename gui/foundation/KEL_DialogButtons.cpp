/*
 * Builds the shared parts of dialogs: buttons that show their focus, button rows, tab widgets that
 * ask for enough width, and the start question made from them. Sizes are derived from font metrics
 * with the mnemonic markers removed by KEL_PlainButtonText, so a "&" that is not drawn does not
 * count as width. KEL_MakeButtonRow sets the default button, and auto-default lets a focused
 * button take over from it.
 */
#include "gui/foundation/KEL_DialogButtons.h"

#include "gui/icons/KEL_ImageIcon.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QTabBar>

#include <algorithm>

namespace {
// The least height of a dialog button; a larger font grows it.
constexpr int kMinimumHeight = 24;
}  // namespace

KEL_DialogButton::KEL_DialogButton(QWidget* parent, const char* text, int minimumWidth)
    : QPushButton(QString::fromUtf8(text ? text : ""), parent) {
  // A focused button becomes the default while it has focus, so Return
  // presses what the user sees highlighted and never a button elsewhere.
  setAutoDefault(true);
  // A width of 0, the default argument, leaves the width to the size hint.
  if (minimumWidth > 0) setMinimumWidth(minimumWidth);
  setMinimumHeight(kMinimumHeight);
}

void KEL_DialogButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!hasFocus()) return;
  // Some styles draw the focused button exactly as the default one, so a
  // Tab onto the default button would show nothing: an inner frame in the
  // highlight colour marks the focus in every style.
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // Leaves 3 pixels free on each side. A 60 by 24 button gives a rectangle of 53 by 17 at (3, 3),
  // and a one-pixel pen draws its right and bottom edges at 56 and 20.
  painter.drawRect(rect().adjusted(3, 3, -4, -4));
}

int KEL_DialogButton::SetSmallIcon(const char* imagePath) {
  setIconSize(QSize(16, 16));
  setIcon(KEL_ImageIcon(QString::fromUtf8(imagePath ? imagePath : "")));
  return 1;
}

KEL_BrowseButton::KEL_BrowseButton(QWidget* parent, const char* text)
    : KEL_DialogButton(parent, text, 24) {}

QSize KEL_BrowseButton::sizeHint() const {
  const QSize base = KEL_DialogButton::sizeHint();
  // Text width plus 12 pixels, but no less than the minimum width: 9 pixels of dots give 21,
  // raised to the constructor's 24, while a text of 30 gives 42.
  const int width = fontMetrics().horizontalAdvance(KEL_PlainButtonText(text())) + 12;
  return {std::max(width, minimumWidth()), base.height()};
}

// The same value as the preferred size, so a layout does not shrink the button below its text.
QSize KEL_BrowseButton::minimumSizeHint() const { return sizeHint(); }

// Null entries are skipped, so a caller can pass an optional button as it is. The returned layout
// has no parent yet; the caller must add it to one.
QHBoxLayout* KEL_MakeButtonRow(std::initializer_list<QWidget*> leading,
                               std::initializer_list<QPushButton*> trailing,
                               QPushButton* defaultButton) {
  auto* row = new QHBoxLayout;
  for (QWidget* widget : leading) {
    if (widget) row->addWidget(widget);
  }
  row->addStretch(1);
  for (QPushButton* button : trailing) {
    if (button) row->addWidget(button);
  }
  if (defaultButton) defaultButton->setDefault(true);
  return row;
}

QString KEL_PlainButtonText(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // A doubled marker stands for one visible "&", and a single one is dropped, also at the end
      // of the text. "Save && &Close" becomes "Save & Close".
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        plain += u'&';
        ++i;
      }
      continue;
    }
    plain += text[i];
  }
  return plain;
}

KEL_TabWidget::KEL_TabWidget(QWidget* parent) : QTabWidget(parent) {
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
}

QSize KEL_TabWidget::minimumSizeHint() const {
  QSize least = QTabWidget::minimumSizeHint();
  // Every title with its icon and a tab's padding, plus the page frame.
  const QTabBar* bar = tabBar();
  // Two titles of 50 and 70 pixels without icons give 74 + 94 = 168; a frame width of 1 then adds
  // 2 + 4, making 174. The tab bar's own hint wins where it is larger than the sum.
  int width = 0;
  for (int i = 0; i < bar->count(); ++i) {
    width += bar->fontMetrics().horizontalAdvance(KEL_PlainButtonText(bar->tabText(i))) + 24;
    if (!bar->tabIcon(i).isNull()) width += bar->iconSize().width() + 6;
  }
  width = std::max(width, bar->sizeHint().width());
  width += 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 4;
  least.setWidth(std::max(least.width(), width));
  return least;
}

// Keeps the preferred size from falling below the minimum computed above.
QSize KEL_TabWidget::sizeHint() const { return QTabWidget::sizeHint().expandedTo(minimumSizeHint()); }

KEL_StartQuestion KEL_BuildStartQuestion(QDialog* dialog, const char* text) {
  KEL_StartQuestion question{};
  auto* layout = new QVBoxLayout(dialog);
  question.status = new KEL_QuorStatusLabel(dialog, 13);
  question.status->SetStatusString(KEL_STATUS_INFO, text);
  layout->addWidget(question.status, 1);
  layout->addWidget(KEL_NewSunkenLine(dialog, 10));
  question.advanced = new KEL_DialogButton(dialog, "&Advanced Options ...", 140);
  question.advanced->SetSmallIcon(":/images/quor_options_16px.png");
  question.start = new KEL_DialogButton(dialog, "&Start", 60);
  question.start->SetSmallIcon(":/images/quor_play_16px.png");
  question.cancel = new KEL_DialogButton(dialog, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({question.advanced}, {question.start, question.cancel}, question.start));
  QObject::connect(question.start, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(question.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // Advanced was created earlier and so comes before Start in the tab order; the explicit focus
  // makes Return start the run.
  question.start->setFocus();
  return question;
}
