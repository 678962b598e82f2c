/*
 * Lets the user pick a file category, which is a group or a class within a group, from the
 * classification results of one plug-in's report. The combo box chooses the report, and the list
 * shows one level of its tree: the module's top groups while m_group is null, otherwise the
 * subgroups and classes of m_group. Navigation first changes m_module or m_group and then calls
 * UpdateCategoryView, which rebuilds the rows from them. A caller runs SetData before showing the
 * dialog and GetData after it closes. GetData reads the answer from the widgets, so the dialog
 * object must still exist then.
 */
#include "gui/reportdb/KEL_SqlClassDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr const char* kHint = "Double-Click on a Group to See Additional Categories";
// The group of this name gets no row in the list. The totals below the list come from the open
// group or module itself and are not summed from the rows.
constexpr const char* kUnknownGroup = "Unknown Files";
// The Name column takes the width the other columns leave.
constexpr int kOtherColumnsWidth = 260;

// Column 1 holds the name, which is also the key for finding the group again, so its text must
// stay exactly the group or class name.
std::string RowName(const QTreeWidgetItem* item) { return item->text(1).toStdString(); }

// A totals label: as wide as its totals, but the long hint it shows before
// the first filling never widens the dialog.
class TotalsLabel : public QLabel {
 public:
  explicit TotalsLabel(QWidget* parent) : QLabel(kHint, parent) {}
  // Both hints go through Fit, because a layout also honours the minimum hint and would otherwise
  // still widen the dialog.
  QSize sizeHint() const override { return Fit(QLabel::sizeHint()); }
  QSize minimumSizeHint() const override { return Fit(QLabel::minimumSizeHint()); }

 private:
  QSize Fit(QSize size) const {
    if (text() == kHint) size.setWidth(40);
    return size;
  }
};

}  // namespace

// The report list is borrowed and may be null. It must outlive the dialog, since m_module and
// m_group point into its reports.
KEL_SqlClassDlg::KEL_SqlClassDlg(QWidget* parent, const KEL_ClsSqlSummary::Reports* reports)
    : QDialog(parent), m_reports(reports) {
  setModal(true);
  setWindowTitle("Select File Category");
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  m_plugins = new QComboBox(this);
  m_plugins->setMinimumHeight(24);
  layout->addWidget(m_plugins);

  m_view = new QTreeWidget(this);
  KEL_MakeFlat(m_view);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->header()->setSectionsMovable(false);
  m_view->setColumnCount(4);
  m_view->setHeaderLabels({QString(), "Name", "File Count", "Disk Space"});
  m_view->setColumnWidth(0, 22);
  m_view->setColumnWidth(1, 300);
  m_view->setColumnWidth(2, 100);
  m_view->setColumnWidth(3, 70);
  layout->addWidget(m_view, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_up = new KEL_DialogButton(this, "&Up", 50);
  m_up->SetSmallIcon(":/images/gau_16px.png");
  m_up->setEnabled(false);
  m_space = new TotalsLabel(this);
  m_files = new TotalsLabel(this);
  for (QLabel* label : {m_space, m_files}) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
  m_select = new KEL_DialogButton(this, "&Select", 66);
  m_select->SetSmallIcon(":/images/quor_ok_16px.png");
  m_clear = new KEL_DialogButton(this, "C&lear", 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // The totals above the buttons, so neither squeezes the other.
  auto* totals = new QHBoxLayout();
  totals->addWidget(m_space, 1);
  totals->addWidget(m_files, 1);
  layout->addLayout(totals);
  layout->addLayout(KEL_MakeButtonRow({m_up}, {m_select, m_clear, m_cancel}, m_select));
  m_select->setDefault(true);
  for (KEL_DialogButton* b : {m_up, m_select, m_clear, m_cancel}) b->setAutoDefault(true);

  // This signal also fires when code changes the index, so m_filling mutes ModuleChanged while the
  // box is being filled or preset.
  connect(m_plugins, &QComboBox::currentIndexChanged, this, &KEL_SqlClassDlg::ModuleChanged);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KEL_SqlClassDlg::ItemClicked);
  connect(m_up, &QPushButton::clicked, this, &KEL_SqlClassDlg::GoUp);
  connect(m_select, &QPushButton::clicked, this, &KEL_SqlClassDlg::Accept);
  connect(m_clear, &QPushButton::clicked, this, &KEL_SqlClassDlg::ClearSelection);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(m_plugins, m_view);
  setTabOrder(m_view, m_up);
  setTabOrder(m_up, m_select);
  setTabOrder(m_select, m_clear);
  setTabOrder(m_clear, m_cancel);
  setMinimumSize(560, 300);
  resize(minimumSize().expandedTo(sizeHint()));
}

// Returns the first report whose plug-in name matches exactly, or null. The report stays owned by
// the list.
KEL_ClsReport* KEL_SqlClassDlg::FindReport(const QString& pluginName) const {
  if (!m_reports) return nullptr;
  const std::string name = pluginName.toStdString();
  for (const auto& report : *m_reports)
    if (name == report->GetPluginName()) return report.get();
  return nullptr;
}

// Searches only the level on display, so a row's name must be looked up before m_group changes.
// The result is null when neither a group nor a module is open.
KEL_ClsResultsGroup* KEL_SqlClassDlg::FindShownGroup(const std::string& name) const {
  KEL_ClsResultsGroup* found = nullptr;
  if (m_group) {
    m_group->GetGroup(name.c_str(), &found);
  } else if (m_module) {
    m_module->GetGroup(name.c_str(), &found);
  }
  return found;
}

// Null means the top level. The rows are not redrawn here; callers follow up with
// UpdateCategoryView.
void KEL_SqlClassDlg::SetOpenGroup(KEL_ClsResultsGroup* group) {
  // Up leads back as long as a group is open; at the top level there is
  // nothing above.
  m_group = group;
  m_up->setEnabled(group != nullptr);
}

// Sorts the top-level groups once per opening, because UpdateCategoryView sorts only the lists of
// an open group.
void KEL_SqlClassDlg::OpenModule(KEL_ClsReport* report) {
  m_module = report->GetResultsModule();
  m_module->SortGroupListBySize(0);
  SetOpenGroup(nullptr);
}

// Clearing the box and adding its first item both move the current index. With those signals
// muted, the caller has to load a module itself afterwards.
int KEL_SqlClassDlg::FillPluginList() {
  m_filling = true;
  m_plugins->clear();
  const QIcon image(":/images/quor_plugin_16px.png");
  if (m_reports) {
    for (const auto& report : *m_reports)
      m_plugins->addItem(image, QString::fromUtf8(report->GetPluginName()));
  }
  m_filling = false;
  return 1;
}

void KEL_SqlClassDlg::ModuleChanged(int) {
  if (m_filling) return;
  // Dropped before the lookup, so that a failed one leaves no pointers into the previous report.
  m_module = nullptr;
  SetOpenGroup(nullptr);
  const QString name = m_plugins->currentText();
  KEL_ClsReport* report = FindReport(name);
  if (!report) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", name.toUtf8().constData());
    return;
  }
  OpenModule(report);
  // A lone top group is opened at once, sparing the user a list with a single row. The count
  // includes a group that would get no row.
  if (m_module->GetGroupList()->GetCount() == 1) SetOpenGroup(m_module->GetGroupList()->GetHead()->GetItem());
  UpdateCategoryView();
}

// Clearing the view deletes its items, so item pointers and the selection do not survive this
// call.
int KEL_SqlClassDlg::UpdateCategoryView() {
  m_view->clear();
  if (!m_module) return 1;
  const QIcon folder(":/images/quor_folder_16px.png");
  const QIcon file(":/images/quor_file_16px.png");
  // The item type records whether a row is a group or a class. Later code relies on it, as the
  // name alone cannot tell them apart.
  auto addRow = [&](int type, const QIcon& icon, const char* name, uint32_t files, uint64_t size) {
    auto* item = new QTreeWidgetItem(type);
    item->setIcon(0, icon);
    item->setText(1, QString::fromUtf8(name));
    item->setText(2, QString::number(files));
    item->setText(3, QString::fromStdString(KEL_FormatSizeString(size)));
    m_view->addTopLevelItem(item);
  };
  KEL_ClsResultsGroup::GroupList* groups = nullptr;
  if (m_group) {
    m_group->SortGroupListBySize(0);
    groups = m_group->GetGroupList();
  } else {
    groups = m_module->GetGroupList();
  }
  for (auto* node = groups->GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsGroup* g = node->GetItem();
    if (std::string(g->GetGroupName()) == kUnknownGroup) continue;
    addRow(kGroupRow, folder, g->GetGroupName(), g->GetFileCount(), g->GetTotalSize());
  }
  // Classes are listed only inside an open group; the top level shows groups alone.
  if (m_group) {
    m_group->SortClassListBySize(0);
    for (auto* node = m_group->GetClassList()->GetHead(); node; node = node->GetNext()) {
      const KEL_ClsResultsClass* c = node->GetItem();
      addRow(kClassRow, file, c->GetClassNameA(), c->GetFileCount(), c->GetTotalSize());
    }
  }
  const uint64_t space = m_group ? m_group->GetTotalSize() : m_module->GetTotalSpace();
  const uint32_t files = m_group ? m_group->GetFileCount() : m_module->GetTotalFiles();
  m_space->setText("Total Space: " + QString::fromStdString(KEL_FormatSizeString(space)));
  m_files->setText("Total Files: " + QString::number(files));
  return 1;
}

// Works on the current row rather than the one passed in. Class rows have nothing below them and
// are ignored.
void KEL_SqlClassDlg::ItemClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_view->currentItem();
  if (!current || !current->isSelected() || current->type() != kGroupRow) return;
  const std::string name = RowName(current);
  KEL_ClsResultsGroup* group = FindShownGroup(name);
  if (!group) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to access group - %s", name.c_str());
    return;
  }
  SetOpenGroup(group);
  UpdateCategoryView();
}

// Climbs one level per call: from B inside A to A, then to the top level once the parent is null.
void KEL_SqlClassDlg::GoUp() {
  if (!m_group) return;
  SetOpenGroup(m_group->GetParentGroup());
  UpdateCategoryView();
}

void KEL_SqlClassDlg::Accept() {
  QTreeWidgetItem* current = m_view->currentItem();
  // A row can be current without being selected, for instance after Ctrl+click deselects it, so
  // both are checked.
  if (!current || !current->isSelected()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select a file category.");
    return;
  }
  const QString name = m_plugins->currentText();
  if (!FindReport(name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", name.toUtf8().constData());
    return;
  }
  // Select and Clear both close with accept(), so this flag is what tells GetData which one was
  // used.
  m_result = 1;
  accept();
}

// The caller sees an accepted dialog here too, and GetData then returns empty names, meaning no
// restriction by category.
void KEL_SqlClassDlg::ClearSelection() {
  m_result = 0;
  accept();
}

// Presets the dialog to an earlier choice; null arguments count as empty. Returns 0 when the
// plug-in's report or a step of the group path cannot be found.
int KEL_SqlClassDlg::SetData(const char* pluginName, const char* groupPath, const char* className) {
  FillPluginList();
  const QString plugin = QString::fromUtf8(pluginName ? pluginName : "");
  const int index = plugin.isEmpty() ? -1 : m_plugins->findText(plugin, Qt::MatchFixedString);
  // Without a known plug-in the box keeps its current entry. ModuleChanged is called directly
  // because the signal was muted during filling.
  if (index < 0) {
    ModuleChanged(m_plugins->currentIndex());
    return 1;
  }
  // Keeps setCurrentIndex from running ModuleChanged in the middle of the preset. Every return
  // below must reset the flag, or the box would stop reacting to the user.
  m_filling = true;
  m_plugins->setCurrentIndex(index);
  KEL_ClsReport* report = FindReport(plugin);
  if (!report) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", pluginName);
    m_filling = false;
    return 0;
  }
  OpenModule(report);

  const std::string path = groupPath ? groupPath : "";
  const std::string cls = className ? className : "";
  KEL_ClsResultsGroup* found = nullptr;
  if (!path.empty()) {
    size_t position = 0;
    std::string name;
    // Walks down one group per name: for A and B joined by the separator, A is looked up in the
    // module and B inside A. A missing step ends the preset.
    while (KEL_GetToken(path.c_str(), &position, &name, '\x04')) {
      KEL_ClsResultsGroup* next = nullptr;
      if (found) {
        found->GetGroup(name.c_str(), &next);
      } else {
        m_module->GetGroup(name.c_str(), &next);
      }
      if (!next) {
        m_filling = false;
        return 0;
      }
      found = next;
    }
    if (!found) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot set current group");
      m_filling = false;
      return 0;
    }
    // A class shows inside its group; a group shows as a row of its parent.
    SetOpenGroup(cls.empty() ? found->GetParentGroup() : found);
  } else if (m_module->GetGroupList()->GetCount() == 1) {
    // Same shortcut as in ModuleChanged, for a preset that names only the plug-in.
    SetOpenGroup(m_module->GetGroupList()->GetHead()->GetItem());
  }
  UpdateCategoryView();

  if (found) {
    const QString want = QString::fromUtf8(cls.empty() ? found->GetGroupName() : cls.c_str());
    const int type = cls.empty() ? kGroupRow : kClassRow;
    // Compares type and name, since a subgroup and a class may share a name. With path A, B and no
    // class, A is open and row B gets selected; with class C, B is open and row C is. A group that
    // has no row leaves nothing selected.
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = m_view->topLevelItem(i);
      if (item->type() != type || item->text(1) != want) continue;
      m_view->setCurrentItem(item);
      m_view->scrollToItem(item);
      item->setSelected(true);
      m_view->setFocus();
      break;
    }
  }
  m_filling = false;
  return 1;
}

// All four outputs must be non-null. They are emptied first and filled only on success, so a
// return of 0 leaves them empty.
int KEL_SqlClassDlg::GetData(std::string* pluginName, std::string* groupPath,
                             std::string* className, std::string* displayText) {
  pluginName->clear();
  groupPath->clear();
  className->clear();
  displayText->clear();
  if (m_result == 0) {
    *displayText = "All File Categories";
    return 1;
  }
  QTreeWidgetItem* current = m_view->currentItem();
  if (!current || !current->isSelected()) return 0;
  const std::string name = RowName(current);
  std::string plugin = m_plugins->currentText().toStdString();
  // For a group row className stays empty, which marks the whole group as chosen. For a class row
  // the path is that of the open group. The display text is just the row's own name, without its
  // path.
  if (current->type() == kGroupRow) {
    KEL_ClsResultsGroup* group = FindShownGroup(name);
    if (!group) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access group - %s", name.c_str());
      return 0;
    }
    *groupPath = group->GetFullName();
  } else if (current->type() == kClassRow && m_group) {
    *groupPath = m_group->GetFullName();
    *className = name;
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlClassDlg::GetData: invalid selection");
    return 0;
  }
  *pluginName = plugin;
  *displayText = name;
  return 1;
}

void KEL_SqlClassDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // At the minimum width of 560 this gives 560 - 260 = 300, the same as the column's initial
  // width.
  m_view->setColumnWidth(1, width() - kOtherColumnsWidth);
}
