#pragma once
// Starting programs on a file the way the desktop does: the applications
// the XDG desktop entries register for a MIME type, and their "Exec" lines
// turned into argument vectors. Nothing here goes through a shell: the file
// always reaches the program as one whole argument, whatever bytes its name
// holds.
//
// Thread safety: any thread may call these functions.

#include <functional>
#include <string>
#include <vector>

// One application from a desktop entry.
struct tagKEL_DESKTOP_APP {
  std::string id;    // the entry's id ("org.example.Viewer.desktop")
  std::string name;  // its "Name"
  std::string exec;  // its "Exec" line
  std::string icon;  // its "Icon" (a theme name or a path), may be empty
  std::string file;  // the entry's own path
};

// The folders desktop entries are looked for in, most important first:
// $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS
// (default "/usr/local/share:/usr/share") with "/applications".
std::vector<std::string> KEL_GetDesktopAppDirs();

// Reads one desktop entry. 1 when it is an application that can be shown
// (Type=Application, an Exec line, neither Hidden nor NoDisplay true);
// `mimeTypes` (may be none) gets its "MimeType" list.
int KEL_ReadDesktopEntry(const std::string& file, tagKEL_DESKTOP_APP* app,
                         std::vector<std::string>* mimeTypes);

// The applications registered for `mimeType`, each id once (the first
// folder wins, as for the desktop), sorted by name.
std::vector<tagKEL_DESKTOP_APP> KEL_ListDesktopApps(const std::string& mimeType);

// The argument vector of an Exec line for `file`: the line is split by the
// desktop-entry quoting rules; %f, %F, %u and %U become `file` as one whole
// argument (an argument that only holds the code) or its text (inside a
// longer argument); %c is the name, %k the entry's path, %i "--icon" and
// the icon, %% a percent sign; other codes go. When the line has no file
// code the file is added as the last argument. Empty when the line cannot
// be split (an open quote).
std::vector<std::string> KEL_MakeDesktopExecArgv(const tagKEL_DESKTOP_APP& app,
                                                 const std::string& file);

// Starts a program with an argument vector; 1 when it started.
using KEL_ProgramLauncher = std::function<int(const std::vector<std::string>&)>;
// The real launcher: KEL_CreateProcessArgv, without waiting for the child.
int KEL_LaunchProgram(const std::vector<std::string>& argv);

// Opens `file` with `app` through `launcher` (none: KEL_LaunchProgram).
int KEL_OpenWithDesktopApp(const tagKEL_DESKTOP_APP& app, const std::string& file,
                           const KEL_ProgramLauncher& launcher = {});
// Opens `file` with the program `program` (a path or a name looked up in
// PATH) as its only argument.
int KEL_OpenWithProgram(const std::string& program, const std::string& file,
                        const KEL_ProgramLauncher& launcher = {});
