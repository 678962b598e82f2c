#pragma once
// A report's message box: the box and title its level calls for. What the
// window and the start-up show for a report made before the window takes
// the reports over. GUI thread only.

class QWidget;

// Message box by level (3 information "Message", 4 warning "Warning",
// others critical "Error"), text printf-style, cut at 511 bytes.
void KEL_LevelMessage(QWidget* parent, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
