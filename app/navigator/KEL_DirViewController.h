#pragma once
// The directory view's controller: the fill of the view from the directory
// reader (in slices, so the window stays responsive), the columns of the
// disk list and of the Details mode and their sizing, the sort the user
// chose (kept from folder to folder), the rows' names, the in-place rename,
// the type-ahead prefix, the key moves of the current row and the rows a
// fill leaves current. It works on the view the window made and attached,
// the directory reader and the selection model, and asks the rest of its
// host (KEL_DirViewHost); the window holds one and asks it. GUI thread
// only.

#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>

#include <string>
#include <vector>

#include "platform/disk/KEL_DiskVolume.h"
#include "platform/sync/KEL_Event.h"

class QAbstractItemView;
class QFontMetrics;
struct tagKEL_EXP_ITEM;
class KEL_AppContext;
class KEL_DirViewHost;
class KEL_ExpManager;
class KEL_QuorixListWidget;
class KEL_QuorixTreeWidget;
class KEL_QuorixView;
class KEL_SelectionModel;

class KEL_DirViewController : public QObject {
  Q_OBJECT

 public:
  // Every argument is borrowed and outlives the controller.
  KEL_DirViewController(KEL_DirViewHost& host, KEL_AppContext& context, KEL_ExpManager& reader,
                        KEL_SelectionModel& selection, QObject* parent = nullptr);
  ~KEL_DirViewController() override;
  KEL_DirViewController(const KEL_DirViewController&) = delete;
  KEL_DirViewController& operator=(const KEL_DirViewController&) = delete;

  // The view the controller works on, once the window made it; its Details
  // header's clicks sort from then on.
  void AttachView(KEL_QuorixView* view);

  // --- the fill --------------------------------------------------------------
  // 1 while a fill runs.
  int IsReading() const { return m_reading; }
  // Starts the fill of a freshly read location (the disk list at once). 1.
  int StartDirectoryView();
  // Starts a refill from the listed location (after a sort or a filter). 1.
  int StartLocationView();
  // Ends a running fill, keeping the rows so far. 1.
  int StopReadingDirectory();
  // Rows of the disk list from the reader's volumes (or `volumes`, which
  // must outlive the rows). 1.
  int FillDiskList(const std::vector<tagKEL_DISK_VOLUME>* volumes = nullptr);
  // One slice of a fill from the reader's batches, or of a refill from the
  // listing; the next one is queued until the fill ends.
  void UpdateDirectoryView();
  void UpdateLocationView();

  // --- columns ---------------------------------------------------------------
  // Columns of the disk list and of the Details mode. 1.
  int SetupDiskListColumns();
  int SetupDetailsColumns();
  // Sizes the shown view to what the fill put in it: the Details columns to
  // their texts and the font (never below their set widths; a column the
  // user sized keeps that size; the Name column gives way only where the
  // columns cannot all fit), the List mode's cells to the widest name, the
  // disk list's columns to theirs. Run again when the font or the view's
  // width changes. 1.
  int FitViewToContents();
  // The disk list's text columns grown to their texts and the font.
  void FitDiskColumns();

  // --- rows ------------------------------------------------------------------
  // Row builders of the file views: 1, or 0 for an invalid view mode. The
  // rows show on the next Flush of the model (the fill does it).
  int AddDirectoryRow(int index, tagKEL_EXP_ITEM* item);
  int AddFileRow(tagKEL_EXP_ITEM* item);
  // Fits a UTF-8 text to `width` - 16 pixels, ending a cut one in " ...";
  // `out` holds 256 bytes. 1.
  static int ElideText(const char* text, int width, const QFontMetrics& metrics, char* out);
  // The text a row shows for an item (extension hidden as the options say).
  QString ShownName(const tagKEL_EXP_ITEM* item) const;
  // 1 when an item of the listing has exactly this name.
  int IsListedName(const std::string& name) const;

  // --- in-place rename -------------------------------------------------------
  // Opens the selected item's name for editing in the view.
  void Rename();
  // The view widgets' editor closed; `accept` when it closed with Enter. 1
  // when the edit ended with the old name restored.
  int FinishEditing(int accept);
  // Ends an edit, with the shown name put back when `restore` is set. 1.
  int EndEditing(int restore);
  // Renames the edited item to the text typed. 1 when the name was kept or
  // changed, 0 when refused or failed.
  int RenameEditedItem();
  // 0 no edit, 1 a folder, 2 a file is being edited.
  int GetEditMode() const { return m_editMode; }

  // --- sorting ---------------------------------------------------------------
  // The sort in force: -1 at the computer root, else the column the user
  // chose last (1, the names, at first).
  int GetSortColumn() const;
  int GetSortDescending() const { return m_sortDescending; }
  // The Details header's click: that column's sort, or the other way round
  // when it is already the sort; the view refilled in it.
  void ViewSectionClicked(int column);
  // The sort indicator of the Details header for the kept sort (hidden in
  // the other modes and at the computer root).
  void ShowSortIndicator();
  // After a read: sorts the listing by the kept sort and refills the view
  // from it. 0 when there is nothing to sort (no refill started).
  int SortListingAndRefill();

  // --- the current row -------------------------------------------------------
  // The view the key moves work on: at the computer root the disk list,
  // whatever the mode (none, reported, for an invalid mode).
  QAbstractItemView* KeyView(const char* caller);
  // Moves in the shown view: 1 done; 0 for an invalid view mode or when
  // nothing could be done.
  int SelectAll();
  int SelectFirstItem();
  int SelectLastItem();
  int SelectPreviousItem();
  int SelectNextItem();
  // Adds `key` (what a key typed) to the type-ahead prefix and selects the
  // first row whose name starts with the prefix (any case). 1; 0 for a
  // blank that would start a prefix (the view keeps it).
  int JumpToItem(const char* key);

  // --- the rows a fill leaves current ------------------------------------------
  // Before a run that changes the listed folder: 0 keeps no row, 1 the row
  // after the selection, 2 the selected rows (the first one current); the
  // view takes the focus back unless 0.
  void KeepRowAfterSelection(int keep);
  // Before opening a parent folder: the folder left (`name`, empty for the
  // first row's top) becomes current, the view takes the focus back.
  void KeepFolderLeft(const std::string& name);
  // The opening did not happen: no current row kept, no focus asked for.
  void DropKeptRow();
  // At the end of a fill: the rows kept for it (the folder left, the row
  // after a removal, the rows a copy took) current and selected, and the
  // focus back in the view when that was asked.
  void ApplyPendingRows();

 private:
  // Step shared by a fill and a refill: counters, reading flag, empty view.
  void PrepareFill();
  // The end of a fill: first row shown, "Refresh" back, status text.
  void EndFill(int refreshPanels);
  // The frames of the Thumbnails mode's pictures.
  void PaintFrames();
  int MoveToRow(QAbstractItemView* view, int row);
  // A status-bar message, text printf-style (cut at 511 bytes).
  void ShowStatus(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The selection model recounts the rows of `view`.
  void TellSelection(QAbstractItemView* view);

  KEL_DirViewHost& m_host;
  KEL_AppContext& m_context;
  KEL_ExpManager& m_reader;
  KEL_SelectionModel& m_selection;
  KEL_QuorixView* m_view = nullptr;
  KEL_QuorixTreeWidget* m_treeWidget = nullptr;
  KEL_QuorixListWidget* m_listWidget = nullptr;

  // The fill of the view.
  KEL_Event m_readStopEvent{1, 1};  // set: no read running
  QPixmap m_folderFrame;
  QPixmap m_folderLinkFrame;
  QPixmap m_blankFrame;
  int m_reading = 0;
  // The fill under way refills a folder just read in its sort: the side
  // panels follow when it ends.
  int m_panelsAfterRefill = 0;
  int m_dirRowCount = 0;
  int m_rowCount = 0;
  tagKEL_EXP_ITEM* m_resumeItem = nullptr;

  // The sort the user chose last, kept from folder to folder: natural name
  // order by default.
  int m_sortColumn = 1;
  int m_sortDescending = 0;
  // The type-ahead prefix and when its last letter came.
  QString m_typeAhead;
  QElapsedTimer m_typeAheadClock;
  // The Details columns' set widths (from column 2 on), the columns the
  // user sized, and whether the program is sizing them now.
  std::vector<int> m_columnWidths;
  std::vector<int> m_userSizedColumns;
  int m_sizingColumns = 0;
  int m_columnsWatched = 0;
  // The row the fill under way leaves current (the folder just left, the
  // row after a deleted selection); empty for the first row's top.
  std::string m_pendingCurrent;
  // Rows selected with it (the rows a copy took), and whether the view
  // takes the focus back when the fill ends.
  std::vector<std::string> m_pendingSelected;
  int m_pendingFocus = 0;
  // The in-place rename: its kind (0 none, 1 folder, 2 file), the name's
  // cell and the item.
  int m_editMode = 0;
  QPersistentModelIndex m_editedIndex;
  tagKEL_EXP_ITEM* m_editedRecord = nullptr;
};
