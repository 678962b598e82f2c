// The selection steps of the main window's view: the input lists every
// launcher works on, the selection counters, and the status-bar texts of
// the location, the selection, the disks and a pending copy or cut.
#include "app/navigator/KEL_SelectionModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionHost.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

std::string Size(uint64_t bytes) { return KEL_FormatSizeString(bytes); }

// The location's path and a name joined by one "/" ("/" and "srv" give
// "/srv").
std::string JoinSelectedPath(const char* location, const char* name) {
  std::string path = location;
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path + "/" + name;
}

// The rows of `view` that are selected, in row order.
std::vector<int> SelectedRows(QAbstractItemView* view) {
  std::vector<int> rows;
  if (!view->selectionModel()) return rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows(0)) {
    rows.push_back(index.row());
  }
  // Qt promises no order for selected rows. NameAfterSelection relies on the sorted one: it takes
  // the first and last row from it and runs a binary search on it.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The view that shows the file rows in `mode`.
QAbstractItemView* FileView(int mode, QAbstractItemView* tree, QAbstractItemView* list) {
  return mode == KEL_VIEW_DETAILS ? tree : list;
}

// A printf-style text in full (the host cuts it where it must).
std::string FormatText(const char* format, va_list args) {
  va_list copy;
  // The text is printed twice, once to measure and once to write, and a va_list can be walked only
  // once, so the measuring run gets a copy.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte is for the closing null, which lands on the string's own terminator: "3 Files"
  // measures 7, and 8 bytes are written.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

KEL_SelectionModel::KEL_SelectionModel(KEL_AppContext& context, KEL_ExpManager& expManager,
                                       KEL_SelectionHost& host, QObject* parent)
    : QObject(parent), m_context(context), m_expManager(expManager), m_host(host) {}

KEL_SelectionModel::~KEL_SelectionModel() = default;

void KEL_SelectionModel::Status(int kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  m_host.ShowStatus(kind, text);
}

void KEL_SelectionModel::Message(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  m_host.ShowMessage(level, text);
}

// Finds the neighbour of the selection: the nearest unselected row below the last selected one,
// else the nearest above the first. Of 8 rows with 2, 3 and 5 selected it is row 6; with 6 and 7
// selected nothing lies below, so it is row 5. A name is given rather than a row, as row numbers
// need not survive a new listing; it is empty when there is no such row.
std::string KEL_SelectionModel::NameAfterSelection() {
  if (m_expManager.GetLocation()->IsComputerRoot()) return {};
  QAbstractItemView* view = FileView(m_host.ViewMode(), m_host.TreeView(), m_host.ListView());
  if (!view) return {};
  const std::vector<int> rows = SelectedRows(view);
  if (rows.empty()) return {};
  KEL_ExpModel* model = m_host.FileModel();
  auto selected = [&rows](int row) { return std::binary_search(rows.begin(), rows.end(), row); };
  int pick = -1;
  for (int row = rows.back() + 1; row < model->rowCount() && pick < 0; ++row) {
    if (!selected(row)) pick = row;
  }
  for (int row = rows.front() - 1; row >= 0 && pick < 0; --row) {
    if (!selected(row)) pick = row;
  }
  const tagKEL_EXP_ITEM* item = pick < 0 ? nullptr : model->GetItem(pick);
  return item && item->name ? std::string(item->name) : std::string();
}

// Lists the current row's name first, when that row is selected, and the others in row order: rows
// 1, 4 and 6 with 4 current give 4, 1, 6. MakeRowCurrent can restore such a selection from the
// first name and the rest.
std::vector<std::string> KEL_SelectionModel::SelectedNames() {
  std::vector<std::string> names;
  if (m_expManager.GetLocation()->IsComputerRoot()) return names;
  QAbstractItemView* view = FileView(m_host.ViewMode(), m_host.TreeView(), m_host.ListView());
  if (!view || !view->selectionModel()) return names;
  KEL_ExpModel* model = m_host.FileModel();
  const QModelIndex current = view->currentIndex();
  const int currentRow =
      current.isValid() && view->selectionModel()->isRowSelected(current.row(), QModelIndex()) ? current.row() : -1;
  if (const tagKEL_EXP_ITEM* item = currentRow < 0 ? nullptr : model->GetItem(currentRow); item && item->name) {
    names.emplace_back(item->name);
  }
  for (int row : SelectedRows(view)) {
    const tagKEL_EXP_ITEM* item = model->GetItem(row);
    if (row != currentRow && item && item->name) names.emplace_back(item->name);
  }
  return names;
}

// Looks the names up in the rows now shown, makes `name` current and adds `alsoSelected` to the
// selection. Returns 0 and changes nothing if `name` is empty or absent, at the computer root, or
// without a usable view; names in `alsoSelected` that are gone are passed over.
int KEL_SelectionModel::MakeRowCurrent(const std::string& name, const std::vector<std::string>& alsoSelected) {
  if (name.empty() || m_expManager.GetLocation()->IsComputerRoot()) return 0;
  QAbstractItemView* view = FileView(m_host.ViewMode(), m_host.TreeView(), m_host.ListView());
  KEL_ExpModel* model = m_host.FileModel();
  if (!view || !view->selectionModel()) return 0;
  QItemSelectionModel* selection = view->selectionModel();
  QModelIndex found;
  QItemSelection others;
  for (int row = 0; row < model->rowCount(); ++row) {
    const tagKEL_EXP_ITEM* item = model->GetItem(row);
    if (!item || !item->name) continue;
    if (!found.isValid() && name == item->name) {
      found = model->index(row, model->NameColumn());
    } else if (std::find(alsoSelected.begin(), alsoSelected.end(), item->name) != alsoSelected.end()) {
      // The range spans all columns, because selectedRows and isRowSelected take a row as selected
      // only when its cells all are.
      others.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
    }
  }
  if (!found.isValid()) return 0;
  selection->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Has to follow setCurrentIndex: ClearAndSelect there would wipe these rows if they were
  // selected first.
  if (!others.isEmpty()) selection->select(others, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->scrollTo(found);
  view->setFocus(Qt::OtherFocusReason);
  UpdateSelectStatus();
  return 1;
}

// Mode 0 drops the pending copy or cut. Any other mode takes a snapshot of the input lists and
// their size, so later selections, which refill the input lists, cannot change what gets pasted;
// InitSelection must have run just before.
void KEL_SelectionModel::SetClipboardMode(unsigned long mode) {
  m_clipboardMode = mode;
  if (mode == 0) {
    m_clipDirs.clear();
    m_clipFiles.clear();
    m_clipFilesSize = 0;
    return;
  }
  m_clipDirs = m_inputDirs;
  m_clipFiles = m_inputFiles;
  m_clipFilesSize = m_selectedFilesSize;
}

// Turns the selected rows into the two input lists and the total file size, and returns 1 when
// there is at least one path. With `useLocationIfNone` an empty selection stands for the open
// folder, or for the local disks at the computer root. After a 0 the lists must not be used: they
// may be old, empty or, when a folder turned out missing, filled in part.
int KEL_SelectionModel::InitSelection(int showMessage, int useLocationIfNone) {
  const int mode = m_host.ViewMode();
  KEL_ExpLocation* location = m_expManager.GetLocation();
  const int root = location->IsComputerRoot();
  QAbstractItemView* view = nullptr;
  // The disks are shown by the tree alone, so at the computer root the view mode does not matter.
  if (root || mode == KEL_VIEW_DETAILS) {
    view = m_host.TreeView();
  } else if (mode >= 1 && mode <= 3) {
    view = m_host.ListView();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SelectionModel::InitSelection: invalid view mode - %ld",
               static_cast<long>(mode));
    return 0;
  }
  m_inputDirs.clear();
  m_inputFiles.clear();
  QAbstractItemModel* model = view->model();
  std::vector<int> rows = SelectedRows(view);
  bool onlyHardDisks = false;
  if (useLocationIfNone && rows.empty()) {
    if (!root) {
      m_inputDirs.push_back(location->GetPath());
      return 1;
    }
    // All rows are taken here and sorted out in the loop below, where `onlyHardDisks` drops the
    // volumes that are not local. A network disk the user selected is kept, as the flag stays
    // false then.
    for (int row = 0; row < model->rowCount(); ++row) rows.push_back(row);
    onlyHardDisks = true;
  }
  uint64_t total = 0;
  for (int row : rows) {
    const QModelIndex index = model->index(row, 0);
    const int type = index.data(KEL_ROLE_ITEM_TYPE).toInt();
    void* record = index.data(KEL_ROLE_RECORD).value<void*>();
    if (!record) continue;
    if (type == KEL_EXP_ITEM_DIRECTORY) {
      std::string path;
      // Disk rows come through this branch as well, so the record must be cast by location: a
      // volume here, a file item below.
      if (root) {
        const auto* volume = static_cast<const tagKEL_DISK_VOLUME*>(record);
        if (onlyHardDisks && volume->kind != KEL_VOLUME_LOCAL) continue;
        path = volume->rootPath;
      } else {
        path = JoinSelectedPath(location->GetPath(), static_cast<const tagKEL_EXP_ITEM*>(record)->name);
      }
      if (!KEL_IsPathExists(path.c_str())) {
        Message(5, "Selected directory (%s) does not exist", path.c_str());
        return 0;
      }
      m_inputDirs.push_back(path);
    } else if (type == KEL_EXP_ITEM_FILE) {
      const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
      // Folders add nothing: two files of 300 and 700 bytes and one folder give 1000.
      total += item->size;
      m_inputFiles.push_back(JoinSelectedPath(location->GetPath(), item->name));
    }
  }
  m_selectedFilesSize = total;
  if (!m_inputDirs.empty() || !m_inputFiles.empty()) return 1;
  if (showMessage) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           "Select one or more directories or files to process.");
  }
  return 0;
}

// Writes the status line for a counted selection and, for a single file, keeps its extension for
// OpenFileWith. The extension is emptied first, so a folder or several items leave none behind.
void KEL_SelectionModel::SelectionStatusText(const tagKEL_EXP_ITEM* last, unsigned long walked,
                                        unsigned long files, unsigned long dirs, uint64_t size) {
  m_selectedExtension[0] = '\0';
  if (walked == 1 && last) {
    if (last->type == KEL_EXP_ITEM_DIRECTORY) {
      const char* path = m_expManager.GetLocation()->GetPath();
      const bool diskRoot = KEL_IsDiskRoot(path) || std::strcmp(path, "/") == 0;
      const size_t length = std::strlen(path);
      const bool endsInSlash = length > 0 && path[length - 1] == '/';
      Status(1, "%s%s%s", path, diskRoot || endsInSlash ? "" : "/", last->name);
    } else {
      Status(1, "%s - Size %s", last->name, Size(last->size).c_str());
      const char* extension = KEL_GetExtension(last->name);
      size_t n = 0;
      // Copies at most the array's size less one, leaving room for the null, and raises only a to
      // z: "jpeg" becomes "JPEG", other bytes stay as they are.
      for (; extension && extension[n] && n < sizeof m_selectedExtension - 1; ++n) {
        const char c = extension[n];
        m_selectedExtension[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
      m_selectedExtension[n] = '\0';
    }
    return;
  }
  // A lone item has returned above, so files alone or folders alone are never exactly one here and
  // need no singular. Only the mixed case can read "1 Directory, 1 File".
  if (dirs == 0) {
    Status(1, "%lu Files, %s Selected", files, Size(size).c_str());
  } else if (files > 0) {
    Status(1, "%lu %s, %lu File%s Selected", dirs,
                      dirs == 1 ? "Directory" : "Directories", files, files == 1 ? "" : "s");
  } else {
    Status(1, "%lu Directories Selected", dirs);
  }
}

void KEL_SelectionModel::TreeItemSelected() {
  QAbstractItemView* tree = m_host.TreeView();
  const QModelIndex current = tree->currentIndex();
  if (!current.isValid() ||
      !tree->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
    return;
  }
  // Has to branch off before the loop: at the computer root the records are disk volumes, and the
  // cast below would misread them.
  if (m_expManager.GetLocation()->IsComputerRoot()) {
    UpdateDiskSelection();
    return;
  }
  unsigned long files = 0;
  unsigned long dirs = 0;
  unsigned long walked = 0;
  uint64_t size = 0;
  const tagKEL_EXP_ITEM* last = nullptr;
  QAbstractItemModel* model = tree->model();
  for (int row : SelectedRows(tree)) {
    const auto* item =
        static_cast<const tagKEL_EXP_ITEM*>(model->index(row, 0).data(KEL_ROLE_RECORD).value<void*>());
    if (!item) continue;
    ++walked;
    last = item;
    if (item->type == KEL_EXP_ITEM_DIRECTORY) {
      ++dirs;
    } else {
      ++files;
      size += item->size;
    }
  }
  m_selectedFiles = files;
  m_selectedDirs = dirs;
  m_selectedDisks = 0;
  m_selectedReadOnlyDisks = 0;
  // The counters follow the selection even during a pending copy or cut, but the status line then
  // keeps showing what is pending.
  if (m_clipboardMode == 0) SelectionStatusText(last, walked, files, dirs, size);
}

void KEL_SelectionModel::ListItemSelected() {
  QAbstractItemView* list = m_host.ListView();
  if (m_expManager.GetLocation()->IsComputerRoot()) return;
  const QModelIndex current = list->currentIndex();
  if (!current.isValid() || !list->selectionModel()->isSelected(current)) return;
  unsigned long files = 0;
  unsigned long dirs = 0;
  unsigned long walked = 0;
  uint64_t size = 0;
  const tagKEL_EXP_ITEM* last = nullptr;
  // In the order the user selected them.
  for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
    if (index.column() != 0) continue;  // one row, several columns
    const auto* item =
        static_cast<const tagKEL_EXP_ITEM*>(index.siblingAtColumn(0).data(KEL_ROLE_RECORD).value<void*>());
    if (!item) continue;
    ++walked;
    last = item;
    if (item->type == KEL_EXP_ITEM_DIRECTORY) {
      ++dirs;
    } else {
      ++files;
      size += item->size;
    }
  }
  m_selectedFiles = files;
  m_selectedDirs = dirs;
  m_selectedDisks = 0;
  m_selectedReadOnlyDisks = 0;
  if (m_clipboardMode == 0) SelectionStatusText(last, walked, files, dirs, size);
}

int KEL_SelectionModel::UpdateDiskSelection() {
  QAbstractItemView* tree = m_host.TreeView();
  unsigned long disks = 0;
  unsigned long readOnly = 0;
  uint64_t total = 0;
  uint64_t free = 0;
  const tagKEL_DISK_VOLUME* last = nullptr;
  QAbstractItemModel* model = tree->model();
  for (int row : SelectedRows(tree)) {
    const auto* volume = static_cast<const tagKEL_DISK_VOLUME*>(
        model->index(row, 0).data(KEL_ROLE_RECORD).value<void*>());
    if (!volume) continue;
    ++disks;
    if (volume->readOnly) ++readOnly;
    total += volume->totalBytes;
    free += volume->freeBytes;
    last = volume;
  }
  m_selectedFiles = 0;
  // Disks count as directories too, so the check in CopySelected and CutSelected sees a selected
  // disk as something to take.
  m_selectedDirs = disks;
  m_selectedDisks = disks;
  m_selectedReadOnlyDisks = readOnly;
  if (m_clipboardMode == 0 && last) {
    m_selectedExtension[0] = '\0';
    if (disks == 1) {
      if (last->totalBytes == 0) {
        Status(1, "%s %s", last->rootPath, last->label);
      } else {
        Status(1, "%s %s, Total Space %s, Free Space %s", last->rootPath, last->label,
                          Size(last->totalBytes).c_str(), Size(last->freeBytes).c_str());
      }
    } else if (total == 0) {
      Status(1, "%lu Disks Selected", disks);
    } else {
      Status(1, "%lu Disks Selected, Total Space %s, Free Space %s", disks,
                        Size(total).c_str(), Size(free).c_str());
    }
  }
  return 1;
}

int KEL_SelectionModel::UpdateSelectStatus() {
  const int mode = m_host.ViewMode();
  if (mode == KEL_VIEW_DETAILS) {
    TreeItemSelected();
  } else if (mode >= 1 && mode <= 3) {
    ListItemSelected();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SelectionModel::UpdateSelectStatus: invalid view mode - %ld",
               static_cast<long>(mode));
    return 0;
  }
  return 1;
}

// Writes the line that applies first: the end of a run, a broken-off listing, a pending copy or
// cut, the disks' space, the open folder's contents. Each case returns, so the order is the
// priority. The result is 1 even when the location cannot be read, as the status line then says
// so.
int KEL_SelectionModel::UpdateStatusText() {
  // A run that just ended keeps its line over the summary of the folder
  // read again after it.
  if (m_host.ShowRecentTaskEnd()) return 1;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  // A listing that was cancelled or broke off never reads as the folder's
  // full contents.
  if (!location->IsComputerRoot() && location->GetState() == 1 &&
      (location->GetEndState() == 17 || location->GetEndState() == 24)) {
    Status(5, "%s", location->GetEndText().c_str());
    return 1;
  }
  if (m_clipboardMode != 0) {
    const char* verb = m_clipboardMode == 2 ? "copy" : "move";
    const unsigned long files = m_clipFiles.size();
    const unsigned long dirs = m_clipDirs.size();
    if (dirs == 0) {
      Status(4, "%lu File%s, %s selected for %s", files, files > 1 ? "s" : "",
                        Size(m_clipFilesSize).c_str(), verb);
    } else if (files == 0) {
      Status(4, "%lu %s selected for %s", dirs, dirs > 1 ? "Directories" : "Directory",
                        verb);
    } else {
      // No size here, nor for folders alone: the total covers files only and would read as too
      // small beside folders.
      Status(4, "%lu %s, %lu file%s selected for %s", dirs,
                        dirs > 1 ? "Directories" : "Directory", files, files > 1 ? "s" : "",
                        verb);
    }
    return 1;
  }
  if (location->IsComputerRoot()) {
    uint64_t total = 0;
    uint64_t free = 0;
    // The disks the list shows.
    QAbstractItemModel* disks = m_host.DiskModel();
    for (int row = 0; row < disks->rowCount(); ++row) {
      const auto* volume = static_cast<const tagKEL_DISK_VOLUME*>(
          disks->index(row, 0).data(KEL_ROLE_RECORD).value<void*>());
      if (!volume) continue;
      total += volume->totalBytes;
      free += volume->freeBytes;
    }
    Status(1, "Total Space %s, Free Space %s", Size(total).c_str(), Size(free).c_str());
    return 1;
  }
  uint64_t total = 0;
  uint64_t free = 0;
  // Asked for the free space and also used as the test that the location can still be reached; the
  // counts below come from the listing and would not show that.
  if (!KEL_GetFileSystemInfo(location->GetPath(), &total, &free)) {
    Status(5, "Unable to access location - %s", location->GetPath());
    return 1;
  }
  const unsigned long dirs = location->GetDirCount();
  const unsigned long files = location->GetFileCount();
  const char* dirWord = dirs == 1 ? "Directory" : "Directories";
  if (dirs > 0 && files > 0) {
    Status(1, "%lu %s, %lu File%s, Free Space %s", dirs, dirWord, files,
                      files == 1 ? "" : "s", Size(free).c_str());
  } else if (dirs > 0) {
    Status(1, "%lu %s, Free Space %s", dirs, dirWord, Size(free).c_str());
  } else {
    Status(1, "%lu File%s, Total %s, Free %s", files, files == 1 ? "" : "s",
                      Size(location->GetTotalSize()).c_str(), Size(free).c_str());
  }
  return 1;
}

// Unselects everything in the shown view and zeroes the counters. `emptyInputs` also gives up the
// input lists and a pending copy or cut; a press on empty space passes 0, so what was cut or
// copied can still be pasted.
int KEL_SelectionModel::ClearSelection(int emptyInputs, int updateStatus) {
  const int mode = m_host.ViewMode();
  QAbstractItemView* tree = m_host.TreeView();
  if (m_context.IsCommandMode()) return 1;
  // The view keeps the keyboard focus: taking it away would hand the next
  // key to whatever widget Qt picks (the address line, as a rule).
  if (m_expManager.GetLocation()->IsComputerRoot()) {
    tree->clearSelection();
    m_selectedExtension[0] = '\0';
  } else if (mode == KEL_VIEW_DETAILS) {
    tree->clearSelection();
  } else if (mode >= 1 && mode <= 3) {
    m_host.ListView()->clearSelection();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SelectionModel::ClearSelection: invalid view mode - %ld",
               static_cast<long>(mode));
    return 0;
  }
  // Zeroed by hand, because the counting methods return early when no current row is selected and
  // would leave the old numbers.
  m_selectedFiles = 0;
  m_selectedDirs = 0;
  m_selectedDisks = 0;
  m_selectedReadOnlyDisks = 0;
  if (emptyInputs) {
    m_inputDirs.clear();
    m_inputFiles.clear();
    // Comes before UpdateStatusText, which would otherwise still announce the pending copy or cut.
    SetClipboardMode(0);
  }
  if (updateStatus) UpdateStatusText();
  return 1;
}

int KEL_SelectionModel::MousePressEvent(QMouseEvent* event) {
  const int mode = m_host.ViewMode();
  QAbstractItemView* view = nullptr;
  if (m_expManager.GetLocation()->IsComputerRoot() || mode == KEL_VIEW_DETAILS) {
    view = m_host.TreeView();
  } else if (mode >= 1 && mode <= 3) {
    view = m_host.ListView();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SelectionModel::MousePressEvent: invalid view mode - %ld",
               static_cast<long>(mode));
    return 0;
  }
  // indexAt expects viewport coordinates, so the event must come from the view's viewport. A press
  // on a row changes nothing here.
  if (!view->indexAt(event->position().toPoint()).isValid()) ClearSelection(0, 1);
  return 1;
}

// Gives the record of the current row if that row is also selected. Returns 1 even when the row
// carries no record, so callers test both. The record is borrowed; `row` may be null and is
// written only on success.
int KEL_SelectionModel::GetSelectedItem(void** record, int* row) {
  *record = nullptr;
  const int mode = m_host.ViewMode();
  QAbstractItemView* view = nullptr;
  if (mode == KEL_VIEW_DETAILS) {
    view = m_host.TreeView();
  } else if (mode >= 1 && mode <= 3) {
    view = m_host.ListView();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SelectionModel::GetSelectedItem: invalid view mode - %ld",
               static_cast<long>(mode));
    return 0;
  }
  const QModelIndex current = view->currentIndex();
  if (!current.isValid() || !view->selectionModel() ||
      !view->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
    return 0;
  }
  *record = current.siblingAtColumn(0).data(KEL_ROLE_RECORD).value<void*>();
  if (row) *row = current.row();
  return 1;
}

int KEL_SelectionModel::GetSelectedDiskRecord(void** record) {
  *record = nullptr;
  QAbstractItemView* tree = m_host.TreeView();
  const QModelIndex current = tree->currentIndex();
  if (!current.isValid() ||
      !tree->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
    return 0;
  }
  *record = current.siblingAtColumn(0).data(KEL_ROLE_RECORD).value<void*>();
  return 1;
}

// Joins the input folders with "; " and leaves the files out. Only whole paths are taken, up to
// the first that does not fit.
int KEL_SelectionModel::GetSelectionText(char* buffer, size_t size) {
  if (!buffer || size == 0) return 1;
  buffer[0] = '\0';
  std::string text;
  for (size_t i = 0; i < m_inputDirs.size(); ++i) {
    const std::string& path = m_inputDirs[i];
    // The 2 keeps room for the separator, and `size < 2` stops the unsigned subtraction from
    // wrapping. With size 16 the limit is 14: "/srv" and "/home" pass with 4 and 9, then "/var"
    // would make 11 + 4 = 15 and ends the loop, leaving "/srv; /home".
    if (size < 2 || text.size() + path.size() >= size - 2) break;
    if (i > 0) text += "; ";
    text += path;
  }
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return 1;
}
