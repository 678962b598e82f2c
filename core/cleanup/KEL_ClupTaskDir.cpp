#include "core/cleanup/KEL_ClupTaskDir.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/cleanup/KEL_ClupManager.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {
constexpr size_t kMaxPath = 4096;
}  // namespace

KEL_ClupTaskDir::KEL_ClupTaskDir(const char* name, const char* directory, const char* mask,
                                 uint32_t level, int subDirs)
    : KEL_ClupTask(name, level),
      m_subDirs(subDirs ? 1 : 0),
      m_directory(directory ? directory : ""),
      m_mask(mask && *mask ? mask : "*") {
  AddDefaultExceptions();
}

KEL_ClupTaskDir::KEL_ClupTaskDir(const char* name) : KEL_ClupTask(name, 1) {
  AddDefaultExceptions();
}

void KEL_ClupTaskDir::AddDefaultExceptions() {
  // The browsers' own index of these folders is kept.
  const std::string name = GetName();
  if (name == "Internet Cache" || name == "Internet History") m_exceptions.AddField("index.dat", "");
}

int KEL_ClupTaskDir::Scan(KEL_ClupManager* manager, KEL_Event* stop) {
  m_manager = manager;
  m_stop = stop;
  RecordRootIdentity();
  uint32_t error = 0;
  const int ok = KEL_ParseDir(m_directory.c_str(), m_mask.c_str(), m_parseFlags, &error, *this);
  // Only running out of memory fails the scan; an unreadable folder or a
  // stop leaves what was found.
  const int failed = !ok && error == 0xFFFFFFFFu;
  m_manager = nullptr;
  m_stop = nullptr;
  return failed ? 0 : 1;
}

int KEL_ClupTaskDir::Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) {
  if (entry.type == KEL_ENTRY_DIRECTORY) {
    if (m_subDirs && !entry.isLink) {
      std::string path = entry.dirPath;
      if (path.empty() || path.back() != '/') path += '/';
      path += entry.name;
      if (path.size() < kMaxPath) {
        uint32_t ignored = 0;
        KEL_ParseDirEx(path.c_str(), m_mask.c_str(), m_parseFlags, depth + 1, &ignored, *this);
        if (ignored == 0xFFFFFFFFu) {
          *error = ignored;
          return 0;
        }
      }
    }
  } else if (entry.type == KEL_ENTRY_FILE && !m_exceptions.IsFieldExists(entry.name)) {
    const int64_t mtime[2] = {entry.stamp.mtimeSec, entry.stamp.mtimeNsec};
    // Every name is a record to remove; the space counts once per file,
    // and only for a file none of whose names lies outside what the scan
    // finds: what the run can free.
    const int frees = m_manager->CountScannedName(entry.device, entry.inode, entry.linkCount,
                                                  entry.dirPath, entry.name);
    if (!AddFile(entry.dirPath, entry.name, entry.size, entry.attributes, entry.device,
                 entry.inode, entry.stamp.mode ? mtime : nullptr, frees)) {
      // Out of memory: the scan fails.
      *error = 0xFFFFFFFFu;
      return 0;
    }
    if (frees) m_manager->AddTotals(1, entry.size);
  }
  m_manager->GetPauseEvent()->Wait(KEL_INFINITE);
  return m_stop->Wait(0) == KEL_WAIT_SIGNALLED ? 0 : 1;
}

int KEL_ClupTaskDir::Serialize(KEL_StringStor* store) const {
  if (!store->WriteNamedString(m_directory.c_str(),
                               "%d %" PRIu32 " %" PRIu32 " %d %" PRIu32 " %" PRIu64 " %s",
                               m_subDirs, m_parseFlags, m_level, m_selected, GetFoundFiles(),
                               GetFoundSpace(), m_mask.c_str())) {
    return 0;
  }
  return SerializeFiles(store);
}

int KEL_ClupTaskDir::Deserialize(KEL_StringStor* store) {
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  int subDirs = 0;
  int selected = 0;
  uint32_t flags = 0;
  uint32_t level = 0;
  uint32_t files = 0;
  uint64_t space = 0;
  char mask[256] = "";
  int used = 0;
  if (std::sscanf(line.c_str(), "%d %" SCNu32 " %" SCNu32 " %d %" SCNu32 " %" SCNu64 " %255s%n",
                  &subDirs, &flags, &level, &selected, &files, &space, mask, &used) != 7) {
    return 0;
  }
  std::string directory;
  if (!KEL_StringStor::ReadName(line.c_str(), line.size(), static_cast<size_t>(used), &directory) ||
      directory.empty() || directory[0] != '/') {
    return 0;
  }
  m_subDirs = subDirs ? 1 : 0;
  // The walk's flags are this task's own; a file cannot change them.
  (void)flags;
  m_level = level;
  m_selected = selected ? 1 : 0;
  m_mask = mask;
  m_directory = directory;
  if (!DeserializeFiles(store)) return 0;
  KeepRecordedSpace(space);
  return 1;
}
