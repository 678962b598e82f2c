#pragma once
// The user, the process and the folders the system keeps its files in.
//
// Every function that fills a caller's buffer writes at most `length` bytes
// (the text and its zero), returns 1 on success and 0 when the value cannot
// be had or does not fit (the buffer then holds an empty text). None of them
// reports: callers word their own messages. Any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string>

// The login name of the process's effective user ("root", ...); the numeric
// uid as text when the account database does not know it.
int KEL_GetUserName(char* buffer, size_t length);
std::string KEL_GetUserNameString();

// The per-user configuration folder: $XDG_CONFIG_HOME when set to an
// absolute path, else $HOME/.config (the account's home when HOME is unset).
int KEL_GetUserAppConfDir(char* buffer, size_t length);
std::string KEL_GetUserAppConfDirString();

// The user's documents folder: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs when it names an existing folder; without
// that line, "Documents" in the home folder when it exists (the desktop's
// default); else the home folder.
int KEL_GetUserDir(char* buffer, size_t length);
std::string KEL_GetUserDirString();

// The user's home folder ($HOME, else the account's home).
std::string KEL_GetHomeDirString();

// The full path of the running program (/proc/self/exe).
int KEL_GetExeFileName(char* buffer, size_t length);
std::string KEL_GetExeFileNameString();

// A folder for temporary files: $TMPDIR when absolute, else "/tmp".
int KEL_GetTempDir(char* buffer, size_t length);

// The process id.
uint32_t KEL_GetProcessId();

// 1 when `path` lies inside (or is) the user's configuration folder; files
// and folders made there are private to the user (0600 files, 0700 folders).
int KEL_IsInUserConfigDir(const char* path);

// 1 when the program runs inside a desktop session with its own look
// (XDG_CURRENT_DESKTOP set and not empty), else 0. Widgets that would
// otherwise force a style of their own keep the desktop's style when 1.
int KEL_IsGuiThemed();

// The folders the disk cleaner empties, by id: 3 temporary files, 4 deleted
// files, 5, 6 and 8 three programs' caches. Linux has nothing for 0, 1, 2
// and 7, and the others only where they exist as folders:
//   3: $TMPDIR, only when it is a folder of the user's own that no one else
//      can write (never a shared temporary folder such as /tmp, which a run
//      as root would empty for everyone);
//   4: the user's trash, $XDG_DATA_HOME/Trash (files and info together);
//   5: $XDG_CACHE_HOME/mozilla/firefox, 6: $XDG_CACHE_HOME/opera,
//   8: $XDG_CACHE_HOME/googleearth ($XDG_CACHE_HOME defaults to ~/.cache,
//      $XDG_DATA_HOME to ~/.local/share).
// 1 with the folder in `buffer`, else 0 (none, or it does not fit).
int KEL_GetSysDirectory(uint32_t id, char* buffer, size_t length);
// Where the table puts folder `id` whether it exists or not (a temporary
// folder still only when it passes the rule for id 3), to tell a user where
// a folder was looked for. 1 with the folder in `buffer`, else 0.
int KEL_GetSysDirectoryPlace(uint32_t id, char* buffer, size_t length);
// Replaces the table above for the whole process (tests point the ids at
// fixture folders): `hook` answers an id with 1 and the folder, or 0 for
// none. Null restores the table above.
using KEL_SysDirectoryHook = int (*)(uint32_t id, std::string* folder);
void KEL_SetSysDirectoryHook(KEL_SysDirectoryHook hook);
// The table's rule for id 3 on a given folder: 1 when `path` is a folder
// owned by the process's user that neither group nor others can write.
int KEL_IsPrivateTempDir(const char* path);
