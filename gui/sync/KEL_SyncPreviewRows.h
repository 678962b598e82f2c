#pragma once
// The rows of a synchronisation preview. Types 0, 5 and 7 are consumed
// without a row. Types 1, 2, 6 and 8 carry a check box that mirrors the
// record's selected flag; folder creations (3, 4) show the folder icon
// instead. Column 0 the box or the folder icon, 1 the operation, 2 the
// source, 3 the direction icon, 4 the destination. Rows are ordered by
// their destination path ("/" before any other byte, so a folder's entries
// follow it), actions on one path in the order the scan made them.
#include <QIcon>
#include <QVariant>

#include <cstdint>
#include <string>

#include "gui/foundation/KEL_LivePreviewModel.h"

struct tagKEL_SYNC_ACTION;
class KEL_SyncReport;

// Selects (1) or unselects (0) one record, keeping the report's selection
// counters equal to the selected records. Nothing for a record already in
// that state.
void KEL_SetSyncActionSelected(KEL_SyncReport* report, tagKEL_SYNC_ACTION* record,
                               uint32_t selected);
// 1 for the types whose row carries a check box (1, 2, 6, 8).
int KEL_IsSyncActionCheckable(uint32_t type);

class KEL_SyncPreviewRows {
 public:
  using Record = tagKEL_SYNC_ACTION;
  using Report = KEL_SyncReport;
  static constexpr int kColumns = 5;
  static const char* const kHeaders[kColumns];

  explicit KEL_SyncPreviewRows(KEL_SyncReport* report);

  KEL_SyncReport* GetReport() const { return m_report; }
  uint32_t GetCount() const;
  Record* GetFirst() const;
  static Record* GetNext(Record* record);
  static bool HasRow(const Record& record);
  static bool IsCheckable(const Record& record);
  // 1 for the deletions of a file or a folder.
  static int IsDelete(uint32_t type);
  // kRecordRole gives the record (a quintptr) in column 0 only.
  QVariant Data(const Record& record, int column, int role) const;
  void SetSelected(Record* record, uint32_t selected) const;
  bool RowLess(const Record& a, const Record& b) const;

 private:
  // The destination path a row shows (column 4).
  std::string DestPath(const Record& record) const;

  KEL_SyncReport* m_report;
  QIcon m_folder, m_right, m_left, m_delete;
};

using KEL_SyncPreviewModel = KEL_LivePreviewModel<KEL_SyncPreviewRows>;
extern template class KEL_LivePreviewModel<KEL_SyncPreviewRows>;
