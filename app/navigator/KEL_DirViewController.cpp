// The directory view's controller: the fill of the view from the reader
// (the disk list at the computer root), columns, rows' names, the in-place
// rename, sorting, type-ahead and the key moves of the current row.
//
// A rename never replaces what is already on disk: it refuses an existing
// name, also one the listing does not show (a hidden file, or one made
// after the listing).
#include "app/navigator/KEL_DirViewController.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/navigator/KEL_DirViewHost.h"
#include "app/navigator/KEL_DiskBar.h"
#include "app/navigator/KEL_DiskControlItem.h"
#include "app/navigator/KEL_ExpFilter.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/KEL_DiskList.h"
#include "core/config/KEL_FileType.h"
#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_InfoField.h"
#include "core/config/KEL_InfoFieldList.h"
#include "core/config/libquor.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/file/KEL_NewFile.h"
#include "platform/path/KEL_FileName.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/text/KEL_Utf8.h"
#include "platform/time/KEL_Clock.h"

namespace {

// The fill moves the reader's items into the view in slices of at most
// 200 ms, so the window stays responsive while tens of thousands of rows
// arrive.
constexpr double kFillSliceMs = 200.0;
// The pause between two slices, in which the event loop handles input and painting, and how long
// one look into the reader's result queue waits for a batch.
constexpr int kFillNextSliceMs = 20;
constexpr uint32_t kFillBatchWaitMs = 10;
// The most rounds StopReadingDirectory gives the event loop while it waits for a fill to end, so
// that the wait has a bound.
constexpr int kFillStopRounds = 1000;
// A volume kind without a case gets the errors picture, so a new kind shows up visibly instead of
// with no icon.
const char* DiskKindIcon(uint32_t kind) {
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

const char* DiskStatusIcon(uint32_t code) {
  static const char* const icons[] = {
      ":/images/gnc_16px.png", ":/images/gau_16px.png",           ":/images/gad_16px.png",
      ":/images/yad_16px.png", ":/images/rad_16px.png",           ":/images/quor_warning_16px.png",
      ":/images/quor_error_16px.png"};
  // The bound is the number of pictures in the table, so the two have to change together. Code 6
  // takes the last picture, code 7 the fallback.
  return code < 7 ? icons[code] : ":/images/quor_errors_16px.png";
}

QString DiskText(const char* text) { return QString::fromUtf8(text ? text : ""); }

// The Name column's width at least, and what a List cell adds to its icon
// and text (margins and the gap between them).
constexpr int kDirViewNameWidth = 260;
constexpr int kDirViewListCellPadding = 16;

// The current row when it exists and is selected, else -1.
int SelectedCurrentRowOf(QAbstractItemView* view) {
  const QModelIndex current = view->currentIndex();
  // Qt can keep a current index that is not selected, for example after the selection was cleared.
  // Such a row does not count, so the arrow keys start again at the first row.
  if (!current.isValid() || !view->selectionModel()->isSelected(current.siblingAtColumn(0))) {
    return -1;
  }
  return current.row();
}

QString RenameSpecialCharacters(const char* kind) {
  return QString::asprintf(
      "The specified %s name contains one\nor more special characters: '\\/.:*?<>\"'.\n", kind);
}

// One piece of a name as an editor sees it: a character of valid UTF-8, or
// a run of bytes that are not text (shown as replacement characters).
struct EditedNamePiece {
  QString text;
  std::string bytes;
};

// Cuts the name into valid characters and runs of broken bytes, in order, so that joining all
// `bytes` gives the name back unchanged. RebuildEditedName relies on that.
std::vector<EditedNamePiece> SplitEditedName(const std::string& bytes) {
  std::vector<EditedNamePiece> pieces;
  std::string broken;
  // Closes the run of broken bytes collected so far. It is called before each valid character and
  // once at the end, so a run at the very end of the name is not lost.
  const auto flush = [&] {
    if (broken.empty()) return;
    pieces.push_back({QString::fromUtf8(broken.data(), static_cast<int>(broken.size())), broken});
    broken.clear();
  };
  for (size_t at = 0; at < bytes.size();) {
    // A length of 0 marks a byte that starts no valid sequence. It joins the broken run and the
    // walk moves on by one byte, so the loop ends on any input.
    const size_t length = KEL_Utf8SequenceLength(std::string_view(bytes).substr(at));
    if (!length) {
      broken += bytes[at++];
      continue;
    }
    flush();
    const std::string one = bytes.substr(at, length);
    pieces.push_back({QString::fromUtf8(one.data(), static_cast<int>(one.size())), one});
    at += length;
  }
  flush();
  return pieces;
}

// The bytes of the name `typed` makes of `source`: the pieces the text
// still starts and ends with keep their bytes, only the text between them
// (what the user changed) is encoded anew. A name that is valid UTF-8
// comes out as the typed text's encoding.
std::string RebuildEditedName(const std::string& source, const QString& typed) {
  // With the source bytes "a", 0xFF, "b" and the last letter typed over with "c", the first loop
  // keeps "a" and 0xFF, the second keeps nothing, and only "c" is encoded. The byte 0xFF survives
  // although the editor showed a replacement character for it.
  const std::vector<EditedNamePiece> pieces = SplitEditedName(source);
  size_t first = 0;
  qsizetype start = 0;
  while (first < pieces.size() && typed.mid(start).startsWith(pieces[first].text)) {
    start += pieces[first].text.size();
    ++first;
  }
  size_t last = pieces.size();
  qsizetype end = typed.size();
  while (last > first) {
    const QString& text = pieces[last - 1].text;
    // The tail may not reach into what the head already took. For "aa" shortened to "a", the head
    // takes the one letter; without the first test the tail would match the same letter again and
    // the result would be "aa", as if nothing had been deleted.
    if (end - text.size() < start || typed.mid(end - text.size(), text.size()) != text) {
      break;
    }
    end -= text.size();
    --last;
  }
  std::string name;
  for (size_t i = 0; i < first; ++i) name += pieces[i].bytes;
  name += QFile::encodeName(typed.mid(start, end - start)).toStdString();
  for (size_t i = last; i < pieces.size(); ++i) name += pieces[i].bytes;
  return name;
}

// True when the name survives decoding to text and encoding back. If it does not, what the editor
// shows is not the whole truth, and Rename says so on the status bar.
bool NameShowsExactly(const char* name) {
  return QFile::encodeName(QFile::decodeName(name)).toStdString() == name;
}

}  // namespace

KEL_DirViewController::KEL_DirViewController(KEL_DirViewHost& host, KEL_AppContext& context,
                                             KEL_ExpManager& reader, KEL_SelectionModel& selection,
                                             QObject* parent)
    : QObject(parent),
      m_host(host),
      m_context(context),
      m_reader(reader),
      m_selection(selection),
      m_folderFrame(96, 96),
      m_folderLinkFrame(96, 96),
      m_blankFrame(96, 96) {
  PaintFrames();
}

// Draws the three backgrounds handed to the model in PrepareFill. They are pixmaps, so the
// controller can only be made once the application object exists. The 48 pixel folder pictures sit
// at 24, which is (96 - 48) / 2, in the middle of the frame.
void KEL_DirViewController::PaintFrames() {
  for (QPixmap* frame : {&m_folderFrame, &m_folderLinkFrame, &m_blankFrame}) {
    frame->fill(Qt::transparent);
    // This painter ends with the loop's body, before the lines below open another on the same
    // frame: a pixmap takes one active painter at a time.
    QPainter painter(frame);
    painter.setBrush(QColor("#F0F0F0"));
    painter.setPen(QColor("#A0A0A0"));
    painter.drawRect(QRect(0, 0, 94, 94));
  }
  QPainter(&m_folderFrame).drawPixmap(24, 24, QPixmap(":/images/quor_folder_48px.png"));
  QPainter(&m_folderLinkFrame).drawPixmap(24, 24, QPixmap(":/images/quor_folder_link_48px.png"));
}

KEL_DirViewController::~KEL_DirViewController() = default;

// Has to come before any fill or column setup, which use these pointers unchecked. It is meant for
// one call per view: a second would connect the header click again, and one click would then
// reverse the sort twice.
void KEL_DirViewController::AttachView(KEL_QuorixView* view) {
  m_view = view;
  m_treeWidget = view->GetTreeWidget();
  m_listWidget = view->GetListWidget();
  connect(m_treeWidget->header(), &QHeaderView::sectionClicked, this,
          &KEL_DirViewController::ViewSectionClicked);
}

// --- the fill ------------------------------------------------------------------

int KEL_DirViewController::StartDirectoryView() {
  // The computer root has no directory to read. Its disk rows are made at once and none of the
  // fill's state is touched.
  if (m_reader.GetLocation()->IsComputerRoot()) {
    FillDiskList();
    return 1;
  }
  // A mark left by a refill that was stopped must not carry over into the fill of another folder.
  m_panelsAfterRefill = 0;
  PrepareFill();
  QTimer::singleShot(0, this, &KEL_DirViewController::UpdateDirectoryView);
  return 1;
}

// Fills the view again from the listing in memory, without reading the disk. It serves a new sort
// order or a changed filter, and it is also the second half of reading a folder, started from
// EndFill.
int KEL_DirViewController::StartLocationView() {
  PrepareFill();
  QTimer::singleShot(0, this, &KEL_DirViewController::UpdateLocationView);
  return 1;
}

// Resets the state both kinds of fill share. The update methods give up at once while m_reading is
// 0, so this has to run before their first timer. m_rowCount at 0 is what marks the first slice.
void KEL_DirViewController::PrepareFill() {
  m_readStopEvent.Reset();
  m_dirRowCount = 0;
  m_rowCount = 0;
  m_resumeItem = nullptr;
  m_reading = 1;
  // Rows are made for the mode in force now; file types are copied so a
  // later change of the configuration cannot leave a row pointing nowhere.
  std::vector<KEL_ExpModel::FileType> types;
  KEL_FileTypeList* list = m_context.GetConfigUser()->GetFileTypeList();
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    const KEL_FileType* type = node->GetItem();
    if (!type || !type->GetExtension()) continue;
    KEL_ExpModel::FileType copy;
    copy.extension = type->GetExtension();
    // Only the letters a to z are raised, the same way AddFileRow raises a file's extension before
    // it looks it up. If the two differed, file types would no longer be found.
    for (char& c : copy.extension) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    copy.displayName = QString::fromUtf8(type->GetDisplayName() ? type->GetDisplayName() : "");
    // A colour value of 0 counts as not set and leaves the colour as the model's default.
    if (type->GetBGColor()) copy.background = QColor(type->GetBGColor());
    if (type->GetFGColor()) copy.foreground = QColor(type->GetFGColor());
    copy.bold = type->IsBold();
    types.push_back(std::move(copy));
  }
  // The model gets the frames as pointers to this object's members, so the controller has to live
  // as long as the model draws with them.
  m_view->GetFileModel()->Prepare(m_host.ShownViewMode(), std::move(types), &m_folderFrame, &m_folderLinkFrame,
                                  &m_blankFrame);
  // Lets the emptied view repaint before the rows come. User input stays queued, so no click or
  // key can start something else between this and the caller's timer.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Both fills end here. After a folder was read, `refreshPanels` is 1 and the sorted refill is
// started instead; its own end arrives with 0, and m_panelsAfterRefill brings the panels' refresh
// back. A stopped read is not sorted but finished as it is.
void KEL_DirViewController::EndFill(int refreshPanels) {
  // A folder just read shows in the sort the user chose last: once the
  // listing is whole it is sorted and the view refilled from it, and that
  // refill ends the fill.
  if (refreshPanels && m_readStopEvent.GetState() == 0 && SortListingAndRefill()) {
    // Setting this after the refill was started is early enough: StartLocationView only queues its
    // first slice, which runs from the event loop later.
    m_panelsAfterRefill = 1;
    return;
  }
  if (m_panelsAfterRefill) {
    m_panelsAfterRefill = 0;
    refreshPanels = 1;
  }
  KEL_ExpModel* model = m_view->GetFileModel();
  // Rows may still be held back in the model. They have to be in before the widths are measured
  // and the first row is scrolled to.
  model->Flush();
  FitViewToContents();
  if (model->rowCount() > 0) {
    if (m_host.ShownViewMode() == KEL_VIEW_DETAILS) {
      m_treeWidget->scrollTo(model->index(0, 0));
    } else {
      m_listWidget->scrollTo(model->index(0, 0));
    }
  }
  // After the scroll to the top, so that the scroll does not move the view away from the row that
  // was to be kept.
  ApplyPendingRows();
  m_host.ShowStopButton(false);
  if (refreshPanels) {
    m_host.RefreshFilterPanels();
  }
  m_selection.UpdateStatusText();
  // Cleared last, because StopReadingDirectory waits for it and its caller goes on to change the
  // listing.
  m_reading = 0;
}

void KEL_DirViewController::UpdateDirectoryView() {
  // A queued slice can still arrive after the fill has ended; it has nothing left to do.
  if (!m_reading) return;
  QElapsedTimer watch;
  watch.start();
  KEL_ExpLocation* location = m_reader.GetLocation();
  KEL_ExpResultQueue* results = m_reader.GetResultQueue();
  KEL_ExpTokenQueue* tokens = m_reader.GetTokenQueue();
  if (location->GetState() == 1 && location->GetItemCount() == 0 && results->GetCount() == 0) {
    // An empty folder's listing ends here: its Filters panels show it too.
    m_host.RefreshFilterPanels();
    m_selection.UpdateStatusText();
    ApplyPendingRows();
    m_reading = 0;
    return;
  }
  // True until an item has been taken, so the message may be set again while the reader has
  // delivered nothing yet.
  if (m_rowCount == 0) {
    ShowStatus(4, "%s", "Reading Directory ...");
    m_host.ShowStopButton(true);
  }
  auto stopped = [this] { return m_readStopEvent.GetState() != 0; };
  // The reader's state 1 alone is not the end, since batches may still wait in the queue. The fill
  // is complete when the state is 1 and the queue is empty.
  auto running = [&] { return location->GetState() != 1 || results->GetCount() != 0; };
  if (!stopped()) {
    for (;;) {
      tagKEL_EXP_ITEM* batch = nullptr;
      if (!results->GetData(&batch, kFillBatchWaitMs) || !batch) {
        if (running() && !stopped()) continue;
        break;
      }
      const uint32_t count = batch->batchCount;
      tagKEL_EXP_ITEM* item = batch;
      // The walk takes the items the batch counts, and ends earlier if the chain does or a stop is
      // asked for. Without the count it could follow `next` beyond this batch.
      for (uint32_t i = 0; i < count && item && !stopped(); ++i, item = item->next) {
        if (item->type == KEL_EXP_ITEM_DIRECTORY) {
          // A folder counts in m_dirRowCount only when its row was made, while m_rowCount counts
          // each item taken, with or without a row.
          if (AddDirectoryRow(m_dirRowCount, item)) ++m_dirRowCount;
        } else {
          AddFileRow(item);
        }
        ++m_rowCount;
      }
      // One token goes back for each batch taken, after its items were handled.
      tokens->PutData(0);
      if (watch.elapsed() > kFillSliceMs) break;
      if (!(running() && !stopped())) break;
    }
  }
  m_view->GetFileModel()->Flush();
  // A stop ends the fill here even with batches still queued. Otherwise the next slice is queued
  // and control goes back to the event loop.
  if ((location->GetState() == 1 && results->GetCount() == 0) || stopped()) {
    EndFill(1);
    return;
  }
  QTimer::singleShot(kFillNextSliceMs, this, &KEL_DirViewController::UpdateDirectoryView);
}

void KEL_DirViewController::UpdateLocationView() {
  if (!m_reading) return;
  QElapsedTimer watch;
  watch.start();
  KEL_ExpLocation* location = m_reader.GetLocation();
  tagKEL_EXP_ITEM* item = m_resumeItem;
  if (m_rowCount == 0) {
    ShowStatus(4, "%s", "Reading Directory ...");
    m_host.ShowStopButton(true);
    // The first slice starts at the head of the listing, a later one at m_resumeItem. That pointer
    // leads into the listing itself, so the items may not be relinked or freed while a fill runs.
    item = location->GetFirstItem();
  }
  const std::string& activeFilter = m_host.ExtensionFilter();
  // A filter that is set but unknown to this location gives a null pointer with `filtering` still
  // true, so no file passes. Folders are left out whenever a filter is set.
  KEL_ExpFilter* filter =
      activeFilter.empty() ? nullptr : location->FindFilter(activeFilter.c_str());
  const bool filtering = !activeFilter.empty();
  while (item && m_readStopEvent.GetState() == 0) {
    if (item->type == KEL_EXP_ITEM_FILE) {
      if (!filtering || (filter && filter->Match(item->name))) AddFileRow(item);
    } else if (!filtering) {
      if (AddDirectoryRow(m_dirRowCount, item)) ++m_dirRowCount;
    }
    // Items the filter rejects count as well. If they did not, a slice without a match would leave
    // the count at 0 and the next one would start again from the head.
    ++m_rowCount;
    item = item->next;
    // The clock is checked only when another item is left, so the last item goes straight on to
    // EndFill instead of costing one more timer round.
    if (item && watch.elapsed() > kFillSliceMs) {
      m_resumeItem = item;
      m_view->GetFileModel()->Flush();
      QTimer::singleShot(kFillNextSliceMs, this, &KEL_DirViewController::UpdateLocationView);
      return;
    }
  }
  EndFill(0);
}

// Ends a running fill and waits for it. The stop event makes the next slice go to EndFill, and
// that slice needs the event loop, which is why events are processed here. User input is held back
// so that no key or click starts another action in the middle.
int KEL_DirViewController::StopReadingDirectory() {
  if (!m_reading) return 1;
  m_readStopEvent.Set();
  m_reader.Cancel();
  for (int i = 0; i < kFillStopRounds && m_reading; ++i) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    KEL_Sleep(1);
  }
  return 1;
}

// --- the disk list -------------------------------------------------------------

int KEL_DirViewController::FillDiskList(const std::vector<tagKEL_DISK_VOLUME>* volumes) {
  // Without a list from the caller, the reader's own volumes are shown.
  if (!volumes) volumes = &m_reader.GetVolumeList();
  QStandardItemModel* model = m_view->GetDiskModel();
  model->removeRows(0, model->rowCount());
  KEL_DiskList* history = m_context.GetConfigUser()->GetDiskList();
  QFont bold = m_host.NameFont();
  bold.setWeight(QFont::Bold);
  for (const tagKEL_DISK_VOLUME& volume : *volumes) {
    QList<QStandardItem*> cells;
    for (int column = 0; column < 7; ++column) {
      auto* cell = new QStandardItem();
      cell->setEditable(false);
      cell->setData(KEL_EXP_ITEM_DIRECTORY, KEL_ROLE_ITEM_TYPE);
      cells << cell;
    }
    // The row keeps the address of the caller's volume, not a copy. The vector must neither go
    // away nor reallocate while these rows are shown.
    cells[0]->setData(QVariant::fromValue(
                          static_cast<void*>(const_cast<tagKEL_DISK_VOLUME*>(&volume))),
                      KEL_ROLE_RECORD);
    cells[0]->setIcon(QIcon(DiskKindIcon(volume.kind)));
    // Bold in the palette's text colour: readable on light and dark themes.
    cells[1]->setFont(bold);
    cells[1]->setText(DiskText(volume.rootPath) + "\n" + DiskText(volume.device));
    cells[2]->setText(DiskText(volume.label) + "\n" + DiskText(volume.fsType));
    // -1 stands for a disk the configuration's disk list does not know. The bar drawn below gets
    // it in place of a status code.
    int statusCode = -1;
    const KEL_Disk* disk = history ? history->FindDisk(volume.serial) : nullptr;
    if (disk) {
      statusCode = static_cast<int>(disk->GetStatusCode());
      cells[5]->setIcon(QIcon(DiskStatusIcon(disk->GetStatusCode())));
      cells[5]->setText(DiskText(disk->GetStatusText()));
    } else {
      cells[5]->setIcon(QIcon(":/images/quor_idle_16px.png"));
      cells[5]->setText("NA");
    }
    if (volume.totalBytes == 0) {
      cells[3]->setText("Total: NA\nUsed: NA");
    } else {
      // The sizes are unsigned, so more free than total space would wrap to a huge number. A total
      // of 100 with 30 free gives 70 used; with 120 free it gives 0.
      const uint64_t used =
          volume.freeBytes > volume.totalBytes ? 0 : volume.totalBytes - volume.freeBytes;
      cells[3]->setText(QString("Total: %1\nUsed: %2")
                            .arg(QString::fromStdString(KEL_FormatSizeString(volume.totalBytes)),
                                 QString::fromStdString(KEL_FormatSizeString(used))));
    }
    // A picture at its own size: an icon would be scaled into 48 x 48.
    cells[4]->setData(KEL_DrawDiskBar(volume, statusCode, m_host.NameFont()), Qt::DecorationRole);
    model->appendRow(cells);
    // Every disk but a floppy gets its tile.
    if (volume.kind != KEL_VOLUME_FLOPPY && m_treeWidget->model() == model) {
      m_treeWidget->setIndexWidget(
          model->index(model->rowCount() - 1, 6),
          new KEL_DiskControlItem(m_treeWidget, m_host.TileHost(), m_context, &volume));
    }
  }
  if (model->rowCount() > 0) m_treeWidget->scrollTo(model->index(0, 0));
  // No disk is current after a fill, so the arrow keys start at the first row.
  m_treeWidget->setCurrentIndex(QModelIndex());
  FitDiskColumns();
  m_selection.UpdateStatusText();
  return 1;
}

// --- columns -----------------------------------------------------------------

int KEL_DirViewController::SetupDiskListColumns() {
  // The tree has to show the disk model before the widths are set, as they belong to the header of
  // the model shown. Clearing the model also drops its rows, so FillDiskList has to run after
  // this.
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

int KEL_DirViewController::SetupDetailsColumns() {
  m_view->ShowDiskModel(0);
  std::vector<std::pair<QString, int>> columns;
  std::vector<int> widths;
  // Only enabled fields get a column. Column 0 is the icon and 1 the name, so the first enabled
  // field is column 2; `columns` and `widths` run in the same order from there.
  for (auto* node = m_context.GetConfigUser()->GetDetailedColumns()->GetHead(); node; node = node->GetNext()) {
    const KEL_InfoField* field = node->GetItem();
    if (!field || !field->GetEnabled()) continue;
    const char* name = field->GetName();
    columns.emplace_back(QString::fromUtf8(name ? name : ""), static_cast<int>(field->GetType()));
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
  // While this is set, the resize handler below ignores the changes. Otherwise the program's own
  // widths would be recorded as the user's and written into the configuration.
  m_sizingColumns = 1;
  m_treeWidget->setColumnWidth(0, 22);
  m_treeWidget->setColumnWidth(1, kDirViewNameWidth);
  for (size_t i = 0; i < widths.size(); ++i) {
    m_treeWidget->setColumnWidth(static_cast<int>(i) + 2, widths[i]);
  }
  m_sizingColumns = 0;
  // The stored widths stay at hand as the least widths for FitViewToContents, where entry 0
  // belongs to column 2.
  m_columnWidths = widths;
  m_userSizedColumns.clear();
  // Connected once only, as this method runs again with each column setup and each further
  // connection would add another handler. The handler asks for the location when it runs, since
  // the same header also serves the disk list.
  if (!m_columnsWatched) {
    m_columnsWatched = 1;
    // A section the user sized keeps its size, and its width is kept in the
    // column's settings. The program's own sizing, the disk list's columns
    // and the last section's stretch are not the user's.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int size) {
      if (m_sizingColumns || m_reader.GetLocation()->IsComputerRoot()) return;
      if (header->stretchLastSection() && column == header->count() - 1) return;
      if (std::find(m_userSizedColumns.begin(), m_userSizedColumns.end(), column) ==
          m_userSizedColumns.end()) {
        m_userSizedColumns.push_back(column);
      }
      // Finds the field behind a view column by counting the enabled fields from 2, the numbering
      // used when the columns were made. Column 3 is the second enabled field, however many
      // disabled ones lie between.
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

// Sizes columns or cells to the rows now in the model, so EndFill calls it once the rows are
// flushed. An empty folder keeps the sizes it has, and thumbnails and other modes are left alone.
int KEL_DirViewController::FitViewToContents() {
  KEL_ExpModel* model = m_view->GetFileModel();
  if (m_reader.GetLocation()->IsComputerRoot()) {
    FitDiskColumns();
    return 1;
  }
  if (model->rowCount() == 0) return 1;
  const int viewMode = m_host.ShownViewMode();
  if (viewMode == KEL_VIEW_DETAILS && m_treeWidget) {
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
        // The call goes through the base class because QTreeView makes sizeHintForColumn
        // protected, while it is public in QAbstractItemView.
        const int wanted = std::max(static_cast<QAbstractItemView*>(m_treeWidget)->sizeHintForColumn(column),
                                    header->sectionSizeHint(column));
        // For the name column this wraps to a huge index, but it is used only from column 2 on.
        // The bounds test covers a column without a stored width, whose least width is then 0.
        const size_t set = static_cast<size_t>(column - 2);
        const int least = column == 1 ? kDirViewNameWidth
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
      // In a view of 800 with 500 taken by the others, a name wanting 600 gets 480, three fifths
      // of the view, and the columns together run past its edge. A name wanting 350 keeps its 350.
      name = std::max(kDirViewNameWidth, std::min(name, std::max(room * 3 / 5, room - others)));
    }
    m_sizingColumns = 1;
    for (int column = 1; column < model->columnCount(); ++column) {
      if (!userSized(column)) header->resizeSection(column, widths[static_cast<size_t>(column)]);
    }
    m_sizingColumns = 0;
  } else if (viewMode == KEL_VIEW_LIST && m_listWidget) {
    // Cells as wide as the widest name (not the first one's width), so
    // names are cut only where the view has no room for them.
    const QFontMetrics metrics(m_listWidget->font());
    int widest = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
      widest = std::max(widest, metrics.horizontalAdvance(model->GetText(row)));
    }
    const QSize icon = m_listWidget->iconSize();
    // A narrow view still counts as 100 wide, so cells do not shrink to nothing. With a 16 pixel
    // icon and a widest name of 200, a cell is 16 + 200 + 16 = 232 wide, or as wide as the view's
    // room if that is less.
    const int room = std::max(100, m_listWidget->viewport()->width() - 8);
    const int width = std::min(room, icon.width() + widest + kDirViewListCellPadding);
    const int height = std::max(icon.height(), metrics.height()) + 4;
    m_listWidget->setGridSize(QSize(width, height));
  }
  return 1;
}

void KEL_DirViewController::FitDiskColumns() {
  // The tree may be showing the files, and these widths would then land on the wrong columns.
  if (m_treeWidget->model() != m_view->GetDiskModel()) return;
  // The disks' names, kinds, sizes and states are never cut: their columns
  // grow to their texts and the font.
  for (int column = 1; column <= 5; ++column) {
    const int wanted = std::max(static_cast<QAbstractItemView*>(m_treeWidget)->sizeHintForColumn(column),
                                m_treeWidget->header()->sectionSizeHint(column));
    // Columns only grow here, so repeated fills do not make them jump. The icon column and the
    // tools column keep their set widths.
    if (wanted > m_treeWidget->columnWidth(column)) m_treeWidget->setColumnWidth(column, wanted);
  }
}

// --- file rows -----------------------------------------------------------------

int KEL_DirViewController::ElideText(const char* text, int width, const QFontMetrics& metrics,
                                     char* out) {
  // Sixteen pixels are kept free: a width of 94, as the thumbnails use, leaves 78 for the text.
  // `out` needs room for 256 bytes, up to 255 of text and the closing zero.
  const int limit = width - 16;
  QString shown = QString::fromUtf8(text ? text : "");
  QByteArray bytes;
  if (metrics.horizontalAdvance(shown) <= limit) {
    bytes = shown.toUtf8();
  } else {
    while (!shown.isEmpty() && metrics.horizontalAdvance(shown) > limit) {
      int cut = 1;
      // A character outside the basic plane takes two QChars. Both go together, as half a pair
      // would turn into a replacement character.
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

int KEL_DirViewController::AddDirectoryRow(int /*index*/, tagKEL_EXP_ITEM* item) {
  // A row can only be made for the modes 0 to 3. The 0 returned for any other keeps the folder out
  // of the caller's count.
  if (m_host.ShownViewMode() < 0 || m_host.ShownViewMode() > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid view mode - %ld", static_cast<long>(m_host.ShownViewMode()));
    return 0;
  }
  QString text;
  if (m_host.ShownViewMode() == KEL_VIEW_THUMBNAILS) {
    char fitted[256];
    ElideText(QFile::decodeName(item->name).toUtf8().constData(), 94, QFontMetrics(m_host.NameFont()), fitted);
    text = QString::fromUtf8(fitted);
  } else {
    text = QFile::decodeName(item->name);
  }
  m_view->GetFileModel()->AddDirectory(item, text);
  return 1;
}

int KEL_DirViewController::AddFileRow(tagKEL_EXP_ITEM* item) {
  if (m_host.ShownViewMode() < 0 || m_host.ShownViewMode() > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid view mode - %ld", static_cast<long>(m_host.ShownViewMode()));
    return 0;
  }
  KEL_ExpModel* model = m_view->GetFileModel();
  const char* extension = KEL_GetExtension(item->name);
  int fileType = -1;
  size_t dot = 0;
  if (extension) {
    // The extension pointer stands just behind the dot. In "photo.jpg" it is at 6, so `dot` is 5
    // and cutting there leaves "photo". In ".profile" it is at 1, so `dot` is 0 and nothing is
    // cut.
    dot = static_cast<size_t>(extension - item->name) - 1;
    // A name ending in its dot has an empty extension and is not looked up. Its file type stays
    // -1, as for a name without an extension.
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
  if (m_host.HideExtensions() && extension && dot != 0) name.truncate(static_cast<int>(dot));
  QString text = QFile::decodeName(name);
  if (m_host.ShownViewMode() == KEL_VIEW_THUMBNAILS) {
    char fitted[256];
    ElideText(text.toUtf8().constData(), 94, QFontMetrics(m_host.NameFont()), fitted);
    text = QString::fromUtf8(fitted);
  }
  model->AddFile(item, text, fileType);
  return 1;
}

// Compares names byte for byte with the listing in memory. It sees neither hidden files left out
// of the listing nor files made since; RenameEditedItem leaves those to the rename on disk.
int KEL_DirViewController::IsListedName(const std::string& name) const {
  for (const tagKEL_EXP_ITEM* item = m_reader.GetLocation()->GetFirstItem(); item; item = item->next) {
    if (name == item->name) return 1;
  }
  return 0;
}

// Builds the text a row shows for an item by the same steps as AddFileRow and AddDirectoryRow.
// EndEditing puts this text back after an edit, so a change to how rows are named has to be made
// in both places.
QString KEL_DirViewController::ShownName(const tagKEL_EXP_ITEM* item) const {
  QByteArray name(item->name);
  if (item->type == KEL_EXP_ITEM_FILE && m_host.HideExtensions()) {
    const char* extension = KEL_GetExtension(item->name);
    // A name that starts with its dot (".profile") keeps it.
    if (extension && extension - item->name > 1) {
      name.truncate(static_cast<int>(extension - item->name) - 1);
    }
  }
  QString text = QFile::decodeName(name);
  if (m_host.ShownViewMode() == KEL_VIEW_THUMBNAILS) {
    char fitted[256];
    ElideText(text.toUtf8().constData(), 94, QFontMetrics(m_host.NameFont()), fitted);
    text = QString::fromUtf8(fitted);
  }
  return text;
}

// --- in-place rename ---------------------------------------------------------------

void KEL_DirViewController::Rename() {
  // An open edit is dropped as it is: its editor closes with no rename and
  // no restore (the edit mode is 0 by then, so the view's end-of-edit call
  // does nothing).
  const QPersistentModelIndex open = m_editedIndex;
  EndEditing(0);
  if (open.isValid()) {
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_treeWidget),
                                    static_cast<QAbstractItemView*>(m_listWidget)}) {
      if (QWidget* editor = view->indexWidget(open)) {
        // closeEditor is a protected slot of the view, so it is called by name. The direct
        // connection makes the call finish before the new edit is set up.
        QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection,
                                  Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint,
                                        QAbstractItemDelegate::NoHint));
      }
    }
  }
  if (m_reader.GetLocation()->IsComputerRoot()) return;
  void* record = nullptr;
  int row = -1;
  if (!m_selection.GetSelectedItem(&record, &row) || !record) return;
  auto* item = static_cast<tagKEL_EXP_ITEM*>(record);
  KEL_ExpModel* model = m_view->GetFileModel();
  QAbstractItemView* view = m_host.ShownViewMode() == KEL_VIEW_DETAILS
                                ? static_cast<QAbstractItemView*>(m_treeWidget)
                                : static_cast<QAbstractItemView*>(m_listWidget);
  const bool file = item->type == KEL_EXP_ITEM_FILE;
  // The row shows the name without its extension, but the user is to edit all of it, so the full
  // name goes into the row before the editor opens. EndEditing with restore set takes it out
  // again.
  if (file && m_host.HideExtensions() && m_host.RenameWithExtensions()) {
    model->SetText(row, QFile::decodeName(item->name));
  }
  const QModelIndex index = model->index(row, model->NameColumn());
  // Qt opens no editor on an index the model does not call editable, so the row is released first.
  // EndEditing locks it again with -1.
  model->SetEditableRow(row);
  // 1 is a folder and 2 a file; 0 means no edit is open. The mode and the record are set before
  // the editor opens, so FinishEditing finds them however soon the edit ends.
  m_editMode = file ? 2 : 1;
  m_editedIndex = index;
  m_editedRecord = item;
  view->edit(index);
  // A file's name is selected up to its extension, as the desktop's file
  // managers have it; a folder's name, a name that starts with its only
  // dot and a name given without its kept extension are selected whole.
  if (auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index))) {
    const QString text = editor->text();
    // In "report.tar.gz" the last dot is at 10, so "report.tar" is selected.
    const int dot = file && !(m_host.HideExtensions() && !m_host.RenameWithExtensions()) ? text.lastIndexOf('.') : -1;
    editor->setSelection(0, dot > 0 ? dot : text.size());
  }
  if (NameShowsExactly(item->name)) {
    ShowStatus(4, "Rename %s - %s ...", file ? "File" : "Directory", item->name);
  } else {
    ShowStatus(4,
                      "Rename %s - the name cannot be shown exactly: what is not text keeps its "
                      "bytes unless you change it ...",
                      file ? "File" : "Directory");
  }
}

// The view's call at the end of an edit. The 0 at the top makes a second call harmless, such as
// the one caused by Rename closing an open editor. An accepted edit returns 0 whether or not the
// rename worked; a cancelled one returns 1.
int KEL_DirViewController::FinishEditing(int accept) {
  if (m_editMode == 0) return 0;
  if (accept) {
    if (m_editMode == 1 || m_editMode == 2) {
      RenameEditedItem();
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DirViewController::FinishEditing: Invalid edit mode - %ld",
                 static_cast<long>(m_editMode));
      EndEditing(0);
    }
    return 0;
  }
  EndEditing(1);
  m_selection.UpdateSelectStatus();
  return 1;
}

// Leaves the edit mode on each way out. With `restore` the row gets its usual text back, needed
// after a cancel, a refusal or an unchanged name. Restoring reads the record and the index, so
// both are cleared only afterwards.
int KEL_DirViewController::EndEditing(int restore) {
  KEL_ExpModel* model = m_view ? m_view->GetFileModel() : nullptr;
  if (restore && m_editedRecord && m_editedIndex.isValid() && model) {
    model->SetText(m_editedIndex.row(), ShownName(m_editedRecord));
    m_selection.UpdateSelectStatus();
  }
  if (model) model->SetEditableRow(-1);
  m_editMode = 0;
  m_editedIndex = QPersistentModelIndex();
  m_editedRecord = nullptr;
  return 1;
}

int KEL_DirViewController::RenameEditedItem() {
  // The persistent index turns invalid when its row is removed during the edit, for example by a
  // refill. There is then no row to rename.
  if (!m_editedRecord || !m_editedIndex.isValid()) return EndEditing(0), 0;
  tagKEL_EXP_ITEM* item = m_editedRecord;
  KEL_ExpModel* model = m_view->GetFileModel();
  KEL_ExpLocation* location = m_reader.GetLocation();
  const bool file = item->type == KEL_EXP_ITEM_FILE;
  const char* kind = file ? "file" : "directory";
  // The new text is read from the model's row, so the editor's content has to be written there
  // before FinishEditing is called with accept.
  const QString typed = model->GetText(m_editedIndex.row());
  // The text the editor was given: the full name, or the name without the
  // extension that stays.
  const bool keepExtension = file && m_host.HideExtensions() && !m_host.RenameWithExtensions();
  const QString given = file && m_host.HideExtensions() && m_host.RenameWithExtensions()
                            ? QFile::decodeName(item->name)
                            : ShownName(item);
  // Texts are compared before any bytes are built, so a name that cannot be shown exactly is left
  // alone when the user changed nothing.
  if (typed == given) {
    EndEditing(1);
    return 1;
  }
  // The name is rebuilt against the part the user saw. With a kept extension that is "photo" of
  // "photo.jpg"; comparing with the full name would misplace the unchanged tail.
  std::string source = item->name;
  if (keepExtension) {
    const char* extension = KEL_GetExtension(item->name);
    if (extension && extension - item->name > 1) {
      source.resize(static_cast<size_t>(extension - item->name) - 1);
    }
  }
  std::string name = RebuildEditedName(source, typed);
  if (name.empty()) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           QString::asprintf("The specified %s name is empty.", kind));
    EndEditing(1);
    return 0;
  }
  // Checked before the kept extension is added, so only the part the user could edit is judged.
  if (!KEL_ValidateFileName(name.c_str(), 1)) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message", RenameSpecialCharacters(kind));
    EndEditing(1);
    return 0;
  }
  if (keepExtension) {
    // The user edited the name without its extension: it stays.
    const char* extension = KEL_GetExtension(item->name);
    if (extension && extension - item->name > 1) name += std::string(".") + extension;
  }
  if (name == item->name) {
    EndEditing(1);
    return 1;
  }
  // A first check that can answer in plain words. Names on disk that the listing lacks are caught
  // by KEL_RenameNoReplace, whose failure goes to the report instead.
  if (IsListedName(name)) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           "Another directory or file with the same name already exists.");
    EndEditing(1);
    return 0;
  }
  const std::string from = KEL_ExpChildPath(location->GetPath(), item->name, 0);
  const std::string to = KEL_ExpChildPath(location->GetPath(), name, 0);
  uint32_t error = 0;
  if (from.empty() || to.empty() || !KEL_RenameNoReplace(from.c_str(), to.c_str(), &error)) {
    char text[256] = {};
    // Read right after the failed rename, before another call can change the system's error. When
    // it is 0, the code in `error` supplies the text.
    const int osError = KEL_GetLastOsError();
    if (osError) {
      // The system's own words for why it refused.
      const char* described = ::strerror_r(osError, text, sizeof text);
      // The GNU strerror_r may return a string of its own and leave the buffer untouched, so the
      // result is copied unless it already is the buffer.
      if (described != text) std::snprintf(text, sizeof text, "%s", described);
    } else {
      KEL_QuorGetErrorDescr(error, text, sizeof text);
    }
    KEL_REPORT(KEL_LEVEL_ERROR, "Error renaming %s - %s - %s", kind, item->name, text);
    EndEditing(1);
    return 0;
  }
  // The listing and the row change only after the rename on disk succeeded, so a failure leaves
  // both with the old name.
  location->RenameItem(item, name.c_str());
  model->SetText(m_editedIndex.row(), typed);
  ShowStatus(1, "%s renamed to - %s", file ? "File" : "Directory", name.c_str());
  EndEditing(0);
  return 1;
}

void KEL_DirViewController::ShowStatus(int kind, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut at 511 bytes. The finished text goes on as plain text and is not
  // formatted a second time.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  m_host.ShowViewStatus(kind, buffer);
}

// --- sorting -------------------------------------------------------------------

int KEL_DirViewController::GetSortColumn() const {
  // -1 tells the caller that the disk list has no sort; the folder sort chosen before is kept for
  // the next folder.
  return m_reader.GetLocation()->IsComputerRoot() ? -1 : m_sortColumn;
}

void KEL_DirViewController::ShowSortIndicator() {
  if (!m_treeWidget) return;
  QHeaderView* header = m_treeWidget->header();
  const bool shown = m_host.ShownViewMode() == KEL_VIEW_DETAILS && !m_reader.GetLocation()->IsComputerRoot();
  // The indicator is set only where it shows, so the header does not get a file column's number
  // while it serves the disk list.
  if (shown) {
    header->setSortIndicator(m_sortColumn, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  header->setSortIndicatorShown(shown);
}

int KEL_DirViewController::SortListingAndRefill() {
  KEL_ExpLocation* location = m_reader.GetLocation();
  // Fewer than two items are in order already. The 0 lets EndFill finish this fill itself instead
  // of waiting for a refill.
  if (location->IsComputerRoot() || location->GetItemCount() < 2) return 0;
  // The rows point at the items the sort relinks: they go first.
  m_view->GetFileModel()->Clear();
  location->SortItems(m_sortColumn, m_sortDescending);
  m_host.RefillView();
  return 1;
}

void KEL_DirViewController::ViewSectionClicked(int column) {
  if (m_host.ShownViewMode() != KEL_VIEW_DETAILS || m_reader.GetLocation()->IsComputerRoot()) return;
  // The icon column has no sort key: it would only undo the order.
  if (column < 1) return;
  // Clicking the sorted column turns its order round; another column starts ascending. Sorted by 1
  // ascending, a click on 1 gives descending, and a click on 3 then gives 3 ascending.
  if (column == m_sortColumn) {
    m_sortDescending = !m_sortDescending;
  } else {
    m_sortDescending = 0;
  }
  m_sortColumn = column;
  ShowSortIndicator();
  // A running fill keeps a pointer to its next item in the listing, and sorting relinks those
  // items. The fill is stopped first, then the rows go, then the listing is sorted and shown
  // again.
  m_host.StopViewFill();
  // The rows point at the items the sort relinks: they go first.
  m_view->GetFileModel()->Clear();
  m_reader.GetLocation()->SortItems(column, m_sortDescending);
  m_host.RefillView();
}

// --- the current row -------------------------------------------------------------

QAbstractItemView* KEL_DirViewController::KeyView(const char* caller) {
  const int viewMode = m_host.ShownViewMode();
  if (m_reader.GetLocation()->IsComputerRoot() || viewMode == KEL_VIEW_DETAILS) {
    return m_treeWidget;
  }
  if (viewMode >= 1 && viewMode <= 3) return m_listWidget;
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DirViewController::%s: invalid view mode - %ld", caller,
             static_cast<long>(viewMode));
  return nullptr;
}

void KEL_DirViewController::TellSelection(QAbstractItemView* view) {
  if (view == m_treeWidget) {
    m_selection.TreeItemSelected();
  } else {
    m_selection.ListItemSelected();
  }
}

// Makes one row current and the only one selected, scrolls to it and takes the keyboard. `row` has
// to exist in the view's model. The selection model is then told directly, so the status follows a
// move made by code.
int KEL_DirViewController::MoveToRow(QAbstractItemView* view, int row) {
  const QModelIndex index = view->model()->index(row, 0);
  view->clearSelection();
  view->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index, QAbstractItemView::EnsureVisible);
  view->setFocus(Qt::OtherFocusReason);
  TellSelection(view);
  return 1;
}

int KEL_DirViewController::SelectFirstItem() {
  QAbstractItemView* view = KeyView("SelectFirstItem");
  if (!view) return 0;
  if (view->model()->rowCount() == 0) {
    view->clearSelection();
    return 0;
  }
  return MoveToRow(view, 0);
}

int KEL_DirViewController::SelectLastItem() {
  QAbstractItemView* view = KeyView("SelectLastItem");
  if (!view) return 0;
  const int rows = view->model()->rowCount();
  if (rows == 0) {
    view->clearSelection();
    return 0;
  }
  return MoveToRow(view, rows - 1);
}

int KEL_DirViewController::SelectPreviousItem() {
  QAbstractItemView* view = KeyView("SelectPreviousItem");
  if (!view) return 0;
  const int row = SelectedCurrentRowOf(view);
  if (row < 0) return SelectFirstItem();
  // Already at the first row: the key counts as handled and nothing moves. SelectNextItem does the
  // same at the last row, so the arrows do not wrap.
  if (row == 0) return 1;
  return MoveToRow(view, row - 1);
}

int KEL_DirViewController::SelectNextItem() {
  QAbstractItemView* view = KeyView("SelectNextItem");
  if (!view) return 0;
  const int row = SelectedCurrentRowOf(view);
  if (row < 0) return SelectFirstItem();
  if (row + 1 >= view->model()->rowCount()) return 1;
  return MoveToRow(view, row + 1);
}

int KEL_DirViewController::SelectAll() {
  if (m_reader.GetLocation()->IsComputerRoot()) return 0;
  QAbstractItemView* view = KeyView("SelectAll");
  if (!view) return 0;
  QAbstractItemModel* model = view->model();
  // Gives the view a current row without selecting it, so the keyboard has a place to go on from.
  // An existing current row is left where it is.
  if (!view->currentIndex().isValid() && model->rowCount() > 0) {
    view->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  view->selectAll();
  view->setFocus(Qt::OtherFocusReason);
  TellSelection(view);
  return 1;
}

int KEL_DirViewController::JumpToItem(const char* key) {
  // The shown view: at the computer root the disk list, whatever the mode.
  QAbstractItemView* view = KeyView("JumpToItem");
  if (!view || !key || !*key) return 1;
  QAbstractItemModel* model = view->model();
  // File names stand in column 1 of the tree and in column 0 of the list. In the disk list column
  // 0 is searched.
  const int column =
      (view == m_treeWidget && !m_reader.GetLocation()->IsComputerRoot()) ? 1 : 0;
  // Characters typed within the desktop's key interval of each other make
  // one prefix; a pause starts a new one. A blank starts none: alone it
  // keeps the view's own meaning.
  const QString typed = QString::fromUtf8(key);
  const bool fresh = !m_typeAheadClock.isValid() ||
                     m_typeAheadClock.elapsed() > QApplication::keyboardInputInterval();
  // A 0 tells the caller that the key was not used here. A blank typed within the interval is part
  // of the prefix, so names with spaces can be typed.
  if (fresh && typed.trimmed().isEmpty()) return 0;
  m_typeAheadClock.start();
  m_typeAhead = fresh ? typed : m_typeAhead + typed;
  // One letter typed again and again steps through the names starting with
  // it; a new prefix also starts after the current row, a longer one at it.
  const bool sameKey =
      m_typeAhead.size() > 1 && m_typeAhead.count(m_typeAhead.back(), Qt::CaseInsensitive) == m_typeAhead.size();
  // After "a" and "a" the search is for "a" from the next row on; after "a" and "b" it is for "ab"
  // from the current row, which may itself match.
  const QString search = sameKey ? typed : m_typeAhead;
  const int rows = model->rowCount();
  const QModelIndex current = view->currentIndex();
  int start = current.isValid() ? current.row() : 0;
  // From the last of ten rows the start wraps to 0. The max keeps the remainder from dividing by
  // zero in an empty view.
  if (current.isValid() && (fresh || sameKey)) start = (start + 1) % std::max(rows, 1);
  QModelIndexList found;
  if (rows > 0) {
    found = model->match(model->index(start, column), Qt::DisplayRole, search, 1,
                         Qt::MatchStartsWith | Qt::MatchWrap);
  }
  if (found.isEmpty()) {
    // A longer prefix that matches nothing keeps the row its start found.
    if (m_typeAhead.size() == 1) view->clearSelection();
  } else {
    const QModelIndex index = model->index(found.first().row(), 0);
    view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
    view->setFocus(Qt::OtherFocusReason);
  }
  TellSelection(view);
  return 1;
}

// --- the rows a fill leaves current ----------------------------------------------

void KEL_DirViewController::KeepRowAfterSelection(int keep) {
  m_pendingSelected.clear();
  m_pendingCurrent.clear();
  if (keep == 1) {
    m_pendingCurrent = m_selection.NameAfterSelection();
  } else if (keep == 2) {
    m_pendingSelected = m_selection.SelectedNames();
    if (!m_pendingSelected.empty()) m_pendingCurrent = m_pendingSelected.front();
  }
  m_pendingFocus = keep != 0;
}

// Asks the next fill to make the row with this name current and to focus the view. A selection
// noted earlier is dropped.
void KEL_DirViewController::KeepFolderLeft(const std::string& name) {
  m_pendingCurrent = name;
  m_pendingSelected.clear();
  m_pendingFocus = 1;
}

// Takes the request back before a fill uses it. Names left in m_pendingSelected do nothing, as
// ApplyPendingRows reads them only together with a current name.
void KEL_DirViewController::DropKeptRow() {
  m_pendingCurrent.clear();
  m_pendingFocus = 0;
}

void KEL_DirViewController::ApplyPendingRows() {
  if (!m_pendingCurrent.empty()) m_selection.MakeRowCurrent(m_pendingCurrent, m_pendingSelected);
  if (m_pendingFocus) {
    // The view keeps the keyboard, also when no row was left to stand on.
    if (QAbstractItemView* view = KeyView("ApplyPendingRows")) view->setFocus(Qt::OtherFocusReason);
  }
  // The request holds for one fill only. If it stayed, a later refill would pull the user back to
  // the old row.
  m_pendingCurrent.clear();
  m_pendingSelected.clear();
  m_pendingFocus = 0;
}
