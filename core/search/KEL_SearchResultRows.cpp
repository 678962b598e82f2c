/*
 * Keeps the rows of a live result list in step with a report that may still be growing. Update
 * copies new records without the lock, then takes it once to copy the directory paths not seen
 * before. Removal clears results in the report's pool through the index kept in each row, while
 * m_shown stays put, so removed results are not looked at again.
 */
#include "core/search/KEL_SearchResultRows.h"

#include <algorithm>

#include "core/report/KEL_QuorPathHash.h"
#include "core/search/KEL_SearchReport.h"

namespace {

// Lets GetDirectory return a reference for an unknown id too.
const std::string kNoDirectory;

// Locks `lock` when there is one.
class MaybeLock {
 public:
  explicit MaybeLock(std::mutex* lock) : m_lock(lock) {
    if (m_lock) m_lock->lock();
  }
  ~MaybeLock() {
    if (m_lock) m_lock->unlock();
  }
  MaybeLock(const MaybeLock&) = delete;
  MaybeLock& operator=(const MaybeLock&) = delete;

 private:
  std::mutex* m_lock;
};

}  // namespace

KEL_SearchResultRows::KEL_SearchResultRows(KEL_SearchReport* report, std::mutex* lock)
    : m_report(report), m_lock(lock) {}

int KEL_SearchResultRows::HasMore() const {
  return m_report && m_shown < m_report->GetResultCount() ? 1 : 0;
}

int KEL_SearchResultRows::Update(uint32_t maximum, size_t* added) {
  if (added) *added = 0;
  if (!m_report) return 0;
  const uint32_t count = m_report->GetResultCount();
  // With 900 of 1000 results looked at and a maximum of 500, this gives 900 + min(100, 500) =
  // 1000. Taking the minimum first keeps the sum from overflowing.
  const uint32_t end = m_shown + std::min(count - m_shown, maximum);
  const size_t before = m_rows.size();
  int ok = 1;
  std::vector<uint32_t> newDirs;
  for (; m_shown < end; ++m_shown) {
    Row row{m_shown, {}};
    if (!m_report->GetResult(m_shown, &row.record)) {
      ok = 0;
      break;
    }
    if (!row.record.name) continue;
    const uint32_t id = row.record.dirId;
    if (id >= m_known.size() || !m_known[id]) newDirs.push_back(id);
    m_rows.push_back(row);
  }
  if (!newDirs.empty()) {
    MaybeLock lock(m_lock);
    KEL_QuorPathHash* paths = m_report->GetPathHash();
    for (const uint32_t id : newDirs) {
      // Skipped before the resize below, which makes the tables id + 1 entries long.
      if (id == KEL_NO_PATH_ID) continue;
      if (id >= m_known.size()) {
        m_known.resize(static_cast<size_t>(id) + 1, 0);
        m_dirs.resize(static_cast<size_t>(id) + 1);
      }
      // One batch can list the same new folder several times; only the first is looked up.
      if (m_known[id]) continue;
      const char* path = paths->GetPath(id);
      m_dirs[id] = path ? path : "";
      m_known[id] = 1;
    }
  }
  if (added) *added = m_rows.size() - before;
  return ok;
}

const std::string& KEL_SearchResultRows::GetDirectory(uint32_t dirId) const {
  return dirId < m_dirs.size() ? m_dirs[dirId] : kNoDirectory;
}

std::string KEL_SearchResultRows::GetFullPath(size_t row) const {
  const tagKEL_FILE_FIND_RESULT& r = m_rows[row].record;
  const char* name = r.name ? r.name : "";
  const std::string& dir = GetDirectory(r.dirId);
  if (dir.empty()) return name;
  // The 2 extra bytes hold the "/" and the closing zero: "/a/b" and "c.txt" need 4 + 5 + 2 = 11.
  // The resize below cuts the string to its real length.
  std::string full(dir.size() + std::char_traits<char>::length(name) + 2, '\0');
  {
    MaybeLock lock(m_lock);
    if (!m_report->GetPathHash()->BuildFullName(r.dirId, name, full.data(), full.size())) return name;
  }
  full.resize(std::char_traits<char>::length(full.c_str()));
  return full;
}

void KEL_SearchResultRows::RemoveRange(size_t first, size_t count) {
  if (first >= m_rows.size()) return;
  count = std::min(count, m_rows.size() - first);
  KEL_SearchFilePool* pool = m_report->GetFilePool();
  for (size_t i = first; i < first + count; ++i) pool->RemoveResult(m_rows[i].index);
  m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first),
               m_rows.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// Kept rows move down over removed ones: removing 1 and 3 of five rows moves 2 to 1 and 4 to 2,
// leaving three. An entry that is repeated or out of order never matches, and the entries after it
// are then not removed.
void KEL_SearchResultRows::RemoveRows(const std::vector<size_t>& rows) {
  KEL_SearchFilePool* pool = m_report->GetFilePool();
  size_t next = 0;  // in `rows`
  size_t out = 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (next < rows.size() && rows[next] == i) {
      pool->RemoveResult(m_rows[i].index);
      ++next;
      continue;
    }
    if (out != i) m_rows[out] = m_rows[i];
    ++out;
  }
  m_rows.resize(out);
}
