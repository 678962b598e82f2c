#pragma once
// The frame a results window is built in: a toolbar row of large tool
// buttons between two sunken lines, the list area the window adds, a
// status row that starts with the ready icon, a 100 ms timer that keeps
// the toolbar's state, and the question how many rows to show when a
// level holds many.
//
// A derived window builds its parts in its constructor, in the order they
// are shown: BeginToolBar, its buttons and separators, EndToolBar, its
// list area (added to Layout()), then AddStatusRow or AddStatusBar and its
// labels. It implements Tick (the toolbar's state) and calls StartTick
// once it is filled, StopTick first thing in its destructor.
//
// GUI thread only.

#include <QDialog>
#include <QIcon>

#include <vector>

class QAbstractItemModel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QStatusBar;
class QTimerEvent;
class QToolButton;
class QTreeView;
class QVBoxLayout;

class KEL_ResultsWindow : public QDialog {
  Q_OBJECT

 public:
  // Above this many rows the user chooses how many to show.
  static constexpr unsigned long kRowLimitAsk = 10000;

  ~KEL_ResultsWindow() override;

  // A toolbar button by its text, with or without the mnemonic marker.
  QToolButton* GetButton(const char* text) const;
  // A button at the end of the toolbar row, its picture from the image
  // resource `icon` or the one given.
  QToolButton* AddToolBarButton(const char* text, const char* icon);
  QToolButton* AddToolBarButton(const char* text, const QIcon& icon);
  void AddToolBarSeparator();

  // The toolbar's state as the timer sets it (also called by tests).
  virtual void Tick() = 0;

 protected:
  // With `independent` the window has no parent and minimise/maximise
  // buttons; else it is a child of `parent` with a maximise button. Modal.
  KEL_ResultsWindow(QWidget* parent, int independent);

  // The toolbar's buttons, left to right.
  const std::vector<QToolButton*>& Buttons() const { return m_buttons; }
  // The window's column: no margins, no spacing.
  QVBoxLayout* Layout() const { return m_layout; }
  // Opens the toolbar row. With `lowerLineFirst` the row's lower line is
  // made now, before the buttons, else by EndToolBar after them.
  void BeginToolBar(bool lowerLineFirst);
  // Closes the toolbar row: the buttons keep to the left.
  void EndToolBar();
  // The list area below the toolbar row: a vertical splitter, the list in
  // its top part (rows selected whole, several at a time, no sorting, no
  // tree decoration, fixed header) and the window's lower part below it.
  QSplitter* BeginListArea();
  QTreeView* MakeResultsView(QSplitter* splitter, QAbstractItemModel* model);
  void EndListArea(QSplitter* splitter, QWidget* list, QWidget* lower);
  // The status row as a plain row, or as a status bar without a size grip
  // (its labels belong to the bar): the ready icon comes first, the caller
  // adds its labels after it. The row is placed below what Layout() holds.
  QHBoxLayout* AddStatusRow();
  QStatusBar* AddStatusBar();

  // Tick now, then every 100 ms. 0 (reported) when the timer could not
  // start: the window still works, without the toolbar's updates.
  int StartTick();
  void StopTick();
  // Every timer round; Tick unless the window does more.
  virtual void TimerTick() { Tick(); }

  // KEL_VIEW_LIMIT_ALL up to kRowLimitAsk rows, else what the user chose.
  unsigned long AskRowLimit(unsigned long rows);

  void timerEvent(QTimerEvent* event) override;

 private:
  QLabel* MakeStatusIcon(QWidget* parent);
  static QFrame* SunkenLine(Qt::Orientation orientation);

  QVBoxLayout* m_layout = nullptr;
  QHBoxLayout* m_toolbar = nullptr;
  std::vector<QToolButton*> m_buttons;
  bool m_lowerLineMade = false;
  int m_timer = 0;
};
