#pragma once
// Shortcuts to files on the user's desktop: desktop entries of the type
// "Link" whose address is the file's "file://" URL.
//
// Any thread may call these functions.

#include <cstdint>
#include <string>

// The user's desktop folder: $XDG_DESKTOP_DIR, else the XDG_DESKTOP_DIR line
// of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Desktop.
std::string KEL_GetDesktopDir();

// The "file://" URL of an absolute path: every byte but letters, digits,
// "-._~/" percent-encoded, so any name (blanks, "%", "#", line breaks,
// bytes that are not UTF-8) survives.
std::string KEL_MakeFileUrl(const std::string& path);

// A value of a desktop entry's key, escaped as the entry format says
// ("\\", "\n", "\t", "\r" and a leading blank as "\s").
std::string KEL_EscapeDesktopValue(const std::string& value);

// Writes "<desktop>/<name>.desktop" pointing at `target` (an absolute path),
// with `name` as its shown name. The desktop folder is made when missing.
// An existing entry of that name is never replaced: the call fails with 128.
// 1 on success, else 0 with the system error code in *error (when given)
// and as the last error; nothing is reported.
int KEL_CreateFileDesktopShortcut(const char* name, const char* target, uint32_t* error = nullptr);
