/*
 * Feeds the preview list straight from the report: counting, walking and ticking records are
 * passed on to m_report, and no copy of the records is kept here. Data answers the model cell by
 * cell, choosing first by role, then by column, and returns an empty QVariant for whatever a
 * column does not offer. The only state of its own is the icon cache that IconOf fills.
 */
#include "gui/organizer/KEL_HsmPreviewRows.h"

#include <QFile>

#include <string>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmReport.h"
#include "gui/icons/KEL_ImageIcon.h"

template class KEL_LivePreviewModel<KEL_HsmPreviewRows>;

const char* const KEL_HsmPreviewRows::kHeaders[kColumns] = {nullptr, nullptr, "Operation",
                                                            "File Name"};

uint32_t KEL_HsmPreviewRows::GetCount() const { return m_report->GetActionCount(); }

tagKEL_HSM_PREVIEW_LIST* KEL_HsmPreviewRows::GetFirst() const { return m_report->GetFirstAction(); }

tagKEL_HSM_PREVIEW_LIST* KEL_HsmPreviewRows::GetNext(tagKEL_HSM_PREVIEW_LIST* record) {
  return KEL_HsmReport::GetNextAction(record);
}

void KEL_HsmPreviewRows::SetSelected(tagKEL_HSM_PREVIEW_LIST* record, uint32_t selected) const {
  m_report->SetSelected(record, selected);
}

QIcon KEL_HsmPreviewRows::IconOf(uint32_t type) const {
  // Filled on the first call, so the index of an icon equals its action type. The general icon
  // goes in last, at index KEL_HSM_ACTION_TYPES, where the return line sends each type out of
  // range, kAnyType included.
  if (m_icons.empty()) {
    for (uint32_t t = 0; t < KEL_HSM_ACTION_TYPES; ++t) {
      KEL_HsmAction action;
      action.SetType(t);
      m_icons.push_back(KEL_ImageIcon(action.GetIconName()));
    }
    m_icons.push_back(KEL_ImageIcon(":/images/quor_action_16px.png"));
  }
  return m_icons[type < KEL_HSM_ACTION_TYPES ? type : KEL_HSM_ACTION_TYPES];
}

QVariant KEL_HsmPreviewRows::Data(const tagKEL_HSM_PREVIEW_LIST& record, int column,
                                  int role) const {
  constexpr uint32_t kAnyType = ~0u;  // the general action icon
  // Answered before the column is looked at. The const is cast away because SetSelected and
  // GetNext take a mutable record.
  if (role == KEL_LivePreviewRowsModel::kRecordRole)
    return QVariant::fromValue(static_cast<void*>(const_cast<tagKEL_HSM_PREVIEW_LIST*>(&record)));
  // A record without an operation still gets the general icon in column 1, but an empty column 2.
  const KEL_HsmAction* action = record.operation ? record.operation->GetAction() : nullptr;
  switch (column) {
    case 0:
      if (role == Qt::CheckStateRole)
        return record.selected.load(std::memory_order_relaxed) ? Qt::Checked : Qt::Unchecked;
      break;
    case 1:
      if (role == Qt::DecorationRole) return IconOf(action ? action->GetType() : kAnyType);
      break;
    case 2:
      if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && action) {
        char description[4096];
        if (!action->BuildDescription(description, sizeof description)) return {};
        return QString::fromUtf8(description);
      }
      break;
    case 3:
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        std::string path;
        if (!m_report->BuildFullName(record.dirId, record.name, &path)) return {};
        // The path is raw file-system bytes, so it is decoded as a file name and not as UTF-8.
        return QFile::decodeName(QByteArray::fromStdString(path));
      }
      break;
    default:
      break;
  }
  return {};
}
