/*
 * Lets QKeySequence write the key's name, then refuses texts outside printable ASCII.
 */
#include "gui/foundation/KEL_KeyText.h"

#include <QKeyEvent>
#include <QKeySequence>

std::string KEL_KeyEventText(const QKeyEvent* event) {
  if (!event) return std::string();
  const int key = event->key();
  if (key == Qt::Key_CapsLock || key == Qt::Key_unknown || key == 0) return std::string();
  // With the keypad modifier left in, a keypad 5 would read "Num+5" and never match "5".
  const QKeyCombination combination(event->modifiers() & ~Qt::KeypadModifier,
                                    static_cast<Qt::Key>(key));
  const std::string text =
      QKeySequence(combination).toString(QKeySequence::PortableText).toUtf8().toStdString();
  for (const unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return std::string();
  }
  return text;
}
