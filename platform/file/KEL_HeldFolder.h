#pragma once
// What the savers of this folder (KEL_AtomicFile, KEL_NewNameFile) share:
// holding the folder a save writes in, and the hidden temporary names they
// write under before a file takes its real name.
//
// A hidden temporary name is ".<name>.qrxtmp.<pid>.<16 hex digits>" (the
// name cut to 200 bytes, so it stays within one path component). A save
// killed half-way leaves such a file behind; the next save of the same name
// removes those whose process no longer runs.

#include <string>

// Opens the folder `dir` once for a save: everything the save makes,
// renames or removes is named relative to it. Read access where it is
// given (the folder is synced through it); a folder this user may only
// write and enter (a drop folder) is held without it (O_PATH). -1 with
// errno set on failure.
int KEL_HoldFolder(const std::string& dir);

// ".<name>.qrxtmp.": what every hidden temporary name of `name` starts with.
std::string KEL_HiddenTempPrefix(const std::string& name);

// Makes a new hidden temporary file "<prefix><pid>.<random>" in the held
// folder `dirFd` (O_EXCL, never through a link, close-on-exec, read and
// write, `mode` less the umask); its name goes to *made. The descriptor,
// or -1 with errno set.
int KEL_MakeHiddenTemp(int dirFd, const std::string& prefix, unsigned mode, std::string* made);

// Removes the hidden temporary files of `prefix` in the held folder `dirFd`
// left by processes that no longer run. Files of live processes, this one
// included, may still be in use and stay; only a regular file of this user
// of the exact name form goes, looked at right before its removal.
void KEL_SweepStaleTemps(int dirFd, const std::string& prefix);
