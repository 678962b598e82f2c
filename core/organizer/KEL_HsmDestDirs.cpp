#include "core/organizer/KEL_HsmDestDirs.h"

#include <sys/stat.h>

#include <string_view>

#include "core/config/libquor.h"
#include "core/fileops/KEL_DestName.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/path/KEL_Path.h"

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

int KEL_HsmDestDirs::ValidateDestPath(const char* dest, const char* actionDir, uint32_t* code) {
  if (code) *code = 1;
  std::string_view path(dest ? dest : "");
  const size_t slash = path.rfind('/');
  const std::string dir(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  if (slash == std::string_view::npos) return 1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dirs.count(dir)) return 1;
  }
  std::string base(actionDir ? actionDir : "");
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Folders from the action folder down; a folder outside it is only made
  // when it is missing itself.
  size_t from = 0;
  if (dir.compare(0, base.size(), base) == 0 && (dir.size() == base.size() || dir[base.size()] == '/' || base == "/"))
    from = base.size();
  for (size_t at = from; at != std::string::npos;) {
    const size_t next = dir.find('/', at + 1);
    const std::string step = dir.substr(0, next);
    at = next;
    if (step.empty() || IsFolder(step)) continue;
    uint32_t error = 0;
    if (!KEL_CreateDirectory(step.c_str(), &error) && !IsFolder(step)) {
      if (m_log) {
        char text[256];
        KEL_QuorGetErrorDescr(error, text, sizeof text);
        m_log->AddError(KEL_PROCOP_COPY, step.c_str(), "Cannot Create Directory (%s)", text);
      }
      if (code) *code = error;
      return 0;
    }
  }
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
