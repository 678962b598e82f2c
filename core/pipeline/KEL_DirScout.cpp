/*
 * Adds up directories, files and bytes on the scout's own thread, in atomics the owner may poll.
 * Explore clears the totals and starts the thread; ThreadFunc counts the input files first, so
 * that the folder walks can leave them out, and Visit descends into subfolders through
 * KEL_ParseDirEx. A count that is not stopped fills the results and sets status 1 before it
 * signals the ready event.
 */
#include "core/pipeline/KEL_DirScout.h"

#include <sys/stat.h>

#include "platform/dir/KEL_FileInfo.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

KEL_DirScout::KEL_DirScout(uint32_t parseFlags, int followLinks)
    : m_parseFlags(parseFlags), m_followLinks(followLinks) {
  SetStatus(10);
  m_valid = m_ready.IsValid();
}

KEL_DirScout::~KEL_DirScout() {
  if (GetStatus() == 11) StopAll();
  Unlock("KEL_DirScout::~KEL_DirScout");
}

int KEL_DirScout::Explore(const std::vector<std::string>& inputDirs,
                          const std::vector<std::string>* inputFiles) {
  if (GetStatus() == 11) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DirScout::Explore: already running");
    return 0;
  }
  Unlock("KEL_DirScout::Explore");  // collect a thread of an earlier count
  m_totalDirs.store(0);
  m_totalFiles.store(0);
  m_totalSpace.store(0);
  m_lastError.store(0);
  m_ready.Reset();
  m_inputDirs.insert(m_inputDirs.end(), inputDirs.begin(), inputDirs.end());
  if (inputFiles) m_inputFiles.insert(m_inputFiles.end(), inputFiles->begin(), inputFiles->end());
  // Set before the thread starts: set afterwards, it could overwrite the 1 a short count has
  // already stored.
  SetStatus(11);
  if (!Lock()) {
    SetStatus(0);
    return 0;
  }
  return 1;
}

int KEL_DirScout::StopAll() {
  if (GetStatus() != 11) return 0;
  Unlock("KEL_DirScout::StopAll");
  SetStatus(17);
  return 1;
}

uint32_t KEL_DirScout::WalkFlags() const {
  // Visit adds entry.size, so sizes are asked for whatever the caller's flags.
  return m_parseFlags | (m_followLinks ? static_cast<uint32_t>(KEL_PARSE_FOLLOW_LINKS) : 0u) | KEL_PARSE_FILE_SIZE;
}

uint32_t KEL_DirScout::ThreadFunc() {
  m_visited.Clear();
  m_givenFiles.Clear();
  m_hasGivenFiles = false;
  KEL_DirVisitSet& givenFiles = m_givenFiles;
  for (const std::string& file : m_inputFiles) {
    if (GetStopEvent()->GetState()) return 17;
    // Only what the scanner would submit: files and link entries, each once.
    tagKEL_FILE_INFO info{};
    // The tests run in this order so that only files enter the set; a file listed twice fails
    // Visit the second time and is not added again.
    if (!KEL_GetFileInfo(file.c_str(), &info) || info.type != KEL_ENTRY_FILE ||
        !givenFiles.Visit(info.device, info.inode)) {
      continue;
    }
    m_totalFiles.fetch_add(1);
    m_totalSpace.fetch_add(info.size);
  }
  m_hasGivenFiles = givenFiles.GetCount() != 0;
  for (const std::string& dir : m_inputDirs) {
    if (GetStopEvent()->GetState()) return 17;
    if (m_visited.VisitPath(dir.c_str()) == 0) continue;  // counted through another input
    uint32_t error = 0;
    KEL_ParseDirEx(dir.c_str(), "*", WalkFlags(), 0, &error, *this, &m_visited);
  }
  if (GetStopEvent()->GetState()) return 17;
  m_results.Clear();
  m_results.AddField("Directories", m_totalDirs.load());
  m_results.AddField("Total Files", m_totalFiles.load());
  char space[256];
  KEL_FormatSize(m_totalSpace.load(), space, sizeof space);
  m_results.AddField("Total Space", space);
  SetStatus(1);
  m_ready.Set();
  return 1;
}

int KEL_DirScout::Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) {
  if (GetStopEvent()->GetState()) {
    *error = 123;
    return 0;
  }
  if (depth >= kMaxDepth) {
    *error = 135;
    return 0;
  }
  if (entry.type == KEL_ENTRY_FILE) {
    // A file an input file gave is counted once, as the scanner gives it.
    if (m_hasGivenFiles) {
      uint64_t device = entry.device;
      uint64_t inode = entry.inode;
      struct stat st {};
      // With inode 0 the entry carries no identity to compare, so it is read here; lstat gives a
      // link's own node, not its target's.
      if (inode == 0 && ::lstat((std::string(entry.dirPath) + "/" + entry.name).c_str(), &st) == 0) {
        device = st.st_dev;
        inode = st.st_ino;
      }
      if (m_givenFiles.Contains(device, inode)) return 1;
    }
    m_totalFiles.fetch_add(1);
    m_totalSpace.fetch_add(entry.size);
    return 1;
  }
  if (entry.type != KEL_ENTRY_DIRECTORY) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DirScout::ParseCallback: unsupported entry type - %ld",
               static_cast<long>(entry.type));
    return 0;
  }
  std::string path = std::string(entry.dirPath) + "/" + entry.name;
  if (path.size() >= 4096 || (entry.isLink && !m_followLinks) || entry.isRevisit) return 1;
  uint32_t inner = 0;
  // Counted only once the whole subtree has been walked, so the directory total lags behind the
  // walk. ThreadFunc adds nothing for the input folder itself.
  if (KEL_ParseDirEx(path.c_str(), "*", WalkFlags(), depth + 1, &inner, *this, &m_visited)) {
    m_totalDirs.fetch_add(1);
    return 1;
  }
  // 109 (access denied) and 113 (not found) skip just this folder. An entry met at depth 28 gives
  // 135: the level above stores it in m_lastError and passes 116 on, which the levels above that
  // hand up unchanged, so the first cause is kept.
  switch (inner) {
    case 109:
    case 113:
      return 1;
    case 116:
    case 123:
      *error = inner;
      return 0;
    default:
      m_lastError.store(inner);
      *error = 116;
      return 0;
  }
}
