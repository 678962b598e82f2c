/*
 * Turns the sets of a duplicate report into table rows whose texts and numbers are prepared before
 * painting. Rebuild walks the report, has MakeRow copy each shown set and swaps the finished rows
 * in as one model reset; RefreshRow renews a single row. data() answers from these copies and
 * hands the wasted-space column to a bar delegate through two extra roles. Rows keep the bare
 * address of their set, so once a set is destroyed the model must be rebuilt or cleared before
 * GetSet is used again.
 */
#include "gui/duplicates/KEL_DupSetModel.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/report/KEL_QuorPathHash.h"
#include "gui/categories/KEL_CategoryPanel.h"
#include "platform/text/KEL_Text.h"

namespace {

// "Link To: " and a full path: a folder of up to 4096 bytes and a name.
constexpr size_t kActionTextBytes = 4096 + 256 + 64;

// Returns an empty text for a null file. A folder missing from the path hash counts as empty,
// which leaves "/" and the name.
QString FullPath(KEL_DupReport* report, const KEL_DupFile* file) {
  if (!file) return {};
  const char* dir = report->GetPathHash()->GetPath(file->GetPathId());
  std::string full = dir ? dir : "";
  // Adds a slash only where one is needed: "/data" and "a.txt" give "/data/a.txt", while the root
  // "/" gives "/a.txt" and not "//a.txt".
  if (full.empty() || full.back() != '/') full += '/';
  full += file->GetName();
  return QString::fromUtf8(full.data(), static_cast<qsizetype>(full.size()));
}

}  // namespace

// The path functions are static, so the initialiser list can call them before the object is
// complete.
KEL_DupSetModel::KEL_DupSetModel(QObject* parent)
    : KEL_FlatRowModel(parent, kColumns),
      m_setIcon(SelectionIconPath(0)),
      m_setSelIcon(SelectionIconPath(1)),
      m_askIcon(ActionIconPath(KEL_DUP_NO_ACTION)),
      m_linkIcon(ActionIconPath(KEL_DUP_ACTION_LINK)),
      m_deleteIcon(ActionIconPath(KEL_DUP_ACTION_DELETE)),
      m_moveIcon(ActionIconPath(KEL_DUP_ACTION_MOVE_TO)),
      m_gzipIcon(ActionIconPath(KEL_DUP_ACTION_COMPRESS)),
      m_gzipMoveIcon(ActionIconPath(KEL_DUP_ACTION_COMPRESS_MOVE)) {}

QString KEL_DupSetModel::ActionIconPath(uint32_t type) {
  return QString::fromLatin1(KEL_DupSet::GetActionTypeIcon(type));
}

QString KEL_DupSetModel::SelectionIconPath(int anySelected) {
  return anySelected ? QStringLiteral(":/images/dupset_sel_16px.png")
                     : QStringLiteral(":/images/dupset_16px.png");
}

// No action and codes without an icon of their own share the question icon.
const QIcon& KEL_DupSetModel::ActionIcon(uint32_t type) const {
  switch (type) {
    case KEL_DUP_ACTION_LINK:
      return m_linkIcon;
    case KEL_DUP_ACTION_DELETE:
      return m_deleteIcon;
    case KEL_DUP_ACTION_MOVE_TO:
      return m_moveIcon;
    case KEL_DUP_ACTION_COMPRESS:
      return m_gzipIcon;
    case KEL_DUP_ACTION_COMPRESS_MOVE:
      return m_gzipMoveIcon;
    default:
      return m_askIcon;
  }
}

// The filtered count comes from the caller, whereas Rebuild counts the marks itself. An outdated
// count therefore spoils this forecast but not the rows.
size_t KEL_DupSetModel::RowsToCome(const KEL_DupReport* report, int filterActive,
                                   uint32_t filteredSets) {
  if (!report) return 0;
  return filterActive ? filteredSets : report->GetSetList().size();
}

KEL_DupSetModel::Row KEL_DupSetModel::MakeRow(KEL_DupSet* set) const {
  Row row;
  row.set = set;
  row.anySelected = set->GetSelectedFileCount() > 0 ? 1 : 0;
  row.actionType = set->GetActionType();
  const KEL_DupFile* shown = set->GetOriginalFile();
  // A set without an original is shown under its first file; with no files at all the path stays
  // empty.
  if (!shown && !set->GetFileList().empty()) shown = set->GetFileList().front().get();
  row.original = FullPath(m_report, shown);
  // The buffer starts as 4416 zero bytes and is read back through c_str(), so the text ends at the
  // first zero and does not carry the unused rest.
  std::string text(kActionTextBytes, '\0');
  set->BuildActionTypeDescr(m_report->GetPathHash(), text.data(), text.size());
  row.action = QString::fromUtf8(text.c_str());
  row.count = QString::number(set->GetFileCount());
  row.size = QString::fromStdString(KEL_FormatSizeString(set->GetFileSize()));
  row.wasted = QString::fromStdString(KEL_FormatSizeString(set->GetWastedSpace()));
  // 30 bytes wasted on a scale of 120 give 0.25. A set above the scale is held at 1, and a scale
  // of 0 skips the division.
  row.share = m_scale > 0 ? std::clamp(static_cast<double>(set->GetWastedSpace()) / m_scale, 0.0, 1.0)
                          : 0.0;
  return row;
}

void KEL_DupSetModel::Rebuild(KEL_DupReport* report, int filterActive, uint64_t filteredLargest,
                              const Progress& progress) {
  // Rows are built aside, because the progress callback may let the view repaint. Until the reset
  // below it still finds the complete old rows.
  std::vector<Row> rows;
  m_report = report;
  m_scale = 0.0;
  m_filtered = filterActive ? 1 : 0;
  if (report) {
    const auto& sets = report->GetSetList();
    if (filterActive)
      m_scale = static_cast<double>(filteredLargest);
    else if (!sets.empty())
      m_scale = static_cast<double>(sets.front()->GetWastedSpace());
    // Counted first so that the progress calls have an exact total and the vector is allocated
    // once.
    const size_t total =
        filterActive ? static_cast<size_t>(std::count_if(sets.begin(), sets.end(),
                                                         [](const auto& set) { return set->IsFiltered(); }))
                     : sets.size();
    rows.reserve(total);
    for (const auto& set : sets) {
      if (filterActive && !set->IsFiltered()) continue;
      rows.push_back(MakeRow(set.get()));
      // With 250 rows this reports at 100 and 200; the last 50 pass without a call.
      if (progress && rows.size() % kProgressStep == 0) progress(rows.size(), total);
    }
  }
  // MakeRow has run for all rows by now, so the reset covers just a move of the vector.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

void KEL_DupSetModel::Clear() {
  beginResetModel();
  m_rows.clear();
  // Without a report RefreshRow refuses, as MakeRow would need its path hash.
  m_report = nullptr;
  m_filtered = 0;
  endResetModel();
}

int KEL_DupSetModel::RefreshRow(int row) {
  if (row < 0 || row >= RowCount() || !m_report) return 0;
  Row& current = m_rows[static_cast<size_t>(row)];
  // MakeRow works out a new share, but the old one is put back. The bar keeps its length until the
  // next rebuild, while the wasted-space text is already the new one.
  const double share = current.share;
  current = MakeRow(current.set);
  current.share = share;
  emit dataChanged(index(row, 0), index(row, kColumns - 1));
  return 1;
}

const KEL_DupSetModel::Row* KEL_DupSetModel::GetRow(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  return &m_rows[static_cast<size_t>(row)];
}

KEL_DupSet* KEL_DupSetModel::GetSet(int row) const {
  const Row* r = GetRow(row);
  return r ? r->set : nullptr;
}

QVariant KEL_DupSetModel::data(const QModelIndex& index, int role) const {
  const Row* row = index.isValid() ? GetRow(index.row()) : nullptr;
  if (!row || index.column() >= kColumns) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case kOriginalColumn:
          return row->original;
        case kActionColumn:
          return row->action;
        case kCountColumn:
          return row->count;
        case kSizeColumn:
          return row->size;
        // The two icon columns and the bar column have no display text; they are drawn from the
        // roles below.
        default:
          return {};
      }
    case Qt::ToolTipRole:
      if (column == kOriginalColumn) return row->original;
      if (column == kActionColumn) return row->action;
      return {};
    case Qt::DecorationRole:
      if (column == kSelColumn) return row->anySelected ? m_setSelIcon : m_setIcon;
      if (column == kActionIconColumn) return ActionIcon(row->actionType);
      return {};
    case Qt::TextAlignmentRole:
      return column == kCountColumn || column == kSizeColumn
                 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant();
    case KEL_ShareBarDelegate::kShareRole:
      return column == kWastedColumn ? QVariant(row->share) : QVariant();
    case KEL_ShareBarDelegate::kBarTextRole:
      return column == kWastedColumn ? QVariant(row->wasted) : QVariant();
    case kSetRole:
      // Stored as void*, so a reader must take it out as void* before casting to the set type.
      return column == kSelColumn ? QVariant::fromValue(static_cast<void*>(row->set)) : QVariant();
    default:
      return {};
  }
}

QVariant KEL_DupSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles follow the order of the Column enum, and the icon columns have empty ones. A new
  // column needs an entry here as well.
  static const char* const kTitles[kColumns] = {"",       "Original File", "", "Action",
                                                "Duplicates", "File Size", "Wasted Space"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(kTitles[section]) : QVariant();
}
