#pragma once
// The rows a live result list shows of a search report: one per result that
// is not removed, in report order, added a bounded number at a time while a
// run may still add results, and taken out again when their files were moved
// or deleted. It holds copies of the records (their names stay in the
// report's memory) and the directory paths it showed, so the list never
// reads the report's path table unlocked.
//
// Threads: one reader thread (the window's) calls everything here; the
// run's writer adds to the report meanwhile. Records are read only below
// the published count; the path table is read under the run's results lock
// (`lock`, none once nothing writes any more). Removal clears a result's
// name in the report atomically, so a reporter reading at the same time sees
// the result either whole or removed.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/search/KEL_SearchFilePool.h"

class KEL_SearchReport;

class KEL_SearchResultRows {
 public:
  struct Row {
    uint32_t index;  // the result's index in the report
    tagKEL_FILE_FIND_RESULT record;
  };

  KEL_SearchResultRows(KEL_SearchReport* report, std::mutex* lock);
  KEL_SearchResultRows(const KEL_SearchResultRows&) = delete;
  KEL_SearchResultRows& operator=(const KEL_SearchResultRows&) = delete;

  // Looks at up to `maximum` results after the last one looked at, adding a
  // row for each one not removed. 0 as soon as a result cannot be read: the
  // next call starts again at that result. `added` gets the new rows.
  int Update(uint32_t maximum, size_t* added = nullptr);
  // Results looked at so far (removed ones included).
  uint32_t GetShownCount() const { return m_shown; }
  // 1 when the report holds results not looked at yet.
  int HasMore() const;

  size_t GetRowCount() const { return m_rows.size(); }
  const Row& GetRow(size_t row) const { return m_rows[row]; }
  // The directory of a result's folder id as it was when its row was added;
  // empty for an id the path table did not know.
  const std::string& GetDirectory(uint32_t dirId) const;
  // The folder path and the name joined by one "/"; the name alone for an
  // unknown folder id.
  std::string GetFullPath(size_t row) const;

  // Removes the results of rows first .. first + count - 1 from the report
  // (their names cleared) and the rows from the list.
  void RemoveRange(size_t first, size_t count);
  // The same for any rows, given in ascending order, in one pass.
  void RemoveRows(const std::vector<size_t>& rows);

 private:
  KEL_SearchReport* m_report;
  std::mutex* m_lock;
  uint32_t m_shown = 0;
  std::vector<Row> m_rows;
  std::vector<std::string> m_dirs;  // by folder id
  std::vector<char> m_known;        // by folder id: 1 once looked up
};
