/*
 * Picks window type and title bar buttons for a live window; only the standalone form is a
 * Qt::Window with a minimise button.
 */
#include "gui/foundation/KEL_LiveWindowFlags.h"

Qt::WindowFlags KEL_LiveWindowFlags(int standalone) {
  return standalone ? Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                    : Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint;
}
