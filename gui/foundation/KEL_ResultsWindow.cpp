/*
 * Builds the common frame of a results window from the top down and keeps its toolbar current with
 * a timer. BeginToolBar has to run first, because it creates the column and the toolbar row that
 * the later steps add to without checking for them. Each following call appends below or to the
 * right of what is there, so the order of calls is the order on screen. Once the window is filled,
 * StartTick drives the derived window's Tick through timerEvent and TimerTick until StopTick.
 */
#include "gui/foundation/KEL_ResultsWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "platform/report/KEL_Report.h"

KEL_ResultsWindow::KEL_ResultsWindow(QWidget* parent, int independent)
    : QDialog(independent ? nullptr : parent) {
  setWindowFlags(windowFlags() | (independent ? Qt::WindowMinMaxButtonsHint : Qt::WindowMaximizeButtonHint));
  setModal(true);
}

// Tick is pure virtual here and the derived part is already gone, so this stops the timer without
// another round. A derived destructor may have stopped it before; the second call then does
// nothing.
KEL_ResultsWindow::~KEL_ResultsWindow() { StopTick(); }

QFrame* KEL_ResultsWindow::SunkenLine(Qt::Orientation orientation) {
  auto* line = new QFrame;
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  if (orientation == Qt::Horizontal)
    line->setFixedHeight(4);
  else
    line->setFixedWidth(6);
  return line;
}

// --- the toolbar row

void KEL_ResultsWindow::BeginToolBar(bool lowerLineFirst) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_layout->addSpacing(2);
  m_layout->addWidget(SunkenLine(Qt::Horizontal));
  m_layout->addSpacing(1);
  m_toolbar = new QHBoxLayout;
  m_toolbar->setSpacing(0);
  m_toolbar->addSpacing(2);
  m_layout->addLayout(m_toolbar);
  // Remembers whether the lower line exists, so that EndToolBar adds it exactly when it was not
  // made here.
  m_lowerLineMade = lowerLineFirst;
  if (lowerLineFirst) {
    m_layout->addWidget(SunkenLine(Qt::Horizontal));
    m_layout->addSpacing(3);
  }
}

void KEL_ResultsWindow::EndToolBar() {
  m_toolbar->addStretch(1);
  if (!m_lowerLineMade) {
    m_layout->addWidget(SunkenLine(Qt::Horizontal));
    m_layout->addSpacing(3);
    m_lowerLineMade = true;
  }
}

QToolButton* KEL_ResultsWindow::AddToolBarButton(const char* text, const char* icon) {
  return AddToolBarButton(text, QIcon(QString::fromUtf8(icon)));
}

QToolButton* KEL_ResultsWindow::AddToolBarButton(const char* text, const QIcon& icon) {
  auto* button = new QToolButton(this);
  button->setText(QString::fromUtf8(text));
  button->setIcon(icon);
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(60);
  m_toolbar->addWidget(button);
  m_buttons.push_back(button);
  return button;
}

void KEL_ResultsWindow::AddToolBarSeparator() { m_toolbar->addWidget(SunkenLine(Qt::Vertical)); }

// Matches the text as set or with its mnemonic marker removed. Where two buttons share a text the
// leftmost wins, and an unknown text gives null.
QToolButton* KEL_ResultsWindow::GetButton(const char* text) const {
  const QString wanted = QString::fromUtf8(text);
  for (QToolButton* b : m_buttons)
    if (b->text() == wanted || KEL_PlainButtonText(b->text()) == wanted) return b;
  return nullptr;
}

// --- the list area

QSplitter* KEL_ResultsWindow::BeginListArea() {
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setHandleWidth(3);
  splitter->setChildrenCollapsible(false);
  return splitter;
}

QTreeView* KEL_ResultsWindow::MakeResultsView(QSplitter* splitter, QAbstractItemModel* model) {
  auto* view = new QTreeView(splitter);
  view->setModel(model);
  KEL_MakeFlat(view);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->header()->setSectionsMovable(false);
  view->header()->setStretchLastSection(true);
  return view;
}

void KEL_ResultsWindow::EndListArea(QSplitter* splitter, QWidget* list, QWidget* lower) {
  // addWidget moves a widget that is already in the splitter to its end, so these two calls put
  // the list above the lower part whatever order they were created in.
  splitter->addWidget(list);
  splitter->addWidget(lower);
  // The splitter scales these to its real height, so they act as a ratio: the list gets about 68
  // percent (400 of 588).
  splitter->setSizes({400, 188});
  m_layout->addWidget(splitter, 1);
}

// --- the status row

QLabel* KEL_ResultsWindow::MakeStatusIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setFixedSize(18, 18);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(QPixmap(":/images/quor_ready_16px.png"));
  return icon;
}

QHBoxLayout* KEL_ResultsWindow::AddStatusRow() {
  auto* status = new QHBoxLayout;
  status->setContentsMargins(0, 0, 0, 0);
  status->addWidget(MakeStatusIcon(this));
  m_layout->addLayout(status);
  return status;
}

QStatusBar* KEL_ResultsWindow::AddStatusBar() {
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  status->addWidget(MakeStatusIcon(status));
  m_layout->addWidget(status);
  return status;
}

// --- the timer

int KEL_ResultsWindow::StartTick() {
  // Sets the toolbar's state at once, so it is right before the first 100 ms have passed. m_timer
  // holds a single id, so call StopTick before starting again.
  Tick();
  m_timer = startTimer(100);
  if (!m_timer) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start update timer");
    return 0;
  }
  return 1;
}

void KEL_ResultsWindow::StopTick() {
  if (m_timer) killTimer(m_timer);
  m_timer = 0;
}

void KEL_ResultsWindow::timerEvent(QTimerEvent* event) {
  // Other timers of the dialog arrive here too and are left to QDialog.
  if (m_timer && event->timerId() == m_timer) TimerTick();
  QDialog::timerEvent(event);
}

// --- the row limit

unsigned long KEL_ResultsWindow::AskRowLimit(unsigned long rows) {
  // Exactly 10000 rows still pass without a question; 10001 is the first count that opens the
  // dialog.
  if (rows <= kRowLimitAsk) return KEL_VIEW_LIMIT_ALL;
  KEL_ViewLimitDlg dialog(this, rows);
  dialog.exec();
  // The dialog's exec result is not used: the limit stays at all rows unless GetData writes
  // another.
  unsigned long limit = KEL_VIEW_LIMIT_ALL;
  dialog.GetData(&limit);
  return limit;
}
