#pragma once
// Focus marks from a window's start. Some styles draw the keyboard focus
// (a row's focus frame, a tab's, a view's highlighted frame) only once a
// Tab was pressed in that window, so a dialog opened from the keyboard
// shows no focus until then. While an object of this class lives, every
// window shows its focus from the moment it is shown. GUI thread only.
#include <QObject>

class KEL_FocusMarks : public QObject {
 public:
  // Watches the application's events (a QApplication must exist).
  KEL_FocusMarks();
  ~KEL_FocusMarks() override = default;
  KEL_FocusMarks(const KEL_FocusMarks&) = delete;
  KEL_FocusMarks& operator=(const KEL_FocusMarks&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
