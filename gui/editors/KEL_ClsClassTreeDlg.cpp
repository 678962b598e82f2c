/*
 * Shows a modal tree from which the user picks a file class or a class group of one classification
 * plug-in. The combo box chooses the plug-in, which is loaded into m_module, and FillTree lists
 * the level that m_group points at, with null standing for the plug-in's top level. Double-clicks
 * and the Up button move m_group and refill the tree. Accept and GetData both derive the result
 * from the current row through BuildSelection, so GetData has to be called while the dialog object
 * still exists and its selection is unchanged.
 */
#include "gui/editors/KEL_ClsClassTreeDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

#include "core/classify/KEL_ClsClass.h"
#include "core/classify/KEL_ClsClassGroup.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"

namespace {

// Serves both as the text of the path label at the top level and as the measure for that label's
// minimum width.
constexpr const char* kTopHint = "Double-Click on a Group to See Additional Categories";
// The name's exact bytes, kept beside the shown text.
constexpr int kClassNameRole = Qt::UserRole;

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Reads the stored bytes instead of the shown text: fromUtf8 replaces malformed sequences, so
// converting the text back could give a name that no lookup finds.
std::string NameOf(const QTreeWidgetItem* item) {
  const QByteArray bytes = item->data(1, kClassNameRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Constructing the item with the tree as parent appends it and hands over ownership. The item type
// tells groups from classes later; the text in column 2 is for display only.
QTreeWidgetItem* AddRow(QTreeWidget* tree, int type, const char* icon, const std::string& name,
                        const char* kind, const QString& count) {
  auto* item = new QTreeWidgetItem(tree, type);
  item->setIcon(0, KEL_ImageIcon(icon));
  item->setText(1, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  item->setData(1, kClassNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  item->setText(2, kind);
  item->setText(3, count);
  return item;
}

}  // namespace

KEL_ClsClassTreeDlg::KEL_ClsClassTreeDlg(QWidget* parent, KEL_ContextView context)
    : QDialog(parent), m_context(context), m_module(context.GetConfigUser()) {
  setWindowTitle("Select File Class or Class Group");
  setModal(true);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  m_modules = new QComboBox(this);
  m_modules->setMinimumHeight(24);
  layout->addWidget(m_modules);

  m_tree = new QTreeWidget(this);
  m_tree->setColumnCount(4);
  m_tree->setHeaderLabels({"", "Name", "Type", "Classes"});
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  m_tree->setColumnWidth(0, 22);
  m_tree->setColumnWidth(1, 300);
  m_tree->setColumnWidth(2, 100);
  m_tree->setColumnWidth(3, 70);
  layout->addWidget(m_tree, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_up = new KEL_DialogButton(this, "&Up", 50);
  m_up->SetSmallIcon(":/images/gau_16px.png");
  m_up->setEnabled(false);
  m_path = new QLabel(kTopHint, this);
  m_path->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_path->setMinimumWidth(m_path->fontMetrics().horizontalAdvance(kTopHint) + 8);
  m_select = new KEL_DialogButton(this, "&Select", 66);
  m_select->SetSmallIcon(":/images/quor_ok_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  auto* row = new QHBoxLayout;
  row->addWidget(m_up);
  row->addWidget(m_path, 1);
  row->addWidget(m_select);
  row->addWidget(m_cancel);
  m_select->setDefault(true);
  layout->addLayout(row);

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_ClsClassTreeDlg::ItemClicked);
  connect(m_modules, &QComboBox::currentIndexChanged, this, &KEL_ClsClassTreeDlg::ModuleChanged);
  connect(m_up, &QPushButton::clicked, this, &KEL_ClsClassTreeDlg::GoUp);
  connect(m_select, &QPushButton::clicked, this, &KEL_ClsClassTreeDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Plug-ins in the automatic modes make their classes while classifying:
  // they have no fixed classes to choose from.
  m_filling = 1;
  // Clearing the box and adding its first entry both change the current index and would call
  // ModuleChanged while the list is half built. m_filling makes those calls return at once; the
  // explicit call after the loop then loads the chosen plug-in a single time.
  m_modules->clear();
  if (KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_context.GetConfigUser())) {
    for (auto* node = list->GetHead(); node; node = node->GetNext()) {
      const KEL_ClsModuleInfo* header = node->GetItem();
      if (!header || header->GetMode() != KEL_CLS_MODE_MANUAL) continue;
      m_modules->addItem(KEL_ImageIcon(QString(":/images/") + QString::fromUtf8(header->GetIconName())),
                         QString::fromUtf8(header->GetModuleName()));
    }
  }
  m_filling = 0;
  ModuleChanged(0);

  setMinimumSize(540, 300);
  resize(QSize(540, 300).expandedTo(sizeHint()));
  m_tree->setFocus();
}

KEL_ClsClassTreeDlg::~KEL_ClsClassTreeDlg() = default;

// Finds the plug-in by the name shown in the combo box, since the entries carry no other data.
// Returns null when there is no module list or the name is not in it; the caller must not delete
// the result.
KEL_ClsModuleInfo* KEL_ClsClassTreeDlg::CurrentHeader() const {
  KEL_ClsModuleInfo* header = nullptr;
  KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_context.GetConfigUser());
  if (!list || !list->GetModule(Utf8(m_modules->currentText()).c_str(), &header)) {
    return nullptr;
  }
  return header;
}

// The index argument is ignored because CurrentHeader reads the combo box itself.
void KEL_ClsClassTreeDlg::ModuleChanged(int) {
  if (m_filling) return;
  // The group belongs to the plug-in shown so far. It is dropped before the next load so that
  // FillTree starts at the new plug-in's top level.
  m_group = nullptr;
  KEL_ClsModuleInfo* header = CurrentHeader();
  if (!header) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", Utf8(m_modules->currentText()).c_str());
    return;
  }
  const std::string file = header->GetFileName();
  if (!m_module.Load(file.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot load file classification plugin - %s", file.c_str());
    return;
  }
  FillTree();
}

// Clearing the tree deletes its items, so no item pointer taken earlier may be used after this
// call.
void KEL_ClsClassTreeDlg::FillTree() {
  m_tree->clear();
  const auto& groups = m_group ? m_group->GetGroupList() : m_module.GetGroupList();
  for (const auto& group : groups) {
    if (std::strcmp(group->GetGroupName(), KEL_CLS_UNKNOWN_GROUP) == 0) continue;
    // Every class at any depth below the group.
    uint32_t count = group->GetClassCount();
    // A group with 2 classes of its own and two subgroups holding 3 and 4 in total shows 9.
    for (const auto& sub : group->GetGroupList()) count += sub->GetTotalClassCount();
    AddRow(m_tree, kGroupItem, ":/images/quor_folder_16px.png", group->GetGroupName(),
           "Class Group", QString::number(count));
  }
  // Classes are listed only inside a group; the top level shows groups alone.
  if (m_group) {
    for (const KEL_ClsClass* cls : m_group->GetClassList()) {
      AddRow(m_tree, kClassItem, ":/images/quor_file_16px.png", cls->GetClassNameA(), "File Class",
             "1");
    }
  }
  m_path->setText(m_group ? QString::fromUtf8(m_group->BuildFullPath().c_str()) : QString(kTopHint));
  // Sorts by the name column, which mixes groups and classes instead of keeping them in separate
  // blocks.
  m_tree->sortItems(1, Qt::AscendingOrder);
}

// Searches from the same level that FillTree listed, so a row's name is resolved against the group
// it was shown in. Returns null when the name is not found.
KEL_ClsClassGroup* KEL_ClsClassTreeDlg::FindGroup(const std::string& name) const {
  KEL_ClsClassGroup* group = nullptr;
  const int found = m_group ? m_group->GetGroup(name.c_str(), &group)
                            : m_module.GetGroup(name.c_str(), &group);
  return found ? group : nullptr;
}

// Works on the current row, not on the item passed in. A double-click on a class does nothing;
// choosing it takes the Select button.
void KEL_ClsClassTreeDlg::ItemClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item || !item->isSelected() || item->type() == kClassItem) return;
  const std::string name = NameOf(item);
  KEL_ClsClassGroup* group = FindGroup(name);
  if (!group) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to access group - %s", name.c_str());
    return;
  }
  m_group = group;
  m_up->setEnabled(true);
  FillTree();
}

void KEL_ClsClassTreeDlg::GoUp() {
  if (!m_group) return;
  KEL_ClsClassGroup* parent = m_group->GetParentGroup();
  // A null parent means the top level is reached again: Up is disabled and FillTree lists the
  // plug-in's own groups.
  m_up->setEnabled(parent != nullptr);
  m_group = parent;
  FillTree();
}

// Returns 1 with all four fields set, or 0, in which case the output may be partly filled and must
// not be used. Failures other than a missing selection are logged; `tell` adds a message box for
// names that are too long.
int KEL_ClsClassTreeDlg::BuildSelection(Selection* out, bool tell) {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item || !item->isSelected()) return 0;
  out->module = Utf8(m_modules->currentText());
  const std::string name = NameOf(item);
  if (item->type() == kGroupItem) {
    KEL_ClsClassGroup* group = FindGroup(name);
    if (!group) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access group - %s", name.c_str());
      return 0;
    }
    out->group = group->BuildFullName();
    // An empty class name marks the choice as a whole group.
    out->cls.clear();
  } else if (item->type() == kClassItem && m_group) {
    out->group = m_group->BuildFullName();
    out->cls = name;
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsClassTreeDlg::GetData: invalid selection");
    return 0;
  }
  out->display = name;
  // A name cut to fit would name another category (or none): refuse it.
  const char* what = nullptr;
  // Lengths are counted in UTF-8 bytes, and one byte is kept for the terminating zero, so the
  // longest accepted text has kResultSize - 1 bytes.
  if (out->group.size() >= kResultSize) {
    what = "The path of the class group %1 is too long to be stored in a rule.";
  } else if (out->cls.size() >= kResultSize || out->display.size() >= kResultSize) {
    what = "The name of the file class %1 is too long to be stored in a rule.";
  } else if (out->module.size() >= kResultSize) {
    what = "The name of the plugin %1 is too long to be stored in a rule.";
  }
  if (what) {
    const QString text = QString(what).arg(item->text(1));
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", Utf8(text).c_str());
    if (tell) KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", text);
    return 0;
  }
  return 1;
}

// Builds the selection once as a trial and discards it. The dialog closes only if that worked;
// otherwise it stays open for another choice.
void KEL_ClsClassTreeDlg::Accept() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item || !item->isSelected()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select a file class or a class group");
    return;
  }
  if (!CurrentHeader()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", Utf8(m_modules->currentText()).c_str());
    return;
  }
  Selection selection;
  if (!BuildSelection(&selection, true)) return;
  accept();
}

// Each buffer may be null to skip that value; the others must hold at least kResultSize bytes.
// They are emptied first, so a return of 0 leaves empty strings.
int KEL_ClsClassTreeDlg::GetData(char* moduleName, char* groupName, char* className,
                                 char* displayName) {
  for (char* buffer : {moduleName, groupName, className, displayName}) {
    if (buffer) buffer[0] = 0;
  }
  Selection selection;
  if (!BuildSelection(&selection, false)) return 0;
  auto put = [](char* buffer, const std::string& text) {
    if (buffer) std::memcpy(buffer, text.c_str(), text.size() + 1);  // fits: checked above
  };
  put(moduleName, selection.module);
  put(groupName, selection.group);
  put(className, selection.cls);
  put(displayName, selection.display);
  return 1;
}

// The other columns start at 22 + 100 + 70 = 192 pixels, and 260 leaves some room beside them. At
// the minimum width of 540 the name column gets 280.
void KEL_ClsClassTreeDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The name column takes what the three others leave.
  m_tree->header()->resizeSection(1, std::max(100, width() - 260));
}
