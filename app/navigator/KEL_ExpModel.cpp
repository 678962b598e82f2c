/*
 * Holds the listed entries as flat rows, folders before files, and answers a view's requests for
 * text, icons, colours and edit state. A fill starts with Prepare, which empties the model and
 * sets the mode and file types; AddDirectory and AddFile then collect rows that stay unseen until
 * Flush. After that, data() builds the answer for a cell on request, through CellText, Decoration
 * and the palette helpers, and keeps converted pictures and thumbnails for reuse. Rows, thumbnails
 * and row backgrounds depend on the addresses of the item records, so Clear drops all three
 * together.
 */
#include "app/navigator/KEL_ExpModel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/path/KEL_Path.h"
#include "platform/text/KEL_Text.h"

namespace {

// Indexes into m_icons: Prepare fills these four slots and Decoration picks one by item type and
// link flag.
enum IconSlot { kFolder, kFolderLink, kFile, kFileLink };

// Text that reads on its background: the contrast of WCAG's body text.
constexpr double kLeastContrast = 4.5;

}  // namespace

double KEL_ColourContrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& colour) {
    // Undoes the sRGB curve, because the weighted sum below is a luminance only on linear channel
    // values.
    auto channel = [](double value) {
      return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. Black on white
  // gives 1.05 / 0.05 = 21, two equal colours give 1, and the 0.05 keeps the divisor above zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor KEL_RowColourOnPalette(const QColor& colour, const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  if (!colour.isValid() || base.lightness() >= 128) return colour;
  // On a dark base: a tint of the colour, stronger the further the colour
  // is from white (white rows stay as the base).
  const double tint = std::min(0.5, 1.5 * (255 - colour.lightness()) / 255.0);
  // With a lightness of 204 the tint is 1.5 * 51 / 255 = 0.3, so a base channel of 30 and a colour
  // channel of 204 give 30 + 174 * 0.3 = 82.2, stored as 82. The 0.5 cap is reached at lightness
  // 170, so darker colours go halfway and no further.
  auto mix = [tint](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * tint)); };
  return QColor(mix(base.red(), colour.red()), mix(base.green(), colour.green()),
                mix(base.blue(), colour.blue()));
}

QColor KEL_RowTextOnPalette(const QColor& wanted, const QColor& background, const QPalette& palette) {
  // The row's own text colour where it reads; else the palette's; else
  // black or white, whichever reads better.
  const bool darkBase = palette.color(QPalette::Base).lightness() < 128;
  // On a dark base the wanted colour is replaced by an invalid one, which the loop skips, so the
  // palette's text colour is tried first there.
  const QColor candidates[] = {darkBase ? QColor() : wanted, palette.color(QPalette::Text)};
  for (const QColor& candidate : candidates) {
    if (candidate.isValid() && KEL_ColourContrast(candidate, background) >= kLeastContrast) return candidate;
  }
  const QColor black(Qt::black), white(Qt::white);
  // The two contrasts multiply to 21 for any background, so the better one is at least the square
  // root of 21, about 4.58, which is above kLeastContrast.
  return KEL_ColourContrast(black, background) >= KEL_ColourContrast(white, background) ? black : white;
}

KEL_ExpModel::KEL_ExpModel(QObject* parent) : QAbstractTableModel(parent) {}

void KEL_ExpModel::SetColumns(const std::vector<std::pair<QString, int>>& detailed) {
  beginResetModel();
  m_rows.clear();
  // Pending rows go too, or a later Flush would publish rows collected before the reset.
  m_pendingDirs.clear();
  m_pendingFiles.clear();
  m_dirRows = 0;
  m_editableRow = -1;
  m_columns = detailed;
  m_thumbnails.clear();
  m_backgrounds.clear();
  endResetModel();
}

// Clear comes first so that no row is left to be drawn with a mix of old and new mode, types and
// icons. The three frames are kept as plain pointers and must outlive their use here; a null
// folder frame gives an empty icon, a null blank frame a plain 96 x 96 pixmap.
void KEL_ExpModel::Prepare(int viewMode, std::vector<FileType> fileTypes,
                           const QPixmap* folderFrame, const QPixmap* folderLinkFrame,
                           const QPixmap* blankFrame) {
  Clear();
  m_viewMode = viewMode;
  m_fileTypes = std::move(fileTypes);
  m_fileTypeIndex.clear();
  for (size_t i = 0; i < m_fileTypes.size(); ++i) {
    const QString key = QString::fromStdString(m_fileTypes[i].extension);
    // When two file types share an extension, the first in the list wins.
    if (!m_fileTypeIndex.contains(key)) m_fileTypeIndex.insert(key, static_cast<int>(i));
  }
  m_folderFrame = folderFrame;
  m_folderLinkFrame = folderLinkFrame;
  m_blankFrame = blankFrame;
  // Only mode 2 needs the large pictures: mode 3 uses the frames and thumbnails instead of
  // m_icons.
  const bool large = viewMode == 2;
  m_icons[kFolder] = QIcon(large ? ":/images/quor_folder.png" : ":/images/quor_folder_16px.png");
  m_icons[kFolderLink] =
      QIcon(large ? ":/images/quor_folder_link.png" : ":/images/quor_folder_link_16px.png");
  m_icons[kFile] = QIcon(large ? ":/images/quor_file.png" : ":/images/quor_file_16px.png");
  m_icons[kFileLink] =
      QIcon(large ? ":/images/quor_file_link.png" : ":/images/quor_file_link_16px.png");
}

void KEL_ExpModel::Clear() {
  beginResetModel();
  m_rows.clear();
  m_editableRow = -1;
  // Clearing a vector keeps its capacity; this asks for the memory of a large folder to be given
  // back.
  m_rows.shrink_to_fit();
  m_pendingDirs.clear();
  m_pendingFiles.clear();
  m_dirRows = 0;
  m_itemIcons.clear();
  // Both of these are keyed by item address. A new record could be allocated at an old address and
  // would then show the previous item's thumbnail or background.
  m_thumbnails.clear();
  m_backgrounds.clear();
  endResetModel();
}

void KEL_ExpModel::AddDirectory(tagKEL_EXP_ITEM* item, const QString& text) {
  m_pendingDirs.push_back({item, text, KEL_EXP_ITEM_DIRECTORY, -1});
}

void KEL_ExpModel::AddFile(tagKEL_EXP_ITEM* item, const QString& text, int fileType) {
  m_pendingFiles.push_back({item, text, KEL_EXP_ITEM_FILE, fileType});
}

// Folders must go in before the files' first row is computed. With 3 folders and 5 files shown and
// 2 folders and 4 files pending, the folders become rows 3 and 4, then the files start at row 10.
// Each change to m_rows sits between Qt's begin and end calls, as views need to keep their indexes
// right.
void KEL_ExpModel::Flush() {
  if (!m_pendingDirs.empty()) {
    const int first = m_dirRows;
    const int count = static_cast<int>(m_pendingDirs.size());
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_rows.insert(m_rows.begin() + first, m_pendingDirs.begin(), m_pendingDirs.end());
    m_dirRows += count;
    m_pendingDirs.clear();
    endInsertRows();
  }
  if (!m_pendingFiles.empty()) {
    const int first = static_cast<int>(m_rows.size());
    const int count = static_cast<int>(m_pendingFiles.size());
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_rows.insert(m_rows.end(), m_pendingFiles.begin(), m_pendingFiles.end());
    m_pendingFiles.clear();
    endInsertRows();
  }
}

// The lookup is exact, so the caller must pass upper case. A missing or empty extension gives -1
// even if a file type is listed with an empty one.
int KEL_ExpModel::FindFileType(const char* extension) const {
  if (!extension || !*extension) return -1;
  return m_fileTypeIndex.value(QString::fromUtf8(extension), -1);
}

// The configured display name comes first, then a text made from the extension: "txt" gives "TXT
// File", or "TXT File (Link)" for a link. Without an extension it is just "File".
QString KEL_ExpModel::FileTypeText(const tagKEL_EXP_ITEM* item, int fileType) const {
  if (fileType >= 0 && fileType < static_cast<int>(m_fileTypes.size())) {
    QString text = m_fileTypes[fileType].displayName;
    if (item->isLink) text += " (Link)";
    return text;
  }
  const char* extension = KEL_GetExtension(item->name);
  if (extension && *extension) {
    QByteArray upper(extension);
    // Only ASCII letters are raised; the bytes of longer UTF-8 characters lie outside a to z and
    // stay intact.
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return QString::fromUtf8(upper) + (item->isLink ? " File (Link)" : " File");
  }
  return item->isLink ? "File (Link)" : "File";
}

QPixmap KEL_ExpModel::MakeThumbnail(const tagKEL_EXP_ITEM* item) const {
  // Painting goes onto a copy, so the shared blank frame stays unpainted for the next file.
  QPixmap frame = m_blankFrame ? m_blankFrame->copy() : QPixmap(96, 96);
  // One painter per thumbnail, ended before the frame is handed out.
  QPainter painter(&frame);
  // Covers pixels 1 to 94, which leaves a one-pixel border of the 96-pixel frame visible.
  painter.fillRect(QRect(1, 1, 94, 94), QColor("#F0F0F0"));
  if (item->icon && !item->icon->GetImage().isNull()) {
    const QImage& image = item->icon->GetImage();
    // A picture 32 pixels wide starts at 48 - 16 = 32. One larger than the frame gets a negative
    // start and is clipped evenly on both sides.
    painter.drawImage(48 - image.width() / 2, 48 - image.height() / 2, image);
  } else {
    const QPixmap picture(item->isLink ? ":/images/quor_file_link_48px.png"
                                       : ":/images/quor_file_48px.png");
    painter.drawPixmap(48 - picture.width() / 2, 48 - picture.height() / 2, picture);
  }
  painter.end();
  return frame;
}

// Null for a row out of range, which SetRowBackground relies on as its own range check.
tagKEL_EXP_ITEM* KEL_ExpModel::GetItem(int row) const {
  return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row].item : nullptr;
}

int KEL_ExpModel::GetItemType(int row) const {
  return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row].type : 0;
}

QString KEL_ExpModel::GetText(int row) const {
  return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row].text : QString();
}

int KEL_ExpModel::GetColumnType(int column) const {
  // The detail columns are stored from index 0, so column 3 reads m_columns[1].
  if (column < 2 || column - 2 >= static_cast<int>(m_columns.size())) return -1;
  return m_columns[column - 2].second;
}

int KEL_ExpModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children in a flat table.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int KEL_ExpModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2 + static_cast<int>(m_columns.size());
}

Qt::ItemFlags KEL_ExpModel::flags(const QModelIndex& index) const {
  // An invalid index means the view's area outside the rows, which still accepts drops.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags =
      Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (index.row() == m_editableRow && index.column() == NameColumn()) flags |= Qt::ItemIsEditable;
  return flags;
}

void KEL_ExpModel::SetEditableRow(int row) { m_editableRow = row; }

// Changes the shown text only: the item's own name stays, and so does the thumbnail tool tip made
// from it.
void KEL_ExpModel::SetText(int row, const QString& text) {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  m_rows[row].text = text;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

bool KEL_ExpModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() != m_editableRow ||
      index.column() != NameColumn()) {
    return false;
  }
  SetText(index.row(), value.toString());
  return true;
}

// The caller must have checked that item->icon is set. Items that share one picture share one
// converted icon.
QIcon KEL_ExpModel::ItemIcon(const tagKEL_EXP_ITEM* item) const {
  auto found = m_itemIcons.constFind(item->icon);
  if (found != m_itemIcons.constEnd()) return *found;
  QIcon icon(QPixmap::fromImage(item->icon->GetImage()));
  m_itemIcons.insert(item->icon, icon);
  return icon;
}

QVariant KEL_ExpModel::Decoration(const Row& row) const {
  const tagKEL_EXP_ITEM* item = row.item;
  if (row.type == KEL_EXP_ITEM_DIRECTORY) {
    if (m_viewMode == 3) {
      const QPixmap* frame = item->isLink ? m_folderLinkFrame : m_folderFrame;
      return frame ? QIcon(*frame) : QIcon();
    }
    return m_icons[item->isLink ? kFolderLink : kFolder];
  }
  if (m_viewMode == 3) {
    if (QPixmap* cached = m_thumbnails.object(item)) return QIcon(*cached);
    auto* thumbnail = new QPixmap(MakeThumbnail(item));
    // The icon is made before the insert, because QCache takes ownership of the pixmap and may
    // delete it at once or later; the icon keeps its own reference to the pixels.
    QIcon icon(*thumbnail);
    m_thumbnails.insert(item, thumbnail);
    return icon;
  }
  if (item->icon && !item->icon->GetImage().isNull()) return ItemIcon(item);
  return m_icons[item->isLink ? kFileLink : kFile];
}

QVariant KEL_ExpModel::CellText(const Row& row, int column) const {
  if (column == 1) return row.text;
  const int type = GetColumnType(column);
  const tagKEL_EXP_ITEM* item = row.item;
  const bool folder = row.type == KEL_EXP_ITEM_DIRECTORY;
  auto text = [](const char* value) { return value ? QString::fromUtf8(value) : QString(); };
  switch (type) {
    case 0:
      // Folders and items marked nameOnly show an empty size cell rather than a number.
      if (folder || item->nameOnly) return QString();
      return QString::fromStdString(KEL_FormatSizeString(item->size));
    case 1:
      return text(item->createdText);
    case 2:
      return text(item->modifiedText);
    case 3:
      return text(item->accessedText);
    case 4:
      if (folder) return item->isLink ? "Directory (Link)" : "Directory";
      return FileTypeText(item, row.fileType);
    case 5:
      return text(item->attributes);
    default:
      return "Invalid Field Type";
  }
}

// The order of the checks sets the priority: record and type are answered in every view mode, a
// row's own background beats its file type's colours, and the modes other than Details then stop
// at column 0.
QVariant KEL_ExpModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const Row& row = m_rows[index.row()];
  const int column = index.column();
  if (role == KEL_ROLE_RECORD) {
    return column == 0 ? QVariant::fromValue(static_cast<void*>(row.item)) : QVariant();
  }
  if (role == KEL_ROLE_ITEM_TYPE) return row.type;
  const bool colours = role == Qt::BackgroundRole || role == Qt::ForegroundRole;
  if (colours) {
    auto found = m_backgrounds.constFind(row.item);
    if (found != m_backgrounds.constEnd()) {
      const QPalette palette = Palette();
      const QColor background = KEL_RowColourOnPalette(*found, palette);
      if (role == Qt::BackgroundRole) return background;
      // No wanted colour is passed, so the file type's foreground has no say while the row has its
      // own background.
      return KEL_RowTextOnPalette(QColor(), background, palette);
    }
  }
  if (m_viewMode != 0) {
    if (column != 0) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return row.text;
    if (role == Qt::DecorationRole) return Decoration(row);
    if (role == Qt::ToolTipRole && m_viewMode == 3) return QString::fromUtf8(row.item->name);
    return {};
  }
  if (column == 0) {
    if (role == Qt::DecorationRole) return Decoration(row);
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::EditRole) return CellText(row, column);
  // A file type's look, on every column but the icon's, in Details only.
  if (row.fileType >= 0 && row.fileType < static_cast<int>(m_fileTypes.size())) {
    const FileType& look = m_fileTypes[row.fileType];
    if (role == Qt::FontRole && look.bold) {
      QFont font;
      font.setWeight(QFont::Bold);
      return font;
    }
    // The type's colours are chosen for a light view: on another palette
    // they become a tint of it with text that reads on that tint.
    if (colours && (look.background.isValid() || look.foreground.isValid())) {
      const QPalette palette = Palette();
      const QColor background = look.background.isValid() ? KEL_RowColourOnPalette(look.background, palette)
                                                          : palette.color(QPalette::Base);
      // A type with only a foreground returns no background, so the view paints its usual one; the
      // base colour serves just to judge whether the text reads.
      if (role == Qt::BackgroundRole) return look.background.isValid() ? QVariant(background) : QVariant();
      return KEL_RowTextOnPalette(look.foreground, background, palette);
    }
  }
  return {};
}

QVariant KEL_ExpModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QString();
  if (section == 1) return QString("Name");
  if (section - 2 < static_cast<int>(m_columns.size())) return m_columns[section - 2].first;
  return {};
}

// Read anew on each request, so a changed palette takes effect at the next repaint without
// refilling. A palette source must stay alive while it is set.
QPalette KEL_ExpModel::Palette() const {
  return m_paletteSource ? m_paletteSource->palette() : QGuiApplication::palette();
}

void KEL_ExpModel::SetRowBackground(int row, const QColor& colour) {
  tagKEL_EXP_ITEM* item = GetItem(row);
  if (!item) return;
  if (colour.isValid()) {
    // Keyed by item rather than row, so the colour stays with its entry when Flush inserts folders
    // above it.
    m_backgrounds.insert(item, colour);
  } else {
    m_backgrounds.remove(item);
  }
  // The foreground is announced as well, since the text colour is worked out from the background.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::BackgroundRole, Qt::ForegroundRole});
}
