/*
 * Runs the duplicate results window: a list of sets, a category panel and a row of totals. Bulk
 * commands change sets through ForEachSet, OpenSet edits one set in its own dialog, and
 * PreviewActions carries out the chosen actions and updates the report. A classifier worker reads
 * the same sets in the background, so commands that change a set's files or action pause it first
 * and restart it afterwards. The category panel calls back here to start, stop, cancel and show a
 * filter, whose counts wait in the pending fields until RefreshView takes them over.
 */
#include "gui/duplicates/KEL_QuorixDupDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/foundation/KEL_ScreenFit.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/categories/KEL_CategoryTable.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/duplicates/KEL_DupSetDlg.h"
#include "gui/duplicates/KEL_DupSetModel.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/reports/KEL_ReportSave.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// Above this many rows a rebuild shows a wait dialog.
constexpr size_t kDupWaitRows = 2000;
constexpr size_t kPathBytes = 4096;

// Each arg() fills the lowest numbered place still open, so the order of the calls matters. One
// file gives "Selected: 1 File, ...", while 0 or 2 give "Files".
QString CountText(const char* label, uint32_t files, uint64_t space) {
  return QString("%1: %2 File%3, %4")
      .arg(label)
      .arg(files)
      .arg(files == 1 ? "" : "s")
      .arg(QString::fromUtf8(KEL_FormatSizeString(space).c_str()));
}

}  // namespace

// The lambda given to m_origin holds the bare report pointer and reads the origin whenever it is
// called, so the report has to outlive the window.
KEL_QuorixDupDlg::KEL_QuorixDupDlg(QWidget* parent, KEL_AppContext& context, KEL_DupReport* report,
                                   int independent)
    : KEL_ResultsWindow(parent, independent),
      m_context(context),
      m_report(report),
      m_classifier(context.GetConfig(), context.GetConfigUser(), context.GetParams()),
      m_icons(std::make_unique<KEL_PixmapFactory>()),
      m_origin([report] { return KEL_ReadReportOrigin(*report); }, KEL_ReportOriginCheck::DateLast) {
  setSizeGripEnabled(true);
  setWindowTitle("Duplicate Files");

  BeginToolBar(false);

  QToolButton* actions = AddToolBarButton("&Actions", KEL_ImageIcon(":/images/quor_action_16px.png"));
  m_actionsMenu = new QMenu(actions);
  // qOverload<>() picks the form without a parameter; these names also have a form that takes
  // selectedRows.
  m_actionsMenu->addAction(KEL_ImageIcon(":/images/quor_link_16px.png"), "Replace With &Links", this,
                           qOverload<>(&KEL_QuorixDupDlg::ReplaceWithLinks));
  m_actionsMenu->addAction(KEL_ImageIcon(":/images/file_move_16px.png"), "&Move Duplicates To ...", this,
                           qOverload<>(&KEL_QuorixDupDlg::MoveDuplicates));
  m_actionsMenu->addAction(KEL_ImageIcon(":/images/file_delete_16px.png"), "&Delete Duplicates", this,
                           qOverload<>(&KEL_QuorixDupDlg::DeleteDuplicates));
  actions->setMenu(m_actionsMenu);
  actions->setPopupMode(QToolButton::InstantPopup);
  QToolButton* select = AddToolBarButton("&Select", KEL_ImageIcon(":/images/quor_select_16px.png"));
  m_selectMenu = new QMenu(select);
  m_selectMenu->addAction("&Newest Files as Duplicates", this, qOverload<>(&KEL_QuorixDupDlg::SelectNewestDuplicates));
  m_selectMenu->addAction("&Oldest Files as Duplicates", this, qOverload<>(&KEL_QuorixDupDlg::SelectOldestDuplicates));
  m_selectMenu->addSeparator();
  m_selectMenu->addAction("&Unselect All", this, qOverload<>(&KEL_QuorixDupDlg::UnselectAll));
  select->setMenu(m_selectMenu);
  select->setPopupMode(QToolButton::InstantPopup);
  AddToolBarSeparator();
  connect(AddToolBarButton("&Preview", KEL_ImageIcon(":/images/quor_preview_16px.png")), &QToolButton::clicked, this,
          &KEL_QuorixDupDlg::PreviewActions);
  AddToolBarSeparator();
  connect(AddToolBarButton("C&harts", KEL_ImageIcon(":/images/quor_perf_16px.png")), &QToolButton::clicked, this,
          &KEL_QuorixDupDlg::ShowCharts);
  connect(AddToolBarButton("Sa&ve", KEL_ImageIcon(":/images/quor_floppy_disk_16px.png")), &QToolButton::clicked, this,
          &KEL_QuorixDupDlg::SaveReport);
  EndToolBar();

  m_splitter = BeginListArea();
  m_model = new KEL_DupSetModel(this);
  m_view = MakeResultsView(m_splitter, m_model);
  m_view->setIconSize(QSize(16, 16));
  m_view->setItemDelegateForColumn(KEL_DupSetModel::kWastedColumn, new KEL_ShareBarDelegate(m_view));
  // Starting widths in the order of the model's columns. The loop reads one entry per column, so a
  // new column needs a width here too.
  const int widths[] = {22, 274, 22, 80, 80, 80, 100};
  for (int c = 0; c < KEL_DupSetModel::kColumns; ++c) m_view->setColumnWidth(c, widths[c]);
  // The action, the counts and the bar take their contents' width, the
  // original file the rest: as the sets and their actions change and as
  // the list's room does. A path too long for its column keeps its start
  // and its file name.
  m_view->setTextElideMode(Qt::ElideMiddle);
  const auto fit = [this] { KEL_FitColumns(m_view, KEL_DupSetModel::kOriginalColumn, 1); };
  connect(m_model, &QAbstractItemModel::modelReset, this, fit);
  connect(m_model, &QAbstractItemModel::dataChanged, this, fit);
  // Both objects are watched: a right click arrives at the viewport, the keyboard's menu key at
  // the view, and the resizes that matter for the column fit at the viewport.
  m_view->viewport()->installEventFilter(this);
  m_view->installEventFilter(this);
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_QuorixDupDlg::SetClicked);
  // Passing this window as the supplier makes the panel call back for its modes, its classifier
  // and its filter.
  m_panel = new KEL_CategoryPanel(m_splitter, this);
  EndListArea(m_splitter, m_view, m_panel);

  QHBoxLayout* status = AddStatusRow();
  m_dupLabel = new QLabel("Duplicates:", this);
  m_dupLabel->setMinimumWidth(180);
  m_dupLabel->setIndent(6);
  m_selLabel = new QLabel("Selected:", this);
  m_selLabel->setMinimumWidth(180);
  m_selLabel->setIndent(6);
  m_msgLabel = new QLabel(this);
  m_msgLabel->setIndent(6);
  status->addWidget(m_dupLabel);
  status->addWidget(m_selLabel);
  status->addWidget(m_msgLabel, 1);

  setMinimumSize(680, 400);
  KEL_ResizeResultsWindow(this);
}

// The panel is a child of the splitter. Left to QWidget's destructor it would be deleted after the
// member m_classifier is gone, so it is deleted by hand; Qt then takes it off its parent's list
// and does not delete it again.
KEL_QuorixDupDlg::~KEL_QuorixDupDlg() {
  StopTick();
  // The panel polls the classifier: it goes first, then the worker stops.
  delete m_panel;
  m_panel = nullptr;
  m_classifier.Stop();
}

bool KEL_QuorixDupDlg::Classifying() { return m_classifier.GetProcessStatus() == KEL_CategoryWorker::kRunning; }

// Returns 1 when a running classifier was broken off, for the caller to pass on to
// RestartClassifier. An idle or finished one gives 0 and is left untouched, so its results stay in
// use.
int KEL_QuorixDupDlg::PauseClassifier() {
  if (!Classifying()) return 0;
  m_classifier.RequestStop();
  m_classifier.Wait(60000);
  m_panel->PollClassifier();
  m_classifier.Stop();
  return 1;
}

void KEL_QuorixDupDlg::RestartClassifier(int stopped) {
  // Goes through the panel, not straight to the classifier, so that the panel follows the new run.
  // An empty report has nothing to classify.
  if (stopped && !m_report->GetSetList().empty()) m_panel->ClassifyModule();
}

void KEL_QuorixDupDlg::EnableToolbar(bool on) {
  for (QToolButton* b : Buttons()) b->setEnabled(on);
}

// --- filling -----------------------------------------------------------------

int KEL_QuorixDupDlg::UpdateDialog() {
  // Tick reads this flag to decide on Charts and Save, so it is set before the tick starts.
  m_hasData = m_report->GetDupFiles() > 0 ? 1 : 0;
  EnableToolbar(m_hasData != 0);
  UpdateDupView();
  UpdateStatusBar();
  if (!m_report->GetSetList().empty()) m_panel->ClassifyModule();
  return StartTick();
}

int KEL_QuorixDupDlg::UpdateDupView() {
  const int filtered = IsFilterActive();
  const size_t coming = KEL_DupSetModel::RowsToCome(m_report, filtered, m_filteredSets);
  std::unique_ptr<KEL_WaitDlg> wait;
  // The limit itself shows no dialog: 2000 rows are rebuilt at once, 2001 with a wait dialog.
  if (coming > kDupWaitRows) {
    wait = std::make_unique<KEL_WaitDlg>(this, "Please Wait ...", 13, 1, nullptr);
    wait->SetStatusString(KEL_STATUS_PROGRESS, "Updating List of Duplicate File Sets ...");
    wait->show();
    ++m_waitShown;
  }
  KEL_DupSetModel::Progress progress;
  // Without a dialog the callback stays empty, and Rebuild then runs through without processing
  // events in between.
  if (wait)
    progress = [&wait](size_t done, size_t total) {
      // 500 of 4000 rows give 12 percent, as the division drops the fraction. The total is tested
      // so that 0 rows cannot divide by zero.
      wait->SetProgress(total ? static_cast<unsigned long>(std::min<size_t>(100, done * 100 / total)) : 100);
      // Lets the wait dialog paint itself. The model still holds its old rows at this point, so
      // the list can repaint too.
      QApplication::processEvents();
    };
  m_model->Rebuild(m_report, filtered, m_filteredLargest, progress);
  m_view->scrollToTop();
  return 1;
}

// Reads the report's counters as they stand. After a change to any selection
// UpdateSelectedCounters must have run first, or the old totals are shown again.
int KEL_QuorixDupDlg::UpdateStatusBar() {
  m_dupLabel->setText(CountText("Duplicates", m_report->GetDupFiles(), m_report->GetWastedSpace()));
  m_selLabel->setText(CountText("Selected", m_report->GetSelectedFiles(), m_report->GetSelectedSpace()));
  return 1;
}

int KEL_QuorixDupDlg::ResetAll() {
  m_report->UpdateSelectedCounters();
  UpdateDupView();
  for (const char* name : {"Save", "Charts", "Actions", "Select"})
    if (QToolButton* b = GetButton(name)) b->setEnabled(false);
  // Keeps the next Tick from turning Charts and Save back on.
  m_hasData = 0;
  return 1;
}

void KEL_QuorixDupDlg::Tick() {
  // Charts and the save read the classifier's table: off while it runs.
  const bool on = m_hasData && !Classifying();
  GetButton("Charts")->setEnabled(on);
  GetButton("Save")->setEnabled(on);
}

// --- the bulk workers ----------------------------------------------------------

std::vector<KEL_DupSet*> KEL_QuorixDupDlg::ScopeSets(int selectedRows) const {
  std::vector<KEL_DupSet*> sets;
  if (selectedRows) {
    std::vector<int> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0)) rows.push_back(index.row());
    // Qt promises no order for selected rows, so they are sorted to handle the sets in list order.
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
      if (KEL_DupSet* set = m_model->GetSet(row)) sets.push_back(set);
  } else {
    sets.reserve(static_cast<size_t>(m_model->RowCount()));
    // Takes the rows of the model, not the sets of the report: with the filter on, a command for
    // all sets reaches just the filtered ones.
    for (int row = 0; row < m_model->RowCount(); ++row) sets.push_back(m_model->GetSet(row));
  }
  return sets;
}

// The common path of the bulk commands: pause the classifier, change the sets in scope, count
// again, rebuild the list, restore the selection and restart. A new bulk command should go through
// here to get all of these steps.
int KEL_QuorixDupDlg::ForEachSet(int selectedRows, const std::function<void(KEL_DupSet*)>& change) {
  // Newest and oldest reorder a set's files: the classifier must not walk
  // them meanwhile.
  const int stopped = PauseClassifier();
  // ScopeSets returns its own list of set pointers, complete before the first set is changed.
  for (KEL_DupSet* set : ScopeSets(selectedRows)) change(set);
  m_report->UpdateSelectedCounters();
  // Keep the current and the selected rows across the rebuild (the same
  // sets: a command changes no set's place in the list).
  std::vector<int> rows;
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0)) rows.push_back(index.row());
  // Read before the rebuild, because a model reset drops both the current row and the selection.
  const int current = m_view->currentIndex().row();
  UpdateDupView();
  if (current >= 0 && current < m_model->RowCount())
    m_view->selectionModel()->setCurrentIndex(m_model->index(current, 0), QItemSelectionModel::NoUpdate);
  // One range per run of rows: row by row would merge each into a
  // growing selection, far too slow for a select-all of many sets.
  std::sort(rows.begin(), rows.end());
  QItemSelection selection;
  // For the rows 2, 3, 4 and 7, j moves from 2 to 4 and one range covers these three; i then
  // starts at 7, which becomes a range of its own.
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (rows[j] < m_model->RowCount())
      selection.append(QItemSelectionRange(m_model->index(rows[i], 0), m_model->index(rows[j], 0)));
    i = j + 1;
  }
  // The ranges name column 0 alone; the Rows flag widens them to whole rows, which OpenSet and the
  // context menu test for.
  m_view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  UpdateStatusBar();
  RestartClassifier(stopped);
  return 1;
}

int KEL_QuorixDupDlg::SelectNewestDuplicates(int selectedRows) {
  return ForEachSet(selectedRows, [](KEL_DupSet* set) { set->SelectNewestDuplicates(); });
}

int KEL_QuorixDupDlg::SelectOldestDuplicates(int selectedRows) {
  return ForEachSet(selectedRows, [](KEL_DupSet* set) { set->SelectOldestDuplicates(); });
}

// Drops the action as well, since a set with no selected files leaves an action nothing to work
// on.
int KEL_QuorixDupDlg::UnselectAll(int selectedRows) {
  return ForEachSet(selectedRows, [](KEL_DupSet* set) {
    set->UnselectAll();
    set->SetActionType(KEL_DUP_NO_ACTION);
  });
}

int KEL_QuorixDupDlg::ReplaceWithLinks(int selectedRows) {
  return ForEachSet(selectedRows, [](KEL_DupSet* set) {
    set->SetActionType(KEL_DUP_ACTION_LINK);
    // Files the user has already picked are kept. Only a set with none selected gets its newest
    // duplicates, so that the action has files to work on.
    if (!set->GetSelectedFileCount()) set->SelectNewestDuplicates();
  });
}

int KEL_QuorixDupDlg::DeleteDuplicates(int selectedRows) {
  return ForEachSet(selectedRows, [](KEL_DupSet* set) {
    set->SetActionType(KEL_DUP_ACTION_DELETE);
    // Same rule as for links: an existing selection wins over the default one.
    if (!set->GetSelectedFileCount()) set->SelectNewestDuplicates();
  });
}

int KEL_QuorixDupDlg::MoveDuplicates(int selectedRows) {
  const QString answer = KEL_GuiPrompt::GetExistingDirectory(this, QString(), QString());
  // The folder is asked for once and before any set is touched, so a cancelled prompt changes
  // nothing and does not disturb the classifier.
  if (answer.isEmpty()) return 0;
  char dir[kPathBytes];
  if (!KEL_NormalizePath(answer.toUtf8().constData(), dir, sizeof dir, 1)) return 0;
  const std::string target = dir;
  // Capturing by reference works because ForEachSet calls the lambda for the last set before it
  // returns.
  return ForEachSet(selectedRows, [&target](KEL_DupSet* set) {
    set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
    set->SetActionValue(target.c_str());
    if (!set->GetSelectedFileCount()) set->SelectNewestDuplicates();
  });
}

// --- one set -------------------------------------------------------------------

void KEL_QuorixDupDlg::SetClicked(const QModelIndex&) { OpenSet(); }

void KEL_QuorixDupDlg::OpenSet() {
  const QModelIndex current = m_view->currentIndex();
  // The current row may be deselected while it stays current; a set is opened just when its whole
  // row is highlighted.
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex())) return;
  KEL_DupSet* set = m_model->GetSet(current.row());
  if (!set) return;
  // The set dialog writes into the set while it is open, so the classifier stays paused until it
  // has closed.
  const int stopped = PauseClassifier();
  {
    KEL_DupSetDlg dialog(this, m_context, m_report, set);
    dialog.FillDialog();
    dialog.exec();
    // Called whatever exec() returned and inside the block, because it reads the dialog's combo
    // and destination box.
    dialog.UpdateDupSet();
  }
  // Renews this row alone, so the scroll position and the selection stay, unlike after
  // UpdateDupView.
  m_model->RefreshRow(current.row());
  m_report->UpdateSelectedCounters();
  UpdateStatusBar();
  RestartClassifier(stopped);
}

int KEL_QuorixDupDlg::FileProperties(const char* path) {
  // Files are looked up on disk by the paths in the report, so its origin is checked before the
  // properties open.
  if (!CheckReportValid()) return 0;
  KEL_FilePropDlg dialog(this, m_context.GetConfigUser());
  if (!dialog.Init(path, 0)) return 0;
  dialog.exec();
  return 1;
}

// --- carrying out the actions ----------------------------------------------------

void KEL_QuorixDupDlg::PreviewActions() {
  // Relies on the report's selected counter, which is why every command that changes a selection
  // ends with UpdateSelectedCounters.
  if (!m_report->GetSelectedFiles()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "No duplicate files selected.");
    return;
  }
  if (!CheckReportValid()) return;
  // Created outside the blocks below because the preview and the process dialog both get its bare
  // pointer. The unique_ptr frees it on the early returns.
  auto processor = std::make_unique<KEL_DupActionProc>(m_context.GetConfig(), m_context.GetConfigUser());
  if (!processor->Init(m_report, m_context.GetParams())) return;
  int accepted = 0;
  int optionsAccepted = 0;
  // The options are copied into locals, so nothing has to be read from the preview dialog after it
  // is gone.
  uint32_t perfMode = 0, fileDelay = 0, blockDelay = 0, streams = 0;
  {
    KEL_DupPreviewDlg preview(this, m_context, processor.get());
    preview.FillDialog();
    accepted = preview.exec() == QDialog::Accepted;
    optionsAccepted = preview.GetOptionsAccepted();
    const KEL_ProcessOptions* options = preview.GetOperation()->GetProcessOptions();
    perfMode = options->GetPerfMode();
    fileDelay = options->GetFileDelay();
    blockDelay = options->GetBlockDelay();
    streams = options->GetStreamCount();
  }
  // Leaving here on a refused preview means the classifier has not been stopped yet and needs no
  // restart.
  if (!accepted) return;
  // The run changes the sets the classifier walks: it ends first.
  PauseClassifier();
  // PauseClassifier acts just on a running worker, so Stop() is called for one that has finished
  // too. Its result is not needed, as the paths below decide on a restart themselves.
  m_classifier.Stop();
  if (optionsAccepted) {
    processor->SetPerformanceMode(perfMode, fileDelay, blockDelay);
    // A stream count of 0 leaves the processor's own setting alone.
    if (streams) processor->GetProcessOptions()->SetStreamCount(streams);
  }
  if (m_beforeProcess) m_beforeProcess(processor.get());
  if (!processor->StartProcess()) {
    // Always 1, because the classifier was stopped above whether or not it was running.
    RestartClassifier(1);
    return;
  }
  {
    KEL_QuorixProcessDlg dialog(this, m_context.GetConfigUser(), processor.get(), nullptr);
    dialog.SetCloseWhenSuccessful(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_CLOSE_COMPLETED));
    dialog.GetStatusList()->Init(processor.get());
    dialog.StartProcess();
    dialog.exec();
  }
  m_view->clearSelection();
  // Only what was carried out leaves the report; the rest keeps its
  // selection for another try or a save.
  m_report->ApplyActionResults(processor->GetActionList());
  // The action list belongs to the processor, so it is freed only after the report has taken over
  // the results.
  processor.reset();
  m_report->UpdateSelectedCounters();
  UpdateStatusBar();
  // The rows hold addresses of sets, and some sets may just have left the report, so the list is
  // rebuilt before a command can use an old row.
  UpdateDupView();
  if (m_report->GetSetList().empty()) {
    // With no set left the toolbar goes off, and the cleared flag stops Tick from turning two of
    // its buttons on again.
    m_hasData = 0;
    EnableToolbar(false);
    UpdateStatusBar();
  }
  m_panel->ResetCls();
  // The reset turned the filter off: show every remaining set.
  UpdateDupView();
  if (!m_report->GetSetList().empty()) m_panel->ClassifyModule();
}

// --- charts and saving -----------------------------------------------------------

void KEL_QuorixDupDlg::ShowCharts() {
  // The button follows Tick, so a click can still arrive just after a classifier run began.
  if (Classifying()) return;
  static const char* const kKinds[] = {"Extension", "File Size", "Last Access Time", "Modification Time",
                                       "Creation Time", "User"};
  const int mode = m_classifier.GetMode();
  // Modes 0 to 5 have a name of their own, and any other becomes "Category". Mode 1 gives the
  // title "Wasted Disk Space Per File Size".
  const char* kind = mode >= 0 && mode <= 5 ? kKinds[mode] : "Category";
  const std::string space = std::string("Wasted Disk Space Per ") + kind;
  const std::string files = std::string("Numbers of Duplicates Per ") + kind;
  KEL_CategoryHash* table = m_classifier.GetCategoryTable();
  KEL_ChartDlg dialog(this);
  // The dialog opens only if both charts were added; a failure of the first skips the second.
  if (dialog.AddChart(space.c_str(), nullptr, m_report->GetDate(), m_report->GetTime(), m_report->GetHostName(),
                      m_report->GetReportTitle(), table, kind, 0, "Wasted Disk Space") &&
      dialog.AddChart(files.c_str(), nullptr, m_report->GetDate(), m_report->GetTime(), m_report->GetHostName(),
                      m_report->GetReportTitle(), table, kind, 1, "Numbers of Duplicates")) {
    dialog.FillDialog();
    dialog.exec();
  }
}

void KEL_QuorixDupDlg::SaveReport() {
  if (Classifying()) return;
  // The source carries pointers to the report and to the classifier's tables, not copies, so both
  // have to stay unchanged until KEL_SaveReport returns.
  KEL_DupSaveSource source;
  source.parent = this;
  source.context = &m_context;
  source.report = m_report;
  source.filterActive = IsFilterActive();
  source.filteredSets = m_filteredSets;
  source.filteredSpace = m_filteredLargest;
  source.categories = m_classifier.GetCategoryTable();
  source.categoryCount = m_classifier.GetCategories()->GetCount();
  source.categorySpace = m_classifier.GetTotalSpace();
  KEL_SaveReport(source);
}

// --- the row menu ------------------------------------------------------------------

QMenu* KEL_QuorixDupDlg::BuildContextMenu() {
  const QModelIndex current = m_view->currentIndex();
  // Without a highlighted current row there is no menu, and callers must expect null. Otherwise
  // the caller owns the menu it gets.
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex())) return nullptr;
  auto* menu = new QMenu(this);
  menu->addAction("&Open Set ...", this, &KEL_QuorixDupDlg::OpenSet);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_link_16px.png"), "Replace With &Links", this,
                  &KEL_QuorixDupDlg::ReplaceWithLinksS);
  menu->addAction(KEL_ImageIcon(":/images/file_move_16px.png"), "&Move Duplicates To ...", this,
                  &KEL_QuorixDupDlg::MoveDuplicatesS);
  menu->addAction(KEL_ImageIcon(":/images/file_delete_16px.png"), "&Delete Duplicates", this,
                  &KEL_QuorixDupDlg::DeleteDuplicatesS);
  menu->addSeparator();
  menu->addAction("Select &Newest Files as Duplicates", this, &KEL_QuorixDupDlg::SelectNewestDuplicatesS);
  menu->addAction("Select &Oldest Files as Duplicates", this, &KEL_QuorixDupDlg::SelectOldestDuplicatesS);
  menu->addSeparator();
  menu->addAction("&Unselect All", this, &KEL_QuorixDupDlg::UnselectAllS);
  return menu;
}

int KEL_QuorixDupDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The unique_ptr deletes the menu after use; as a child of the window it would otherwise stay
  // until the window closes.
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  if (!menu) return 0;
  menu->exec(event->globalPos());
  return 1;
}

bool KEL_QuorixDupDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu && (watched == m_view || watched == m_view->viewport())) {
    ContextMenuEvent(static_cast<QContextMenuEvent*>(event));
    // Reports the event as handled even when no menu was opened, so the view does not act on it as
    // well.
    return true;
  }
  // Does not return here: the resize goes on to the viewport after the columns were fitted.
  if (event->type() == QEvent::Resize && watched == m_view->viewport())
    KEL_FitColumns(m_view, KEL_DupSetModel::kOriginalColumn, 1);
  return QDialog::eventFilter(watched, event);
}

// --- the category panel's supplier -----------------------------------------------------

std::vector<KEL_CategorySupplier::Mode> KEL_QuorixDupDlg::CategoryModes() { return FileModes(); }

KEL_ProcessStatusObj* KEL_QuorixDupDlg::StartClassifier(int mode) {
  // Hands out the member itself, so it must not be destroyed by whoever receives it, unlike the
  // filter from StartFilter. Null means that the run could not start.
  return m_classifier.Classify(m_report, mode) ? &m_classifier : nullptr;
}

int KEL_QuorixDupDlg::BuildFilter(int mode, const std::vector<std::string>& names, KEL_SearchRuleList* rules) {
  static const KEL_CatRuleKind kinds[] = {KEL_CatRuleKind::kExtension, KEL_CatRuleKind::kSize,
                                          KEL_CatRuleKind::kAccessed,  KEL_CatRuleKind::kModified,
                                          KEL_CatRuleKind::kCreated,   KEL_CatRuleKind::kOwner,
                                          KEL_CatRuleKind::kPlugin};
  // The mode is used as an index into the seven kinds above, so 0 to 6 are the valid values: mode
  // 0 builds extension rules, mode 5 owner rules.
  if (mode < 0 || mode > 6 || m_report->GetSetList().empty()) return 0;
  return KEL_CatBuildRules(kinds[mode], names, m_context.GetConfigUser(), rules) &&
         rules->Init(m_context.GetConfig(), m_context.GetConfigUser(), m_context.GetParams());
}

KEL_ProcessStatusObj* KEL_QuorixDupDlg::StartFilter(KEL_SearchRuleList* rules) {
  // Remembers the filter mark of every set in list order before a filter can change them, so that
  // FilterCancelled can put them back.
  m_marksBefore.clear();
  m_marksBefore.reserve(m_report->GetSetList().size());
  for (const auto& set : m_report->GetSetList())
    m_marksBefore.push_back(set->IsFiltered() ? 1 : 0);
  auto filter =
      std::make_unique<KEL_DupFilter>(m_context.GetConfig(), m_context.GetConfigUser(), m_context.GetParams());
  // If the filter refuses to start, the unique_ptr frees it and the caller gets null.
  if (!filter->SetFilter(m_report, rules)) return nullptr;
  // Ownership passes to the raw pointer here and ends in StopFilter, which destroys the object.
  return filter.release();
}

void KEL_QuorixDupDlg::StopFilter(KEL_ProcessStatusObj* filter) {
  auto* dup = static_cast<KEL_DupFilter*>(filter);
  // The worker is stopped before its results are read, and they are copied before the object is
  // destroyed.
  dup->Stop();
  m_pendingSets = dup->GetMatchingSets();
  m_pendingLargest = dup->GetLargestWastedSpace();
  // The counts are held back, because a cancel may still follow; the shown values change in
  // RefreshView.
  m_pendingValid = 1;
  filter->Destroy();
}

void KEL_QuorixDupDlg::FilterCancelled() {
  m_pendingValid = 0;
  const auto& sets = m_report->GetSetList();
  // Marks and sets are paired by position, so they are put back only while both lists have the
  // same length.
  if (m_marksBefore.size() == sets.size()) {
    for (size_t i = 0; i < sets.size(); ++i) sets[i]->SetFiltered(m_marksBefore[i]);
  }
  m_marksBefore.clear();
}

void KEL_QuorixDupDlg::RefreshView(int reclassify) {
  // A filter that was just accepted brings its counts; a cancelled one
  // leaves the shown state alone (the panel does not refresh then).
  if (IsFilterActive() && m_pendingValid) {
    m_filteredSets = m_pendingSets;
    m_filteredLargest = m_pendingLargest;
    // Used once: later refreshes keep the counts taken over here until another filter has been
    // stopped.
    m_pendingValid = 0;
  }
  // A plain change of category leaves an unfiltered list as it is, so the rebuild is skipped. If
  // the last rebuild was filtered, the list is built again to match the present filter state.
  if (!reclassify || m_model->IsFiltered()) {
    UpdateDupView();
    UpdateStatusBar();
  }
  if (reclassify && !m_report->GetSetList().empty()) m_panel->ClassifyModule();
}

QString KEL_QuorixDupDlg::ModeNotice(int mode) {
  // An empty text means no notice. It is needed only for the owner mode, and only if the report
  // was made without user names.
  if (mode != KEL_DUPCAT_OWNER || m_report->GetShowUsers()) return {};
  return "This report contains no files' user names. In order to\n"
         "see this information, open the 'Options' dialog and\n"
         "enable processing and display of files' user names.";
}
