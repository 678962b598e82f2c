#pragma once
// The properties of one file or folder as the properties dialog lists them.
//
// Thread safety: any thread may call these functions.

#include <cstdint>
#include <string>

#include "platform/base/KEL_PropertyList.h"

// Fills `fields` (cleared first) with, in this order: "Path", "Size" (bytes,
// in digits), "Created", "Last Modified", "Last Accessed" ("YYYY-MM-DD
// hh:mm:ss", local time), "Owner", "Group" and "Attributes": the mode string
// ("drwxr-x---", "-rw-r--r--", "lrwxrwxrwx") followed by the names of the
// attribute bits set, in parentheses ("-r--r--r-- (Read Only, Archive)").
// A final symbolic link is described itself, not followed. 1 on success; 0
// with the last error set when the path cannot be read.
int KEL_GetFileProperties(const char* path, KEL_PropertyList* fields);

// The mode string of a status mode word ("-rwsr-xr-x", "drwxrwxrwt").
std::string KEL_FormatFileMode(uint32_t mode);
// The names of an attribute word's bits, comma-separated ("Hidden, Archive").
std::string KEL_FormatFileAttributes(uint32_t attributes);
