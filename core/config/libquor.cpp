/*
 * Turns codes, digests, paths and dates into text in caller-owned buffers, builds report file
 * paths and drives systemd services. Text helpers build a string or view first and then hand it to
 * PutCut, which shortens, or PutWhole, which refuses; the choice between the two decides what a
 * small buffer means. The service calls go in a fixed order: ManagerAnswers looks for the manager,
 * the name is checked, the unit's state is asked for, and then comes the systemctl command that
 * changes something. Systemctl is the one place that spawns a process, and it blocks until that
 * process ends. The probe folder in g_serviceProbe is the module's only changeable state and is
 * read without a lock.
 */
#include "core/config/libquor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

// The environment of this process, which Systemctl passes on to its child unchanged.
extern char** environ;

namespace {

// Copies a display text, cutting it to the buffer.
int PutCut(const std::string_view text, char* out, size_t length) {
  // Without a buffer nothing is written and the result is 0; a text that had to be cut still gives
  // 1.
  if (!out || length == 0) return 0;
  // One byte is kept for the terminator: a text of 10 bytes in a buffer of 8 is copied as 7 bytes
  // plus the terminator.
  const size_t n = std::min(text.size(), length - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return 1;
}

// Copies a name or path whole, or refuses it (out emptied).
int PutWhole(const std::string_view text, char* out, size_t length) {
  if (!out || length == 0) return 0;
  // A text as long as the buffer is refused too, because the terminator needs a byte: "abcd" needs
  // a length of 5.
  if (text.size() >= length) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return 1;
}

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Results are cut at 255 characters. The longest variable input is the separator of
  // KEL_QuorFormatDateString, used twice at up to 64 bytes, which leaves 127 for the numbers and
  // the month name.
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A month outside 1 to 12 becomes an empty text instead of reading past the table, so day 5, month
// 0, year 2024 prints as "05//2024".
const char* MonthName(int month) { return (month >= 1 && month <= 12) ? kMonths[month - 1] : ""; }

// The part after the last slash: a path without one comes back whole, and a path ending in one
// gives an empty name. The view points into the caller's text and must not outlive it.
std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- codes and states ----------------------------------------------------

int KEL_QuorGetErrorDescr(uint32_t code, char* out, size_t length) {
  // Entry i is the text of code 101 + i, so the order is fixed: "Directory is Not Empty" at index
  // 26 is code 127. The null entries hold the places of codes 124 and 129, which have no text and
  // take the numeric form below.
  static const char* const kTexts[] = {
      "Error Accessing Source File", "Error Reading Source File",
      "Error Accessing Destination File", "Error Writing Destination File",
      "Error Reading Destination File", "Disk Full", "Path Not Found", "Device Does Not Exist",
      "Access Denied", "Network Error", "File In Use", "Invalid File Name", "File Not Found",
      "File Name is Too Long", "Error Executing Command", "Directory Parsing Aborted",
      "Invalid Directory Name", "Device is Not Ready", "Invalid Parameter", "Operation Canceled",
      "Operation Aborted", "File Scanning Error", "Directory Parsing Canceled", nullptr,
      "Directory Name is Too Long", "Error Accessing File", "Directory is Not Empty",
      "File Already Exists", nullptr, "Too Many Errors", "Too Many Consecutive Errors",
      "Read-Only File System", "End Of File", "No More Files", "Too Many Nested Folders",
      "Source Directory Is Empty", "Source Directory Changed Since It Was Scanned"};
  // Breaks the build when a text is added or dropped; the upper bound 137 on the next line has to
  // change together with this count.
  static_assert(sizeof kTexts / sizeof kTexts[0] == 37);
  const char* text = (code >= 101 && code <= 137) ? kTexts[code - 101] : nullptr;
  // The synchronisation's refusals of its roots and state files.
  if (code == 140) text = "Source And Destination Overlap";
  if (code == 141) text = "State File Belongs To Another Pair";
  // A temporary file or node whose name was taken by another entry.
  if (code == 142) text = "Destination Changed, Not Processed";
  // An input refused for a ".." component.
  if (code == 143) text = "The Path Has A \"..\" Component";
  if (text) {
    PutCut(text, out, length);
  } else {
    // A code without a text is shown as a number, followed by whatever KEL_GetLastOsError gives at
    // this moment, so code 124 starts with "ERR 124:". The second number belongs to the failure
    // only if nothing has changed the last OS error since.
    PutCut(Format("ERR %ld:%ld", static_cast<long>(code), static_cast<long>(KEL_GetLastOsError())),
           out, length);
  }
  return 1;
}

const char* KEL_QuorGetReportStatusDescr(uint32_t status) {
  static const char* const kTexts[] = {"Loading", "Ready", "Warning", "Error"};
  // The status is unsigned, so a single comparison covers the whole valid range 0 to 3.
  return status < 4 ? kTexts[status] : "Unknown";
}

const char* KEL_QuorGetReportStatusIcon(uint32_t status) {
  static const char* const kIcons[] = {":/images/idle_16px.png", ":/images/ready_16px.png",
                                       ":/images/warning_16px.png"};
  // Status 3 has no table entry of its own: it shares the error icon with every unknown value.
  return status < 3 ? kIcons[status] : ":/images/error_16px.png";
}

const char* KEL_QuorGetCommandIcon(uint32_t commandType) {
  static const char* const kIcons[] = {
      ":/images/quor_search.png",      ":/images/quor_organize_16px.png",
      ":/images/quorcls_16px.png",     ":/images/quorsize_16px.png",
      ":/images/quordup_16px.png",     ":/images/quorsig_16px.png",
      ":/images/file_copy_16px.png",   ":/images/file_move_16px.png",
      ":/images/file_delete_16px.png", ":/images/quorsync_16px.png",
      ":/images/quor_monitor_16px.png"};
  return commandType < 11 ? kIcons[commandType] : ":/images/quor_errors_16px.png";
}

// Several states share an icon, and a state not listed here falls to the default, so a new state
// shows the errors icon until it gets a case.
const char* KEL_QuorGetTaskStatusIcon(uint32_t taskState) {
  switch (taskState) {
    case 0:
    case 24: return ":/images/quor_error_16px.png";
    case 1: return ":/images/quor_ready_16px.png";
    case 10: return ":/images/pending_task_16px.png";
    case 11: return ":/images/yar_16px.png";
    case 12:
    case 22:
    case 23: return ":/images/quor_warning_16px.png";
    case 17: return ":/images/led_orange_16px.png";
    default: return ":/images/quor_errors_16px.png";
  }
}

// ---- signatures -------------------------------------------------------------

uint32_t KEL_QuorGetSignatureLength(uint32_t type) {
  // The result also bounds the loop of KEL_HashBuildSignatureString. No length may exceed the 32
  // bytes of tagKEL_HASH_SIGNATURE, and the 0 of an unknown type keeps that loop from touching the
  // data.
  switch (type) {
    case 0: return 32;
    case 1: return 20;
    case 2: return 16;
    default: return 0;
  }
}

const char* KEL_QuorGetSignatureName(uint32_t type) {
  switch (type) {
    case 0: return "SHA256 Signature";
    case 1: return "SHA1 Signature";
    case 2: return "MD5 Signature";
    default: return "Invalid Signature Type";
  }
}

const char* KEL_QuorGetSignatureSName(uint32_t type) {
  switch (type) {
    case 0: return "SHA256";
    case 1: return "SHA1";
    case 2: return "MD5";
    default: return "Invalid Signature Type";
  }
}

// Inverse of KEL_QuorGetSignatureSName. The match is exact and case-sensitive: "SHA1" gives 1,
// while "sha1", like null, gives 0xFFFFFFFF, which the functions above treat as an unknown type.
uint32_t KEL_QuorGetSignatureType(const char* text) {
  if (!text) return 0xFFFFFFFFu;
  // The bound is the number of known types and has to grow with the switch statements above.
  for (uint32_t t = 0; t < 3; ++t)
    if (std::strcmp(text, KEL_QuorGetSignatureSName(t)) == 0) return t;
  return 0xFFFFFFFFu;
}

int KEL_HashBuildSignatureString(const tagKEL_HASH_SIGNATURE* signature, uint32_t type, char* out,
                                 size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // A null signature leaves the text empty, the same result as an unknown type.
  if (signature) {
    for (uint32_t i = 0; i < KEL_QuorGetSignatureLength(type); ++i) {
      // High half of the byte first, so 0x3F becomes "3F". A whole SHA-256 text takes 64 digits,
      // hence a buffer of 65 bytes.
      text += kHex[signature->data[i] >> 4];
      text += kHex[signature->data[i] & 0x0F];
    }
  }
  PutCut(text, out, length);
  return 1;
}

// ---- path names -------------------------------------------------------------

int KEL_QuorGetDirNameOnly(const char* path, char* out, size_t length) {
  // Gives the name of the folder that directly holds the last component: in "/a/b/c.txt" the last
  // two slashes are at 4 and 2, which leaves "b". Paths with fewer than two slashes, such as
  // "/c.txt" or "a/c.txt", return 0 and leave the buffer alone.
  if (!path || !*path) return 0;
  const std::string_view p(path);
  const size_t last = p.rfind('/');
  if (last == std::string_view::npos || last == 0) return 0;
  const size_t before = p.rfind('/', last - 1);
  if (before == std::string_view::npos) return 0;
  return PutWhole(p.substr(before + 1, last - before - 1), out, length);
}

// Cuts at the first dot after the first character, so "a.tar.gz" gives "a" and ".bashrc" stays
// whole. The argument is a bare name: slashes are not looked at. The result is 1 even when the
// name did not fit and the buffer was emptied.
int KEL_QuorGetFileNameOnly(const char* name, char* out, size_t length) {
  const std::string_view n(name ? name : "");
  const size_t dot = n.size() > 1 ? n.find('.', 1) : std::string_view::npos;
  PutWhole(n.substr(0, dot), out, length);
  return 1;
}

// Gives the last component: "/a/b" gives "b". A path ending in a slash has none and returns 0.
int KEL_QuorGetSubDirName(const char* path, char* out, size_t length) {
  if (!path || !*path) return 0;
  const std::string_view p(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == p.size()) return 0;
  return PutWhole(p.substr(slash + 1), out, length);
}

// Takes a path, unlike KEL_QuorGetFileNameOnly, and cuts at the first dot wherever it stands:
// "/a/b.tar.gz" gives "b", but "/a/.bashrc" gives an empty name. The result is 1 in each case.
int KEL_QuorExtractName(const char* path, char* out, size_t length) {
  const std::string_view name = FileNamePart(path ? path : "");
  PutWhole(name.substr(0, name.find('.')), out, length);
  return 1;
}

// Splits at the last slash and the last dot: "/a/b.tar.gz" becomes "/a", "b.tar" and "gz". A path
// without a slash is refused, and "/x.txt" gives an empty folder part.
int KEL_QuorSplitFileName(const char* path, char* dir, char* name, char* ext) {
  if (!path || !*path || !dir || !name) return 0;
  const std::string_view p(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return 0;
  const std::string_view dirPart = p.substr(0, slash);
  std::string_view namePart = p.substr(slash + 1);
  std::string_view extPart;
  bool hasExt = false;
  // A name that starts with a dot is kept whole, so ".config.json" has no extension.
  if (!namePart.starts_with('.')) {
    const size_t dot = namePart.rfind('.');
    if (dot != std::string_view::npos) {
      extPart = namePart.substr(dot + 1);
      namePart = namePart.substr(0, dot);
      hasExt = true;
    }
  }
  // All sizes are checked before the first write, so a refusal leaves every output as it was. A
  // null ext is accepted only for a name without an extension.
  if (dirPart.size() >= KEL_QUOR_SPLIT_SIZE || namePart.size() >= KEL_QUOR_SPLIT_SIZE ||
      (hasExt && (!ext || extPart.size() >= KEL_QUOR_SPLIT_SIZE)))
    return 0;
  PutWhole(dirPart, dir, KEL_QUOR_SPLIT_SIZE);
  PutWhole(namePart, name, KEL_QUOR_SPLIT_SIZE);
  if (hasExt) PutWhole(extPart, ext, KEL_QUOR_SPLIT_SIZE);
  return 1;
}

// Judges by the extension alone; the file is never opened, so it need not exist.
int KEL_IsImagePreviewSupported(const char* path) {
  const std::string_view name = FileNamePart(path ? path : "");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return 0;
  std::string ext(name.substr(dot + 1));
  if (ext.size() > 12) return 0;
  // Upper-cases ASCII letters by hand, which keeps the comparison independent of the locale.
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* known :
       {"JPG", "JPEG", "PNG", "GIF", "BMP", "TIF", "TIFF", "PBM", "PGM", "PPM", "XBM", "XPM"})
    if (ext == known) return 1;
  return 0;
}

// ---- dates and times ------------------------------------------------------------

int KEL_QuorGetMonthSName(int month, char* out, size_t length) {
  // A month out of range still writes, leaving an empty text, and only then returns 0.
  PutCut(MonthName(month), out, length);
  return (month >= 1 && month <= 12) ? 1 : 0;
}

// The month is a name and the other parts are padded with zeros, as in "05/Mar/2024 07:08:09".
int KEL_QuorBuildDateTimeString(const tagKEL_DATE_TIME* t, char* out, size_t length) {
  if (!t) return 0;
  return PutCut(Format("%.2d/%s/%.4d %.2d:%.2d:%.2d", t->day, MonthName(t->month), t->year,
                       t->hour, t->minute, t->second),
                out, length);
}

// Has neither slash nor colon, so the text can be part of a file name: the same moment reads
// "05032024_070809".
int KEL_QuorBuildDateTimeStringFs(const tagKEL_DATE_TIME* t, char* out, size_t length) {
  if (!t) return 0;
  return PutCut(Format("%.2d%.2d%.4d_%.2d%.2d%.2d", t->day, t->month, t->year, t->hour, t->minute,
                       t->second),
                out, length);
}

int KEL_QuorBuildDateString(const tagKEL_DATE* d, char* out, size_t length) {
  if (!d) return 0;
  return PutCut(Format("%.2d/%s/%.4d", d->day, MonthName(d->month), d->year), out, length);
}

int KEL_QuorBuildDateStringEx(const tagKEL_DATE* d, char* out, size_t length) {
  if (!d) return 0;
  return PutCut(Format("%.2d/%.2d/%.4d", d->day, d->month, d->year), out, length);
}

int KEL_QuorBuildTimeString(const tagKEL_TIME* t, char* out, size_t length) {
  if (!t) return 0;
  return PutCut(Format("%.2d:%.2d:%.2d", t->hour, t->minute, t->second), out, length);
}

// For 5 March 2024 and the separator "-": style 1 gives "05-03-2024", 2 gives "2024-Mar-05", 3
// gives "2024-03-05", and any other value gives "05-Mar-2024". A null separator joins the parts
// directly.
int KEL_QuorFormatDateString(const tagKEL_DATE* d, uint32_t style, const char* separator,
                             char* out, size_t length) {
  if (!d) return 0;
  // The separator is a user setting: bound it so a huge one cannot blow up
  // the text, and never use it as a format.
  const std::string sep = std::string(separator ? separator : "").substr(0, 64);
  const char* s = sep.c_str();
  std::string text;
  switch (style) {
    case 1: text = Format("%.2d%s%.2d%s%.4d", d->day, s, d->month, s, d->year); break;
    case 2: text = Format("%.4d%s%s%s%.2d", d->year, s, MonthName(d->month), s, d->day); break;
    case 3: text = Format("%.4d%s%.2d%s%.2d", d->year, s, d->month, s, d->day); break;
    default: text = Format("%.2d%s%s%s%.4d", d->day, s, MonthName(d->month), s, d->year); break;
  }
  return PutCut(text, out, length);
}

// Reads day, month and year in that order, as numbers. A month name reads as 0, since strtol finds
// no digits, and the values are not held against a calendar: "45/13/2024" is stored as it stands.
// Text after the third part is ignored.
int KEL_QuorExtractDate(const char* text, tagKEL_DATE* date) {
  if (!text || !date) return 0;
  // Tokens separated by '/', runs of separators counting as one.
  int16_t parts[3];
  const char* p = text;
  for (int16_t& part : parts) {
    while (*p == '/') ++p;
    // With fewer than three parts the call fails here, and the caller's date is untouched because
    // it is filled only after the loop.
    if (!*p) return 0;
    const char* end = std::strchr(p, '/');
    const std::string token(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    const long v = std::strtol(token.c_str(), nullptr, 10);
    // Clamped before narrowing, so 70000 becomes 32767 and does not wrap to an unrelated number.
    part = static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
    p = end ? end : p + token.size();
  }
  date->day = parts[0];
  date->month = parts[1];
  date->year = parts[2];
  return 1;
}

// ---- report files -------------------------------------------------------------

namespace {

// stat follows links, so a link to a folder counts as a folder.
bool IsDirectory(const char* path) {
  struct stat sb {};
  return ::stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}

// A location spelled as a folder: it ends in "/".
bool NamesFolder(const char* location) {
  const size_t length = std::strlen(location);
  return length > 0 && location[length - 1] == '/';
}

// Collapses runs of "/" and drops a trailing one (except for "/" itself).
std::string NormalizeSlashes(std::string_view path) {
  // "/a//b/" becomes "/a/b". Dot components and links are left alone.
  std::string out;
  for (char c : path)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

int KEL_QuorGetReportType(const char* path, uint32_t* type) {
  if (!path || !type) return 0;
  KEL_StringStor store;
  if (!store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading report file - %s", path);
    return 0;
  }
  // The type is one field of the header: the header is not loaded for it.
  uint64_t fileType = 0;
  // A value above 32 bits is handled like a missing field, so the narrowing below loses nothing,
  // and the caller's type is written only on success.
  if (!KEL_ConfigObj::FindNumberField(&store, "FileType", &fileType) || fileType > UINT32_MAX) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error (File Type is Missing) loading report file - %s", path);
    return 0;
  }
  *type = static_cast<uint32_t>(fileType);
  return 1;
}

int KEL_QuorBuildReportFileName(uint32_t format, const char* title, const char* location,
                                char* out, size_t length) {
  const char* ext;
  switch (format) {
    case 0: ext = "html"; break;
    case 1:
    case 5:
    case 6: ext = "txt"; break;
    case 2: ext = "csv"; break;
    case 3: ext = "qzr"; break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid report type - %ld", static_cast<long>(format));
      return 0;
  }
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  KEL_GetCurrentDate(&date);
  KEL_GetCurrentTime(&time);
  char dateText[64];
  // The separator must not be "/", which would split the file name into folders.
  KEL_QuorFormatDateString(&date, 0, "-", dateText, sizeof dateText);
  const std::string timeText = Format("%.2ld%.2ld%.2ld", static_cast<long>(time.hour),
                                      static_cast<long>(time.minute), static_cast<long>(time.second));

  std::string dir;
  // Leaves dir set whenever the file name has to be made up, and empty only when the location is
  // itself the file path. The order of the tests matters: a location ending in a slash is refused
  // only after it proved not to be an existing folder.
  if (!location || !*location) {
    // The user's documents folder (HOME unset falls back to the account's
    // home folder).
    char documents[4096] = {};
    if (!KEL_GetUserDir(documents, sizeof documents) || !IsDirectory(documents)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get user directory");
      return 0;
    }
    dir = documents;
  } else if (IsDirectory(location)) {
    dir = location;
  } else if (NamesFolder(location)) {
    // A folder that is not there now (a disk not mounted, a folder
    // removed): never a file of its name.
    KEL_REPORT(KEL_LEVEL_ERROR, "The report folder %s does not exist", location);
    return 0;
  }
  std::string path;
  if (!dir.empty()) {
    path = dir + "/Quorix " + (title ? title : "") + " Report " + dateText + " " + timeText + "." + ext;
  } else {
    path = location;
  }
  // Joining a location such as "/tmp/" leaves a double slash, which is collapsed here. A path that
  // does not fit gives 0 and is not cut, since a cut path would name another file.
  return PutWhole(NormalizeSlashes(path), out, length);
}

int KEL_QuorIsReportNameMadeUp(const char* location) {
  // These tests mirror the location cases of KEL_QuorBuildReportFileName; a change to one has to
  // be made in the other. The answer reflects the disk at this moment, so a folder created or
  // removed between the two calls can change it.
  return !location || !*location || IsDirectory(location) || NamesFolder(location) ? 1 : 0;
}

// ---- service control ------------------------------------------------------------

namespace {

std::string g_serviceProbe;  // set only by tests before any call

const char* ServiceProbe() {
  return g_serviceProbe.empty() ? "/run/systemd/system" : g_serviceProbe.c_str();
}

// Whether the service manager runs; when not, reports `message` (each call
// keeps its own wording).
bool ManagerAnswers(const char* message) {
  if (::access(ServiceProbe(), F_OK) == 0) return true;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", message);
  return false;
}

// The name becomes both a file name under /etc/systemd/system and a systemctl argument. Without a
// slash it cannot leave that folder, without a leading "-" it cannot read as an option, and 200
// characters plus ".service" stay within the usual 255 byte limit for a file name.
bool IsUnitName(const char* name) {
  if (!name || !*name || *name == '-' || std::strlen(name) > 200) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    // strchr would also match the terminator, but the loop ends before c can be zero.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::strchr(":_.-@", c)))
      return false;
  }
  return true;
}

// Runs systemctl with an argument vector (never a shell). Returns its exit
// status, or -1 when it cannot run; its standard output goes to `output`.
int Systemctl(const std::vector<std::string>& args, std::string* output = nullptr) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of other children spawned meanwhile; one that held the write
  // end would delay the end of file awaited below. The copy made onto standard output does not
  // carry the flag, so systemctl keeps it.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // With this option systemctl does not stop to ask for a password, which would leave the caller
  // waiting.
  std::vector<std::string> argv0 = {"systemctl", "--no-ask-password"};
  argv0.insert(argv0.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in argv0, which must stay alive and unchanged until the
  // spawn has returned.
  for (auto& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp finds systemctl through PATH and returns the error number directly, so errno is
  // not consulted.
  const int rc = ::posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  std::string text;
  char buf[4096];
  // Reads to the end of file, which can arrive only because the parent closed its own write end
  // above.
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past 65536 bytes the output is still read but dropped; if reading stopped, the child could
    // block on a full pipe and never exit.
    if (text.size() < 65536) text.append(buf, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // The wait is repeated after a signal; the child has to be collected, or it would remain as a
  // zombie and its status would be lost.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The line end is stripped so that callers can compare the answer with plain words such as
  // "not-found".
  if (output) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    *output = text;
  }
  // A child ended by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Unit(const char* name) { return std::string(name) + ".service"; }

// 1 exists, 0 does not, -1 cannot tell.
int ServiceExists(const char* name) {
  std::string state;
  // Existence is read from the LoadState text, not from the exit status. A failed command or an
  // empty answer means that nothing is known, which callers have to keep apart from 0.
  if (Systemctl({"show", "--property=LoadState", "--value", "--", Unit(name)}, &state) != 0)
    return -1;
  if (state == "not-found") return 0;
  return state.empty() ? -1 : 1;
}

// 1 running, 0 not, -1 cannot tell. Running covers what the manager counts
// as active: active, reloading, activating and deactivating.
int ServiceRunning(const char* name) {
  std::string state;
  if (Systemctl({"show", "--property=ActiveState", "--value", "--", Unit(name)}, &state) != 0 ||
      state.empty())
    return -1;
  // "failed" counts as not running, so KEL_QuorServiceStart will issue a start for such a unit.
  return (state == "inactive" || state == "failed") ? 0 : 1;
}

// Whether `name` is a unit that exists; when not, reports it cannot be
// accessed.
bool Accessible(const char* name) {
  // The name check comes first, so a null or malformed name never reaches systemctl. An existence
  // that cannot be told (-1) is reported like a missing unit.
  if (IsUnitName(name) && ServiceExists(name) == 1) return true;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access service - %s", name ? name : "");
  return false;
}

// ServiceRunning, reporting when the state cannot be told.
int QueryRunning(const char* name) {
  const int running = ServiceRunning(name);
  if (running < 0) KEL_REPORT(KEL_LEVEL_ERROR, "Can't query status for service - %s", name);
  return running;
}

// ExecStart quoting: the path as one double-quoted word, specifiers and
// variables disarmed.
std::string QuoteExec(std::string_view path) {
  // Quotes and backslashes get a backslash, while "%" and "$" are doubled, as systemd expects for
  // literal ones: the path /opt/a b%$x is written as "/opt/a b%%$$x", quotes included.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void KEL_QuorSetServiceManagerProbe(const char* folder) { g_serviceProbe = folder ? folder : ""; }

int KEL_QuorServiceRegister(const char* name, const char* programPath) {
  if (!ManagerAnswers("Unable to connect to service control manager.")) return 0;
  // A line break in the path would end the ExecStart line and turn the rest into a directive of
  // its own, so it is refused before any text is built.
  if (!IsUnitName(name) || !programPath || programPath[0] != '/' ||
      std::strpbrk(programPath, "\n\r")) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to register service - %s", name ? name : "");
    return 0;
  }
  // An existing unit is left as it is and counts as registered, even when it starts another
  // program.
  if (ServiceExists(name) == 1) return 1;
  const std::string unitPath = "/etc/systemd/system/" + Unit(name);
  const std::string text = "[Unit]\nDescription=" + std::string(name) +
                           "\n\n[Service]\nExecStart=" + QuoteExec(programPath) +
                           "\nDynamicUser=yes\n\n[Install]\nWantedBy=multi-user.target\n";
  // Unit files are read by the service manager and are world-readable as
  // every unit is; the one report below names the failure.
  KEL_AtomicFile unit;
  unit.SetQuiet(1);
  bool ok = unit.Open(unitPath.c_str(), 0644) && unit.Write(text.data(), text.size()) &&
            unit.Commit();
  // The reload makes the manager read the new file before enable works on it. Enabling ties the
  // service to the next boot; it does not start it now.
  ok = ok && Systemctl({"daemon-reload"}) == 0 && Systemctl({"enable", "--", Unit(name)}) == 0;
  // Success is confirmed by asking the manager for the unit, not just by the steps having passed.
  if (!ok || ServiceExists(name) != 1) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to register service - %s", name);
    return 0;
  }
  return 1;
}

int KEL_QuorServiceUnregister(const char* name) {
  if (!ManagerAnswers("Unable to connect to the service control manager.")) return 0;
  // A name that is malformed or not known as an existing unit leaves nothing to remove, and the
  // call ends with 1.
  if (!IsUnitName(name) || ServiceExists(name) != 1) return 1;
  const int running = ServiceRunning(name);
  // The unit file goes only once the service is known to be stopped. If the stop fails or the
  // state cannot be told, the call ends here and the file stays.
  if (running == 1 && Systemctl({"stop", "--", Unit(name)}) != 0) return 1;
  if (running == -1) return 1;
  // Disabled while its file is still there, so the boot links go first; then the file goes, and
  // the reload makes the manager drop the unit.
  Systemctl({"disable", "--", Unit(name)});
  ::unlink(("/etc/systemd/system/" + Unit(name)).c_str());
  Systemctl({"daemon-reload"});
  return 1;
}

int KEL_QuorServiceStart(const char* name) {
  if (!ManagerAnswers("Unable to connect to the service control manager.")) return 0;
  if (!Accessible(name)) return 0;
  const int running = QueryRunning(name);
  if (running < 0) return 0;
  // A service already active needs no command, so starting it twice succeeds.
  if (running == 1) return 1;
  if (Systemctl({"start", "--", Unit(name)}) != 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start service - %s", name);
    return 0;
  }
  return 1;
}

int KEL_QuorServiceStop(const char* name) {
  if (!ManagerAnswers("Unable to connect to the service control manager")) return 0;
  // A missing unit counts as stopped. When existence cannot be told, the call goes on, and
  // QueryRunning reports the failure if the state cannot be read either.
  if (!IsUnitName(name) || ServiceExists(name) == 0) return 1;
  const int running = QueryRunning(name);
  if (running < 0) return 0;
  if (running == 0) return 1;
  if (Systemctl({"stop", "--", Unit(name)}) != 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot stop service - %s", name);
    return 0;
  }
  return 1;
}

int KEL_QuorServiceStatus(const char* name, uint32_t* state) {
  // Cleared first, so after a failed call the state is 0, distinct from both 10 and 11.
  if (state) *state = 0;
  if (!ManagerAnswers("Unable connect to the service control manager")) return 0;
  if (!Accessible(name)) return 0;
  const int running = QueryRunning(name);
  if (running < 0) return 0;
  // 11 also covers a unit that is still starting, stopping or reloading, since ServiceRunning
  // counts those as running.
  if (state) *state = running ? 11 : 10;
  return 1;
}
