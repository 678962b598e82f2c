#pragma once
// Shared free helpers of the core library: texts of the error codes, report,
// command and task states and their icon names, signature types, path-name
// helpers, date and time texts, report files and service control.
//
// No state and no locks: any thread may call them. Texts go to the caller's
// buffer `out` of `length` bytes (terminator included); nothing is ever
// written past it. Display texts (error texts, dates) that do not fit are
// cut; names and paths that do not fit are refused (0, `out` empty when it
// has room for a terminator). Paths use "/" as their only separator.

#include <cstddef>
#include <cstdint>

#include "platform/time/KEL_Clock.h"

// A digest as bytes (32 for SHA-256, 20 for SHA-1, 16 for MD5).
struct tagKEL_HASH_SIGNATURE {
  uint8_t data[32];
};

// Capacity of each output of KEL_QuorSplitFileName.
constexpr size_t KEL_QUOR_SPLIT_SIZE = 4096;

// A source folder that lists nothing beside a destination that holds files,
// in a synchronisation that deletes ("Source Directory Is Empty").
constexpr uint32_t KEL_ERROR_SOURCE_DIR_EMPTY = 136;

int KEL_QuorGetErrorDescr(uint32_t code, char* out, size_t length);
const char* KEL_QuorGetReportStatusDescr(uint32_t status);
const char* KEL_QuorGetReportStatusIcon(uint32_t status);
const char* KEL_QuorGetCommandIcon(uint32_t commandType);
const char* KEL_QuorGetTaskStatusIcon(uint32_t taskState);

uint32_t KEL_QuorGetSignatureLength(uint32_t type);
const char* KEL_QuorGetSignatureName(uint32_t type);
const char* KEL_QuorGetSignatureSName(uint32_t type);
uint32_t KEL_QuorGetSignatureType(const char* text);
// Two upper-case hexadecimal digits per digest byte; an unknown type writes
// an empty text. Always 1 (a text cut by `length` included).
int KEL_HashBuildSignatureString(const tagKEL_HASH_SIGNATURE* signature, uint32_t type, char* out,
                                 size_t length);

int KEL_QuorGetDirNameOnly(const char* path, char* out, size_t length);
int KEL_QuorGetFileNameOnly(const char* name, char* out, size_t length);
int KEL_QuorGetSubDirName(const char* path, char* out, size_t length);
int KEL_QuorExtractName(const char* path, char* out, size_t length);
// Each of `dir`, `name` and `ext` must hold KEL_QUOR_SPLIT_SIZE bytes; a part
// that does not fit makes the call return 0. `ext` is written only when the
// name has an extension (callers clear it first).
int KEL_QuorSplitFileName(const char* path, char* dir, char* name, char* ext);
int KEL_IsImagePreviewSupported(const char* path);

int KEL_QuorGetMonthSName(int month, char* out, size_t length);
int KEL_QuorBuildDateTimeString(const tagKEL_DATE_TIME* dateTime, char* out, size_t length);
int KEL_QuorBuildDateTimeStringFs(const tagKEL_DATE_TIME* dateTime, char* out, size_t length);
int KEL_QuorBuildDateString(const tagKEL_DATE* date, char* out, size_t length);
int KEL_QuorBuildDateStringEx(const tagKEL_DATE* date, char* out, size_t length);
int KEL_QuorBuildTimeString(const tagKEL_TIME* time, char* out, size_t length);
int KEL_QuorFormatDateString(const tagKEL_DATE* date, uint32_t style, const char* separator,
                             char* out, size_t length);
int KEL_QuorExtractDate(const char* text, tagKEL_DATE* date);

// Reads the "FileType" of a report file's state header (the first
// configuration object of the line store at `path`).
int KEL_QuorGetReportType(const char* path, uint32_t* type);
// The path of an exported report file: formats 0 html, 1/5/6 txt, 2 csv,
// 3 qzr. `location` is a directory (none: the user's directory) or the file
// path itself. A location ending in "/" names a folder: when no such folder
// is there, 0 after "The report folder <location> does not exist" (never a
// file of the folder's name).
int KEL_QuorBuildReportFileName(uint32_t format, const char* title, const char* location,
                                char* out, size_t length);
// 1 when KEL_QuorBuildReportFileName makes the file's name up for
// `location` (none given, a folder, or a path ending in "/"): such a file
// is made new in its folder (KEL_NewNameFile), never written over a file or
// through a link found at the name. 0 for a file path the user gave.
int KEL_QuorIsReportNameMadeUp(const char* location);

// Service control through systemctl. A service name must be a plain unit
// name (letters, digits and ":_.-@", not starting with "-"); the program
// path of Register must be absolute. The service runs as an unprivileged
// dynamic user, never as root.
int KEL_QuorServiceRegister(const char* name, const char* programPath);
int KEL_QuorServiceUnregister(const char* name);
int KEL_QuorServiceStart(const char* name);
int KEL_QuorServiceStop(const char* name);
// state 11 running, 10 otherwise.
int KEL_QuorServiceStatus(const char* name, uint32_t* state);
// For tests: the folder whose presence says that the service manager runs
// ("/run/systemd/system" unless set; null restores it).
void KEL_QuorSetServiceManagerProbe(const char* folder);
