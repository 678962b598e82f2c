#pragma once
// The one conversion of a key press into the text a keyboard binding is
// stored as: the key with its modifiers, the keypad modifier dropped, in
// Qt's portable form ("Ctrl+C", "F5", "Esc", "Del") as UTF-8. Every dialog
// that captures a shortcut uses it, so captured keys compare equal to the
// stored defaults. GUI thread only.

#include <string>

class QKeyEvent;

// The binding text of `event`; empty for a press that cannot be a binding:
// Caps Lock, an unknown key, or a text with a character outside printable
// ASCII (a key of another alphabet).
std::string KEL_KeyEventText(const QKeyEvent* event);
