/*
 * Shows the records of a borrowed report list as rows with check boxes and writes each change of a
 * box into the record's selected flag. A row carries the record's id and no pointer, so the
 * handlers go from row to id to flag, and FindFlag notices a record that has gone. The base dialog
 * does the work through virtual functions, which a template fills in for one record type. The view
 * stays empty until UpdateList runs after construction.
 */
#include "gui/reportdb/KEL_SqlPickerDlg.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/reportdb/KEL_SqlReportListEx.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"

namespace {

QVariant PickerIdData(uint32_t id) { return QVariant::fromValue<quint64>(id); }

// The stored value began as a 32 bit id, so narrowing it back loses nothing. A row without stored
// data reads as 0.
uint32_t PickerRowId(const QTreeWidgetItem* item) {
  return static_cast<uint32_t>(item->data(0, Qt::UserRole).value<quint64>());
}

}  // namespace

// Adds no rows: UpdateList needs RecordCount and the other virtual functions, which are still pure
// while this base part is being built.
KEL_SqlPickerDlg::KEL_SqlPickerDlg(QWidget* parent, KEL_SqlReportListEx* list, const Texts& texts)
    : QDialog(parent), m_list(list), m_texts(texts) {
  setWindowTitle(QString::fromUtf8(texts.title));
  auto* layout = new QVBoxLayout(this);

  m_view = new QTreeWidget(this);
  KEL_MakeFlat(m_view);
  // Highlighting a row and ticking it are separate things: the menu's row commands act on the
  // highlighted rows, while the box in column 0 shows the record's flag.
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setIconSize(QSize(16, 16));
  m_view->setColumnCount(4);
  m_view->setHeaderLabels({QString(), QString(), QString::fromUtf8(texts.header), "Reports"});
  m_view->setColumnWidth(0, 24);
  m_view->setColumnWidth(1, 24);
  m_view->setColumnWidth(2, 280);
  m_view->setColumnWidth(3, 60);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(m_view, 1);

  m_selectAll = new KEL_DialogButton(this, "Select &All", 80);
  m_selectAll->SetSmallIcon(":/images/quor_select_16px.png");
  m_unselectAll = new KEL_DialogButton(this, "&Unselect All", 80);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  layout->addLayout(KEL_MakeButtonRow({m_selectAll, m_unselectAll}, {m_close}, m_close));

  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KEL_SqlPickerDlg::ItemDoubleClicked);
  // The one place a check box change reaches the record (click, Space,
  // double click, buttons, menu).
  connect(m_view, &QTreeWidget::itemChanged, this, &KEL_SqlPickerDlg::CheckChanged);
  connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = BuildContextMenu();
    menu->exec(m_view->viewport()->mapToGlobal(at));
    // The dialog is the menu's parent, so without this delete each right click would leave a menu
    // behind until the dialog goes.
    delete menu;
  });
  connect(m_selectAll, &QPushButton::clicked, this, [this] { SetAllRows(1); });
  connect(m_unselectAll, &QPushButton::clicked, this, [this] { SetAllRows(0); });
  connect(m_close, &QPushButton::clicked, this, &KEL_SqlPickerDlg::CloseDialog);

  setTabOrder(m_view, m_selectAll);
  setTabOrder(m_selectAll, m_unselectAll);
  setTabOrder(m_unselectAll, m_close);
  m_close->setFocus();
  // The least size; a larger font grows the dialog.
  setMinimumSize(440, 222);
  resize(minimumSize().expandedTo(sizeHint()));
}

int KEL_SqlPickerDlg::UpdateList() {
  // CheckChanged ignores the view while this is set, so building the rows cannot write back to the
  // records being read.
  m_filling = true;
  m_view->clear();
  const QIcon image(QString::fromUtf8(m_texts.image));
  for (int i = 0; i < RecordCount(); ++i) {
    auto* item = new QTreeWidgetItem();
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, RecordSelected(i) ? Qt::Checked : Qt::Unchecked);
    item->setData(0, Qt::UserRole, PickerIdData(RecordId(i)));
    item->setIcon(1, image);
    item->setText(2, RecordText(i));
    item->setText(3, QString::number(RecordReports(i)));
    m_view->addTopLevelItem(item);
  }
  m_filling = false;
  return 1;
}

void KEL_SqlPickerDlg::CheckChanged(QTreeWidgetItem* item, int column) {
  if (m_filling || !item || column != 0) return;
  if (int* flag = FindFlag(PickerRowId(item))) *flag = item->checkState(0) == Qt::Checked ? 1 : 0;
}

// Reads the record's flag but changes only the box: with flag 1 the box is cleared, itemChanged
// fires and CheckChanged stores 0. The arguments are unused because the current row decides.
void KEL_SqlPickerDlg::ItemDoubleClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_view->currentItem();
  if (!current || !current->isSelected()) return;
  const int* flag = FindFlag(PickerRowId(current));
  if (!flag) return;
  current->setCheckState(0, *flag ? Qt::Unchecked : Qt::Checked);
}

int KEL_SqlPickerDlg::SetRow(QTreeWidgetItem* item, int selected) {
  int* flag = FindFlag(PickerRowId(item));
  // The flag is written directly because a box already in the wanted state sends no itemChanged.
  // When the box does change, CheckChanged writes the same value once more.
  if (!flag) return 0;
  *flag = selected;
  item->setCheckState(0, selected ? Qt::Checked : Qt::Unchecked);
  return 1;
}

void KEL_SqlPickerDlg::SetSelectedRows(int selected) {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_view->topLevelItem(i);
    // With rows A, B and C selected and B's record gone, A keeps its new state and C stays as it
    // was.
    if (item->isSelected() && !SetRow(item, selected)) return;
  }
}

void KEL_SqlPickerDlg::SetAllRows(int selected) {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    if (!SetRow(m_view->topLevelItem(i), selected)) return;
  }
}

QMenu* KEL_SqlPickerDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(QString::fromUtf8(m_texts.selectRows), this, [this] { SetSelectedRows(1); });
  menu->addAction(QString::fromUtf8(m_texts.unselectRows), this, [this] { SetSelectedRows(0); });
  menu->addSeparator();
  menu->addAction(QString::fromUtf8(m_texts.selectAll), this, [this] { SetAllRows(1); });
  menu->addAction(QString::fromUtf8(m_texts.unselectAll), this, [this] { SetAllRows(0); });
  return menu;
}

int KEL_SqlPickerDlg::Validate() {
  // An empty list must not hold the user in the dialog, as there is nothing to tick. The count
  // comes from the report list, not from the boxes.
  if (m_view->topLevelItemCount() == 0 || SelectedCount() > 0) return 1;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         QString::fromUtf8(m_texts.checkMessage));
  return 0;
}

void KEL_SqlPickerDlg::CloseDialog() {
  if (Validate()) accept();
}

// A close event does not pass through CloseDialog, so the check is repeated here; ignoring the
// event keeps the window open.
void KEL_SqlPickerDlg::closeEvent(QCloseEvent* event) {
  if (Validate()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// The input and label pickers.

namespace {

// The values follow the member order of Texts. The dialog copies the pointers, not the characters,
// so the texts must outlive it, as literals do.
const KEL_SqlPickerDlg::Texts kInputTexts = {
    "Select Disks and Directories to Analyze",
    "Disks and Directories",
    ":/images/quor_folder_16px.png",
    "Select Item",
    "Unselect Item",
    "Select All Items",
    "Unselect All Items",
    "At least one disk or directory should be selected.",
};

const KEL_SqlPickerDlg::Texts kLabelTexts = {
    "Select Report Labels to Analyze",
    "Report Labels",
    ":/images/quor_filter_all_16px.png",
    "Select Label",
    "Unselect Label",
    "Select All Labels",
    "Unselect All Labels",
    "At least one report label should be selected.",
};

}  // namespace

struct KEL_SqlInputRecords {
  static const KEL_SqlReportListEx::Inputs& List(const KEL_SqlReportListEx& list) { return list.GetInputList(); }
  static const std::string& Text(const tagKEL_SQL_INPUT_INFO& record) { return record.inputDescription; }
  static uint32_t Selected(const KEL_SqlReportListEx& list) { return list.GetSelectedInputs(); }
};

struct KEL_SqlLabelRecords {
  static const KEL_SqlReportListEx::Labels& List(const KEL_SqlReportListEx& list) { return list.GetLabelList(); }
  static const std::string& Text(const tagKEL_SQL_LABEL_INFO& record) { return record.label; }
  static uint32_t Selected(const KEL_SqlReportListEx& list) { return list.GetSelectedLabels(); }
};

template <class Records>
KEL_SqlRecordPickerDlg<Records>::KEL_SqlRecordPickerDlg(QWidget* parent, KEL_SqlReportListEx* list,
                                                        const Texts& texts)
    : KEL_SqlPickerDlg(parent, list, texts) {}

template <class Records>
int KEL_SqlRecordPickerDlg<Records>::RecordCount() const {
  return static_cast<int>(Records::List(*m_list).size());
}
template <class Records>
uint32_t KEL_SqlRecordPickerDlg<Records>::RecordId(int index) const {
  return Records::List(*m_list)[index]->id;
}
template <class Records>
uint32_t KEL_SqlRecordPickerDlg<Records>::RecordReports(int index) const {
  return Records::List(*m_list)[index]->reportCount;
}
template <class Records>
QString KEL_SqlRecordPickerDlg<Records>::RecordText(int index) const {
  return QString::fromStdString(Records::Text(*Records::List(*m_list)[index]));
}
template <class Records>
int KEL_SqlRecordPickerDlg<Records>::RecordSelected(int index) const {
  return Records::List(*m_list)[index]->selected;
}
template <class Records>
int* KEL_SqlRecordPickerDlg<Records>::FindFlag(uint32_t id) {
  // Scans from the start each time: setting 100 rows in list order takes 1 + 2 + ... + 100 = 5050
  // comparisons, before the lookups CheckChanged adds. The returned pointer leads into the record
  // and is good only while that record exists.
  for (const auto& record : Records::List(*m_list)) {
    if (record->id == id) return &record->selected;
  }
  return nullptr;
}
template <class Records>
uint32_t KEL_SqlRecordPickerDlg<Records>::SelectedCount() const {
  return Records::Selected(*m_list);
}

// Must follow the member definitions above. The header declares these instances extern and shows
// no bodies, so a further picker needs its own line here to link.
template class KEL_SqlRecordPickerDlg<KEL_SqlInputRecords>;
template class KEL_SqlRecordPickerDlg<KEL_SqlLabelRecords>;

KEL_SqlInputsDlg::KEL_SqlInputsDlg(QWidget* parent, KEL_SqlReportListEx* list)
    : KEL_SqlRecordPickerDlg(parent, list, kInputTexts) {}

KEL_SqlLabelsDlg::KEL_SqlLabelsDlg(QWidget* parent, KEL_SqlReportListEx* list)
    : KEL_SqlRecordPickerDlg(parent, list, kLabelTexts) {}
