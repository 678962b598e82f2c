#pragma once
// The rows an EXIF listing shows for one file, shared by the EXIF viewer
// dialog and the image viewer's EXIF pane: first the tags the user
// configuration names, in its order and under its names (a tag the file
// lacks gives no row), then, with the advanced option "Show Unknown EXIF
// Tags" on, every other tag of the file as "Unknown". No tag is listed twice.
// GUI thread only (the reader is the caller's).

#include <functional>

class KEL_ExifReader;
class KEL_QuorConfigUser;

// Receives one row: the tag id, its name and its value text (UTF-8). False
// when the row cannot be added, which ends the listing.
using KEL_ExifRowSink = std::function<bool(unsigned long id, const char* name, const char* value)>;

// Opens `path` with the reader, hands the rows to `sink` and closes the
// file again. 1 when at least one row was added; 0 for no path, a file
// without EXIF data, no matching tag or a row that could not be added.
int KEL_ListExifRows(KEL_ExifReader* reader, KEL_QuorConfigUser* configUser, const char* path,
                     const KEL_ExifRowSink& sink);
