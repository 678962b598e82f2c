/*
 * Keeps the files one cleanup task has found and carries them through the state file from the scan
 * to the cleanup. AddFile stores a folder once in the path table and refers to it by id, and
 * SerializeFiles writes that table, a count line with the root's identity, and one record per
 * file. DeserializeFiles reads them back in the same order and accepts three layouts of the count
 * line. It refuses folders outside the task's root and names that are not plain file names, so the
 * root directory must be known before it is called.
 */
#include "core/cleanup/KEL_ClupTask.h"

#include <sys/stat.h>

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
  // An equal prefix is not enough: with root "/a/b" the path "/a/bc" passes this test, but the
  // next character is 'c' and not '/', so it is refused below. Root "/" is exempt there, because
  // its own slash is already part of the prefix.
  if (std::strncmp(path, root.c_str(), n) != 0) return false;
  if (path[n] == 0) return true;
  if (path[n] != '/' && root != "/") return false;
  const char* rest = path + n;
  while (*rest) {
    while (*rest == '/') ++rest;
    const char* end = std::strchr(rest, '/');
    const size_t len = end ? static_cast<size_t>(end - rest) : std::strlen(rest);
    // Steps are compared whole, so "/a/b/../c" is refused while names such as ".cache" or "..x"
    // pass. This is a test of the text alone; links on disk are not followed.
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
  // clear() alone keeps the vector's capacity; shrink_to_fit asks for that memory back too.
  m_files.clear();
  m_files.shrink_to_fit();
  m_foundSpace = 0;
  m_paths.ClearAll();
}

void KEL_ClupTask::RecordRootIdentity() {
  // Zeroed first, so a root that is absent or no directory leaves 0 and 0. stat follows symbolic
  // links, so for a linked root the identity is that of the folder it leads to.
  m_rootDevice = 0;
  m_rootInode = 0;
  struct stat st {};
  const char* root = GetRootDirectory();
  if (root && *root && ::stat(root, &st) == 0 && S_ISDIR(st.st_mode)) {
    m_rootDevice = static_cast<uint64_t>(st.st_dev);
    m_rootInode = static_cast<uint64_t>(st.st_ino);
  }
}

int KEL_ClupTask::AddFile(const char* dir, const char* name, uint64_t size, uint32_t attributes,
                          uint64_t device, uint64_t inode, const int64_t* mtime, int frees) {
  // Files of one folder share an id, so its path is kept once. `name` must not be null, as it
  // becomes a string.
  const uint32_t id = m_paths.GetPathId(dir);
  if (id == KEL_NO_PATH_ID) return 0;
  try {
    m_files.push_back(tagKEL_CLUP_FILE{size, name, id, attributes, device, inode,
                                       mtime ? mtime[0] : 0, mtime ? mtime[1] : 0,
                                       mtime != nullptr});
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(std::strlen(name) + 1));
    return 0;
  }
  // A file that frees nothing is still listed and counted, but its size stays out of the found
  // space. The sum changes only after the record is stored.
  if (frees) m_foundSpace += size;
  return 1;
}

int KEL_ClupTask::SerializeFiles(KEL_StringStor* store) const {
  // The path table goes first because the reader checks each record's folder id against it.
  if (!m_paths.Serialize(store)) return 0;
  // The count line carries the root's identity; its presence says each
  // record carries its file's device and inode too. A fourth field (1) says
  // the records carry a flag and the modification time after them.
  if (!store->WriteString("%" PRIu32 " %" PRIu64 " %" PRIu64 " 1", GetFoundFiles(), m_rootDevice,
                          m_rootInode)) {
    return 0;
  }
  for (const tagKEL_CLUP_FILE& file : m_files) {
    // The flag tells a time that was not read from a real time of 0; both have zeros in the last
    // two fields.
    if (!store->WriteNamedString(file.name.c_str(),
                                 "%" PRIu32 " %" PRIu32 " %" PRIu64 " %" PRIu64 " %" PRIu64
                                 " %d %" PRId64 " %" PRId64,
                                 file.dirId, file.attributes, file.size, file.device, file.inode,
                                 file.timed ? 1 : 0, file.mtimeSec, file.mtimeNsec)) {
      return 0;
    }
  }
  return 1;
}

int KEL_ClupTask::DeserializeFiles(KEL_StringStor* store) {
  // Starts from an empty task. A failure further down can leave some records loaded, so the caller
  // must discard the task on 0, as LoadState does.
  Destroy();
  if (!m_paths.Deserialize(store)) return 0;
  const std::string root = GetRootDirectory();
  // Checked before the records are read, so one folder outside the root refuses the whole task.
  const int inside = m_paths.ForEach(
      [&](uint32_t, const char* path) { return UnderRoot(root, path) ? 1 : 0; });
  if (!inside) return 0;
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  unsigned long count = 0;
  int used = 0;
  m_rootDevice = 0;
  m_rootInode = 0;
  // "count" (older files), "count rootDevice rootInode", or that and "1"
  // for records with the modification time.
  bool withIds = false;
  bool withTimes = false;
  int layout = 0;
  // %n stores how far the scan came and is not counted in the result, so a zero character there
  // means nothing trails. "2 2049 131 1" matches here and "2 2049 131" in the next branch. "2 2049
  // 131 2" fails in all three, so an unknown layout is refused.
  if (std::sscanf(line.c_str(), "%lu %" SCNu64 " %" SCNu64 " %d%n", &count, &m_rootDevice,
                  &m_rootInode, &layout, &used) == 4 &&
      !line[static_cast<size_t>(used)] && layout == 1) {
    withIds = true;
    withTimes = true;
  } else if (used = 0, std::sscanf(line.c_str(), "%lu %" SCNu64 " %" SCNu64 "%n", &count,
                                   &m_rootDevice, &m_rootInode, &used) == 3 &&
                           !line[static_cast<size_t>(used)]) {
    withIds = true;
  } else {
    // The attempts above may have filled these before they failed, so they are reset for the form
    // that holds just a count.
    m_rootDevice = 0;
    m_rootInode = 0;
    used = 0;
    if (std::sscanf(line.c_str(), "%lu%n", &count, &used) != 1 || line[static_cast<size_t>(used)])
      return 0;
  }
  m_files.reserve(count);
  for (unsigned long i = 0; i < count; ++i) {
    if (!store->GetNextString(&line)) return 0;
    uint32_t dirId = 0;
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int timed = 0;
    int64_t mtime[2] = {0, 0};
    // Set only when the scan reaches %n; it then marks where the numbers end and ReadName begins.
    used = 0;
    if (withTimes ? std::sscanf(line.c_str(),
                                "%" SCNu32 " %" SCNu32 " %" SCNu64 " %" SCNu64 " %" SCNu64
                                " %d %" SCNd64 " %" SCNd64 "%n",
                                &dirId, &attributes, &size, &device, &inode, &timed, &mtime[0],
                                &mtime[1], &used) != 8
        : withIds ? std::sscanf(line.c_str(),
                                "%" SCNu32 " %" SCNu32 " %" SCNu64 " %" SCNu64 " %" SCNu64 "%n",
                                &dirId, &attributes, &size, &device, &inode, &used) != 5
                  : std::sscanf(line.c_str(), "%" SCNu32 " %" SCNu32 " %" SCNu64 "%n", &dirId,
                                &attributes, &size, &used) != 3) {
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
      // Fields the layout lacks keep their zeros, and timed stays false for records without a
      // modification time.
      m_files.push_back(tagKEL_CLUP_FILE{size, std::move(name), dirId, attributes, device, inode,
                                         mtime[0], mtime[1], timed != 0});
    } catch (const std::bad_alloc&) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                 static_cast<long>(line.size()));
      return 0;
    }
    m_foundSpace += size;
  }
  return 1;
}
