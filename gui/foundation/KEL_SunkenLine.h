#pragma once
// The sunken horizontal rule the dialogs draw between their parts (most
// often above the button row). GUI thread only.

class QFrame;
class QWidget;

// A new sunken horizontal line owned by `parent`, `height` pixels tall
// (the room around the drawn line).
QFrame* KEL_NewSunkenLine(QWidget* parent, int height);
