/*
 * Lets the user pick a kind of file search rule and edit its condition, and holds the pieces that
 * dialog rests on. A click on a row, or FillDialog with an existing rule, leads to
 * RuleTypeSelected, which deletes the current editor and asks the factory for one matching the
 * row's type number. Ok runs the editor's Validate and closes the dialog only on a nonzero result;
 * nothing is written to a rule here. The type number ties the parts together: the kinds table, the
 * list items and the factory's switch must agree on it. The attribute chooser at the end is
 * separate and only converts between a bit mask and check boxes.
 */
#include "gui/editors/KEL_QuorixSearchRuleDlg.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>

#include "core/rules/KEL_SearchRule.h"
#include "gui/editors/KEL_QuorixRuleEditors.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"

// --- editor base -------------------------------------------------------------

KEL_QuorixRuleWidget::KEL_QuorixRuleWidget(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : QWidget(parent), m_context(context), m_ruleType(ruleType) {}

// The age, date, size and length editors keep this version, so Ok accepts them at once; dates that
// do not parse show up only later, as a 0 from UpdateSearchRule.
int KEL_QuorixRuleWidget::Validate() { return 1; }

int KEL_QuorixRuleWidget::Refuse(const QString& text) {
  KEL_GuiPrompt::Message(parentWidget(), KEL_GuiPrompt::Information, "Message", text);
  return 0;
}

// The number logged is the editor's own type, since the rule is not passed in.
int KEL_QuorixRuleWidget::WrongRule(const char* editor) {
  KEL_REPORT(KEL_LEVEL_ERROR, "%s: rule of another kind than the editor's - %ld", editor,
             static_cast<long>(m_ruleType));
  return 0;
}

// --- editor factory --------------------------------------------------------------

namespace {
// One hook is shared by all factories in the process. Being a local static, it is constructed on
// first use, so a test's own static initializer can set it without depending on initialization
// order.
KEL_QuorixSearchRuleFact::CreateHook& Hook() {
  static KEL_QuorixSearchRuleFact::CreateHook hook;
  return hook;
}
}  // namespace

void KEL_QuorixSearchRuleFact::SetCreateHook(CreateHook hook) { Hook() = std::move(hook); }

KEL_QuorixSearchRuleFact::KEL_QuorixSearchRuleFact(KEL_ContextView context) : m_context(context) {}

KEL_QuorixRuleWidget* KEL_QuorixSearchRuleFact::CreateWidget(QWidget* parent,
                                                            unsigned long type) {
  // The hook comes before the switch, so it can also supply an editor for a type the switch
  // refuses, such as 19.
  if (Hook()) {
    if (KEL_QuorixRuleWidget* editor = Hook()(parent, type)) return editor;
  }
  KEL_QuorixRuleWidget* editor = nullptr;
  switch (type) {
    case 1: case 2: case 3: case 4: case 5:
      editor = new (std::nothrow) KEL_QuorixRuleName(parent, m_context, type);
      break;
    case 6: editor = new (std::nothrow) KEL_QuorixRuleExt(parent, m_context, type); break;
    case 7: editor = new (std::nothrow) KEL_QuorixRuleSize(parent, m_context, type); break;
    case 8: case 9: case 10:
      editor = new (std::nothrow) KEL_QuorixRuleTime(parent, m_context, type);
      break;
    case 11: editor = new (std::nothrow) KEL_QuorixRuleAttr(parent, m_context, type); break;
    case 12: editor = new (std::nothrow) KEL_QuorixRulePattern(parent, m_context, type); break;
    case 13: editor = new (std::nothrow) KEL_QuorixRuleText(parent, m_context, type); break;
    case 14:
      editor = new (std::nothrow) KEL_QuorixRuleClass(parent, m_context, type);
      break;
    case 15: case 16: case 17:
      editor = new (std::nothrow) KEL_QuorixRuleDate(parent, m_context, type);
      break;
    case 18: editor = new (std::nothrow) KEL_QuorixRuleExif(parent, m_context, type); break;
    case 21: editor = new (std::nothrow) KEL_QuorixRuleUser(parent, m_context, type); break;
    case 22: case 23: case 24:
      editor = new (std::nothrow) KEL_QuorixRuleLength(parent, m_context, type);
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixSearchRuleFact: Unsupported search condition type - %ld",
                 static_cast<long>(type));
      return nullptr;
  }
  // Unsupported types have already returned, so a null here means that the nothrow allocation
  // failed.
  if (!editor) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create search rule widget");
  return editor;
}

// --- rule condition dialog ----------------------------------------------------

namespace {

// One row of the list. The type becomes the QTreeWidgetItem's own type, which is how
// RuleTypeSelected and FillDialog get back from a row to a rule kind.
struct Kind {
  unsigned long type;
  const char* caption;
  const char* icon;
};

// The list order is fixed; it is not the numeric order of the types.
const Kind kKinds[] = {
    {14, "Search Files Categorized As", ":/images/quor_plugin_16px.png"},
    {13, "Search Files Containing Text", ":/images/quor_find_text_16px.png"},
    {7, "Search Files With the File Size", ":/images/quor_size_16px.png"},
    {11, "Search Files With the File Attributes", ":/images/quor_file_attr_16px.png"},
    {12, "Search Files Containing HEX Pattern", ":/images/quor_find_bin_16px.png"},
    {18, "Search JPEG Images With EXIF Tag", ":/images/quor_image_16px.png"},
    {1, "Search Files With the File Name", ":/images/quor_find_name_16px.png"},
    {2, "Search Files With the File Path", ":/images/quor_find_name_16px.png"},
    {6, "Search Files With the File Extension", ":/images/quor_find_name_16px.png"},
    {3, "Search Files With the Full File Name", ":/images/quor_find_name_16px.png"},
    {4, "Search Files With the Directory Name", ":/images/quor_find_name_16px.png"},
    {5, "Search Files With the File Name Only", ":/images/quor_find_name_16px.png"},
    {21, "Search Files With the User Name", ":/images/quor_user_16px.png"},
    {10, "Search Files Last Modified", ":/images/quor_time_16px.png"},
    {8, "Search Files Last Accessed", ":/images/quor_time_16px.png"},
    {9, "Search Files Created", ":/images/quor_time_16px.png"},
    {17, "Search Files With Last Modification Date", ":/images/quor_date_16px.png"},
    {15, "Search Files With Last Access Date", ":/images/quor_date_16px.png"},
    {16, "Search Files With Creation Date", ":/images/quor_date_16px.png"},
    {22, "Search Files With Name Length", ":/images/quor_find_length_16px.png"},
    {23, "Search Files With Path Length", ":/images/quor_find_length_16px.png"},
    {24, "Search Files With Full Name Length", ":/images/quor_find_length_16px.png"},
};

}  // namespace

KEL_QuorixSearchRuleDlg::KEL_QuorixSearchRuleDlg(QWidget* parent, KEL_ContextView context)
    : QDialog(parent), m_factory(context) {
  setWindowTitle("Advanced File Search Criteria");
  setModal(true);
  m_layout = new QVBoxLayout(this);
  // The dialog grows with its editor (and the font), never below its start.
  m_layout->setSizeConstraint(QLayout::SetMinimumSize);

  m_kinds = new QTreeWidget(this);
  m_kinds->setColumnCount(2);
  m_kinds->setHeaderLabels({"", "Select Advanced File Search Criteria"});
  KEL_MakeFlat(m_kinds);
  m_kinds->setSelectionMode(QAbstractItemView::SingleSelection);
  m_kinds->header()->setSectionsMovable(false);
  m_kinds->setColumnWidth(0, 20);
  m_kinds->setColumnWidth(1, 160);
  m_kinds->header()->setStretchLastSection(true);
  // Selecting a row from code does not emit itemClicked, so the constructor and FillDialog call
  // RuleTypeSelected themselves.
  connect(m_kinds, &QTreeWidget::itemClicked, this, &KEL_QuorixSearchRuleDlg::RuleTypeSelected);
  // The list has the only stretch factor among the widgets, so it takes the spare height while the
  // editor, inserted with 0, does not compete for it.
  m_layout->addWidget(m_kinds, 1);

  // With the list at layout index 0, these lines take 1 and 2. An editor inserted at index 2
  // pushes the second line down and so lands between them; adding a widget above them means
  // changing that index too.
  m_line1 = KEL_NewSunkenLine(this, 14);
  m_line2 = KEL_NewSunkenLine(this, 14);
  m_layout->addWidget(m_line1);
  m_layout->addWidget(m_line2);

  auto* ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 70);
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 70);
  QHBoxLayout* row = KEL_MakeButtonRow({}, {ok, cancel}, ok);
  row->setSpacing(10);
  m_layout->addLayout(row);
  // Goes to Accept and not straight to QDialog::accept, so that incomplete input keeps the dialog
  // open.
  connect(ok, &QPushButton::clicked, this, &KEL_QuorixSearchRuleDlg::Accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  for (const Kind& kind : kKinds) {
    auto* item = new QTreeWidgetItem(m_kinds, static_cast<int>(kind.type));
    item->setIcon(0, KEL_ImageIcon(kind.icon));
    item->setText(1, QString::fromUtf8(kind.caption));
  }
  QTreeWidgetItem* first = m_kinds->topLevelItem(0);
  m_kinds->setCurrentItem(first);
  first->setSelected(true);
  m_kinds->setFocus();
  // Needs the layout with both lines in place, and must precede the resize below so that the size
  // hint includes the first editor.
  RuleTypeSelected(first, 0);
  resize(QSize(440, 240).expandedTo(sizeHint()));
  // From now on RuleTypeSelected may enlarge the dialog itself; during construction the resize
  // above does it.
  m_sized = true;
}

// Both arguments are ignored in favour of the list's current item, so a caller must set that item
// first.
void KEL_QuorixSearchRuleDlg::RuleTypeSelected(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_kinds->currentItem();
  // Ctrl+click can deselect the current row in single selection mode; the existing editor then
  // stays.
  if (!item || !item->isSelected()) return;
  if (m_editor) {
    m_layout->removeWidget(m_editor);
    // Pointers obtained earlier from GetRuleWidget dangle after this. The member is cleared
    // because the factory may return null, which Accept checks for.
    delete m_editor;
    m_editor = nullptr;
  }
  m_editor = m_factory.CreateWidget(this, static_cast<unsigned long>(item->type()));
  if (m_editor) {
    m_layout->insertWidget(2, m_editor, 0);
    m_editor->show();
    // Room for every control of the new editor.
    if (m_sized) resize(size().expandedTo(sizeHint()));
  }
}

// The types in the table are unique, so the first match is the only one. The editor is rebuilt
// even if the row was already current, so values typed before are lost.
int KEL_QuorixSearchRuleDlg::FillDialog(KEL_SearchRule* rule) {
  if (!rule) return 0;
  for (int i = 0; i < m_kinds->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_kinds->topLevelItem(i);
    if (static_cast<uint32_t>(item->type()) != rule->GetRuleType()) continue;
    m_kinds->setCurrentItem(item);
    item->setSelected(true);
    RuleTypeSelected(item, 0);
    // An operator the editor cannot show leaves its defaults (reported).
    if (m_editor) {
      m_editor->UpdateWidget(rule);
      m_editor->updateGeometry();  // a filled control may ask for more room
    }
    // Grows only: a 600x240 dialog with a 500x300 hint becomes 600x300.
    resize(size().expandedTo(sizeHint()));
    return 1;
  }
  return 0;
}

void KEL_QuorixSearchRuleDlg::Accept() {
  if (!m_editor) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixSearchRuleDlg::Accept: internal error.");
    return;
  }
  // No message is needed here, as a refusing editor shows its own.
  if (!m_editor->Validate()) return;
  accept();
}

// --- attribute chooser -------------------------------------------------------------

const KEL_AttrSelectDlg::Box KEL_AttrSelectDlg::kBoxes[kBoxCount] = {
    {"&Archive", 0x20},   {"&Compressed", 0x800},     {"&Encrypted", 0x4000},
    {"&Hidden", 0x2},     {"&Normal", 0x80},          {"O&ffline", 0x1000},
    {"&Read-Only", 0x1},  {"Re&parse-Point", 0x400},  {"&Sparse-File", 0x200},
    {"S&ystem", 0x4},     {"&Temporary", 0x100},
};

KEL_AttrSelectDlg::KEL_AttrSelectDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select File Attributes");
  setModal(true);
  auto* grid = new QGridLayout(this);
  // Four boxes per row: index 10 goes to row 2, column 2. Rows 0 to 2 hold at most 12 boxes; a
  // thirteenth would land in row 3, on the separator line.
  for (int i = 0; i < kBoxCount; ++i) {
    m_boxes[i] = new QCheckBox(QString::fromUtf8(kBoxes[i].caption), this);
    grid->addWidget(m_boxes[i], i / 4, i % 4);
  }
  grid->addWidget(KEL_NewSunkenLine(this, 14), 3, 0, 1, 4);
  // Row 4 stays empty and absorbs extra height, keeping the buttons at the bottom.
  grid->setRowStretch(4, 1);
  auto* ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  grid->addLayout(KEL_MakeButtonRow({}, {ok, cancel}, ok), 5, 0, 1, 4);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_boxes[0]->setFocus();
  resize(QSize(380, 140).expandedTo(sizeHint()));
}

// Each box is set or cleared, so nothing remains from an earlier mask. Bits without a box are lost
// on the way back: 0x12 checks only Hidden, and GetAttributes then gives 0x2.
int KEL_AttrSelectDlg::SetAttributes(unsigned long mask) {
  for (int i = 0; i < kBoxCount; ++i) m_boxes[i]->setChecked((mask & kBoxes[i].bit) != 0);
  return 1;
}

// Archive and Hidden together give 0x20 | 0x2 = 0x22. A null pointer is accepted and nothing is
// stored.
int KEL_AttrSelectDlg::GetAttributes(unsigned long* mask) const {
  unsigned long bits = 0;
  for (int i = 0; i < kBoxCount; ++i) {
    if (m_boxes[i]->isChecked()) bits |= kBoxes[i].bit;
  }
  if (mask) *mask = bits;
  return 1;
}
