/*
 * Shows one folder of a borrowed size report at a time and moves through its tree. UpdateDialog,
 * OpenDirectory and GoUp choose m_current, then UpdateSizeView turns its item list into model rows
 * and UpdateStatusString shows its totals. The category panel calls back through the supplier
 * methods to classify the folder, filter it and refresh the view. The classifier walks the same
 * item lists on its own thread, so a refill ends its run before sorting them. UpdateDialog has to
 * be called once after construction, because until then there is no current folder.
 */
#include "gui/diskspace/KEL_QuorixSizeDlg.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_PathLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/diskspace/KEL_SizeCategoryRules.h"
#include "gui/diskspace/KEL_SizeResultActions.h"
#include "gui/diskspace/KEL_SizeViewModel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

const char* const kUntitled = "Disk Space Analysis Results";

}  // namespace

KEL_QuorixSizeDlg::KEL_QuorixSizeDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                                     KEL_SizeReport* report, int standalone)
    : KEL_ResultsWindow(parent, standalone),
      m_manager(manager),
      m_context(context),
      m_report(report),
      m_standalone(standalone),
      m_icons(std::make_unique<KEL_PixmapFactory>()),
      m_classifier(context.GetConfig(), context.GetConfigUser(), context.GetParams()) {
  setSizeGripEnabled(true);
  const char* command = report->GetCommandName();
  setWindowTitle(command && *command ? QString::fromUtf8(command) : QString::fromLatin1(kUntitled));
  // Type icons are offered for a report that is both current and local. For any other one
  // TypeIcons returns null and the file rows keep the plain icon.
  m_reportUsable = report->IsCurrent() && report->IsLocal() ? 1 : 0;

  BeginToolBar(true);

  // Later code finds these buttons through GetButton by the caption without its ampersand, such as
  // "Charts" for "C&harts". A changed caption has to be changed there too.
  AddToolBarButton("&Classify", ":/images/quorcls.png");
  AddToolBarSeparator();
  AddToolBarButton("&Actions", ":/images/quor_action_16px.png")->setEnabled(false);
  AddToolBarSeparator();
  AddToolBarButton("C&opy", ":/images/file_copy_16px.png");
  AddToolBarButton("&Move", ":/images/file_move_16px.png");
  AddToolBarButton("&Delete", ":/images/file_delete_16px.png");
  AddToolBarSeparator();
  QToolButton* up = AddToolBarButton("&Up", ":/images/quor_go_up.png");
  // Disabled until UpdateDialog knows whether the opening folder has a parent.
  up->setEnabled(false);
  connect(up, &QToolButton::clicked, this, &KEL_QuorixSizeDlg::GoUp);
  AddToolBarSeparator();
  AddToolBarButton("C&harts", ":/images/quor_perf_16px.png");
  AddToolBarButton("Sa&ve", ":/images/quor_floppy_disk_16px.png");
  EndToolBar();

  m_splitter = BeginListArea();
  m_model = new KEL_SizeViewModel(this);
  m_view = MakeResultsView(m_splitter, m_model);
  m_view->setItemDelegateForColumn(4, new KEL_SizeBarDelegate(m_view));
  const int widths[] = {22, 300, 100, 110, 10};
  // The loop runs to kColumns, so widths needs one entry for each model column.
  for (int c = 0; c < KEL_SizeViewModel::kColumns; ++c) m_view->setColumnWidth(c, widths[c]);
  // The counts and the bar take their contents' width, the name the rest:
  // as the rows change and as the list's room does.
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] { KEL_FitColumns(m_view, 1, 1); });
  // Lets eventFilter see the viewport's resizes, which it answers by refitting the columns.
  m_view->viewport()->installEventFilter(this);
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_QuorixSizeDlg::ItemClicked);
  // IsFilterActive reads m_panel without a check, so no fill may get that far before this line.
  // UpdateSizeView and UpdateStatusString return early while m_current is null, which it stays
  // until UpdateDialog.
  m_panel = new KEL_CategoryPanel(m_splitter, this);
  EndListArea(m_splitter, m_view, m_panel);

  QStatusBar* status = AddStatusBar();
  m_countLabel = new QLabel(status);
  m_countLabel->setMinimumWidth(140);
  m_countLabel->setIndent(6);
  m_pathLabel = new KEL_PathLabel("Storage Analysis Results", status);
  m_pathLabel->setIndent(6);
  status->addWidget(m_countLabel);
  status->addWidget(m_pathLabel, 1);

  setMinimumSize(680, 412);
  KEL_ResizeResultsWindow(this);
  // The file commands: wired to the toolbar and the file double click.
  new KEL_SizeResultActions(this);
}

KEL_QuorixSizeDlg::~KEL_QuorixSizeDlg() {
  // The timer stops first because each tick calls into the panel deleted next.
  StopTick();
  // The panel polls the classifier: it goes first, then the worker stops.
  delete m_panel;
  m_panel = nullptr;
  m_classifier.StopProcess();
}

// --- filling

int KEL_QuorixSizeDlg::UpdateDialog() {
  // Down through folders that hold one folder and nothing else: a report of
  // one input opens at that input.
  m_current = m_report->GetSizeTree();
  m_entry = nullptr;
  for (;;) {
    const tagKEL_SIZE_LIST* items = m_current->GetItemList();
    // Stops at an empty folder, at one with several items and at one whose single item is a file.
    // For example, a root holding just "data", which holds just "work" with three items in it,
    // opens at "work".
    if (items->count != 1 || !items->first || !items->first->subtree) break;
    m_current = items->first->subtree;
  }
  // The descent above may have left the root, so Up can be usable from the start.
  GetButton("Up")->setEnabled(m_current->GetParentTree() != nullptr);
  GetButton("Save")->setEnabled(true);
  GetButton("Actions")->setEnabled(m_report->GetActionCount() > 0);
  UpdateSizeView(1);
  UpdateStatusString();
  return StartTick();
}

// Has to run before anything relinks or removes items the worker may be walking. StopProcess is
// called in either case, also when no run is in progress.
void KEL_QuorixSizeDlg::EndClassification() {
  if (m_classifier.GetProcessStatus() == KEL_CategoryWorker::kRunning) {
    m_classifier.RequestStop();
    m_classifier.Wait(60000);
    // The panel shows what the stopped run counted, as for a failed run.
    m_panel->PollClassifier();
  }
  m_classifier.StopProcess();
}

void KEL_QuorixSizeDlg::SetBusy(bool busy) {
  // While a fill lets events through, nothing may start a second fill or
  // change the tree inside it.
  for (QToolButton* b : Buttons()) b->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
  m_view->setEnabled(!busy);
  m_panel->setEnabled(!busy);
}

// Rebuilds the rows in a fixed order: settle the row limit, end the classification, sort the
// items, collect the rows, hand them over. Without a current folder the view is just emptied.
int KEL_QuorixSizeDlg::UpdateSizeView(int reclassify) {
  m_model->Clear();
  if (!m_current) return 0;
  ++m_fills;
  const int filtered = IsFilterActive();
  const unsigned long n = m_current->GetItemList()->count;
  const unsigned long limit = AskRowLimit(n);
  std::unique_ptr<KEL_WaitDlg> wait;
  // Both numbers must exceed kWaitRows. With 5000 items a limit of 1000 fills without the wait
  // dialog, while a limit of 5000 shows it.
  if (n > kWaitRows && limit > kWaitRows) {
    wait = std::make_unique<KEL_WaitDlg>(this, "Please Wait ...", 13, 1, nullptr);
    wait->SetStatusString(4, "Updating Directory View ...");
    wait->show();
    ++m_waitShown;
  }
  // Sorting relinks the lists the classifier walks.
  EndClassification();
  // The loop below stops at the row limit, so this order decides which items are shown: a limit of
  // 100 keeps the 100 that sort first.
  m_current->SortItemsBySize(filtered ? 1u : 0u);

  // The base of the share bars. With a filter on it is the filtered space, so that the shares
  // relate to the matching files and not to the whole folder.
  const uint64_t total = filtered ? m_current->GetFilterSpace() : m_current->GetTotalSpace();
  const std::string dir = m_current->FullName();
  KEL_PixmapFactory* typeIcons = TypeIcons();
  const QIcon folder(":/images/quor_folder_16px.png");
  const QIcon actionFolder(":/images/quor_action_folder_16px.png");
  const QIcon plain(":/images/quor_file_16px.png");
  std::vector<KEL_SizeViewModel::Row> rows;
  rows.reserve(std::min<unsigned long>(n, limit));
  if (wait) {
    // Set just for fills that let events through. ItemClicked, GoUp and the OpenDirectory slot
    // return while it is set, which keeps m_current in place during the loop.
    m_filling = 1;
    SetBusy(true);
  }
  std::string path;
  // The limit counts rows built, not items visited, so items skipped below do not use it up.
  for (const tagKEL_SIZE_LIST_ITEM* item = m_current->GetItemList()->first; item && rows.size() < limit;
       item = item->next) {
    KEL_SizeViewModel::Row row;
    if (item->subtree) {
      row.files = filtered ? item->subtree->GetFilterFiles() : item->subtree->GetTotalFiles();
      row.space = filtered ? item->subtree->GetFilterSpace() : item->subtree->GetTotalSpace();
    } else {
      // A file counts as one, or as none when a filter is on and has not marked it. A file that
      // counts as none also gets no space.
      row.files = filtered ? (item->filterMark ? 1u : 0u) : 1u;
      row.space = row.files ? item->size : 0;
    }
    // Drops unmarked files and folders without a matching file. With the filter off it also drops
    // folders whose total is zero files.
    if (!row.files) continue;
    row.name = item->name;
    row.share = KEL_SizeBarDelegate::Share(row.space, total);
    if (item->subtree) {
      row.kind = KEL_SizeViewModel::kDirectory;
      row.action = item->subtree->GetActionCount() != 0;
      row.icon = row.action ? actionFolder : folder;
    } else {
      row.kind = KEL_SizeViewModel::kFile;
      row.icon = plain;
      if (typeIcons) {
        path = dir;
        // Adds a slash unless there is one: "/home" and "a.txt" give "/home/a.txt", while "/" and
        // an empty name both give "/a.txt".
        if (path.empty() || path.back() != '/') path += '/';
        path += item->name;
        KEL_Pixmap* pixmap = nullptr;
        // When no icon can be made or its image is null, the row keeps the plain icon set above.
        if (typeIcons->CreateFileTypeIconSmall(path.c_str(), &pixmap) && pixmap && !pixmap->GetImage().isNull())
          row.icon = QIcon(QPixmap::fromImage(pixmap->GetImage()));
      }
    }
    // Sits after the skip, so each row count is met once. The percentage is of all items: with
    // 5000 items, row 100 shows 2, and a limit below the item count ends the bar early.
    if (wait && rows.size() % kProgressRows == 0) {
      wait->SetProgress(static_cast<unsigned long>(rows.size() * 100 / n));
      QApplication::processEvents();
    }
    rows.push_back(std::move(row));
  }
  if (wait) {
    SetBusy(false);
    m_filling = 0;
  }
  wait.reset();
  // The model stays empty until here, so events let through during the loop meet no half-built
  // rows.
  m_model->SetRows(std::move(rows));
  m_view->scrollToTop();
  // Comes last because the classifier walks the lists that were sorted above. A filtered view
  // starts no classification.
  if (reclassify && !filtered) m_panel->ClassifyModule();
  return 1;
}

int KEL_QuorixSizeDlg::UpdateStatusString() {
  if (!m_current) {
    m_countLabel->clear();
    m_pathLabel->clear();
    return 1;
  }
  const int filtered = IsFilterActive();
  const uint32_t files = filtered ? m_current->GetFilterFiles() : m_current->GetTotalFiles();
  const uint64_t space = filtered ? m_current->GetFilterSpace() : m_current->GetTotalSpace();
  char size[256];
  KEL_FormatSize(space, size, sizeof size);
  // One file reads "1 File", while zero or two read "0 Files" and "2 Files".
  m_countLabel->setText(QString("%1 File%2, %3").arg(files).arg(files == 1 ? "" : "s").arg(QString::fromUtf8(size)));
  const std::string path = m_current->FullName();
  m_pathLabel->setText(path.empty() ? QString("File System Root") : QString::fromUtf8(path.c_str()));
  return 1;
}

// Drops the filter snapshot even when it returns early for GoUp, since the marks it would restore
// are no longer wanted.
void KEL_QuorixSizeDlg::RefreshView(int reclassify) {
  m_filterBefore = {};  // only a filter run in progress needs it
  // Going up clears the filter and then refills once, at the new folder.
  if (m_goingUp) return;
  UpdateSizeView(reclassify);
  UpdateStatusString();
}

// --- navigation

QModelIndex KEL_QuorixSizeDlg::SelectedCurrent() const {
  const QModelIndex current = m_view->currentIndex();
  // Qt keeps the current index apart from the selection, so a row deselected with Ctrl+click can
  // still be current. Such a row does not count here.
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex())) return {};
  return current;
}

std::vector<QByteArray> KEL_QuorixSizeDlg::SelectedNames() const {
  std::vector<int> order;
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0)) order.push_back(index.row());
  // The selection model promises no row order, so the rows are sorted to give the names in view
  // order.
  std::sort(order.begin(), order.end());
  std::vector<QByteArray> names;
  for (int r : order)
    if (const KEL_SizeViewModel::Row* row = m_model->GetRow(r)) names.emplace_back(row->name);
  return names;
}

void KEL_QuorixSizeDlg::ItemClicked(const QModelIndex& index) {
  if (m_filling || !m_current) return;
  const QModelIndex current = SelectedCurrent();
  // A double click counts when its row is both current and selected; one that deselected the row
  // does nothing.
  if (!current.isValid() || (index.isValid() && current.row() != index.row())) return;
  const KEL_SizeViewModel::Row* row = m_model->GetRow(current.row());
  if (!row) return;
  // Copied because OpenDirectory clears the model, and the row with it, while the name is still in
  // use.
  const QByteArray name(row->name);
  if (row->kind == KEL_SizeViewModel::kDirectory)
    OpenDirectory(name.constData());
  else
    emit FileActivated(name);
}

void KEL_QuorixSizeDlg::OpenDirectory() {
  if (m_filling || !m_current) return;
  const QModelIndex current = SelectedCurrent();
  const KEL_SizeViewModel::Row* row = current.isValid() ? m_model->GetRow(current.row()) : nullptr;
  if (row && row->kind == KEL_SizeViewModel::kDirectory) OpenDirectory(QByteArray(row->name).constData());
}

// Searches the current folder's items by exact bytes. An unknown name is reported as an error,
// whereas a file returns 0 silently; in both cases the view stays as it is.
int KEL_QuorixSizeDlg::OpenDirectory(const char* name) {
  if (!m_current || !name) return 0;
  tagKEL_SIZE_LIST_ITEM* found = nullptr;
  for (tagKEL_SIZE_LIST_ITEM* item = m_current->GetItemList()->first; item; item = item->next)
    if (std::strcmp(item->name, name) == 0) {
      found = item;
      break;
    }
  if (!found) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access size tree - %s", name);
    return 0;
  }
  if (!found->subtree) return 0;
  m_current = found->subtree;
  // The item in the parent's list that stands for the folder now shown.
  m_entry = found;
  GetButton("Up")->setEnabled(true);
  UpdateSizeView(1);
  UpdateStatusString();
  return 1;
}

void KEL_QuorixSizeDlg::GoUp() {
  if (m_filling || !m_current) return;
  KEL_SizeTree* parent = m_current->GetParentTree();
  if (parent) {
    // StartFilter works from the current folder downwards, so folders above that level carry no
    // results of this filter. With a filter set at level 3, going from 5 to 4 asks nothing, while
    // leaving 3 asks first, and any answer but Yes stays.
    if (IsFilterActive() && static_cast<int>(m_current->CalcLevel()) == m_panel->GetFilterLevel()) {
      if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                                 "You have requested to go up beyond the level where you have\n"
                                 "activated the file filter. Would you like to clear the file filter?",
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
      m_goingUp = 1;
      m_panel->ClsClearFilters();
      m_goingUp = 0;
    }
    m_current = parent;
    m_entry = nullptr;
    // The parent link leads to a tree and not to its list item, so the item is looked up by name
    // one level higher. The topmost folder has no such item and leaves m_entry null.
    if (KEL_SizeTree* grand = parent->GetParentTree())
      for (tagKEL_SIZE_LIST_ITEM* item = grand->GetItemList()->first; item; item = item->next)
        if (parent->GetName() && std::strcmp(item->name, parent->GetName()) == 0) {
          m_entry = item;
          break;
        }
  }
  // Also reached when there was no parent, in which case the same folder is filled again.
  GetButton("Up")->setEnabled(m_current->GetParentTree() != nullptr);
  UpdateSizeView(1);
  UpdateStatusString();
}

// --- the timer, menu and events

void KEL_QuorixSizeDlg::Tick() {
  // Charts and the save read the classifier's table: off while it runs.
  const bool running = m_classifier.GetProcessStatus() == KEL_CategoryWorker::kRunning;
  GetButton("Charts")->setEnabled(!running);
  GetButton("Save")->setEnabled(!running);
}

// The buttons follow the worker's status at each tick, so Charts and Save come back with the first
// tick after a run ends.
void KEL_QuorixSizeDlg::TimerTick() {
  m_panel->PollClassifier();
  Tick();
}

bool KEL_QuorixSizeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == m_view->viewport()) KEL_FitColumns(m_view, 1, 1);
  // The event is passed on, so the viewport still handles its own resize.
  return QDialog::eventFilter(watched, event);
}

// --- the category panel's supplier

std::vector<KEL_CategorySupplier::Mode> KEL_QuorixSizeDlg::CategoryModes() { return FileModes(); }

KEL_ProcessStatusObj* KEL_QuorixSizeDlg::StartClassifier(int mode) {
  if (!m_current) return nullptr;
  // Returns the window's own member, which the caller must not destroy, unlike the filter from
  // StartFilter.
  return m_classifier.ClassifySizeTree(m_report, m_current, mode) ? &m_classifier : nullptr;
}

int KEL_QuorixSizeDlg::BuildFilter(int mode, const std::vector<std::string>& names, KEL_SearchRuleList* rules) {
  return KEL_SizeBuildFilter(mode, names, m_context.GetConfig(), m_context.GetConfigUser(),
                             m_context.GetParams(), rules);
}

namespace {

// Saving and restoring walk folders and items in the filter's order.
void WalkFilterState(KEL_SizeTree* node, KEL_FilterSnapshot& state) {
  // Values are recorded by position alone, without names: a folder's totals, then its items in
  // list order, descending at each subfolder. A restore therefore needs the same tree in the same
  // order as the save.
  state.Totals(node);
  for (tagKEL_SIZE_LIST_ITEM* item = const_cast<tagKEL_SIZE_LIST_ITEM*>(node->GetItemList()->first); item;
       item = item->next) {
    if (item->subtree)
      WalkFilterState(item->subtree, state);
    else
      state.Mark(item->filterMark);
  }
}

}  // namespace

KEL_ProcessStatusObj* KEL_QuorixSizeDlg::StartFilter(KEL_SearchRuleList* rules) {
  if (!m_current) return nullptr;
  // The snapshot is taken before SetFilter, because the run overwrites the marks and filtered
  // totals below this folder.
  m_filterBefore = {};
  m_filterBefore.branch = m_current;
  m_filterBefore.state.BeginSave();
  WalkFilterState(m_current, m_filterBefore.state);
  m_filterBefore.state.EndSave();
  auto filter =
      std::make_unique<KEL_SizeFilter>(m_context.GetConfig(), m_context.GetConfigUser(), m_context.GetParams());
  if (!filter->SetFilter(m_report, m_current, rules)) return nullptr;
  // Ownership goes to the caller, who gives the object back through StopFilter. On failure the
  // unique_ptr frees it instead.
  return filter.release();
}

void KEL_QuorixSizeDlg::StopFilter(KEL_ProcessStatusObj* filter) {
  // The cast relies on being handed an object made by StartFilter. The worker is stopped before
  // the object it uses is destroyed.
  static_cast<KEL_SizeFilter*>(filter)->StopProcess();
  filter->Destroy();
}

// Puts back the marks and totals saved by StartFilter, provided the same folder is still shown,
// since a positional snapshot fits no other branch. The snapshot is dropped either way.
void KEL_QuorixSizeDlg::FilterCancelled() {
  // The wait is modal: nothing changed the tree since StartFilter, and the
  // worker has been joined by StopFilter.
  if (m_filterBefore.branch && m_filterBefore.branch == m_current && m_filterBefore.state.BeginRestore()) {
    WalkFilterState(m_current, m_filterBefore.state);
    m_filterBefore.state.EndRestore();
  }
  m_filterBefore = {};
}

// Must measure depth as GoUp does, which compares CalcLevel with the panel's filter level.
int KEL_QuorixSizeDlg::NavigationLevel() { return m_current ? static_cast<int>(m_current->CalcLevel()) : 0; }

KEL_PixmapFactory* KEL_QuorixSizeDlg::TypeIcons() { return m_reportUsable ? m_icons.get() : nullptr; }
