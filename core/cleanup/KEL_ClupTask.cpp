#include "core/cleanup/KEL_ClupTask.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"

namespace {

// 1 when `path` is `root` or lies below it, without "." or ".." steps that
// could lead out of it.
bool UnderRoot(const std::string& root, const char* path) {
  if (root.empty() || !path) return false;
  const size_t n = root.size();
  if (std::strncmp(path, root.c_str(), n) != 0) return false;
  if (path[n] == 0) return true;
  if (path[n] != '/' && root != "/") return false;
  const char* rest = path + n;
  while (*rest) {
    while (*rest == '/') ++rest;
    const char* end = std::strchr(rest, '/');
    const size_t len = end ? static_cast<size_t>(end - rest) : std::strlen(rest);
    if ((len == 1 && rest[0] == '.') || (len == 2 && rest[0] == '.' && rest[1] == '.')) return false;
    rest += len;
  }
  return true;
}

}  // namespace

KEL_ClupTask::KEL_ClupTask(const char* name, uint32_t level)
    : m_level(level), m_name(name ? name : "") {
  m_valid = m_paths.IsValid();
}

void KEL_ClupTask::Destroy() {
  m_files.clear();
  m_files.shrink_to_fit();
  m_foundSpace = 0;
  m_paths.ClearAll();
}

int KEL_ClupTask::AddFile(const char* dir, const char* name, uint64_t size, uint32_t attributes) {
  const uint32_t id = m_paths.GetPathId(dir);
  if (id == KEL_NO_PATH_ID) return 0;
  try {
    m_files.push_back(tagKEL_CLUP_FILE{size, name, id, attributes});
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(std::strlen(name) + 1));
    return 0;
  }
  m_foundSpace += size;
  return 1;
}

int KEL_ClupTask::SerializeFiles(KEL_StringStor* store) const {
  if (!m_paths.Serialize(store)) return 0;
  if (!store->WriteString("%" PRIu32, GetFoundFiles())) return 0;
  for (const tagKEL_CLUP_FILE& file : m_files) {
    if (!store->WriteNamedString(file.name.c_str(), "%" PRIu32 " %" PRIu32 " %" PRIu64, file.dirId,
                                 file.attributes, file.size)) {
      return 0;
    }
  }
  return 1;
}

int KEL_ClupTask::DeserializeFiles(KEL_StringStor* store) {
  Destroy();
  if (!m_paths.Deserialize(store)) return 0;
  const std::string root = GetRootDirectory();
  const int inside = m_paths.ForEach(
      [&](uint32_t, const char* path) { return UnderRoot(root, path) ? 1 : 0; });
  if (!inside) return 0;
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  unsigned long count = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%lu%n", &count, &used) != 1 || line[static_cast<size_t>(used)])
    return 0;
  m_files.reserve(count);
  for (unsigned long i = 0; i < count; ++i) {
    if (!store->GetNextString(&line)) return 0;
    uint32_t dirId = 0;
    uint32_t attributes = 0;
    uint64_t size = 0;
    used = 0;
    if (std::sscanf(line.c_str(), "%" SCNu32 " %" SCNu32 " %" SCNu64 "%n", &dirId, &attributes,
                    &size, &used) != 3) {
      return 0;
    }
    std::string name;
    if (!KEL_StringStor::ReadName(line.c_str(), line.size(), static_cast<size_t>(used), &name))
      return 0;
    // A record names one file of its folder, in a folder the table knows.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        !m_paths.GetPath(dirId)) {
      return 0;
    }
    try {
      m_files.push_back(tagKEL_CLUP_FILE{size, std::move(name), dirId, attributes});
    } catch (const std::bad_alloc&) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                 static_cast<long>(line.size()));
      return 0;
    }
    m_foundSpace += size;
  }
  return 1;
}
