#pragma once
// Opens a file or folder with the desktop's handler for it. The path goes
// over whole as one URL, never into a command line or a shell. Every result
// window opens files through here, so tests can put in their own opener.
// GUI thread only.

#include <functional>
#include <string>

using KEL_DesktopOpener = std::function<int(const std::string& path)>;

// 1 when the desktop took the path. With an opener installed, that opener
// answers instead.
int KEL_OpenWithDesktop(const std::string& path);

// Installs an opener for the whole process (an empty one restores the
// desktop's). Returns the one it replaced.
KEL_DesktopOpener KEL_SetDesktopOpener(KEL_DesktopOpener opener);
