#include "core/organizer/KEL_HsmDestDirs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "core/config/libquor.h"
#include "core/fileops/KEL_DestName.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a claim names: the destination's folder by (device, inode), as the
// user's path reaches it, and the file name; so two spellings of one folder
// (a link to it, "a/../a") are one destination. The path itself while the
// folder is not there.
std::string ClaimKey(const std::string& dest) {
  const size_t slash = dest.rfind('/');
  if (slash == std::string::npos) return dest;
  const std::string folder = slash == 0 ? "/" : dest.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dest;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + dest.substr(slash);
}

}  // namespace

int KEL_HsmDestDirs::PinDestFolder(const char* dest, const char* actionDir, int make,
                                   KEL_PinnedDir* out, uint32_t* code) {
  if (code) *code = 1;
  std::string_view path(dest ? dest : "");
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    if (code) *code = KEL_PINNED_ERR_OUTSIDE;
    return 0;
  }
  const std::string dir(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  std::string base(actionDir ? actionDir : "");
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const bool below = !base.empty() && base[0] == '/' &&
                     dir.compare(0, base.size(), base) == 0 &&
                     (dir.size() == base.size() || dir[base.size()] == '/' || base == "/");
  uint32_t error = 0;
  auto fail = [&](const std::string& step) {
    if (m_log && make) {
      char text[256];
      KEL_QuorGetErrorDescr(error, text, sizeof text);
      m_log->AddError(KEL_PROCOP_COPY, step.c_str(), "Cannot Create Directory (%s)", text);
    }
    if (code) *code = error;
    return 0;
  };
  if (!below) {
    // A destination outside the action folder is the user's path as named;
    // its folder is only made when it is missing itself.
    for (size_t at = 0; make && at != std::string::npos;) {
      const size_t next = dir.find('/', at + 1);
      const std::string step = dir.substr(0, next);
      at = next;
      if (step.empty() || IsFolder(step)) continue;
      if (!KEL_CreateDirectory(step.c_str(), &error) && !IsFolder(step)) return fail(step);
    }
    return out->OpenRoot(dir.c_str(), &error) ? 1 : fail(dir);
  }
  // The action folder is the user's (links in its path followed, made when
  // missing); every level below it is made and opened from it without
  // following a link, so a level swapped for a link leads nowhere.
  if (make && !IsFolder(base) && !KEL_CreateDirectory(base.c_str(), &error) && !IsFolder(base))
    return fail(base);
  if (!out->OpenRoot(base.c_str(), &error)) return fail(base);
  size_t at = base == "/" ? 1 : base.size();
  while (at < dir.size()) {
    while (at < dir.size() && dir[at] == '/') ++at;
    if (at >= dir.size()) break;
    const size_t next = dir.find('/', at);
    const std::string name = dir.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? dir.size() : next;
    struct stat st;
    if (make && ::fstatat(out->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int injected = KEL_FaultHit(KEL_FAULT_MKDIR);
      if (injected || (::mkdirat(out->Fd(), name.c_str(), 0777) != 0 && errno != EEXIST)) {
        error = KEL_MapErrno(injected ? injected : errno);
        return fail(dir.substr(0, at));
      }
    }
    KEL_PinnedDir child;
    if (!child.OpenChild(*out, name.c_str(), &error)) return fail(dir.substr(0, at));
    *out = std::move(child);
  }
  if (code) *code = 1;
  return 1;
}

int KEL_HsmDestDirs::ValidateDestPath(const char* dest, const char* actionDir, uint32_t* code) {
  if (code) *code = 1;
  std::string_view path(dest ? dest : "");
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return 1;
  const std::string dir(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dirs.count(dir)) return 1;
  }
  KEL_PinnedDir made;
  if (!PinDestFolder(dest, actionDir, 1, &made, code)) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dirs.insert(dir);
  return 1;
}

int KEL_HsmDestDirs::ClaimDest(const std::string& dest, const char* source) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto [it, added] = m_files.emplace(ClaimKey(dest), source ? source : "");
  return added || it->second == (source ? source : "") ? 1 : 0;
}

int KEL_HsmDestDirs::ClaimNumbered(const std::string& dest, const char* source, std::string* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (long n = 1; n <= 999999; ++n) {
    std::string candidate;
    if (!KEL_NumberedDestName(dest.c_str(), n, &candidate)) return 0;
    const std::string key = ClaimKey(candidate);
    if (m_files.count(key)) continue;
    struct stat st;
    if (lstat(candidate.c_str(), &st) == 0) continue;
    m_files.emplace(key, source ? source : "");
    *out = std::move(candidate);
    return 1;
  }
  return 0;
}

void KEL_HsmDestDirs::NoteNameTaken(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_namesTaken.emplace(device, inode);
}

int KEL_HsmDestDirs::WasNameTaken(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_namesTaken.count({device, inode}) ? 1 : 0;
}

void KEL_HsmDestDirs::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dirs.clear();
  m_files.clear();
  m_namesTaken.clear();
}

size_t KEL_HsmDestDirs::GetCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dirs.size();
}
