// The GUI program: the application object, the main window, the event loop.
#include <QApplication>

#include <clocale>

#include "app/mainwindow/KEL_QuorixGui.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Qt set the whole locale from the environment; the core formats and
  // parses numbers the C way.
  std::setlocale(LC_NUMERIC, "C");
  int result = 0;
  {
    KEL_QuorixGui window(nullptr);
    result = window.Init(&application);
  }
  return result ? 0 : 1;
}
