#pragma once
// The rows of the navigator's file views: one flat item model shared by the
// Details tree and the List, Icons and Thumbnails list, so a folder of
// 100,000 entries costs one small record per row, not a widget item with
// its own texts and icons. Texts, icons and thumbnails are made when a view
// asks for a visible row; only the shown name is kept per row.
//
// Rows are added in two pending groups (folders, which go after the folders
// already shown, and files, which go at the end) and published together by
// Flush, so a batch of rows is one insertion for the views.
//
// The rows point at the listed location's item records: the model must be
// cleared before the location drops them (a new read, or a sort).
//
// GUI thread only.

#include <QAbstractTableModel>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>
#include <vector>

#include "app/navigator/KEL_ExpLocation.h"

class KEL_QuorConfigUser;
class QPalette;
class QWidget;

// The contrast ratio of two colours (1 to 21), by their relative luminance.
double KEL_ColourContrast(const QColor& a, const QColor& b);
// A row colour chosen for a light view, as it shows on `palette`: itself
// on a light base, a tint of the base on a dark one.
QColor KEL_RowColourOnPalette(const QColor& colour, const QPalette& palette);
// The text colour of a row with `background`: `wanted` (a file type's own
// colour, none for the palette's) where it reads on a light base, else the
// palette's text, else black or white.
QColor KEL_RowTextOnPalette(const QColor& wanted, const QColor& background, const QPalette& palette);

// The record of a row (column 0), as a void pointer.
inline constexpr int KEL_ROLE_RECORD = Qt::UserRole;
// The row's own item type (1000 folder or disk, 1001 file).
inline constexpr int KEL_ROLE_ITEM_TYPE = Qt::UserRole + 1;

class KEL_ExpModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A file type's look and names, copied from the user configuration when
  // a fill starts.
  struct FileType {
    std::string extension;  // upper case
    QString displayName;
    QColor background;  // invalid: none
    QColor foreground;
    int bold = 0;
  };

  explicit KEL_ExpModel(QObject* parent = nullptr);

  // Column 0 (icon) and 1 ("Name"), then one per entry: its header and
  // column type (0 size .. 5 attributes). Drops every row.
  void SetColumns(const std::vector<std::pair<QString, int>>& detailed);
  // The view mode the rows are made for (0 Details .. 3 Thumbnails), the
  // file types, and the frames the thumbnails are drawn on. Drops every row.
  void Prepare(int viewMode, std::vector<FileType> fileTypes, const QPixmap* folderFrame,
               const QPixmap* folderLinkFrame, const QPixmap* blankFrame);
  void Clear();

  // Pending rows. `text` is the text the row shows (the name, maybe
  // without its extension or shortened). `fileType`: index of Prepare's
  // list, or -1.
  void AddDirectory(tagKEL_EXP_ITEM* item, const QString& text);
  void AddFile(tagKEL_EXP_ITEM* item, const QString& text, int fileType);
  // Publishes the pending rows: folders after the shown folders, files at
  // the end.
  void Flush();

  // The file type of an upper-case extension: its index, or -1.
  int FindFileType(const char* extension) const;
  // The Type column's text of a file row.
  QString FileTypeText(const tagKEL_EXP_ITEM* item, int fileType) const;
  // The thumbnail of a file (a frame with the picture centred on it).
  QPixmap MakeThumbnail(const tagKEL_EXP_ITEM* item) const;

  int GetViewMode() const { return m_viewMode; }
  int GetDirectoryRows() const { return m_dirRows; }
  tagKEL_EXP_ITEM* GetItem(int row) const;
  int GetItemType(int row) const;
  QString GetText(int row) const;
  int GetColumnType(int column) const;  // -1 for columns 0 and 1

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Background of one row (a drop target) as it looks on a light view,
  // an invalid colour to remove it. The row shows it through the palette.
  void SetRowBackground(int row, const QColor& colour);
  // The widget whose palette the row colours follow (the view holder);
  // none: the application's.
  void SetPaletteSource(const QWidget* widget) { m_paletteSource = widget; }

  // In-place rename: the one row whose name cell can be edited (-1 none),
  // and the text a row shows. An editor's text lands in the row's text.
  void SetEditableRow(int row);
  int GetEditableRow() const { return m_editableRow; }
  void SetText(int row, const QString& text);
  // The column that shows the name in the current view mode.
  int NameColumn() const { return m_viewMode == 0 ? 1 : 0; }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  struct Row {
    tagKEL_EXP_ITEM* item;
    QString text;
    int type;
    int fileType;
  };
  QPalette Palette() const;
  QIcon ItemIcon(const tagKEL_EXP_ITEM* item) const;
  QVariant CellText(const Row& row, int column) const;
  QVariant Decoration(const Row& row) const;

  std::vector<Row> m_rows;
  std::vector<Row> m_pendingDirs;
  std::vector<Row> m_pendingFiles;
  int m_dirRows = 0;
  int m_editableRow = -1;
  int m_viewMode = 0;
  std::vector<std::pair<QString, int>> m_columns;  // from column 2 on
  std::vector<FileType> m_fileTypes;
  QHash<QString, int> m_fileTypeIndex;
  const QPixmap* m_folderFrame = nullptr;
  const QPixmap* m_folderLinkFrame = nullptr;
  const QPixmap* m_blankFrame = nullptr;
  QIcon m_icons[8];  // folder, folder link, file, file link by size (16, large)
  mutable QHash<const void*, QIcon> m_itemIcons;        // by the factory's picture
  mutable QCache<const void*, QPixmap> m_thumbnails{2048};  // by item
  QHash<const void*, QColor> m_backgrounds;              // by item
  const QWidget* m_paletteSource = nullptr;
};
