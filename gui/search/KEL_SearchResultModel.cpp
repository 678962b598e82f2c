/*
 * Presents growing search results to a Qt view as a table whose texts and icons are made on
 * request. AddRows pulls new results into the row source and RemoveRows takes rows out; both then
 * bring m_visible into line with the source. All row counts given to the view come from m_visible,
 * so the view learns of a change through the model's signals.
 */
#include "gui/search/KEL_SearchResultModel.h"

#include <algorithm>

#include "core/config/libquor.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/text/KEL_Text.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

constexpr const char* kTitles[KEL_SearchResultModel::kColumns] = {"", "File Name", "Directory", "Size",
                                                                   "Last Modified"};

QString DateText(const tagKEL_DATE_TIME& t) { return KEL_DateTimeText(t); }

}  // namespace

KEL_SearchResultModel::KEL_SearchResultModel(QObject* parent, KEL_SearchReport* report, std::mutex* lock,
                                             KEL_PixmapFactory* icons)
    : QAbstractTableModel(parent), m_rows(report, lock), m_icons(icons),
      m_fileIcon(":/images/quor_file_16px.png") {}

KEL_SearchResultModel::~KEL_SearchResultModel() = default;

int KEL_SearchResultModel::rowCount(const QModelIndex& parent) const {
  // Reports the announced rows, not the source's count, which is already larger while AddRows is
  // at work. A valid parent is a table cell and has no children.
  return parent.isValid() ? 0 : static_cast<int>(m_visible);
}

int KEL_SearchResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant KEL_SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
    return QVariant();
  return QString(kTitles[section]);
}

QVariant KEL_SearchResultModel::data(const QModelIndex& index, int role) const {
  // checkIndex also compares the row with rowCount, so GetRow below receives rows within
  // m_visible.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return QVariant();
  const KEL_SearchResultRows::Row& row = m_rows.GetRow(static_cast<size_t>(index.row()));
  const tagKEL_FILE_FIND_RESULT& r = row.record;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 1: return QString::fromUtf8(r.name ? r.name : "");
      case 2: return QString::fromUtf8(m_rows.GetDirectory(r.dirId).c_str());
      case 3: {
        char size[256] = "";
        KEL_FormatSize(r.size, size, sizeof size);
        return QString::fromUtf8(size);
      }
      case 4: return DateText(r.modified);
      default: return QVariant();
    }
  }
  if (index.column() != 0) return QVariant();
  if (role == Qt::UserRole) return QVariant::fromValue<quintptr>(row.index);
  if (role != Qt::DecorationRole) return QVariant();
  if (!m_icons) return m_fileIcon;
  const std::string path = m_rows.GetFullPath(static_cast<size_t>(index.row()));
  // Files with the same type key share one cached icon; a file without a key gets the generic one.
  const std::string key = KEL_PixmapFactory::TypeKey(path.c_str(), "S");
  if (key.empty()) return m_fileIcon;
  auto found = m_typeIcons.find(key);
  if (found == m_typeIcons.end()) {
    KEL_Pixmap* pixmap = nullptr;
    QIcon icon = m_fileIcon;
    if (m_icons->CreateFileTypeIconSmall(path.c_str(), &pixmap) && pixmap && !pixmap->GetImage().isNull())
      icon = QIcon(QPixmap::fromImage(pixmap->GetImage()));
    // The generic icon is cached as well when the factory yields nothing, so a failing type is not
    // tried again at each repaint.
    found = m_typeIcons.emplace(key, icon).first;
  }
  return found->second;
}

int KEL_SearchResultModel::AddRows(uint32_t maximum) {
  const size_t before = m_visible;
  size_t added = 0;
  const int ok = m_rows.Update(maximum, &added);
  if (added) {
    // With 100 rows visible and 25 added, rows 100 to 124 are announced. m_visible still says 100
    // at this point, as Qt expects between begin and end.
    beginInsertRows(QModelIndex(), static_cast<int>(before), static_cast<int>(before + added - 1));
    m_visible = m_rows.GetRowCount();
    endInsertRows();
  }
  // Independent of `added`: rows read before a failure are announced even when the result is 0.
  return ok;
}

// Sorting, removing duplicates and dropping out-of-range numbers come first, since the run search
// relies on strictly rising rows. {7, 3, 4, 3, -1} becomes {3, 4, 7}, then the runs 3-4 and 7-7,
// and 7 is removed first.
int KEL_SearchResultModel::RemoveRows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](int r) { return r < 0 || static_cast<size_t>(r) >= m_visible; }),
             rows.end());
  if (rows.empty()) return 1;
  // Contiguous runs, from the bottom so the indexes above stay right.
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    runs.emplace_back(rows[i], rows[j]);
    i = j + 1;
  }
  if (runs.size() > 64) {
    // Many scattered rows: one pass and one reset beat a signal per run.
    beginResetModel();
    m_rows.RemoveRows(std::vector<size_t>(rows.begin(), rows.end()));
    m_visible = m_rows.GetRowCount();
    endResetModel();
    return 1;
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    beginRemoveRows(QModelIndex(), run->first, run->second);
    // Takes a start and a count, while a run holds its first and last row: 3-4 becomes start 3,
    // count 2.
    m_rows.RemoveRange(static_cast<size_t>(run->first), static_cast<size_t>(run->second - run->first + 1));
    m_visible = m_rows.GetRowCount();
    endRemoveRows();
  }
  return 1;
}
