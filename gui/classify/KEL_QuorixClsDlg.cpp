/*
 * Shows one level of a classification report at a time and runs link, copy, move and delete on the
 * rows chosen there. The place is held in m_group (null for the whole module), m_class and
 * m_viewMode: navigation sets these first, then UpdateClsView refills the list from them. Rows
 * keep addresses of report records, so a run that changes the report is followed by a refill. The
 * file commands gather rows with InitSelection and meet in DoPreviewProc, which ends the
 * classifier before the processor starts. The category panel calls back here to classify and
 * filter the place shown.
 */
#include "gui/classify/KEL_QuorixClsDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_PathLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/report/KEL_QuorFilePool.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/delete/KEL_DelOperation.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/categories/KEL_CategoryTable.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "gui/classify/KEL_ClsResultModel.h"
#include "gui/reports/KEL_ReportSave.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// Above this many files (and a limit above it) a fill shows a wait dialog.
constexpr unsigned long kWaitRows = 2000;

// The part of the whole as 0 to 1: 50 of 200 gives 0.25. An empty whole gives 0 instead of a
// division by zero, and a part larger than the whole is held at 1, the upper end of a row's share.
double Share(uint64_t part, uint64_t whole) {
  if (!whole || !part) return 0.0;
  return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

QString SizeText(uint64_t size) { return QString::fromStdString(KEL_FormatSizeString(size)); }

}  // namespace

// Builds the widgets only; the list stays empty until UpdateDialog fills it. The origin check
// keeps a lambda with the report's bare address, so the report must stay alive as long as the
// window may ask for file type icons.
KEL_QuorixClsDlg::KEL_QuorixClsDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                                   KEL_ClsReport* report, int independent)
    : KEL_ResultsWindow(parent, independent),
      m_manager(manager),
      m_context(context),
      m_report(report),
      m_icons(std::make_unique<KEL_PixmapFactory>()),
      m_classifier(context.GetConfig(), context.GetConfigUser(), context.GetParams()),
      m_origin([report] { return KEL_ReadReportOrigin(*report); }, KEL_ReportOriginCheck::HostFirst) {
  m_moduleName = report->GetResultsModule()->GetModuleName();
  // An empty part is left out with its dash.
  const QString command = QString::fromUtf8(report->GetCommandName());
  QStringList title;
  if (!m_moduleName.empty()) title << QString::fromStdString(m_moduleName);
  if (!command.isEmpty()) title << command;
  // Module "Types" and command "Scan" give "Types - Scan"; if both are empty the fixed title
  // stands in.
  setWindowTitle(title.isEmpty() ? QString("File Classification") : title.join(" - "));

  BeginToolBar(true);

  connect(AddToolBarButton("&Analyze", ":/images/disk_space_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::AnalyzeFiles);
  AddToolBarSeparator();
  connect(AddToolBarButton("&Link", ":/images/quor_link_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::LinkFiles);
  AddToolBarSeparator();
  connect(AddToolBarButton("&Copy", ":/images/quor_file_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::CopyFiles);
  connect(AddToolBarButton("&Move", ":/images/quor_next_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::MoveFiles);
  connect(AddToolBarButton("&Delete", ":/images/file_delete_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::DeleteFiles);
  AddToolBarSeparator();
  // Starts disabled because there is nothing above the first level. GroupClicked and ClassClicked
  // enable it, and GoUp works out its state again after each step.
  QToolButton* up = AddToolBarButton("&Up", ":/images/gau_16px.png");
  up->setEnabled(false);
  connect(up, &QToolButton::clicked, this, &KEL_QuorixClsDlg::GoUp);
  AddToolBarSeparator();
  connect(AddToolBarButton("C&harts", ":/images/quor_perf_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::ShowCharts);
  connect(AddToolBarButton("Sa&ve", ":/images/quor_floppy_disk_16px.png"), &QToolButton::clicked, this,
          &KEL_QuorixClsDlg::SaveReport);
  EndToolBar();

  m_splitter = BeginListArea();
  m_model = new KEL_ClsResultModel(this);
  m_view = MakeResultsView(m_splitter, m_model);
  // The model answers the share role in column 4 alone and gives no text there, so the delegate's
  // column must match the one in data().
  m_view->setItemDelegateForColumn(4, new KEL_ShareBarDelegate(m_view));
  const int widths[] = {22, 300, 100, 110, 10};
  for (int c = 0; c < 5; ++c) m_view->setColumnWidth(c, widths[c]);
  // The counts and the bar take their contents' width, the name the rest:
  // as the rows change and as the list's room does. A path too long for
  // its column keeps its start and its file name.
  m_view->setTextElideMode(Qt::ElideMiddle);
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] { KEL_FitColumns(m_view, 1, 1); });
  // Context menu events are taken from both the view and its viewport, the resize that refits the
  // columns from the viewport only; see eventFilter.
  m_view->viewport()->installEventFilter(this);
  m_view->installEventFilter(this);
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_QuorixClsDlg::ItemClicked);
  // The window passes itself as the panel's supplier, so the panel reaches the classifier and the
  // filters through the methods at the end of this file.
  m_panel = new KEL_CategoryPanel(m_splitter, this);
  EndListArea(m_splitter, m_view, m_panel);

  QHBoxLayout* status = AddStatusRow();
  m_countLabel = new QLabel(this);
  m_countLabel->setMinimumWidth(140);
  m_countLabel->setIndent(6);
  m_pathLabel = new KEL_PathLabel("File Classification Results", this);
  m_pathLabel->setIndent(6);
  status->addWidget(m_countLabel);
  status->addWidget(m_pathLabel, 1);

  setMinimumSize(680, 412);
  KEL_ResizeResultsWindow(this);
}

KEL_QuorixClsDlg::~KEL_QuorixClsDlg() {
  // Tick reads the classifier's state and the toolbar buttons, so it is stopped before either is
  // taken apart.
  StopTick();
  // The panel polls the classifier: it goes first, then the worker stops.
  delete m_panel;
  m_panel = nullptr;
  m_classifier.Stop();
}

// GetProcessStatus can't be called on a const object, hence the cast. Charts, Save and
// DoPreviewProc depend on this answer before they touch what the worker uses.
bool KEL_QuorixClsDlg::Classifying() const {
  return const_cast<KEL_ClsClassifier&>(m_classifier).GetProcessStatus() == KEL_CategoryWorker::kRunning;
}

// --- filling

int KEL_QuorixClsDlg::UpdateDialog() {
  m_level = 0;
  KEL_ClsResultsModule* module = m_report->GetResultsModule();
  module->SortGroupListBySize(IsFilterActive());
  auto* first = module->GetGroupList()->GetHead();
  // Tick needs m_hasData to enable Charts and Save. The head is read after the sort, so it is the
  // group the list would show first; no group at all counts as no data.
  m_hasData = first && first->GetItem()->GetFileCount() ? 1 : 0;
  // A lone group with content is entered at once, since a list of one row would tell nothing. The
  // window then starts at level 1 with Up still disabled, and GoUp keeps it disabled there because
  // the group has no parent and no sibling.
  if (module->GetGroupList()->GetCount() == 1) {
    KEL_ClsResultsGroup* only = first->GetItem();
    if (only->GetGroupCount() || only->GetClassCount()) {
      only->SortGroupListBySize(IsFilterActive());
      only->SortClassListBySize(IsFilterActive());
      m_group = only;
      m_level = 1;
    }
  }
  UpdateClsView(1);
  UpdateStatusString();
  return StartTick();
}

// Mode 0 fills groups and classes, mode 1 the files of m_class. The fills read m_group and
// m_class, so callers set those first. Another mode is reported and leaves the rows as they are.
int KEL_QuorixClsDlg::UpdateClsView(int reclassify) {
  int ok = 0;
  if (m_viewMode == 0) {
    ok = UpdateGroupList();
  } else if (m_viewMode == 1) {
    ok = UpdateFileList();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixClsDlg::UpdateClsView: invalid view mode - %ld",
               static_cast<long>(m_viewMode));
    return 0;
  }
  // With a filter active no new classification is started, even when the caller asks for one.
  // DoPreviewProc needs a run in that case too and calls Reclassify itself.
  if (reclassify && !IsFilterActive()) m_panel->ClassifyModule();
  return ok;
}

int KEL_QuorixClsDlg::UpdateGroupList() {
  const int filtered = IsFilterActive();
  KEL_ClsResultsModule* module = m_report->GetResultsModule();
  // The module and a group share the totals base, so one pointer serves both cases; the cast gives
  // the two branches a common type. Its space is the whole that each row's share is measured
  // against.
  const KEL_ClsResultTotals* level = m_group ? static_cast<const KEL_ClsResultTotals*>(m_group) : module;
  const uint64_t levelSpace = filtered ? level->GetFilterSpace() : level->GetTotalSize();
  unsigned long coming = 0;
  if (!m_group) {
    module->SortGroupListBySize(filtered);
    coming = module->GetGroupList()->GetCount();
  } else {
    m_group->SortGroupListBySize(filtered);
    m_group->SortClassListBySize(filtered);
    coming = m_group->GetGroupCount() ? m_group->GetGroupCount() : m_group->GetClassCount();
  }
  // The old rows go before the limit is asked for, so the list holds none of them while the new
  // ones are gathered.
  m_model->Clear();
  const unsigned long limit = AskRowLimit(coming);
  const QIcon folder(":/images/quor_folder_16px.png");
  std::vector<KEL_ClsResultModel::Row> rows;
  // The reservation is held to 1048576 rows, so a very large count with a large limit doesn't
  // claim memory ahead of the rows that fill it.
  rows.reserve(std::min<unsigned long>(coming, std::min<unsigned long>(limit, 1u << 20)));
  // Adds one row from any record with totals. With a filter active, files and space are the
  // filtered figures, so a group of 40 files of which none match gets no row. Skipped records
  // don't use up the limit.
  auto add = [&](int kind, void* node, const char* name, const KEL_ClsResultTotals& totals) {
    const uint32_t files = filtered ? totals.GetFilterFiles() : totals.GetFileCount();
    if (!files || rows.size() >= limit) return;
    KEL_ClsResultModel::Row row;
    row.kind = kind;
    row.node = node;
    row.name = QString::fromUtf8(name);
    row.files = files;
    row.space = filtered ? totals.GetFilterSpace() : totals.GetTotalSize();
    row.spaceText = SizeText(row.space);
    row.share = Share(row.space, levelSpace);
    row.icon = folder;
    rows.push_back(std::move(row));
  };
  const KEL_List<KEL_ClsResultsGroup*>* groups = m_group ? m_group->GetGroupList() : module->GetGroupList();
  // Groups are added before the classes, each list in the order just sorted. A limit reached among
  // the groups leaves no room for classes.
  for (auto* n = groups->GetHead(); n && rows.size() < limit; n = n->GetNext())
    add(KEL_ClsResultModel::kGroup, n->GetItem(), n->GetItem()->GetGroupName(), *n->GetItem());
  if (m_group)
    for (auto* n = m_group->GetClassList()->GetHead(); n && rows.size() < limit; n = n->GetNext())
      add(KEL_ClsResultModel::kClass, n->GetItem(), n->GetItem()->GetClassNameA(), *n->GetItem());
  m_model->SetRows(std::move(rows));
  m_view->scrollToTop();
  return 1;
}

// Joins the directory found by its id and the file name with exactly one slash between them:
// "/data" and "a.txt" give "/data/a.txt", "/" gives "/a.txt". An unknown id counts as an empty
// directory and also gives "/a.txt", so the result has a slash in every case.
std::string KEL_QuorixClsDlg::FullPath(const void* fileNode) const {
  const auto* node = static_cast<const KEL_QuorFilePool::Node*>(fileNode);
  const tagKEL_QUOR_FILE_EX* file = node->GetItem();
  std::string path = m_report->GetPathHash()->GetPath(file->dirId) ? m_report->GetPathHash()->GetPath(file->dirId) : "";
  if (path.empty() || path.back() != '/') path += '/';
  path += file->name;
  return path;
}

int KEL_QuorixClsDlg::UpdateFileList() {
  if (!m_class) return 0;
  const int filtered = IsFilterActive();
  m_model->Clear();
  KEL_QuorFilePool* pool = m_class->GetFilePool();
  pool->SortFileList();
  const unsigned long n = filtered ? m_class->GetFilterFiles() : m_class->GetFileCount();
  const uint64_t classSpace = filtered ? m_class->GetFilterSpace() : m_class->GetTotalSize();
  const unsigned long limit = AskRowLimit(n);
  std::unique_ptr<KEL_WaitDlg> wait;
  // Both numbers must be large: 5000 files with a limit of 1000 fill without the dialog, since
  // only 1000 rows are built.
  if (n > kWaitRows && limit > kWaitRows) {
    wait = std::make_unique<KEL_WaitDlg>(this, "Please Wait ...", 13, 1, nullptr);
    wait->SetStatusString(4, "Updating Category View ...");
    wait->show();
    ++m_waitShown;
  }
  // The number of rows to come, at least 1 because the progress divides by it. For 5000 files and
  // a limit of 3000 it is 3000, so row 1500 shows 50 percent.
  const unsigned long expected = std::max<unsigned long>(1, std::min(limit, n));
  // Asked once for the whole fill. Null means the type icons can't be used for this report, and
  // every row keeps the plain icon.
  KEL_PixmapFactory* icons = TypeIcons();
  const QIcon plain(":/images/quor_file_16px.png");
  std::vector<KEL_ClsResultModel::Row> rows;
  rows.reserve(std::min(limit, n));  // n counts what the pool holds at most
  for (auto* node = pool->GetHead(); node && rows.size() < limit; node = node->GetNext()) {
    const tagKEL_QUOR_FILE_EX* file = node->GetItem();
    // The pool holds all files of the class, marked or not, so the filter is applied here and an
    // unmarked file doesn't count against the limit.
    if (filtered && !file->filterMark) continue;
    KEL_ClsResultModel::Row row;
    row.kind = KEL_ClsResultModel::kFile;
    // The row keeps the pool node, not the file inside it: FullPath and InitSelection cast the
    // address back to a node.
    row.node = node;
    const std::string path = FullPath(node);
    row.name = QString::fromUtf8(path.c_str(), static_cast<int>(path.size()));
    row.files = 1;
    row.space = file->size;
    row.spaceText = SizeText(file->size);
    row.share = Share(file->size, classSpace);
    row.icon = plain;
    if (icons) {
      KEL_Pixmap* pixmap = nullptr;
      if (icons->CreateFileTypeIconSmall(path.c_str(), &pixmap) && pixmap && !pixmap->GetImage().isNull())
        row.icon = QIcon(QPixmap::fromImage(pixmap->GetImage()));
    }
    rows.push_back(std::move(row));
    // Progress moves once per 100 rows, because running the event loop for each row would slow the
    // fill. The events let the wait dialog paint while this loop holds the GUI thread.
    if (wait && rows.size() % 100 == 0) {
      wait->SetProgress(std::min<unsigned long>(100, rows.size() * 100 / expected));
      QApplication::processEvents();
    }
  }
  wait.reset();
  m_model->SetRows(std::move(rows));
  m_view->scrollToTop();
  return 1;
}

int KEL_QuorixClsDlg::UpdateStatusString() {
  // A report without any files leaves both labels as they were.
  if (!m_report->GetTotalFiles() && !m_report->GetResultsModule()->GetFileCount()) return 1;
  const int filtered = IsFilterActive();
  QString path;
  const KEL_ClsResultTotals* level = m_report->GetResultsModule();
  if (!m_group) {
    path = QString::fromStdString(m_moduleName);
  } else {
    // A group path "/Docs/Text" is shown as "Docs/Text", and with class "PDF" open as
    // "Docs/Text/PDF". The totals follow the deepest part named: module, group or class.
    std::string full = m_group->GetFullPath();
    if (!full.empty() && full.front() == '/') full.erase(0, 1);
    path = QString::fromStdString(full);
    level = m_group;
  }
  if (m_viewMode == 1 && m_class) {
    path += "/" + QString::fromUtf8(m_class->GetClassNameA());
    level = m_class;
  }
  const uint32_t files = filtered ? level->GetFilterFiles() : level->GetFileCount();
  const uint64_t space = filtered ? level->GetFilterSpace() : level->GetTotalSize();
  // The plural starts at two: "1 File, ..." but "2 Files, ...".
  m_countLabel->setText(QString("%1 File%2, %3").arg(files).arg(files > 1 ? "s" : "").arg(SizeText(space)));
  m_pathLabel->setText(path);
  return 1;
}

// --- navigation

void KEL_QuorixClsDlg::ItemClicked(const QModelIndex& index) {
  const QModelIndex current = SelectedCurrent();
  // Acts only if the row double-clicked is also the current, selected one. A click that took the
  // row out of the selection opens nothing. The check also makes sure that GetRow below finds a
  // row.
  if (!current.isValid() || current.row() != index.row()) return;
  const KEL_ClsResultModel::Row* row = m_model->GetRow(current.row());
  switch (row->kind) {
    case KEL_ClsResultModel::kGroup:
      GroupClicked(static_cast<KEL_ClsResultsGroup*>(row->node)->GetGroupName());
      break;
    case KEL_ClsResultModel::kClass:
      ClassClicked(static_cast<KEL_ClsResultsClass*>(row->node)->GetClassNameA());
      break;
    case KEL_ClsResultModel::kFile:
      // The temporary path lives until the end of this statement, which covers the whole time the
      // modal dialog is open.
      FileProperties(FullPath(row->node).c_str());
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixClsDlg::ItemClicked: Unsupported item type - %ld",
                 static_cast<long>(row->kind));
  }
}

// Qt keeps a current index even when its row is no longer selected, for example after
// clearSelection in DoPreviewProc. The commands need both, so a current row that isn't selected
// counts as none.
QModelIndex KEL_QuorixClsDlg::SelectedCurrent() const {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return {};
  return current;
}

// Finds the group by name one level below the place shown: in the module when no group is open,
// otherwise among the open group's subgroups. A failed lookup is reported and leaves place, level
// and list as they were.
int KEL_QuorixClsDlg::GroupClicked(const char* name) {
  KEL_ClsResultsGroup* group = nullptr;
  if (!m_group) {
    if (m_report->GetResultsModule()->GetGroup(name, &group) != 1 || !group) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access group - %s", name);
      return 0;
    }
  } else if (m_group->GetGroup(name, &group) != 1 || !group) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access class group - %s", name);
    return 0;
  }
  GetButton("Up")->setEnabled(true);
  group->SortGroupListBySize(IsFilterActive());
  group->SortClassListBySize(IsFilterActive());
  m_group = group;
  ++m_level;
  UpdateClsView(1);
  UpdateStatusString();
  return 1;
}

// Classes are looked up in the open group, so at module level this fails. On success m_group stays
// set as the class's parent, and GoUp needs only to drop the class to return to it.
int KEL_QuorixClsDlg::ClassClicked(const char* name) {
  KEL_ClsResultsClass* cls = nullptr;
  if (!m_group || m_group->GetClass(name, &cls) != 1 || !cls) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to access class - %s", name);
    m_class = nullptr;
    return 0;
  }
  GetButton("Up")->setEnabled(true);
  m_viewMode = 1;
  ++m_level;
  m_class = cls;
  UpdateClsView(1);
  UpdateStatusString();
  return 1;
}

void KEL_QuorixClsDlg::GoUp() {
  // The filter was set for the level noted by the panel, so leaving that level upwards means
  // giving it up. A filter set at level 2 is left alone on the way from 3 to 2, but the step from
  // 2 to 1 asks first, and any answer but Yes stays.
  if (IsFilterActive() && m_level != 0 && m_level == m_panel->GetFilterLevel()) {
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                               "You have requested to go up beyond the level where you have\n"
                               "activated the file filter. Would you like to clear the file filter?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    m_panel->ClsClearFilters();
  }
  // Leaving a class keeps m_group, so the list returns to the group that holds it. Leaving a group
  // goes to its parent, or to the module when it has none.
  if (m_viewMode == 1) {
    m_viewMode = 0;
    m_class = nullptr;
  } else if (m_viewMode == 0) {
    if (m_group) m_group = m_group->GetParentGroup();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixClsDlg::GoUp: unsupported view mode - %ld", static_cast<long>(m_viewMode));
    return;
  }
  if (m_level) --m_level;
  // Up stays on while there is a level above: a parent group, or a module list of at least two
  // groups. With one top group the module level is never offered, matching the start in
  // UpdateDialog.
  GetButton("Up")->setEnabled(m_group &&
                              (m_group->GetParentGroup() || m_report->GetResultsModule()->GetGroupList()->GetCount() >= 2));
  UpdateClsView(1);
  UpdateStatusString();
}

void KEL_QuorixClsDlg::OpenGroup() {
  const QModelIndex current = SelectedCurrent();
  const KEL_ClsResultModel::Row* row = current.isValid() ? m_model->GetRow(current.row()) : nullptr;
  if (row && row->kind == KEL_ClsResultModel::kGroup)
    GroupClicked(static_cast<KEL_ClsResultsGroup*>(row->node)->GetGroupName());
}

void KEL_QuorixClsDlg::OpenClass() {
  const QModelIndex current = SelectedCurrent();
  const KEL_ClsResultModel::Row* row = current.isValid() ? m_model->GetRow(current.row()) : nullptr;
  if (row && row->kind == KEL_ClsResultModel::kClass)
    ClassClicked(static_cast<KEL_ClsResultsClass*>(row->node)->GetClassNameA());
}

// --- file commands

std::string KEL_QuorixClsDlg::CheckedCurrentFile() {
  const QModelIndex current = SelectedCurrent();
  const KEL_ClsResultModel::Row* row = current.isValid() ? m_model->GetRow(current.row()) : nullptr;
  if (!row || row->kind != KEL_ClsResultModel::kFile) return {};
  // The path is copied before the report is checked, so the row isn't read afterwards. An empty
  // result stands for no file row or a failed check, and callers stop on it.
  const std::string path = FullPath(row->node);
  if (!CheckReportValid()) return {};
  return path;
}

void KEL_QuorixClsDlg::FileProperties() {
  const QModelIndex current = SelectedCurrent();
  const KEL_ClsResultModel::Row* row = current.isValid() ? m_model->GetRow(current.row()) : nullptr;
  if (row && row->kind == KEL_ClsResultModel::kFile) FileProperties(FullPath(row->node).c_str());
}

// Checks the report itself, since double-click and menu both come here without going through
// CheckedCurrentFile.
int KEL_QuorixClsDlg::FileProperties(const char* path) {
  if (!CheckReportValid()) return 0;
  KEL_FilePropDlg dialog(this, m_context.GetConfigUser());
  if (!dialog.Init(path, 0)) return 0;
  dialog.exec();
  return 1;
}

void KEL_QuorixClsDlg::OpenFileWith() {
  const std::string path = CheckedCurrentFile();
  if (path.empty()) return;
  KEL_OpenWithDlg dialog(this, path.c_str());
  dialog.exec();
}

void KEL_QuorixClsDlg::OpenFileLocation() {
  const std::string path = CheckedCurrentFile();
  if (path.empty()) return;
  const size_t slash = path.rfind('/');
  // FullPath always puts in a slash, so one is found. "/data/a.txt" opens "/data"; for "/a.txt"
  // the part before the slash would be empty, so the root is named instead.
  KEL_OpenWithDesktop(slash == 0 ? std::string("/") : path.substr(0, slash));
}

// Turns the selected rows into groups, classes or files for a processor, with mode 3, 2 or 1 in
// that order. The lists hold addresses of live report records, so the selection is valid only
// until the report changes. Returns 0 if nothing usable is selected.
int KEL_QuorixClsDlg::InitSelection(tagKEL_CLS_SELECT* select) {
  const QModelIndexList chosen = m_view->selectionModel()->selectedRows(0);
  if (chosen.isEmpty()) return 0;
  std::vector<int> order;
  for (const QModelIndex& index : chosen) order.push_back(index.row());
  // Qt gives selected rows in no promised order; sorting makes the processing follow the list and
  // decides which row is first below.
  std::sort(order.begin(), order.end());
  const int filtered = IsFilterActive();
  select->mode = -1;
  select->filtered = filtered ? 1u : 0u;
  select->fileCount = 0;
  select->totalSpace = 0;
  select->groups.RemoveAll();
  select->classes.RemoveAll();
  select->files.RemoveAll();
  auto count = [&](const KEL_ClsResultTotals& totals) {
    select->fileCount += static_cast<int32_t>(filtered ? totals.GetFilterFiles() : totals.GetFileCount());
    select->totalSpace += filtered ? totals.GetFilterSpace() : totals.GetTotalSize();
  };
  if (m_viewMode == 1) {
    // A file selection also names its group and class, so the processor gets the place the files
    // belong to.
    if (!m_group || !m_class) return 0;
    select->groups.AddItem(m_group);
    select->classes.AddItem(m_class);
    for (int r : order) {
      const KEL_ClsResultModel::Row* row = m_model->GetRow(r);
      if (row->kind != KEL_ClsResultModel::kFile) continue;
      auto* node = static_cast<KEL_QuorFilePool::Node*>(row->node);
      select->files.AddItem(node);
      select->totalSpace += node->GetItem()->size;
    }
    select->mode = 1;
    select->fileCount = static_cast<int32_t>(select->files.GetCount());
  } else {
    // The first row decides the kind and rows of the other kind are skipped. With a group in row 0
    // and a class in row 3 selected, mode 3 is set and only the group is taken.
    const int firstKind = m_model->GetRow(order.front())->kind;
    if (firstKind == KEL_ClsResultModel::kGroup) {
      for (int r : order) {
        const KEL_ClsResultModel::Row* row = m_model->GetRow(r);
        if (row->kind != KEL_ClsResultModel::kGroup) continue;
        auto* group = static_cast<KEL_ClsResultsGroup*>(row->node);
        select->groups.AddItem(group);
        count(*group);
      }
      select->mode = 3;
    } else {
      if (!m_group) return 0;
      select->groups.AddItem(m_group);
      for (int r : order) {
        const KEL_ClsResultModel::Row* row = m_model->GetRow(r);
        if (row->kind != KEL_ClsResultModel::kClass) continue;
        auto* cls = static_cast<KEL_ClsResultsClass*>(row->node);
        select->classes.AddItem(cls);
        count(*cls);
      }
      select->mode = 2;
    }
  }
  // A selection whose files are all filtered out has a count of 0 and is refused like an empty
  // one.
  return select->groups.GetCount() && select->fileCount ? 1 : 0;
}

void KEL_QuorixClsDlg::LinkFiles() { DoCopy(1, "Link"); }
void KEL_QuorixClsDlg::CopyFiles() { DoCopy(2, "Copy"); }
void KEL_QuorixClsDlg::MoveFiles() { DoCopy(3, "Move"); }

// Common path of link (1), copy (2) and move (3). Each step can end it with 0 before a file is
// touched: no selection, a failed report check, a cancelled dialog or missing permissions.
int KEL_QuorixClsDlg::DoCopy(unsigned long mode, const char* name) {
  if (!SelectedCurrent().isValid()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select one or more groups, classes or files to process.");
    return 0;
  }
  tagKEL_CLS_SELECT select;
  if (!CheckReportValid() || !InitSelection(&select)) return 0;
  KEL_ClsOperation operation(m_context.GetConfigUser());
  KEL_QuorixCopyDlg dialog(this, m_context, nullptr, 0,
                           static_cast<unsigned long>(select.fileCount), nullptr, name, name, 1);
  dialog.FillDialog(operation.GetProcessOptions());
  if (dialog.exec() != QDialog::Accepted) return 0;
  char destination[4096] = {};
  KEL_ProcessOptions* options = operation.GetProcessOptions();
  dialog.GetData(options, destination, sizeof destination);
  operation.SetProcessMode(static_cast<uint32_t>(mode));
  operation.SetPluginName(m_moduleName.c_str());
  operation.SetActionValue(destination);
  // Set after GetData has written the dialog's choices into the same options, so these values win
  // over whatever the dialog stored.
  options->SetOverwriteMode(2);
  options->SetShowProgress(1);
  options->SetDoMove(mode == 3 ? 1 : 0);
  if (options->AdminPermissionsRequired() &&
      !KEL_ElevateProcessPermissions(options->GetCopyMetaData(), 0)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", "Administrative privileges required.");
    return 0;
  }
  return DoPreviewProc(&operation, &select);
}

// Uses two operations: the first only carries the delete dialog's options, the second is the one
// that runs. Just the progress and wipe choices are carried over, so a new dialog option has no
// effect until it is copied here too.
void KEL_QuorixClsDlg::DeleteFiles() {
  if (!SelectedCurrent().isValid()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select one or more groups, classes or files to delete.");
    return;
  }
  tagKEL_CLS_SELECT select;
  if (!CheckReportValid() || !InitSelection(&select)) return;
  KEL_DelOperation del(m_context.GetConfigUser());
  del.InitDefaultOptions();
  // One file goes: the question names it, as the main window's does.
  const char* name = nullptr;
  if (select.fileCount == 1) {
    if (select.mode == 1 && select.files.GetHead()) {
      name = select.files.GetHead()->GetItem()->GetItem()->name;
    } else if (select.mode == 2 && select.classes.GetCount() == 1) {
      const KEL_QuorFilePool* pool = select.classes.GetHead()->GetItem()->GetFilePool();
      // The class may hold more files than the one to be deleted. With five files and a filter
      // that leaves one, the walk passes the unmarked files and stops at the marked one, so the
      // question names the right file.
      for (auto* node = pool ? pool->GetHead() : nullptr; node && !name; node = node->GetNext()) {
        if (!select.filtered || node->GetItem()->filterMark) name = node->GetItem()->name;
      }
    }
  }
  KEL_QuorExpDeleteDlg dialog(this, m_context, &del, 0,
                              static_cast<unsigned long>(select.fileCount), "Delete", 1, name);
  dialog.FillDialog();
  if (dialog.exec() != QDialog::Accepted) return;
  KEL_ClsOperation operation(m_context.GetConfigUser());
  operation.SetProcessMode(6);
  operation.SetPluginName(m_moduleName.c_str());
  operation.GetProcessOptions()->SetShowProgress(del.GetProcessOptions()->GetShowProgress());
  operation.GetProcessOptions()->SetDoWipe(del.GetProcessOptions()->GetDoWipe());
  DoPreviewProc(&operation, &select);
}

// Runs a prepared operation on the selection and brings list, panel, totals and buttons back in
// line with the report. Returns 1 once the run has been shown, whatever the number of files
// processed, and 0 if it could not start.
int KEL_QuorixClsDlg::DoPreviewProc(KEL_ClsOperation* operation, tagKEL_CLS_SELECT* select) {
  // The processor changes the results the classifier walks: the run ends
  // first and the panel shows what it had.
  if (Classifying()) {
    m_classifier.RequestStop();
    m_classifier.Wait(60000);
    // Lets the panel take in the end of the run now, before the results change under it.
    m_panel->PollClassifier();
  }
  m_classifier.Stop();
  if (m_beforeProcess) m_beforeProcess(operation);
  auto processor = std::make_unique<KEL_ClsPreviewProc>(m_context.GetConfig(), m_context.GetConfigUser());
  if (!processor->Init(operation, m_report, select) || !processor->StartProcess()) return 0;
  {
    // The dialog and its status list hold the processor's bare address, so the inner block
    // destroys them before the processor is reset.
    KEL_QuorixProcessDlg dialog(this, m_context.GetConfigUser(), processor.get(), nullptr);
    dialog.GetStatusList()->Init(processor.get());
    dialog.StartProcess();
    dialog.exec();
  }
  m_view->clearSelection();
  // Only what the processor really moved or deleted leaves the totals.
  m_report->DelTotals(processor->GetRemovedFiles(), processor->GetRemovedSpace());
  processor.reset();
  // Rows may name pool nodes that the run freed: refill before anything
  // reads them. The panel's table is rebuilt for what the report now holds,
  // filter or not, before Save or Charts can read it (both wait for the run).
  UpdateClsView(0);
  // The refill above passes 0, so the classification is started here once and not twice.
  m_panel->Reclassify();
  UpdateStatusString();
  // Sets Charts and Save for the new run at once instead of leaving them as they were until the
  // next tick.
  Tick();
  return 1;
}

// --- charts and saving

void KEL_QuorixClsDlg::ShowCharts() {
  if (Classifying()) return;
  // The order must match CategoryModes and the rule kinds in BuildFilter, because the mode number
  // indexes all three. Mode 5 gives "Extension"; a mode outside 0 to 5 falls back to "Category".
  static const char* const kKinds[] = {"File Size", "Last Access Time", "Modification Time",
                                       "Creation Time", "User", "Extension"};
  const int mode = m_classifier.GetMode();
  const char* kind = mode >= 0 && mode <= 5 ? kKinds[mode] : "Category";
  const std::string perKind = std::string("Disk Space Usage Per ") + kind;
  const std::string filesKind = std::string("Numbers of Files Per ") + kind;
  KEL_CategoryHash* table = m_classifier.GetCategories()->GetTable();
  KEL_ChartDlg dialog(this);
  const int filtered = IsFilterActive();
  // The charts are added in this order, the last argument being 0 for space and 1 for file counts.
  // The first one that can't be added ends the chain and no dialog opens.
  if (dialog.AddChart("Disk Space Usage Per Class", m_report, m_group, filtered, 0) &&
      dialog.AddChart(perKind.c_str(), m_report, m_group, table, kind, 0) &&
      dialog.AddChart("Numbers of Files Per Class", m_report, m_group, filtered, 1) &&
      dialog.AddChart(filesKind.c_str(), m_report, m_group, table, kind, 1)) {
    dialog.FillDialog();
    dialog.exec();
  }
}

void KEL_QuorixClsDlg::SaveReport() {
  if (Classifying()) return;
  // The source only borrows the report, the open group and the category table, and lives for this
  // one call. Like ShowCharts, it returns early while the classifier is running.
  KEL_ClsSaveSource source;
  source.parent = this;
  source.context = &m_context;
  source.report = m_report;
  source.currentGroup = m_group;
  source.filterActive = IsFilterActive();
  source.categories = m_classifier.GetCategories()->GetTable();
  source.categoryCount = m_classifier.GetCategories()->GetCount();
  source.categorySpace = m_classifier.GetProcessedSpace();
  KEL_SaveReport(source);
}

void KEL_QuorixClsDlg::Tick() {
  // Charts and the save read the classifier's table: off while it runs.
  const bool on = m_hasData && !Classifying();
  GetButton("Charts")->setEnabled(on);
  GetButton("Save")->setEnabled(on);
}

// --- the row menu

int KEL_QuorixClsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The menu belongs to the selected current row, not to the place of the click, so without such a
  // row none opens.
  const QModelIndex current = SelectedCurrent();
  const KEL_ClsResultModel::Row* row = current.isValid() ? m_model->GetRow(current.row()) : nullptr;
  if (!row) return 0;
  QMenu menu(this);
  menu.addAction(QIcon(":/images/disk_space_16px.png"), "&Analyze ...", this, &KEL_QuorixClsDlg::AnalyzeFiles);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/quor_file_16px.png"), "&Copy To ...", this, &KEL_QuorixClsDlg::CopyFiles);
  menu.addAction(QIcon(":/images/quor_next_16px.png"), "&Move To ...", this, &KEL_QuorixClsDlg::MoveFiles);
  menu.addAction(QIcon(":/images/file_delete_16px.png"), "&Delete ...", this, &KEL_QuorixClsDlg::DeleteFiles);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/quor_link_16px.png"), "&Link To ...", this, &KEL_QuorixClsDlg::LinkFiles);
  menu.addSeparator();
  if (row->kind == KEL_ClsResultModel::kGroup) {
    menu.addAction("&Open Category ...", this, &KEL_QuorixClsDlg::OpenGroup);
  } else if (row->kind == KEL_ClsResultModel::kClass) {
    menu.addAction("&Open Category ...", this, &KEL_QuorixClsDlg::OpenClass);
  } else {
    menu.addAction("Open &With ...", this, &KEL_QuorixClsDlg::OpenFileWith);
    menu.addAction("Open L&ocation ...", this, &KEL_QuorixClsDlg::OpenFileLocation);
    menu.addSeparator();
    // FileProperties is overloaded; qOverload picks the one without arguments, which looks up the
    // current row itself.
    menu.addAction("&Properties ...", this, qOverload<>(&KEL_QuorixClsDlg::FileProperties));
  }
  menu.exec(event->globalPos());
  return 1;
}

// A context menu event ends here even if no menu opened, so the view doesn't handle it again. A
// resize is only observed and goes on to the base class.
bool KEL_QuorixClsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu && (watched == m_view || watched == m_view->viewport())) {
    ContextMenuEvent(static_cast<QContextMenuEvent*>(event));
    return true;
  }
  if (event->type() == QEvent::Resize && watched == m_view->viewport()) KEL_FitColumns(m_view, 1, 1);
  return QDialog::eventFilter(watched, event);
}

// --- the category panel's supplier

std::vector<KEL_CategorySupplier::Mode> KEL_QuorixClsDlg::CategoryModes() {
  return {{"Categorize By File Size", QIcon(":/images/quor_size_16px.png")},
          {"Categorize By Access Time", QIcon(":/images/quor_time_16px.png")},
          {"Categorize By Modification Time", QIcon(":/images/quor_time_16px.png")},
          {"Categorize By Creation Time", QIcon(":/images/quor_time_16px.png")},
          {"Categorize By User Name", QIcon(":/images/quor_user_16px.png")},
          {"Categorize By Extension", QIcon(":/images/quor_filter_all_16px.png")}};
}

// Classifies the place shown: the class when its files are listed, otherwise the open group or the
// whole module. The object returned is a member of this window, so the caller must not destroy it,
// unlike the one from StartFilter.
KEL_ProcessStatusObj* KEL_QuorixClsDlg::StartClassifier(int mode) {
  KEL_ClsResultsClass* cls = m_viewMode == 1 ? m_class : nullptr;
  return m_classifier.ClassifySizeTree(m_report, m_group, cls, mode) ? &m_classifier : nullptr;
}

int KEL_QuorixClsDlg::BuildFilter(int mode, const std::vector<std::string>& names, KEL_SearchRuleList* rules) {
  static const KEL_CatRuleKind kinds[] = {KEL_CatRuleKind::kSize,    KEL_CatRuleKind::kAccessed,
                                          KEL_CatRuleKind::kModified, KEL_CatRuleKind::kCreated,
                                          KEL_CatRuleKind::kOwner,   KEL_CatRuleKind::kExtension};
  if (mode < 0 || mode > 5) return 0;
  // Init runs only if the rules could be built; 0 means the list must not be used for a filter.
  return KEL_CatBuildRules(kinds[mode], names, m_context.GetConfigUser(), rules) &&
         rules->Init(m_context.GetConfig(), m_context.GetConfigUser(), m_context.GetParams());
}

// The filter passes to the caller and comes back through StopFilter to be destroyed. If it can't
// be set up, it is freed here and null is returned.
KEL_ProcessStatusObj* KEL_QuorixClsDlg::StartFilter(KEL_SearchRuleList* rules) {
  auto filter =
      std::make_unique<KEL_ClsFilter>(m_context.GetConfig(), m_context.GetConfigUser(), m_context.GetParams());
  KEL_ClsResultsClass* cls = m_viewMode == 1 ? m_class : nullptr;
  // Saved before SetClsFilter starts to work on the same scope, so FilterCancelled can put back
  // the state from before the run.
  m_filterBefore.Save(m_report, m_group, cls);
  if (!filter->SetClsFilter(m_report, m_group, cls, rules)) return nullptr;
  return filter.release();
}

// The worker must have ended before its object goes, hence Stop before Destroy. The cast relies on
// the pointer coming from StartFilter.
void KEL_QuorixClsDlg::StopFilter(KEL_ProcessStatusObj* filter) {
  static_cast<KEL_ClsFilter*>(filter)->Stop();
  filter->Destroy();
}

void KEL_QuorixClsDlg::FilterCancelled() {
  // The wait is modal and StopFilter joined the worker: the scope is as the
  // run left it.
  m_filterBefore.Restore();
}

void KEL_QuorixClsDlg::RefreshView(int reclassify) {
  m_filterBefore.Clear();  // only a filter run in progress needs it
  UpdateClsView(reclassify);
  UpdateStatusString();
}

// Only the owner mode can lack its data, and only when the report was made without user names. An
// empty text means there is nothing to tell.
QString KEL_QuorixClsDlg::ModeNotice(int mode) {
  if (mode != KEL_CLSCAT_OWNER || m_report->GetShowUsers()) return {};
  return "This report contains no files' user names. In order to\n"
         "see this information, open the 'Options' dialog and\n"
         "enable processing and display of files' user names.";
}

// The icon is made from the file's path, so it is offered only while the origin check finds the
// report local and current. Callers must accept null.
KEL_PixmapFactory* KEL_QuorixClsDlg::TypeIcons() { return m_origin.LocalAndCurrent() ? m_icons.get() : nullptr; }
