/*
 * Counts files, folders, sizes and path lengths below a selection on a worker thread. Explore
 * resets the counters and starts the thread; ThreadFunc takes the selected files first, then walks
 * each selected folder, and Visit calls the walker again for subfolders. The stop event is polled
 * between items, so a stop takes effect at the next entry. Explore, Stop and the destructor belong
 * to the owner's thread.
 */
#include "gui/properties/KEL_SelectScout.h"

#include <sys/stat.h>

#include "platform/report/KEL_Report.h"

namespace {
constexpr uint32_t kAccessDenied = 109;
constexpr uint32_t kFileNotFound = 113;
constexpr uint32_t kParsingAborted = 116;
constexpr uint32_t kParsingCanceled = 123;
constexpr uint32_t kTooManyNested = 135;
constexpr size_t kLongPath = 255;
constexpr size_t kMaxWalkPath = 4096;
}  // namespace

KEL_SelectScout::KEL_SelectScout(int followLinks) : m_followLinks(followLinks) {}

KEL_SelectScout::~KEL_SelectScout() {
  // The walk uses this object's members, so its thread has to end before they are destroyed.
  if (State() == KEL_SCOUT_RUNNING) Stop(1);
  Unlock("KEL_SelectScout");
}

int KEL_SelectScout::Explore(const std::vector<std::string>* directories,
                             const std::vector<std::string>* files, uint32_t parseFlags) {
  if (State() == KEL_SCOUT_RUNNING) {
    KEL_REPORT(5, "KEL_SelectScout::Explore: already running");
    return 0;
  }
  // A walk that ended by itself still has its thread to collect.
  Unlock("KEL_SelectScout");
  // The selected folders are counted up front, since a walk hands over just what lies inside them:
  // two folders with three subfolders between them end at 5.
  m_directories.store(directories ? directories->size() : 0, std::memory_order_relaxed);
  for (auto* counter : {&m_junctions, &m_files, &m_totalSize, &m_largest, &m_maxDepth,
                        &m_maxPathLength, &m_longPaths, &m_nonAscii}) {
    counter->store(0, std::memory_order_relaxed);
  }
  m_smallest.store(UINT64_MAX, std::memory_order_relaxed);
  m_done.Reset();
  m_directoryList = directories;
  m_fileList = files;
  m_parseFlags = parseFlags;
  // Set before the thread starts: a very short walk could otherwise finish first, and its change
  // from running to done would not take place.
  m_state.store(KEL_SCOUT_RUNNING, std::memory_order_relaxed);
  if (!Lock()) {
    m_state.store(KEL_SCOUT_FAILED, std::memory_order_relaxed);
    return 0;
  }
  return 1;
}

int KEL_SelectScout::Stop(int byUser) {
  if (State() != KEL_SCOUT_RUNNING) return 0;
  Unlock("KEL_SelectScout");
  m_state.store(byUser ? KEL_SCOUT_STOPPED : KEL_SCOUT_IDLE, std::memory_order_relaxed);
  return 1;
}

void KEL_SelectScout::Raise(std::atomic<uint64_t>& counter, uint64_t by) {
  // Only the walk thread writes the counters.
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

void KEL_SelectScout::AddSize(uint64_t size) {
  Raise(m_totalSize, size);
  if (size < SmallestSize()) m_smallest.store(size, std::memory_order_relaxed);
  if (size > LargestSize()) m_largest.store(size, std::memory_order_relaxed);
}

// Lengths are in bytes, not characters: 255 is not yet long, 256 is. A path counts once as
// non-ASCII however many such bytes it has.
void KEL_SelectScout::AddPath(const std::string& path) {
  if (path.size() > MaxPathLength()) m_maxPathLength.store(path.size(), std::memory_order_relaxed);
  if (path.size() > kLongPath) Raise(m_longPaths);
  for (unsigned char c : path) {
    if (c >= 128) {
      Raise(m_nonAscii);
      break;
    }
  }
}

void KEL_SelectScout::AddFile(const std::string& path) {
  Raise(m_files);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;  // counted as a file, nothing else
  AddSize(static_cast<uint64_t>(st.st_size));
  AddPath(path);
}

// An unreadable or vanished subfolder is skipped. Other codes end the parent's walk too; 135, for
// example, is passed up as 116, and so is the 0 that a stop leaves.
int KEL_SelectScout::OnParseError(uint32_t code, uint32_t* error) {
  if (code == kAccessDenied || code == kFileNotFound) return 1;
  *error = (code == kParsingAborted || code == kParsingCanceled) ? code : kParsingAborted;
  return 0;
}

int KEL_SelectScout::Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) {
  if (StopAsked()) return 0;
  if (depth >= KEL_SCOUT_MAX_DEPTH) {
    *error = kTooManyNested;
    return 0;
  }
  std::string path = entry.dirPath;
  // A walk of "/" gives "/etc" here and not "//etc".
  if (path.empty() || path.back() != '/') path += '/';
  path += entry.name;
  AddPath(path);
  if (depth > MaxDepth()) m_maxDepth.store(depth, std::memory_order_relaxed);
  if (entry.type == KEL_ENTRY_FILE) {
    Raise(m_files);
    AddSize(entry.size);
    return 1;
  }
  if (entry.type != KEL_ENTRY_DIRECTORY) {
    // The walker never hands on other kinds; kept as the guard it is.
    KEL_REPORT(5, "KEL_SelectScout::ParseCallback: unsupported entry type - %ld",
               static_cast<long>(entry.type));
    return 0;
  }
  if ((path.size() < kMaxWalkPath && !entry.isLink) || m_followLinks) {
    uint32_t nested = 0;
    if (!KEL_ParseDirEx(path.c_str(), "*", WalkFlags(), depth + 1, &nested, *this)) {
      return OnParseError(nested, error);
    }
    // Reached after the nested walk succeeded, so a subfolder skipped for an error is not in the
    // count.
    Raise(m_directories);
  }
  if (entry.isLink) Raise(m_junctions);
  return 1;
}

uint32_t KEL_SelectScout::WalkFlags() const {
  // Followed links join the walk's visited set, so a link loop ends.
  return m_followLinks ? (m_parseFlags | KEL_PARSE_FOLLOW_LINKS) : m_parseFlags;
}

uint32_t KEL_SelectScout::ThreadFunc() {
  bool stopped = false;
  if (m_fileList) {
    for (const std::string& file : *m_fileList) {
      if ((stopped = StopAsked())) break;
      AddFile(file);
    }
  }
  if (m_directoryList && !stopped) {
    for (const std::string& dir : *m_directoryList) {
      if (StopAsked()) break;
      uint32_t error = 0;
      // The error is dropped on purpose of the loop: a selected folder that fails does not keep
      // the next one from being walked.
      KEL_ParseDirEx(dir.c_str(), "*", WalkFlags(), 0, &error, *this);
    }
  }
  // A stop by the owner sets the state itself once the thread is collected.
  uint32_t running = KEL_SCOUT_RUNNING;
  m_state.compare_exchange_strong(running, KEL_SCOUT_DONE, std::memory_order_relaxed);
  m_done.Set();
  return 0;
}
