/*
 * Turns a path's status into label and text pairs. KEL_GetFileProperties reads the status twice:
 * its own lstat gives mode, size, owner and group of the entry itself, while KEL_GetFileInfo gives
 * the attribute word and times, which for a link to a directory include the target's times. Fields
 * are added only after both reads succeed, so a failure leaves the list empty.
 */
#include "platform/dir/KEL_FileProperties.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/dir/KEL_FileInfo.h"
#include "platform/report/KEL_Report.h"

namespace {

std::string FormatDateTime(const tagKEL_DATE_TIME& t) {
  char text[64];
  // An unknown time, all zeros, prints as "0000-00-00 00:00:00".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // Doubles the buffer while the group record does not fit, from 4096 bytes up to 1 MiB. If it
  // still fails there, found stays null and the number is shown instead.
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found ? std::string(found->gr_name) : std::to_string(gid);
}

}  // namespace

std::string KEL_FormatFileMode(uint32_t mode) {
  // Regular files and unknown types keep the leading dash.
  std::string text(10, '-');
  switch (mode & S_IFMT) {
    case S_IFDIR: text[0] = 'd'; break;
    case S_IFLNK: text[0] = 'l'; break;
    case S_IFIFO: text[0] = 'p'; break;
    case S_IFSOCK: text[0] = 's'; break;
    case S_IFCHR: text[0] = 'c'; break;
    case S_IFBLK: text[0] = 'b'; break;
    default: break;
  }
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) {
    // 0400 >> i walks from owner read (i = 0) to others' execute (i = 8), so a regular file with
    // 0644 gives "-rw-r--r--".
    if (mode & (0400u >> i)) text[1 + i] = letters[i];
  }
  // Set-id and sticky bits show in the execute places: lower case over an
  // execute bit, upper case without one.
  struct Special { uint32_t bit; int place; char withX; char withoutX; };
  for (const Special& s : {Special{S_ISUID, 3, 's', 'S'}, Special{S_ISGID, 6, 's', 'S'},
                           Special{S_ISVTX, 9, 't', 'T'}}) {
    // Must follow the loop above, as it looks for the "x" written there: 04755 gives "-rwsr-xr-x",
    // 04644 gives "-rwSr--r--".
    if (mode & s.bit) text[s.place] = (text[s.place] == 'x') ? s.withX : s.withoutX;
  }
  return text;
}

std::string KEL_FormatFileAttributes(uint32_t attributes) {
  static const struct { uint32_t bit; const char* name; } kNames[] = {
      {KEL_FILE_ATTRIBUTE_READONLY, "Read Only"},   {KEL_FILE_ATTRIBUTE_HIDDEN, "Hidden"},
      {KEL_FILE_ATTRIBUTE_SYSTEM, "System"},        {KEL_FILE_ATTRIBUTE_DIRECTORY, "Directory"},
      {KEL_FILE_ATTRIBUTE_ARCHIVE, "Archive"},      {KEL_FILE_ATTRIBUTE_NORMAL, "Normal"},
      {KEL_FILE_ATTRIBUTE_SPARSE, "Sparse"},        {KEL_FILE_ATTRIBUTE_REPARSE_POINT, "Link"},
      {KEL_FILE_ATTRIBUTE_COMPRESSED, "Compressed"}, {KEL_FILE_ATTRIBUTE_ENCRYPTED, "Encrypted"},
  };
  std::string text;
  for (const auto& n : kNames) {
    // Names come out in table order, so 0x21 gives "Read Only, Archive"; a bit without a row adds
    // nothing.
    if (!(attributes & n.bit)) continue;
    if (!text.empty()) text += ", ";
    text += n.name;
  }
  return text;
}

int KEL_GetFileProperties(const char* path, KEL_PropertyList* fields) {
  if (!fields) return 0;
  fields->clear();
  struct stat st {};
  if (!path || lstat(path, &st) != 0) {
    KEL_SetLastErrorFromErrno(path ? errno : EINVAL);
    return 0;
  }
  tagKEL_FILE_INFO info{};
  // The callee has already set the last error when it returns 0.
  if (!KEL_GetFileInfo(path, &info)) return 0;
  char owner[256];
  KEL_GetUserNameOfId(static_cast<uint32_t>(st.st_uid), owner, sizeof owner);
  std::string attributes = KEL_FormatFileMode(st.st_mode);
  std::string names = KEL_FormatFileAttributes(info.attributes);
  if (!names.empty()) attributes += " (" + names + ")";
  fields->emplace_back("Path", path);
  // A directory shows 0, but a link to one shows the link's own size, because st comes from lstat.
  fields->emplace_back("Size", std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_size));
  fields->emplace_back("Created", FormatDateTime(info.times.created));
  fields->emplace_back("Last Modified", FormatDateTime(info.times.modified));
  fields->emplace_back("Last Accessed", FormatDateTime(info.times.accessed));
  fields->emplace_back("Owner", owner);
  fields->emplace_back("Group", GroupName(st.st_gid));
  fields->emplace_back("Attributes", attributes);
  return 1;
}
