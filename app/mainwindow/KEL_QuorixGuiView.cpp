// The main window's central view: the columns of the disk list and of the
// Details mode, the disk rows, the file-row builders, header-click sorting
// and the small readers of what is selected.
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStandardItemModel>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_DiskBar.h"
#include "app/navigator/KEL_DiskControlItem.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/KEL_DiskList.h"
#include "core/config/KEL_InfoField.h"
#include "core/config/KEL_InfoFieldList.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

const char* DiskIcon(uint32_t kind) {
  switch (kind) {
    case KEL_VOLUME_LOCAL:
      return ":/images/quor_hard_disk_48px.png";
    case KEL_VOLUME_OPTICAL:
      return ":/images/quor_cdrom_disk_48px.png";
    case KEL_VOLUME_REMOVABLE:
      return ":/images/quor_removable_disk_48px.png";
    case KEL_VOLUME_NETWORK:
      return ":/images/quor_network_drive_48px.png";
    case KEL_VOLUME_RAMDISK:
      return ":/images/quor_ram_disk_48px.png";
    case KEL_VOLUME_FLOPPY:
      return ":/images/quor_floppy_disk_48px.png";
    default:
      return ":/images/quor_errors_16px.png";
  }
}

const char* StatusIcon(uint32_t code) {
  static const char* const icons[] = {
      ":/images/gnc_16px.png", ":/images/gau_16px.png",           ":/images/gad_16px.png",
      ":/images/yad_16px.png", ":/images/rad_16px.png",           ":/images/quor_warning_16px.png",
      ":/images/quor_error_16px.png"};
  return code < 7 ? icons[code] : ":/images/quor_errors_16px.png";
}

QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }

// The Name column's width at least, and what a List cell adds to its icon
// and text (margins and the gap between them).
constexpr int kNameColumnWidth = 260;
constexpr int kListCellPadding = 16;

}  // namespace

// --- columns -----------------------------------------------------------------

int KEL_QuorixGui::SetupDiskListColumns() {
  m_view->ShowDiskModel(1);
  QStandardItemModel* model = m_view->GetDiskModel();
  model->clear();
  model->setColumnCount(7);
  model->setHorizontalHeaderLabels({"", "Disk", "Type", "Space", "Free", "Status", "Tools"});
  QHeaderView* header = m_treeWidget->header();
  header->setSectionsClickable(false);
  header->setSortIndicatorShown(false);
  const int widths[] = {54, 90, 94, 110, 124, 124, 60};
  for (int column = 0; column < 7; ++column) m_treeWidget->setColumnWidth(column, widths[column]);
  m_treeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
  header->setSectionsMovable(false);
  m_treeWidget->setIconSize(QSize(48, 48));
  m_treeWidget->setAlternatingRowColors(true);
  m_treeWidget->setDragEnabled(false);
  m_treeWidget->setDropIndicatorShown(false);
  return 1;
}

int KEL_QuorixGui::SetupDetailsColumns() {
  m_view->ShowDiskModel(0);
  std::vector<std::pair<QString, int>> columns;
  std::vector<int> widths;
  for (auto* node = m_context.GetConfigUser()->GetDetailedColumns()->GetHead(); node; node = node->GetNext()) {
    const KEL_InfoField* field = node->GetItem();
    if (!field || !field->GetEnabled()) continue;
    columns.emplace_back(Utf8(field->GetName()), static_cast<int>(field->GetType()));
    widths.push_back(static_cast<int>(field->GetWidth()));
  }
  m_view->GetFileModel()->SetColumns(columns);
  QHeaderView* header = m_treeWidget->header();
  header->setSectionsClickable(true);
  // The kept sort needs its column still shown; else the names' order.
  if (m_sortColumn < 1 || m_sortColumn >= static_cast<int>(columns.size()) + 2) {
    m_sortColumn = 1;
    m_sortDescending = 0;
  }
  ShowSortIndicator();
  m_treeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_sizingColumns = 1;
  m_treeWidget->setColumnWidth(0, 22);
  m_treeWidget->setColumnWidth(1, kNameColumnWidth);
  for (size_t i = 0; i < widths.size(); ++i) {
    m_treeWidget->setColumnWidth(static_cast<int>(i) + 2, widths[i]);
  }
  m_sizingColumns = 0;
  m_columnWidths = widths;
  m_userSizedColumns.clear();
  if (!m_columnsWatched) {
    m_columnsWatched = 1;
    // A section the user sized keeps its size, and its width is kept in the
    // column's settings. The program's own sizing, the disk list's columns
    // and the last section's stretch are not the user's.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int size) {
      if (m_sizingColumns || m_expManager->GetLocation()->IsComputerRoot()) return;
      if (header->stretchLastSection() && column == header->count() - 1) return;
      if (std::find(m_userSizedColumns.begin(), m_userSizedColumns.end(), column) ==
          m_userSizedColumns.end()) {
        m_userSizedColumns.push_back(column);
      }
      int index = 2;
      for (auto* node = m_context.GetConfigUser()->GetDetailedColumns()->GetHead(); node; node = node->GetNext()) {
        KEL_InfoField* field = node->GetItem();
        if (!field || !field->GetEnabled()) continue;
        if (index++ == column) field->SetWidth(static_cast<uint32_t>(size));
      }
    });
  }
  header->setSectionsMovable(false);
  m_treeWidget->setIconSize(QSize(16, 16));
  m_treeWidget->setAlternatingRowColors(false);
  m_treeWidget->setDragEnabled(true);
  m_treeWidget->setDropIndicatorShown(true);
  return 1;
}

int KEL_QuorixGui::FitViewToContents() {
  KEL_ExpModel* model = m_view->GetFileModel();
  if (m_expManager->GetLocation()->IsComputerRoot()) {
    FitDiskColumns();
    return 1;
  }
  if (model->rowCount() == 0) return 1;
  if (m_viewMode == KEL_VIEW_DETAILS && m_treeWidget) {
    QHeaderView* header = m_treeWidget->header();
    auto userSized = [this](int column) {
      return std::find(m_userSizedColumns.begin(), m_userSizedColumns.end(), column) !=
             m_userSizedColumns.end();
    };
    // Every column as wide as its texts (never below its stored width); a
    // column the user sized keeps its size.
    std::vector<int> widths(static_cast<size_t>(model->columnCount()), 0);
    int others = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
      int& width = widths[static_cast<size_t>(column)];
      if (column == 0 || userSized(column)) {
        width = header->sectionSize(column);
      } else {
        const int wanted = std::max(static_cast<QAbstractItemView*>(m_treeWidget)->sizeHintForColumn(column),
                                    header->sectionSizeHint(column));
        const size_t set = static_cast<size_t>(column - 2);
        const int least = column == 1 ? kNameColumnWidth
                                      : (set < m_columnWidths.size() ? m_columnWidths[set] : 0);
        width = std::max(least, wanted);
      }
      if (column != 1) others += width;
    }
    // The name takes what it needs when everything fits; where it cannot,
    // a long name gives way, keeping at least three fifths of the view or
    // whatever the other columns leave it.
    const int room = m_treeWidget->viewport()->width();
    int& name = widths[1];
    if (others + name > room) {
      name = std::max(kNameColumnWidth, std::min(name, std::max(room * 3 / 5, room - others)));
    }
    m_sizingColumns = 1;
    for (int column = 1; column < model->columnCount(); ++column) {
      if (!userSized(column)) header->resizeSection(column, widths[static_cast<size_t>(column)]);
    }
    m_sizingColumns = 0;
  } else if (m_viewMode == KEL_VIEW_LIST && m_listWidget) {
    // Cells as wide as the widest name (not the first one's width), so
    // names are cut only where the view has no room for them.
    const QFontMetrics metrics(m_listWidget->font());
    int widest = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
      widest = std::max(widest, metrics.horizontalAdvance(model->GetText(row)));
    }
    const QSize icon = m_listWidget->iconSize();
    const int room = std::max(100, m_listWidget->viewport()->width() - 8);
    const int width = std::min(room, icon.width() + widest + kListCellPadding);
    const int height = std::max(icon.height(), metrics.height()) + 4;
    m_listWidget->setGridSize(QSize(width, height));
  }
  return 1;
}

// --- the disk list -------------------------------------------------------------

int KEL_QuorixGui::FillDiskList(const std::vector<tagKEL_DISK_VOLUME>* volumes) {
  if (!volumes) volumes = &m_expManager->GetVolumeList();
  QStandardItemModel* model = m_view->GetDiskModel();
  model->removeRows(0, model->rowCount());
  KEL_DiskList* history = m_context.GetConfigUser()->GetDiskList();
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  for (const tagKEL_DISK_VOLUME& volume : *volumes) {
    QList<QStandardItem*> cells;
    for (int column = 0; column < 7; ++column) {
      auto* cell = new QStandardItem();
      cell->setEditable(false);
      cell->setData(KEL_EXP_ITEM_DIRECTORY, KEL_ROLE_ITEM_TYPE);
      cells << cell;
    }
    cells[0]->setData(QVariant::fromValue(
                          static_cast<void*>(const_cast<tagKEL_DISK_VOLUME*>(&volume))),
                      KEL_ROLE_RECORD);
    cells[0]->setIcon(QIcon(DiskIcon(volume.kind)));
    // Bold in the palette's text colour: readable on light and dark themes.
    cells[1]->setFont(bold);
    cells[1]->setText(Utf8(volume.rootPath) + "\n" + Utf8(volume.device));
    cells[2]->setText(Utf8(volume.label) + "\n" + Utf8(volume.fsType));
    int statusCode = -1;
    const KEL_Disk* disk = history ? history->FindDisk(volume.serial) : nullptr;
    if (disk) {
      statusCode = static_cast<int>(disk->GetStatusCode());
      cells[5]->setIcon(QIcon(StatusIcon(disk->GetStatusCode())));
      cells[5]->setText(Utf8(disk->GetStatusText()));
    } else {
      cells[5]->setIcon(QIcon(":/images/quor_idle_16px.png"));
      cells[5]->setText("NA");
    }
    if (volume.totalBytes == 0) {
      cells[3]->setText("Total: NA\nUsed: NA");
    } else {
      const uint64_t used =
          volume.freeBytes > volume.totalBytes ? 0 : volume.totalBytes - volume.freeBytes;
      cells[3]->setText(QString("Total: %1\nUsed: %2")
                            .arg(QString::fromStdString(KEL_FormatSizeString(volume.totalBytes)),
                                 QString::fromStdString(KEL_FormatSizeString(used))));
    }
    // A picture at its own size: an icon would be scaled into 48 x 48.
    cells[4]->setData(KEL_DrawDiskBar(volume, statusCode, font()), Qt::DecorationRole);
    model->appendRow(cells);
    // Every disk but a floppy gets its tile.
    if (volume.kind != KEL_VOLUME_FLOPPY && m_treeWidget->model() == model) {
      m_treeWidget->setIndexWidget(
          model->index(model->rowCount() - 1, 6),
          new KEL_DiskControlItem(m_treeWidget, this, m_context, &volume));
    }
  }
  if (model->rowCount() > 0) m_treeWidget->scrollTo(model->index(0, 0));
  m_treeWidget->setCurrentIndex(QModelIndex());
  FitDiskColumns();
  m_selection->UpdateStatusText();
  return 1;
}

void KEL_QuorixGui::FitDiskColumns() {
  if (m_treeWidget->model() != m_view->GetDiskModel()) return;
  // The disks' names, kinds, sizes and states are never cut: their columns
  // grow to their texts and the font.
  for (int column = 1; column <= 5; ++column) {
    const int wanted = std::max(static_cast<QAbstractItemView*>(m_treeWidget)->sizeHintForColumn(column),
                                m_treeWidget->header()->sectionSizeHint(column));
    if (wanted > m_treeWidget->columnWidth(column)) m_treeWidget->setColumnWidth(column, wanted);
  }
}

// --- file rows -----------------------------------------------------------------

int KEL_QuorixGui::ElideText(const char* text, int width, const QFontMetrics& metrics,
                             char* out) {
  const int limit = width - 16;
  QString shown = QString::fromUtf8(text ? text : "");
  QByteArray bytes;
  if (metrics.horizontalAdvance(shown) <= limit) {
    bytes = shown.toUtf8();
  } else {
    while (!shown.isEmpty() && metrics.horizontalAdvance(shown) > limit) {
      int cut = 1;
      if (shown.size() >= 2 && shown.at(shown.size() - 1).isLowSurrogate() &&
          shown.at(shown.size() - 2).isHighSurrogate()) {
        cut = 2;
      }
      shown.chop(cut);
    }
    bytes = (shown + " ...").toUtf8();
  }
  // Never a split UTF-8 sequence at the end of the buffer.
  int length = std::min<int>(static_cast<int>(bytes.size()), 255);
  while (length > 0 && length < bytes.size() &&
         (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(out, bytes.constData(), static_cast<size_t>(length));
  out[length] = '\0';
  return 1;
}

int KEL_QuorixGui::AddDirectoryRow(int /*index*/, tagKEL_EXP_ITEM* item) {
  if (m_viewMode < 0 || m_viewMode > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid view mode - %ld", static_cast<long>(m_viewMode));
    return 0;
  }
  QString text;
  if (m_viewMode == KEL_VIEW_THUMBNAILS) {
    char fitted[256];
    ElideText(QFile::decodeName(item->name).toUtf8().constData(), 94, fontMetrics(), fitted);
    text = QString::fromUtf8(fitted);
  } else {
    text = QFile::decodeName(item->name);
  }
  m_view->GetFileModel()->AddDirectory(item, text);
  return 1;
}

int KEL_QuorixGui::AddFileRow(tagKEL_EXP_ITEM* item) {
  if (m_viewMode < 0 || m_viewMode > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid view mode - %ld", static_cast<long>(m_viewMode));
    return 0;
  }
  KEL_ExpModel* model = m_view->GetFileModel();
  const char* extension = KEL_GetExtension(item->name);
  int fileType = -1;
  size_t dot = 0;
  if (extension) {
    dot = static_cast<size_t>(extension - item->name) - 1;
    if (*extension) {
      char upper[256];
      size_t n = 0;
      for (; extension[n] && n < sizeof upper - 1; ++n) {
        const char c = extension[n];
        upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
      upper[n] = '\0';
      fileType = model->FindFileType(upper);
    }
  }
  QByteArray name(item->name);
  // A name that starts with its dot (".profile") keeps it.
  if (m_hideExtensions && extension && dot != 0) name.truncate(static_cast<int>(dot));
  QString text = QFile::decodeName(name);
  if (m_viewMode == KEL_VIEW_THUMBNAILS) {
    char fitted[256];
    ElideText(text.toUtf8().constData(), 94, fontMetrics(), fitted);
    text = QString::fromUtf8(fitted);
  }
  model->AddFile(item, text, fileType);
  return 1;
}

// --- sorting ------------------------------------------------------------------

int KEL_QuorixGui::GetSortColumn() {
  return m_expManager->GetLocation()->IsComputerRoot() ? -1 : m_sortColumn;
}

void KEL_QuorixGui::ShowSortIndicator() {
  if (!m_treeWidget) return;
  QHeaderView* header = m_treeWidget->header();
  const bool shown = m_viewMode == KEL_VIEW_DETAILS && !m_expManager->GetLocation()->IsComputerRoot();
  if (shown) {
    header->setSortIndicator(m_sortColumn, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  header->setSortIndicatorShown(shown);
}

int KEL_QuorixGui::SortListingAndRefill() {
  KEL_ExpLocation* location = m_expManager->GetLocation();
  if (location->IsComputerRoot() || location->GetItemCount() < 2) return 0;
  // The rows point at the items the sort relinks: they go first.
  m_view->GetFileModel()->Clear();
  location->SortItems(m_sortColumn, m_sortDescending);
  StartLocationView();
  return 1;
}

void KEL_QuorixGui::ViewSectionClicked(int column) {
  if (m_viewMode != KEL_VIEW_DETAILS || m_expManager->GetLocation()->IsComputerRoot()) return;
  // The icon column has no sort key: it would only undo the order.
  if (column < 1) return;
  if (column == m_sortColumn) {
    m_sortDescending = !m_sortDescending;
  } else {
    m_sortDescending = 0;
  }
  m_sortColumn = column;
  ShowSortIndicator();
  StopReadingDirectory();
  // The rows point at the items the sort relinks: they go first.
  m_view->GetFileModel()->Clear();
  m_expManager->GetLocation()->SortItems(column, m_sortDescending);
  StartLocationView();
}
