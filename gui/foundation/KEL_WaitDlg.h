#pragma once
// A wait box: a status banner, an optional progress bar and an optional
// "Cancel" that sets an event of the caller's. The owner shows it (show(),
// not exec()), keeps working while it updates the text and the bar, and
// deletes it. Cancel can be pressed once; the dialog stays open until its
// owner, noticing the event, closes or deletes it.
//
// Sizes: 380 wide; 68 high, 96 with the bar, plus 34 with Cancel. GUI
// thread only; whoever waits on the event runs elsewhere.

#include <QDialog>

#include "platform/base/KEL_Object.h"

class KEL_Event;
class KEL_ProgressBar;
class KEL_QuorStatusLabel;
class KEL_DialogButton;

class KEL_WaitDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // `title` is UTF-8; `cancelEvent` is borrowed (none: no Cancel button).
  KEL_WaitDlg(QWidget* parent, const char* title, unsigned long fontSize, int withProgressBar,
              KEL_Event* cancelEvent);
  ~KEL_WaitDlg() override = default;

  void SetStatusString(unsigned long kind, const char* text);
  // Sets the bar when there is one. 1 in every case.
  int SetProgress(unsigned long value);
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_label; }

 public slots:
  void CancelProcess();

 private:
  KEL_QuorStatusLabel* m_label;
  KEL_ProgressBar* m_bar = nullptr;
  KEL_Event* m_cancelEvent;  // borrowed
  KEL_DialogButton* m_cancel = nullptr;
};
