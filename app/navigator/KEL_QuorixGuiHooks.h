#pragma once
// What the main window's item actions hand to other parts of the program:
// the results window of a saved report, the copy, move and delete dialogs
// over the input lists, and the start of a program (the terminal). Each is
// a replaceable call so the tests can put in their own; an empty one means
// the program's own.

#include <QString>

#include <functional>
#include <string>
#include <vector>

struct KEL_QuorixGuiHooks {
  // Opens a saved report file in its results window. 1 when it opened.
  std::function<int(const char* path)> openReport;
  // Runs the copy or the move dialog over the input lists with the
  // destination preset. 1 when the copy or move was submitted.
  std::function<int(const char* destination)> copyTo;
  std::function<int(const char* destination)> moveTo;
  // Runs the delete dialog over the selection. 1 when it was submitted.
  std::function<int()> startDelete;
  // Starts a program with an argument vector in `directory`, never through
  // a shell. 1 when it started.
  std::function<int(const std::vector<std::string>& argv, const char* directory)> launchProgram;
  // Shows the message console (instead of the modal console window).
  std::function<void()> viewConsole;
  // Starts the program anew after a restored configuration; the real one
  // never returns (the process ends with 0). 1 when it started.
  std::function<int()> restartProgram;
  // Told when the first-start dialog shows (before it runs modally).
  std::function<void()> firstStartShown;
  // Whether the desktop shows tray icons, and a tray balloon (title, text).
  std::function<bool()> trayAvailable;
  std::function<void(const QString& title, const QString& text)> trayBalloon;
};
