#pragma once
// The rows of an organiser preview: one per proposed action of the report,
// each with a check box (the record's selected flag). Column 0 the box,
// 1 the action's icon, 2 the action, 3 the file's path.
#include <QIcon>
#include <QVariant>

#include <cstdint>
#include <vector>

#include "gui/foundation/KEL_LivePreviewModel.h"

struct tagKEL_HSM_PREVIEW_LIST;
class KEL_HsmReport;

class KEL_HsmPreviewRows {
 public:
  using Record = tagKEL_HSM_PREVIEW_LIST;
  using Report = KEL_HsmReport;
  static constexpr int kColumns = 4;
  static const char* const kHeaders[kColumns];

  explicit KEL_HsmPreviewRows(KEL_HsmReport* report) : m_report(report) {}

  KEL_HsmReport* GetReport() const { return m_report; }
  uint32_t GetCount() const;
  Record* GetFirst() const;
  static Record* GetNext(Record* record);
  static bool HasRow(const Record&) { return true; }
  static bool IsCheckable(const Record&) { return true; }
  // kRecordRole gives the record (a void*) in every column.
  QVariant Data(const Record& record, int column, int role) const;
  // Sets the record's flag and the report's selection counters together.
  void SetSelected(Record* record, uint32_t selected) const;
  // The icon of an action type (unknown types: the general action icon).
  QIcon IconOf(uint32_t type) const;

 private:
  KEL_HsmReport* m_report;
  mutable std::vector<QIcon> m_icons;
};

using KEL_HsmPreviewModel = KEL_LivePreviewModel<KEL_HsmPreviewRows>;
extern template class KEL_LivePreviewModel<KEL_HsmPreviewRows>;
