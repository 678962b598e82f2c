/*
 * Decides how a synchronisation record appears in the preview list: whether it gets a row, what
 * each column shows, where it sorts and what ticking it does. KEL_LivePreviewModel is instantiated
 * with these rules. Flags and selection counters change together in KEL_SetSyncActionSelected,
 * which the preview window calls too. Paths are built from the report on each request and not
 * kept, so the report must outlive this object.
 */
#include "gui/sync/KEL_SyncPreviewRows.h"

#include <QFile>

#include <algorithm>
#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionPath.h"
#include "core/sync/KEL_SyncReport.h"
#include "gui/icons/KEL_ImageIcon.h"

template class KEL_LivePreviewModel<KEL_SyncPreviewRows>;

int KEL_SyncPreviewRows::IsDelete(uint32_t type) {
  return type == KEL_SYNC_DELETE_DEST || type == KEL_SYNC_DELETE_DEST_DIR;
}

int KEL_IsSyncActionCheckable(uint32_t type) {
  return type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE ||
         KEL_SyncPreviewRows::IsDelete(type);
}

void KEL_SetSyncActionSelected(KEL_SyncReport* report, tagKEL_SYNC_ACTION* record,
                               uint32_t selected) {
  if (!report || !record) return;
  // Reduced to 0 or 1, so that the comparison below sees any two non-zero values as equal.
  selected = selected ? 1u : 0u;
  // An unchanged state must not reach the counters; otherwise ticking a 500-byte file twice would
  // count it as two files and 1000 bytes.
  if ((record->selected ? 1u : 0u) == selected) return;
  record->selected = selected;
  // Folder deletions have a counter of their own and no size. The other types are counted as
  // files, and deselecting takes off both the number and the bytes.
  if (record->type == KEL_SYNC_DELETE_DEST_DIR) {
    if (selected)
      report->AddSelectedDirs();
    else
      report->DelSelectedDirs();
  } else if (selected) {
    report->AddSelectedFile(record->size);
  } else {
    report->DelSelectedFiles();
    report->DelSelectedSpace(record->size);
  }
}

const char* const KEL_SyncPreviewRows::kHeaders[kColumns] = {nullptr, "Operation", "Source",
                                                             nullptr, "Destination"};

KEL_SyncPreviewRows::KEL_SyncPreviewRows(KEL_SyncReport* report)
    : m_report(report),
      m_folder(KEL_ImageIcon(":/images/quor_folder_16px.png")),
      m_right(KEL_ImageIcon(":/images/gar_16px.png")),
      m_left(KEL_ImageIcon(":/images/gal_16px.png")),
      m_delete(KEL_ImageIcon(":/images/file_delete_16px.png")) {}

uint32_t KEL_SyncPreviewRows::GetCount() const { return m_report->GetActionCount(); }

tagKEL_SYNC_ACTION* KEL_SyncPreviewRows::GetFirst() const { return m_report->GetFirstAction(); }

tagKEL_SYNC_ACTION* KEL_SyncPreviewRows::GetNext(tagKEL_SYNC_ACTION* record) {
  return KEL_SyncReport::GetNextAction(record);
}

// Six types get a row: the four with a check box and the two folder creations. Data relies on this
// when it labels whatever remains as "Create Directory".
bool KEL_SyncPreviewRows::HasRow(const tagKEL_SYNC_ACTION& record) {
  return KEL_IsSyncActionCheckable(record.type) || record.type == KEL_SYNC_CREATE_SOURCE_DIR ||
         record.type == KEL_SYNC_CREATE_DEST_DIR;
}

bool KEL_SyncPreviewRows::IsCheckable(const tagKEL_SYNC_ACTION& record) {
  return KEL_IsSyncActionCheckable(record.type) != 0;
}

void KEL_SyncPreviewRows::SetSelected(tagKEL_SYNC_ACTION* record, uint32_t selected) const {
  KEL_SetSyncActionSelected(m_report, record, selected);
}

QVariant KEL_SyncPreviewRows::Data(const tagKEL_SYNC_ACTION& record, int column, int role) const {
  // Gives out the record's address as an integer; it can be cast back only while the report still
  // holds the record.
  if (role == KEL_LivePreviewRowsModel::kRecordRole && column == 0)
    return QVariant::fromValue(reinterpret_cast<quintptr>(&record));
  // Paths are raw file-name bytes, and decodeName converts them the way Qt's own file functions
  // do.
  const auto decode = [](const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
  };
  const uint32_t type = record.type;
  const bool file = type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE;
  const bool text = role == Qt::DisplayRole || role == Qt::ToolTipRole;
  switch (column) {
    case 0:
      // Rows without a box fall through to an empty value for this role, which makes the view draw
      // none; they show the folder icon instead.
      if (role == Qt::CheckStateRole && KEL_IsSyncActionCheckable(type))
        return record.selected ? Qt::Checked : Qt::Unchecked;
      if (role == Qt::DecorationRole && !KEL_IsSyncActionCheckable(type)) return m_folder;
      break;
    case 1:
      if (!text) break;
      if (file) return QString(record.gz == KEL_SYNC_GZ_COPY ? "Compress File" : "Copy File");
      if (type == KEL_SYNC_DELETE_DEST) return QString("Delete File");
      if (type == KEL_SYNC_DELETE_DEST_DIR) return QString("Delete Directory");
      return QString("Create Directory");
    case 2:
      // A deletion has no source, so its cell stays empty.
      if (!text || IsDelete(type)) break;
      return decode(file ? KEL_SyncFilePath(m_report, record.sourceId, record.name)
                         : KEL_SyncDirPath(m_report, record.sourceId));
    case 3:
      if (role != Qt::DecorationRole) break;
      if (IsDelete(type)) return m_delete;
      return type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_CREATE_DEST_DIR ? m_right : m_left;
    case 4:
      if (!text) break;
      return decode(DestPath(record));
    default:
      break;
  }
  return {};
}

std::string KEL_SyncPreviewRows::DestPath(const tagKEL_SYNC_ACTION& record) const {
  const uint32_t type = record.type;
  const bool file = type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE;
  // Folder actions, creations on either side included, are fully named by destId; only file
  // actions need the record's name as well.
  if (type == KEL_SYNC_DELETE_DEST_DIR || !(file || type == KEL_SYNC_DELETE_DEST))
    return KEL_SyncDirPath(m_report, record.destId);
  std::string path = KEL_SyncFilePath(m_report, record.destId, record.name);
  // The destination shows the name the compressed copy will have: "a.txt" becomes "a.txt.gz",
  // while the source column keeps "a.txt".
  if (file && record.gz == KEL_SYNC_GZ_COPY) path += ".gz";
  return path;
}

bool KEL_SyncPreviewRows::RowLess(const tagKEL_SYNC_ACTION& a, const tagKEL_SYNC_ACTION& b) const {
  const std::string left = DestPath(a), right = DestPath(b);
  const size_t length = std::min(left.size(), right.size());
  for (size_t i = 0; i < length; ++i) {
    if (left[i] == right[i]) continue;
    // A slash ranks below every other byte, which keeps a folder's contents right after the
    // folder. Thus "/a/x" comes before "/a-b", although '-' is the smaller byte.
    if (left[i] == '/') return true;
    if (right[i] == '/') return false;
    // Compared as unsigned, so bytes above 0x7F sort after ASCII whether or not char is signed.
    return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[i]);
  }
  // When one path is the start of the other, the shorter goes first: "/a" before "/a/x". Equal
  // paths give false, as a strict ordering for sorting requires.
  return left.size() < right.size();
}
