/*
 * Holds the rows behind the change table and works out the change rate. A change is copied into a
 * row by MakeRow, joins the list in a batch through Append and leaves from the front through
 * RemoveOldest, each announced to the views around the edit. What a column means depends on the
 * optional columns shown, so cells and headers both go through ColumnKind. The rate class shares
 * no state with the model.
 */
#include "gui/monitor/KEL_MonChangeModel.h"

#include "core/config/libquor.h"
#include "core/monitor/KEL_MonReport.h"
#include "platform/text/KEL_Text.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

// The first four values equal their column numbers, which ColumnKind relies on when it returns
// such a column unchanged.
enum : int { kIcon, kDate, kTime, kType, kSize, kOwner, kName };

// Slots aren't kinds: both rename kinds, 3 and 4, share slot 2, while kind 2 and unknown kinds
// take slot 3.
int IconSlot(uint32_t kind) {
  switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 3:
    case 4: return 2;
    default: return 3;
  }
}

}  // namespace

void KEL_MonChangeRate::Add(uint64_t ms, uint64_t count) {
  // Starting again when the count or the clock goes back keeps the unsigned differences here and
  // in PerSecond from wrapping to huge values.
  if (!m_samples.empty() && (count < m_samples.back().count || ms < m_samples.back().ms)) m_samples.clear();
  // With a sample each second, adding the one at 6000 drops the one at 0 and leaves 1000 as the
  // oldest. Two samples stay however far apart they are, so a slow feed still gives a rate.
  m_samples.push_back({ms, count});
  // The oldest sample kept is the newest one at least the span back, so
  // the rate covers the whole span once the run is that old.
  while (m_samples.size() > 2 && ms - m_samples[1].ms >= kSpanMs) m_samples.pop_front();
}

double KEL_MonChangeRate::PerSecond() const {
  if (m_samples.size() < 2) return 0;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  // Samples with the same time would divide by zero. Otherwise a count going from 200 at 1000 ms
  // to 700 at 6000 ms gives 100 per second.
  if (last.ms <= first.ms) return 0;
  return static_cast<double>(last.count - first.count) * 1000.0 / static_cast<double>(last.ms - first.ms);
}

KEL_MonChangeModel::KEL_MonChangeModel(QObject* parent) : QAbstractTableModel(parent) {
  // One kind for each slot; kind 4 needs no entry because it shares the slot of 3.
  for (uint32_t kind : {0u, 1u, 3u, 2u}) m_icons[IconSlot(kind)] = QIcon(QString::fromLatin1(KindImage(kind)));
}

const char* KEL_MonChangeModel::KindImage(uint32_t kind) {
  switch (IconSlot(kind)) {
    case 0: return ":/images/quor_ready_16px.png";
    case 1: return ":/images/quor_error_16px.png";
    case 2: return ":/images/led_orange_16px.png";
    default: return ":/images/quor_warning_16px.png";
  }
}

QString KEL_MonChangeModel::TypeText(uint32_t kind) {
  switch (kind) {
    case 0: return QStringLiteral("Created");
    case 1: return QStringLiteral("Deleted");
    case 2: return QStringLiteral("Modified");
    case 3: return QStringLiteral("Renamed");
    case 4: return QStringLiteral("Renamed To");
    default: return QStringLiteral("Invalid Change Type");
  }
}

KEL_MonChangeModel::Row KEL_MonChangeModel::MakeRow(const tagKEL_MONITOR_CHANGE& change, const char* dir) {
  Row row;
  row.kind = change.kind;
  row.size = change.size;
  // Kept apart from the text, so that a missing owner shows as "---" and an empty one as empty.
  row.hasOwner = change.owner ? 1 : 0;
  if (change.owner) row.owner = change.owner;
  const std::string name = change.name ? change.name : "";
  if (dir) {
    row.name = dir;
    // Adds a slash only where none ends the folder: "/tmp" and "a" give "/tmp/a", "/" and "a" give
    // "/a".
    if (row.name.empty() || row.name.back() != '/') row.name += '/';
    row.name += name;
  } else {
    row.name = name;
  }
  row.date = change.date;
  row.time = change.time;
  return row;
}

void KEL_MonChangeModel::SetColumns(int showSize, int showOwner) {
  beginResetModel();
  // Reduced to 0 or 1 because the flags are added up as column counts and positions.
  m_showSize = showSize ? 1 : 0;
  m_showOwner = showOwner ? 1 : 0;
  endResetModel();
}

void KEL_MonChangeModel::Append(std::vector<Row>&& rows) {
  // Qt's row range is inclusive, so an empty batch would announce a last row before the first.
  // Three rows added to ten are announced as 10 to 12.
  if (rows.empty()) return;
  const int first = static_cast<int>(m_rows.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  for (Row& row : rows) m_rows.push_back(std::move(row));
  endInsertRows();
}

void KEL_MonChangeModel::RemoveOldest(size_t count) {
  // Asking for more than there is empties the list, and only rows really removed count as dropped.
  // Row i is thus change Dropped() + i since the last Clear.
  count = std::min(count, m_rows.size());
  if (!count) return;
  beginRemoveRows(QModelIndex(), 0, static_cast<int>(count) - 1);
  m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(count));
  m_dropped += count;
  endRemoveRows();
}

void KEL_MonChangeModel::Clear() {
  beginResetModel();
  m_rows.clear();
  // Asks the deque to give back the memory of a long list, which clearing alone may keep.
  m_rows.shrink_to_fit();
  m_dropped = 0;
  endResetModel();
}

int KEL_MonChangeModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int KEL_MonChangeModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 5 + m_showSize + m_showOwner;
}

int KEL_MonChangeModel::ColumnKind(int column) const {
  if (column < kSize) return column;
  // With both optional columns Name is 6, so 4 is Size and 5 is Owner. With Owner alone Name is 5
  // and column 4 falls through to Owner; with neither, column 4 is Name itself.
  if (column == NameColumn()) return kName;
  if (column == kSize && m_showSize) return kSize;
  if (column < NameColumn()) return kOwner;
  return -1;
}

QVariant KEL_MonChangeModel::data(const QModelIndex& index, int role) const {
  // Indexes outside the present rows or columns give an empty value before any row is read.
  if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
      static_cast<size_t>(index.row()) >= m_rows.size() || index.column() >= columnCount())
    return {};
  const Row& row = m_rows[static_cast<size_t>(index.row())];
  const int kind = ColumnKind(index.column());
  // The icon column answers only the decoration role and the text columns only the display role.
  if (kind == kIcon) {
    if (role == Qt::DecorationRole) return m_icons[IconSlot(row.kind)];
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  char text[128] = "";
  switch (kind) {
    case kDate: return KEL_DateText(row.date);
    case kTime: return KEL_TimeText(row.time);
    case kType: return TypeText(row.kind);
    case kSize:
      if (row.size == KEL_MON_UNKNOWN_SIZE) return QStringLiteral("---");
      KEL_FormatSize(row.size, text, sizeof text);
      return QString::fromUtf8(text);
    case kOwner: return row.hasOwner ? QString::fromUtf8(row.owner.c_str()) : QStringLiteral("---");
    case kName: return QString::fromUtf8(row.name.c_str());
    default: return {};
  }
}

QVariant KEL_MonChangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Titles follow the shown columns. The icon column, like a section past the last, has an empty
  // title.
  switch (ColumnKind(section)) {
    case kDate: return QStringLiteral("Date");
    case kTime: return QStringLiteral("Time");
    case kType: return QStringLiteral("Type");
    case kSize: return QStringLiteral("Size");
    case kOwner: return QStringLiteral("Owner");
    case kName: return QStringLiteral("Name");
    default: return QString();
  }
}
