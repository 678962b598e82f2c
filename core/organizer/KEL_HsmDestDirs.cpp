#include "core/organizer/KEL_HsmDestDirs.h"

#include <sys/stat.h>

#include <string_view>

#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/path/KEL_Path.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

void KEL_HsmDestDirs::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dirs.clear();
}

size_t KEL_HsmDestDirs::GetCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dirs.size();
}
