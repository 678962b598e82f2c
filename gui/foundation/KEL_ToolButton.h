#pragma once
// The push button of the system's dialogs and windows: a tool button of
// fixed height 24 with a minimum width, an optional text and an optional
// small icon beside the text. A longer text widens it, never heightens it.
// GUI thread only.

#include <QToolButton>

class KEL_ToolButton : public QToolButton {
 public:
  KEL_ToolButton(QWidget* parent, unsigned long minimumWidth);
  // `text` is UTF-8.
  KEL_ToolButton(QWidget* parent, const char* text, unsigned long minimumWidth);
  ~KEL_ToolButton() override = default;

  // Text beside a 16 x 16 icon loaded from `imagePath` (a resource path such
  // as ":/images/quor_floppy_disk_16px.png"). 1.
  int SetSmallIcon(const char* imagePath);
};
