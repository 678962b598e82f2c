/*
 * Shows a processor's pending file actions as check-box rows and lets the user choose which may
 * run; accepting the dialog is all that Execute does here. The table model reads the records
 * straight from the processor and writes the flags back through SetPending, keeping a running
 * count and size of the checked rows. The dialog turns those counters into the status text and the
 * state of Execute. FillDialog has to come before exec(), because the constructor counts nothing.
 * Single boxes report by signal, while bulk changes are made silently and followed by one
 * UpdateSelection.
 */
#include "gui/duplicates/KEL_DupPreviewDlg.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupReport.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PathElideDelegate.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "platform/text/KEL_Text.h"

namespace {

// Switches off the type filter of SetAll, so no real action type may have this value.
constexpr uint32_t kAnyType = ~0u;
// The file and the operation column (a link's or a move's target is a
// path too).
constexpr int kFileColumn = 1;
// These two numbers must agree with the column cases in data() and headerData(), which are written
// as literals.
constexpr int kOperationColumn = 3;
const std::vector<int> kPathColumns = {kFileColumn, kOperationColumn};

// Adds a slash only where one is lacking: "/a" and "/a/" with "x" both give "/a/x". A null or
// empty folder gives "/x".
std::string JoinPath(const char* folder, const std::string& name) {
  std::string path = folder ? folder : "";
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

// --- model -------------------------------------------------------------------

KEL_DupPreviewModel::KEL_DupPreviewModel(QObject* parent, KEL_DupActionProc* processor)
    : QAbstractTableModel(parent),
      m_processor(processor),
      m_link(KEL_ImageIcon(":/images/quor_link_16px.png")),
      m_delete(KEL_ImageIcon(":/images/file_delete_16px.png")),
      m_move(KEL_ImageIcon(":/images/file_move_16px.png")),
      m_error(KEL_ImageIcon(":/images/quor_errors_16px.png")) {}

// A valid parent is a row, and rows have no children; without the 0 the tree view would find the
// whole list again under each row. No processor means an empty list.
int KEL_DupPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !m_processor ? 0 : static_cast<int>(m_processor->GetActionList().size());
}

int KEL_DupPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

// The pointer leads into the processor's own list, so it holds only while that list is not
// resized. Callers may pass -1 for "no row" and get null; the sign is tested before the cast,
// which would turn -1 into a huge index.
const tagKEL_DUP_ACTION* KEL_DupPreviewModel::GetRecord(int row) const {
  if (!m_processor || row < 0 || static_cast<size_t>(row) >= m_processor->GetActionList().size()) return nullptr;
  return &m_processor->GetActionList()[static_cast<size_t>(row)];
}

// The path id has meaning only in this processor's path hash, so the record must come from the
// same processor. The processor must not be null here.
std::string KEL_DupPreviewModel::FullPath(const tagKEL_DUP_ACTION& record) const {
  return JoinPath(m_processor->GetPathHash()->GetPath(record.pathId), record.name);
}

QString KEL_DupPreviewModel::OperationText(const tagKEL_DUP_ACTION& record) const {
  switch (record.actionType) {
    case KEL_DUP_ACTION_LINK: {
      const std::string original =
          JoinPath(m_processor->GetPathHash()->GetPath(record.originalPathId), record.originalName);
      return "Link To: " + QString::fromUtf8(original.c_str());
    }
    case KEL_DUP_ACTION_DELETE:
      return "Delete Duplicate";
    case KEL_DUP_ACTION_MOVE_TO:
      return "Move To: " + QString::fromUtf8(record.actionValue.c_str());
    default:
      // The cast by way of int32_t shows a value with the top bit set as negative: 0xFFFFFFFF
      // reads as -1.
      return QString("Invalid action type - %1").arg(static_cast<long>(static_cast<int32_t>(record.actionType)));
  }
}

QVariant KEL_DupPreviewModel::data(const QModelIndex& index, int role) const {
  const tagKEL_DUP_ACTION* record = index.isValid() ? GetRecord(index.row()) : nullptr;
  if (!record) return {};
  // The const is cast away only because the variant carries a plain void*. Flags are to be changed
  // through SetChecked or SetAll, or the counters no longer match the records.
  if (role == kRecordRole) return QVariant::fromValue(static_cast<void*>(const_cast<tagKEL_DUP_ACTION*>(record)));
  switch (index.column()) {
    case 0:
      if (role == Qt::CheckStateRole) return record->pending ? Qt::Checked : Qt::Unchecked;
      break;
    case 1:
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromUtf8(FullPath(*record).c_str());
      if (role == KEL_PathElideDelegate::kKeepFoldersRole) return QVariant::fromValue(DifferingFolders(index.row()));
      break;
    case 2:
      if (role == Qt::DecorationRole) {
        switch (record->actionType) {
          case KEL_DUP_ACTION_LINK:
            return m_link;
          case KEL_DUP_ACTION_DELETE:
            return m_delete;
          case KEL_DUP_ACTION_MOVE_TO:
            return m_move;
          // The same types that OperationText reports as invalid get the error icon.
          default:
            return m_error;
        }
      }
      break;
    case 3:
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return OperationText(*record);
      break;
    default:
      break;
  }
  return {};
}

// Fills the answers of all rows at the first request, since a row can be judged only against the
// rest of its set. The size comparison is the sole test for a filled cache, so the records' paths
// must not change while their number stays the same. The row must be in range; data() has checked
// it through GetRecord.
const QList<int>& KEL_DupPreviewModel::DifferingFolders(int row) const {
  const KEL_DupActionRecords& records = m_processor->GetActionList();
  if (m_differing.size() != records.size()) {
    // A set's records are the copies that go; the kept one is their
    // original. Each row is told apart from all of them.
    m_differing.assign(records.size(), {});
    // Grouped by set id and original path together, so rows with the same id but another original
    // are not compared with each other.
    std::map<std::pair<uint32_t, std::string>, std::vector<size_t>> sets;
    for (size_t r = 0; r < records.size(); ++r) {
      const tagKEL_DUP_ACTION& record = records[r];
      const std::string original = JoinPath(m_processor->GetPathHash()->GetPath(record.originalPathId),
                                            record.originalName);
      sets[{record.setId, original}].push_back(r);
    }
    for (const auto& [key, rows] : sets) {
      QStringList paths;
      for (const size_t r : rows) paths.push_back(QString::fromUtf8(FullPath(records[r]).c_str()));
      // The kept file goes last so that positions in rows and in the answers agree. With rows {2,
      // 5} the paths are row 2, row 5, original: answer 0 goes to row 2, answer 1 to row 5, and
      // the original's own answer is not used.
      paths.push_back(QString::fromUtf8(key.second.c_str()));
      const std::vector<QList<int>> differing = KEL_PathElideDelegate::DifferingFolders(paths);
      for (size_t i = 0; i < rows.size(); ++i) m_differing[rows[i]] = differing[i];
    }
  }
  return m_differing[static_cast<size_t>(row)];
}

// Succeeds without doing anything when the flag already has the wanted value, so a repeated call
// can't count a file twice. It doesn't emit SelectionChanged; the caller has to refresh the
// status.
int KEL_DupPreviewModel::SetChecked(int row, int checked) {
  const tagKEL_DUP_ACTION* record = GetRecord(row);
  if (!record) return 0;
  const uint32_t flag = checked ? 1u : 0u;
  if ((record->pending ? 1u : 0u) == flag) return 1;
  // The processor comes first: if it refuses, the counters and the view stay as they were.
  if (!m_processor->SetPending(static_cast<size_t>(row), flag)) return 0;
  if (flag) {
    ++m_count;
    m_space += record->fileSize;
  } else {
    --m_count;
    m_space -= record->fileSize;
  }
  const QModelIndex cell = index(row, 0);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
  return 1;
}

// Changes the rows directly rather than through SetChecked, so the view gets one dataChanged for
// the whole column instead of one per row. The caller refreshes the status.
void KEL_DupPreviewModel::SetAll(int checked, uint32_t type) {
  const int rows = rowCount();
  for (int row = 0; row < rows; ++row) {
    const tagKEL_DUP_ACTION* record = GetRecord(row);
    if (type != kAnyType && record->actionType != type) continue;
    const uint32_t flag = checked ? 1u : 0u;
    // Rows already in the wanted state must not move the counters: with one of three rows checked,
    // checking all adds two.
    if ((record->pending ? 1u : 0u) == flag) continue;
    m_processor->SetPending(static_cast<size_t>(row), flag);
    if (flag) {
      ++m_count;
      m_space += record->fileSize;
    } else {
      --m_count;
      m_space -= record->fileSize;
    }
  }
  // An empty list has no last row to name, hence the test.
  if (rows) emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
}

// Records can be pending before the dialog opens, while the counters start at 0. Without this
// count, unchecking such a row would take the unsigned count below zero and wrap it.
void KEL_DupPreviewModel::Recount() {
  m_count = 0;
  m_space = 0;
  if (!m_processor) return;
  for (const tagKEL_DUP_ACTION& record : m_processor->GetActionList()) {
    if (!record.pending) continue;
    ++m_count;
    m_space += record.fileSize;
  }
}

// The way in for a box changed by the user in the view. Only Qt::Checked counts as checked; a
// partial state clears the flag. This is the one place that emits SelectionChanged, so bulk
// changes don't rebuild the status text row by row.
bool KEL_DupPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  if (!SetChecked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked)) return false;
  emit SelectionChanged();
  return true;
}

Qt::ItemFlags KEL_DupPreviewModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // ItemNeverHasChildren spares the tree view the search for children below each row.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant KEL_DupPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 1) return QString("File Name");
  if (section == 3) return QString("Operation");
  // Empty text for the box and icon columns; the base class would show their section numbers.
  return QString();
}

// --- dialog ------------------------------------------------------------------

// The action list: hands its context menu to the dialog.
class KEL_DupPreviewDlg::View : public QTreeView {
 public:
  View(QWidget* parent, KEL_DupPreviewDlg* owner) : QTreeView(parent), m_owner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override { m_owner->ContextMenuEvent(event); }
  void resizeEvent(QResizeEvent* event) override {
    // The base class goes first so that the columns are fitted to the view's updated layout.
    QTreeView::resizeEvent(event);
    m_owner->FitColumns();
  }

 private:
  KEL_DupPreviewDlg* m_owner;
};

// Builds the widgets only. Until FillDialog has run the counters are 0, whatever the records'
// flags say.
KEL_DupPreviewDlg::KEL_DupPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_DupActionProc* processor)
    : QDialog(parent), m_context(context), m_processor(processor), m_operation(context.GetConfigUser()) {
  m_operation.InitDefaultOptions();
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Duplicate Files Removal Actions Preview");
  auto* layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_status->SetStatusString(KEL_STATUS_INFO, "Select Actions and Press 'Execute'");
  layout->addWidget(m_status);

  m_model = new KEL_DupPreviewModel(this, processor);
  m_view = new View(this, this);
  // The model has to be set before the column widths below, because a header without sections
  // ignores them.
  m_view->setModel(m_model);
  KEL_MakeFlat(m_view);
  // Highlighted rows are separate from checked boxes: several rows can be highlighted, and the row
  // menu then checks or unchecks them together.
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->header()->setSectionsMovable(false);
  // A stretched last section would override the width that FitColumns gives the operation column.
  m_view->header()->setStretchLastSection(false);
  // A long path keeps its start and its file name; the box and icon columns
  // keep their width, the file takes the rest but what its operation needs
  // (FitColumns).
  m_view->setTextElideMode(Qt::ElideMiddle);
  // Copies of one file differ in their folders: a file path too long for
  // its cell drops whole folder names rather than the middle of its text,
  // and keeps the folders that tell it from the other copies of its set
  // (the model's keep role).
  m_view->setItemDelegateForColumn(kFileColumn, new KEL_PathElideDelegate(m_view));
  // Least widths by column index; 0 leaves the two path columns to FitColumns. They must be set
  // before the window size and the columns are worked out below.
  m_leastWidths = {24, 0, 24, 0};
  for (int c = 0; c < 4; ++c) m_view->setColumnWidth(c, m_leastWidths[static_cast<size_t>(c)]);
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_DupPreviewDlg::ActionDoubleClicked);
  connect(m_model, &KEL_DupPreviewModel::SelectionChanged, this, [this] { UpdateSelection(1); });
  layout->addWidget(m_view, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_select = new KEL_DialogButton(this, "&Select", 66);
  m_select->SetSmallIcon(":/images/quor_select_16px.png");
  // The button is made the parent because setMenu() does not take ownership.
  m_selectMenu = new QMenu(m_select);
  m_selectMenu->addAction("Select &All Actions", this, &KEL_DupPreviewDlg::SelectAllActions);
  m_selectMenu->addAction("&Unselect All Actions", this, &KEL_DupPreviewDlg::UnselectAllActions);
  m_selectMenu->addSeparator();
  m_selectMenu->addAction("Select All &Delete Actions", this, &KEL_DupPreviewDlg::SelectAllDeleteActions);
  m_selectMenu->addAction("U&nselect All Delete Actions", this, &KEL_DupPreviewDlg::UnselectAllDeleteActions);
  m_select->setMenu(m_selectMenu);
  m_options = new KEL_DialogButton(this, "&Options", 72);
  m_options->SetSmallIcon(":/images/quor_options_16px.png");
  connect(m_options, &QPushButton::clicked, this, &KEL_DupPreviewDlg::AdvancedOptions);
  m_execute = new KEL_DialogButton(this, "E&xecute", 74);
  m_execute->SetSmallIcon(":/images/quor_play_16px.png");
  connect(m_execute, &QPushButton::clicked, this, &KEL_DupPreviewDlg::ExecuteActions);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  // No default button: Return runs only the button that has the focus.
  layout->addLayout(KEL_MakeButtonRow({m_select, m_options}, {m_execute, m_close}, nullptr));
  setTabOrder(m_view, m_select);
  setTabOrder(m_select, m_options);
  setTabOrder(m_options, m_execute);
  setTabOrder(m_execute, m_close);

  setMinimumSize(486, 260);
  resize(KEL_PreviewWindowSize(this, m_view, kPathColumns, m_leastWidths));
  FitColumns();
  // With the focus on Close, a Return pressed as the dialog opens rejects it instead of starting
  // the removal.
  m_close->setFocus();
}

void KEL_DupPreviewDlg::FitColumns() {
  // The box and icon columns as every preview has them.
  KEL_FitPreviewColumns(m_view, kPathColumns, m_leastWidths);
  // The file is what the user must read to know which copy goes: it takes
  // the room. The operation fits its text ("Delete Duplicate"); where that
  // is a path too (a link's or a move's target) it takes what the file
  // leaves, at least a third of the room, and is elided as the file is.
  QHeaderView* header = m_view->header();
  // QTreeView narrows sizeHintForColumn to protected; through the base class it is public.
  auto* items = static_cast<QAbstractItemView*>(m_view);
  // Only the width these two columns already share is divided anew, so the other columns are
  // untouched.
  const int room = m_view->columnWidth(kFileColumn) + m_view->columnWidth(kOperationColumn);
  const int least = m_view->fontMetrics().averageCharWidth() * 12;
  const int fileNeed = std::max(items->sizeHintForColumn(kFileColumn), header->sectionSizeHint(kFileColumn));
  const int operationNeed =
      std::max(items->sizeHintForColumn(kOperationColumn), header->sectionSizeHint(kOperationColumn));
  // With room 600, least 84, a heading of 70 and a file need of 500, an operation need of 300 is
  // cut to max(100, 200) = 200 and the file gets 400. A need of 110 is met whole and the file gets
  // 490. If the file needs only 300, the operation gets its full 300.
  const int operation = std::max(
      header->sectionSizeHint(kOperationColumn),
      std::min({operationNeed, std::max(room - fileNeed, room / 3), room - least}));
  m_view->setColumnWidth(kOperationColumn, operation);
  // In a very narrow list the lower bounds win over the room: with room 100, least 84 and a
  // heading of 70 the columns take 84 + 70 = 154.
  m_view->setColumnWidth(kFileColumn, std::max(least, room - operation));
}

int KEL_DupPreviewDlg::FillDialog() {
  // Must precede UpdateSelection, which reads the counters and not the records.
  m_model->Recount();
  return UpdateSelection(1);
}

int KEL_DupPreviewDlg::UpdateSelection(int updateExecute) {
  const uint32_t count = m_model->GetSelectedCount();
  if (count) {
    const QString text = QString("%1 File%2, %3 - Selected For Process")
                             .arg(count)
                             .arg(count > 1 ? "s" : "")
                             .arg(QString::fromUtf8(KEL_FormatSizeString(m_model->GetSelectedSpace()).c_str()));
    m_status->SetStatusString(KEL_STATUS_PROGRESS, text.toUtf8().constData());
  } else {
    m_status->SetStatusString(KEL_STATUS_INFO, "No Files Selected For Process");
  }
  // With 0 the button keeps its present state and only the text changes.
  if (updateExecute) m_execute->setEnabled(count != 0);
  return 1;
}

// Nothing is deleted or moved here: accept() just ends exec(), and the caller acts on the result.
// The count is tested again so that an empty choice never reaches the question, whose default
// answer is No.
void KEL_DupPreviewDlg::ExecuteActions() {
  if (!m_model->GetSelectedCount()) return;
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "There will be no way to restore deleted or moved files.\n"
                             "Are you sure you want to continue?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
    accept();
}

// Qt keeps the current item and the selection apart: a Ctrl+click can unselect a row that stays
// current. Such a row must not be acted on, and the -1 becomes a null record in GetRecord.
int KEL_DupPreviewDlg::CurrentRow() const {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex())) return -1;
  return current.row();
}

// The index is not needed, as the mouse press has already made its row the current one.
void KEL_DupPreviewDlg::ActionDoubleClicked(const QModelIndex&) { FileProperties(); }

void KEL_DupPreviewDlg::OpenFileWith() {
  const tagKEL_DUP_ACTION* record = m_model->GetRecord(CurrentRow());
  if (!record) return;
  // The whole path is one argument of the chosen program; no shell reads it.
  const std::string path = m_model->FullPath(*record);
  KEL_OpenWithDlg chooser(this, path.c_str());
  chooser.exec();
}

void KEL_DupPreviewDlg::FileProperties() {
  const tagKEL_DUP_ACTION* record = m_model->GetRecord(CurrentRow());
  if (!record) return;
  const std::string path = m_model->FullPath(*record);
  KEL_FilePropDlg dialog(this, m_context.GetConfigUser());
  if (dialog.Init(path.c_str(), 0)) dialog.exec();
}

// Works on the highlighted rows, one index per row. SetChecked sends no SelectionChanged, so the
// status is brought up to date once, after the loop.
void KEL_DupPreviewDlg::SetHighlighted(int checked) {
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0)) m_model->SetChecked(index.row(), checked);
  UpdateSelection(1);
}

void KEL_DupPreviewDlg::SelectActions() { SetHighlighted(1); }
void KEL_DupPreviewDlg::UnselectActions() { SetHighlighted(0); }

void KEL_DupPreviewDlg::SelectAllActions() {
  m_model->SetAll(1, kAnyType);
  UpdateSelection(1);
}

void KEL_DupPreviewDlg::UnselectAllActions() {
  m_model->SetAll(0, kAnyType);
  UpdateSelection(1);
}

// Boxes of link and move rows keep their state, so the outcome can be more than the delete actions
// alone.
void KEL_DupPreviewDlg::SelectAllDeleteActions() {
  m_model->SetAll(1, KEL_DUP_ACTION_DELETE);
  UpdateSelection(1);
}

void KEL_DupPreviewDlg::UnselectAllDeleteActions() {
  m_model->SetAll(0, KEL_DUP_ACTION_DELETE);
  UpdateSelection(1);
}

// Edits the dialog's own m_operation, performance page only. Cancel leaves it and the flag alone,
// so settings accepted earlier still count, and the next opening starts from them.
void KEL_DupPreviewDlg::AdvancedOptions() {
  KEL_DupOptionsDlg dialog(this, m_context, &m_operation, KEL_DUP_TAB_PERF, 0);
  dialog.FillDialog(&m_operation);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.UpdateOperation(&m_operation);
  m_optionsAccepted = 1;
}

// The two select entries act on all highlighted rows, while Open With and File Properties act on
// the current row alone.
QMenu* KEL_DupPreviewDlg::BuildContextMenu() {
  if (CurrentRow() < 0) return nullptr;
  auto* menu = new QMenu(this);
  menu->addAction("Open &With ...", this, &KEL_DupPreviewDlg::OpenFileWith);
  menu->addSeparator();
  menu->addAction("&Select Actions", this, &KEL_DupPreviewDlg::SelectActions);
  menu->addAction("&Unselect Actions", this, &KEL_DupPreviewDlg::UnselectActions);
  menu->addSeparator();
  menu->addAction("File &Properties ...", this, &KEL_DupPreviewDlg::FileProperties);
  return menu;
}

int KEL_DupPreviewDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The menu is a child of the dialog; without this owner each one opened would stay until the
  // dialog is destroyed.
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  if (!menu) return 0;
  // Without an event the menu opens at the mouse pointer. The result tells that it was shown, not
  // that an entry was chosen.
  menu->exec(event ? event->globalPos() : QCursor::pos());
  return 1;
}
