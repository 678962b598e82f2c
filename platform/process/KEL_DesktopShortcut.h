#pragma once
// Desktop entries that start a program: "<desktop>/<name>.desktop" of the
// type "Application", used to put a saved command on the user's desktop.
// The desktop folder is KEL_GetDesktopDir's.
//
// `name` becomes a file name: it must be non-empty, hold no "/" and not be
// "." or ".."; the calls refuse any other (EINVAL) so nothing is written
// outside the desktop folder. Any thread may call these functions; nothing
// is reported, the system error code is the last error.
//
// Every entry written here carries the line "X-Quorix-Command=<id>", the id
// of the command it starts. Removing an entry, or moving it to a new name,
// touches only a file that carries the key with that id: a file of the same
// name the user made (or one of another command) is left alone.

#include <cstdint>
#include <string>

// The Exec= value that starts `program` with `arguments` (split at blanks),
// each part quoted by the entry format's rules when it needs it (blanks,
// quotes, "$", "\", ...), "%" doubled, then escaped as a string value.
std::string KEL_MakeDesktopExec(const std::string& program, const std::string& arguments);

// The full path of the entry named `name` ("" for a refused name).
std::string KEL_GetDesktopShortcutPath(const char* name);

// 1 when a desktop entry named `name` exists (any kind of file).
int KEL_IsDesktopShortcutExists(const char* name);

// 1 when the entry named `name` is a regular file carrying the command key;
// its id goes to *id (when given).
int KEL_GetDesktopShortcutCommand(const char* name, uint32_t* id);

// 1 when the entry named `name` carries the command key with `id`.
int KEL_IsCommandDesktopShortcut(const char* name, uint32_t id);

// Writes the entry of command `id` (mode 0755, the folder made when
// missing), replacing a regular file of that name: the caller decides
// whether a file there may be replaced. Something else there (a folder, a
// link) is left alone and the call fails. The file is written beside and
// renamed into place, so a failure never leaves half an entry. 1 on success.
int KEL_CreateDesktopShortcut(const char* name, const char* program, const char* arguments,
                              uint32_t id);

// Writes the entry of `newName` (as KEL_CreateDesktopShortcut) and then
// removes the one of `oldName` when it carries `id`; a file of the old name
// that does not is kept. 1 on success; on failure the old entry stays.
int KEL_RenameDesktopShortcut(const char* oldName, const char* newName, const char* program,
                              const char* arguments, uint32_t id);

// Removes the entry when it carries the key with `id`; a missing entry
// fails with ENOENT, a file without that key is kept and the call fails
// with EPERM. 1 on success.
int KEL_DeleteDesktopShortcut(const char* name, uint32_t id);
