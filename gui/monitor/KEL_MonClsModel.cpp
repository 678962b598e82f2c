/*
 * Turns the classifier's category table into a sorted list of copies that a Qt view can draw, and
 * writes selection marks back into the table. UpdateCategories collects the copies under the
 * report's lock and swaps them in between the reset calls, so painting and name lookups work on
 * m_items without that lock. MarkSelected goes the other way and touches the table's own records.
 * Rows can move at a refresh, so callers that must find a category again keep its name and not its
 * row number.
 */
#include "gui/monitor/KEL_MonClsModel.h"

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

#include "core/classify/libcls.h"
#include "core/monitor/KEL_MonClassifier.h"
#include "core/monitor/KEL_MonReport.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

QIcon Image(const char* name) { return QIcon(QString::fromLatin1(name)); }

// Every category record of the table, bucket by bucket.
template <typename F>
void ForEachCategory(KEL_MonClassifier* classifier, F&& f) {
  // The walk takes no lock itself. UpdateCategories and MarkSelected hold the report's lock around
  // it, and a new caller must do the same, because the chains are followed node by node.
  auto* table = classifier->GetCatHash();
  // GetBucketCount counts the buckets made, not their indexes.
  for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
    auto* bucket = table->GetBucket(b);
    if (!bucket) continue;
    for (auto* node = bucket->GetHead(); node; node = node->GetNext()) {
      if (tagKEL_CLS_CATEGORY* record = node->GetItem()) f(record);
    }
  }
}

}  // namespace

KEL_MonClsModel::KEL_MonClsModel(QObject* parent, KEL_PixmapFactory* icons,
                                 KEL_MonClassifier* classifier)
    : QAbstractItemModel(parent), m_icons(icons), m_classifier(classifier) {}

KEL_MonClsModel::~KEL_MonClsModel() = default;

// Sorting runs after the lock is released, so the classifier is held up for the copying alone.
// Without a classifier the locals stay empty and zero, and the reset shows an empty list.
int KEL_MonClsModel::UpdateCategories() {
  std::vector<Category> items;
  uint32_t mode = 0;
  uint32_t total = 0;
  if (m_classifier) {
    KEL_MonReportLock lock(m_report);
    ForEachCategory(m_classifier, [&](const tagKEL_CLS_CATEGORY* record) {
      Category copy;
      // A std::string must not be built from a null pointer, so a missing name or path becomes an
      // empty string.
      copy.name = record->name ? record->name : "";
      copy.firstPath = record->samplePath ? record->samplePath : "";
      copy.kind = record->kind;
      copy.count = record->count;
      copy.space = record->space;
      items.push_back(std::move(copy));
    });
    mode = m_classifier->GetClsMode();
    total = m_classifier->GetTotalFiles();
  }
  // Equal counts by name: a refresh that changes nothing keeps the rows
  // where they were.
  std::sort(items.begin(), items.end(), [](const Category& a, const Category& b) {
    // Counts 7 "b", 9 "c" and 7 "a" come out as c, a, b. std::sort is not stable, so without the
    // name test equal rows could change places.
    return a.count != b.count ? a.count > b.count : a.name < b.name;
  });
  // The reset makes the view drop its selection and current index. A caller that wants to keep
  // them has to save the names beforehand, as the monitor window does.
  beginResetModel();
  m_items = std::move(items);
  m_mode = mode;
  m_total = total;
  endResetModel();
  return 1;
}

int KEL_MonClsModel::Clear() {
  beginResetModel();
  m_items.clear();
  m_total = 0;
  endResetModel();
  return 1;
}

int KEL_MonClsModel::RowOfName(const std::string& name) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

QModelIndex KEL_MonClsModel::IndexOfName(const std::string& name) const {
  const int row = RowOfName(name);
  return row < 0 ? QModelIndex() : index(row, 0);
}

std::string KEL_MonClsModel::NameAt(const QModelIndex& at) const {
  // An index of another model could have a row number that fits here and would then yield the
  // wrong name, hence the model test.
  if (!at.isValid() || at.model() != this || at.row() < 0 || at.row() >= GetCatCount()) return {};
  return m_items[static_cast<size_t>(at.row())].name;
}

int KEL_MonClsModel::MarkSelected(const std::vector<std::string>& names) {
  if (!m_classifier) return 0;
  int marked = 0;
  KEL_MonReportLock lock(m_report);
  ForEachCategory(m_classifier, [&](tagKEL_CLS_CATEGORY* record) {
    const bool chosen = record->name &&
                        std::find(names.begin(), names.end(), record->name) != names.end();
    // Writing 0 as well as 1 clears old marks in the same walk, so an empty name list unmarks the
    // whole table.
    record->selected = chosen ? 1 : 0;
    if (chosen) ++marked;
  });
  return marked;
}

QPixmap KEL_MonClsModel::ShareBar(uint32_t count, uint32_t total) {
  QImage bar(kBarWidth, kBarHeight, QImage::Format_ARGB32_Premultiplied);
  bar.fill(Qt::transparent);
  QPainter painter(&bar);
  painter.setPen(QPen(Qt::darkGray));
  painter.setBrush(Qt::white);
  // The outline covers (0,0) to (118,12) inclusive.
  painter.drawRect(0, 0, kBarSpan, 12);
  // A zero total would divide by zero. For 50 of 200 the share is 0.25, and the width below is
  // 0.25 * 118 = 29.5, cut to 29.
  const double share = count && total ? static_cast<double>(count) / total : 0.0;
  // A count may pass the total for a moment (both advance while classified).
  const int width = std::min(kBarSpan, static_cast<int>(share * kBarSpan));
  if (width > 0) {
    QLinearGradient gradient(0, 0, 0, 12);
    gradient.setColorAt(0.0, QColor("#C6EAF8"));
    gradient.setColorAt(0.5, QColor("#86AAD8"));
    gradient.setColorAt(1.0, QColor("#B6DAE8"));
    // Both corners of this QRect are inclusive, so a width of 29 paints columns 1 to 29.
    painter.fillRect(QRect(QPoint(1, 1), QPoint(width, 12)), gradient);
  }
  char percent[32];
  KEL_FormatPercent(share * 100.0, percent, sizeof percent);
  const QString text = QString::fromUtf8(percent);
  painter.setPen(Qt::black);
  // 60 is the middle of the 120 pixel image: a text 40 pixels wide starts at x = 40. The 11 is the
  // baseline, not the top.
  painter.drawText(60 - QFontMetrics(painter.font()).horizontalAdvance(text) / 2, 11, text);
  painter.end();
  return QPixmap::fromImage(bar);
}

QIcon KEL_MonClsModel::RowIcon(int row) const {
  const Category& item = m_items[static_cast<size_t>(row)];
  switch (m_mode) {
    case KEL_MONCLS_EXTENSION:
      // A file-type icon needs a current report, a factory, a sample path and a row below
      // kTypeIconRows. If one is missing, or the lookup yields no image, the general icon is
      // returned.
      if (m_reportCurrent && m_icons && !item.firstPath.empty() && row < kTypeIconRows) {
        KEL_Pixmap* pixmap = nullptr;
        if (m_icons->CreateFileTypeIconSmall(item.firstPath.c_str(), &pixmap) && pixmap &&
            !pixmap->GetImage().isNull()) {
          return QIcon(QPixmap::fromImage(pixmap->GetImage()));
        }
      }
      return Image(":/images/quor_filter_all_16px.png");
    case KEL_MONCLS_CHANGE_TYPE:
      switch (item.kind) {
        case 0: return Image(":/images/quor_ready_16px.png");
        case 1: return Image(":/images/quor_error_16px.png");
        case 3:
        case 4: return Image(":/images/led_orange_16px.png");
        default: return Image(":/images/quor_warning_16px.png");
      }
    case KEL_MONCLS_USER: return Image(":/images/quor_user_16px.png");
    case KEL_MONCLS_SIZE: return Image(":/images/quor_size_16px.png");
    case KEL_MONCLS_PLUGIN: return Image(":/images/quor_plugin_16px.png");
    default: return Image(":/images/ask_16px.png");
  }
}

QModelIndex KEL_MonClsModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= GetCatCount() || column < 0 || column >= kColumns) {
    return {};
  }
  // The list is flat, so row and column identify a cell and the index carries no pointer into
  // m_items.
  return createIndex(row, column);
}

QModelIndex KEL_MonClsModel::parent(const QModelIndex&) const { return {}; }

int KEL_MonClsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : GetCatCount();
}

int KEL_MonClsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant KEL_MonClsModel::data(const QModelIndex& at, int role) const {
  if (!at.isValid() || at.row() >= GetCatCount()) return {};
  const Category& item = m_items[static_cast<size_t>(at.row())];
  // A role that a column does not answer falls through to the empty QVariant, which tells the view
  // to use its default.
  switch (at.column()) {
    case 0:
      if (role == Qt::DecorationRole) return RowIcon(at.row());
      break;
    case 1:
      if (role == Qt::DisplayRole) return QString::fromUtf8(item.name.c_str());
      break;
    case 2:
      if (role == Qt::DisplayRole) return QString::number(item.count);
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case 3:
      if (role == Qt::DisplayRole) {
        char size[64];
        KEL_FormatSize(item.space, size, sizeof size);
        return QString::fromUtf8(size);
      }
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case 4:
      if (role == Qt::DecorationRole) return ShareBar(item.count, m_total);
      break;
    default: break;
  }
  return {};
}

// Any orientation; the display role only (a text under the font or
// alignment roles would be read as one by a header).
QVariant KEL_MonClsModel::headerData(int section, Qt::Orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    case 1: return QStringLiteral("Category");
    case 2: return QStringLiteral("Files");
    case 3: return QStringLiteral("Space");
    case 4: return QStringLiteral("Files (%)");
    default: return {};
  }
}
