/*
 * Edits how duplicate files are linked, moved or deleted: a modal dialog for a single action, and
 * an options page that lists an operation's actions. The page needs its operation through
 * FillDialog first and then works straight on that operation's action list. For an edit it builds
 * a dialog, fills it, runs it, and calls UpdateAction only when it was accepted, since OK just
 * validates and closes. The rows hold bare pointers to the actions, so the page rebuilds them
 * after it has changed the list.
 */
#include "gui/duplicates/KEL_DupActionDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr size_t kPathBytes = 4096;
constexpr int kCompactHeight = 220;
constexpr int kExpandedHeight = 320;
constexpr int kWidth = 480;

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  return line;
}

QLabel* RowLabel(QWidget* parent, const char* text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setMinimumSize(82, 24);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The buddy gets the focus when the label's & shortcut is pressed, so the control has to exist
  // before its label is made.
  label->setBuddy(buddy);
  return label;
}

// Keeps the edit's text within the field's bytes of UTF-8: text that would
// not fit is refused whole, so nothing is cut when it is stored.
void LimitUtf8Bytes(QLineEdit* edit, int maxBytes) {
  edit->setValidator(new KEL_Utf8LimitValidator(edit, maxBytes, maxBytes));
  // A UTF-16 unit takes at least one byte in UTF-8, so this length limit never refuses a text that
  // the byte limit would accept. With a limit of 10, ten ASCII letters pass both, while ten
  // two-byte letters pass only this one and are left to the validator.
  edit->setMaxLength(maxBytes);
}

}  // namespace

// Builds the form in its compact state without the action's values, which FillDialog loads
// afterwards. The action is kept as a bare pointer and must outlive the dialog.
KEL_DupActionDlg::KEL_DupActionDlg(QWidget* parent, KEL_ContextView context, KEL_DupAction* action)
    : QDialog(parent), m_context(context), m_dupAction(action) {
  setModal(true);
  setWindowTitle("Duplicate Files Removal Action");
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_INFO, "Select Duplicate Files Removal Action");
  layout->addWidget(m_status, 1);
  layout->addWidget(Separator(this));

  m_original = new QComboBox(this);
  m_original->setMinimumSize(164, 24);
  // The position in this box is the stored mode: FillDialog and UpdateAction cast between the two,
  // so the order of the entries must follow the mode values. The same holds for m_match and the
  // select mode. The action type box carries its values as item data instead and may be reordered.
  m_original->addItem(KEL_ImageIcon(":/images/time_before_16px.png"), "Oldest File in Set");
  m_original->addItem(KEL_ImageIcon(":/images/quor_time_16px.png"), "Newest File in Set");
  m_original->addItem(KEL_ImageIcon(":/images/quor_folder_16px.png"), "Located in Directory");
  m_location = new QLineEdit(this);
  m_location->setMinimumHeight(24);
  LimitUtf8Bytes(m_location, static_cast<int>(KEL_DUP_VALUE_MAX));
  m_locationBrowse = new KEL_BrowseButton(this);
  auto* originalRow = new QHBoxLayout;
  originalRow->addWidget(RowLabel(this, "Ori&ginal File:", m_original));
  originalRow->addWidget(m_original);
  originalRow->addWidget(m_location, 1);
  originalRow->addWidget(m_locationBrowse);
  layout->addLayout(originalRow);
  layout->addWidget(Separator(this));

  m_actionType = new QComboBox(this);
  m_actionType->setMinimumSize(164, 24);
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_link_16px.png"), "Replace With Links",
                        static_cast<int>(KEL_DUP_ACTION_LINK));
  m_actionType->addItem(KEL_ImageIcon(":/images/file_move_16px.png"), "Move To Directory",
                        static_cast<int>(KEL_DUP_ACTION_MOVE_TO));
  m_actionType->addItem(KEL_ImageIcon(":/images/file_delete_16px.png"), "Delete Duplicates",
                        static_cast<int>(KEL_DUP_ACTION_DELETE));
  m_value = new QLineEdit(this);
  m_value->setMinimumHeight(24);
  LimitUtf8Bytes(m_value, static_cast<int>(KEL_DUP_VALUE_MAX));
  m_valueBrowse = new KEL_BrowseButton(this);
  auto* actionRow = new QHBoxLayout;
  actionRow->addWidget(RowLabel(this, "&Removal Action:", m_actionType));
  actionRow->addWidget(m_actionType);
  actionRow->addWidget(m_value, 1);
  actionRow->addWidget(m_valueBrowse);
  layout->addLayout(actionRow);

  m_rulesLine = Separator(this);
  m_rulesLine->hide();
  layout->addWidget(m_rulesLine);
  m_rules = new KEL_QuorixSearchRules(this, context, action->GetSelectRules(), 0,
                                      "Apply Action to Files Matching the Specified Rules", 0);
  m_rules->hide();
  layout->addWidget(m_rules, 1);
  layout->addWidget(Separator(this));

  m_more = new KEL_DialogButton(this, "&More Options ...", 114);
  m_more->SetSmallIcon(":/images/quor_show_more.png");
  m_match = new QComboBox(this);
  m_match->setMinimumHeight(24);
  m_match->addItems({"Apply action when all files match the specified rules",
                     "Apply action when any file matches the specified rules"});
  // Its width counts before the dialog is first shown, when it opens expanded.
  m_match->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_match->hide();
  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_ok->SetSmallIcon(":/images/quor_ok_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({m_more, m_match}, {m_ok, m_cancel}, m_ok));

  connect(m_ok, &QPushButton::clicked, this, &KEL_DupActionDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_more, &QPushButton::clicked, this, &KEL_DupActionDlg::AdvancedOptions);
  // Connected after the boxes are filled: adding a first entry already changes the current index,
  // and the slot would then use edits and buttons that do not exist yet.
  connect(m_original, &QComboBox::currentIndexChanged, this, &KEL_DupActionDlg::OriginalModeChanged);
  connect(m_actionType, &QComboBox::currentIndexChanged, this, &KEL_DupActionDlg::ActionTypeChanged);
  connect(m_locationBrowse, &QPushButton::clicked, this, &KEL_DupActionDlg::BrowseOriginalLocation);
  connect(m_valueBrowse, &QPushButton::clicked, this, &KEL_DupActionDlg::BrowseActionValue);
  resize(FitSize(kCompactHeight));
  m_cancel->setFocus();
}

int KEL_DupActionDlg::FillDialog() {
  m_original->setCurrentIndex(static_cast<int>(m_dupAction->GetOriginalMode()));
  m_location->setText(QString::fromUtf8(m_dupAction->GetOriginalLocation()));
  m_actionType->setCurrentIndex(m_actionType->findData(static_cast<int>(m_dupAction->GetActionType())));
  m_value->setText(QString::fromUtf8(m_dupAction->GetActionValue()));
  m_match->setCurrentIndex(static_cast<int>(m_dupAction->GetSelectMode()));
  m_rules->UpdateWidget();
  // Setting an index that is already current sends no signal. A new dialog stands at entry 0, so
  // for an action stored with mode 0 the slots must be called by hand, or the location edit would
  // stay enabled.
  OriginalModeChanged(m_original->currentIndex());
  ActionTypeChanged(m_actionType->currentIndex());
  if (m_dupAction->GetSelectRules()->GetRuleCount() > 0) AdvancedOptions();
  return 1;
}

// Hands every control's value back to the action; the page calls it after exec has returned
// Accepted. The text of a disabled edit is passed on too, not just that of the edit in use.
int KEL_DupActionDlg::UpdateAction() {
  m_dupAction->SetOriginalMode(static_cast<uint32_t>(m_original->currentIndex()));
  m_dupAction->SetOriginalLocation(m_location->text().toUtf8().constData());
  m_dupAction->SetActionType(static_cast<uint32_t>(m_actionType->currentData().toInt()));
  m_dupAction->SetActionValue(m_value->text().toUtf8().constData());
  m_dupAction->SetSelectMode(static_cast<uint32_t>(m_match->currentIndex()));
  m_rules->UpdateRuleList();
  return 1;
}

// Checks just the edit that the chosen entry uses: with "Delete Duplicates" an empty destination
// passes. On 0 the dialog stays open, because Accept then does not close it.
int KEL_DupActionDlg::ValidateAction() {
  if (m_original->currentIndex() == static_cast<int>(KEL_DUP_ORIGINAL_LOCATION) &&
      m_location->text().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "The original files location is empty.");
    return 0;
  }
  if (m_actionType->currentData().toInt() == static_cast<int>(KEL_DUP_ACTION_MOVE_TO) &&
      m_value->text().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "The destination directory to move duplicates to is empty.");
    return 0;
  }
  return 1;
}

void KEL_DupActionDlg::Accept() {
  if (ValidateAction()) accept();
}

// Goes one way: the button that leads here is hidden as the rules appear. The resize comes last
// because FitSize counts only visible controls. expandedTo keeps a dialog the user has made
// larger: 600 by 400 stays as it is when 480 by 320 would do.
void KEL_DupActionDlg::AdvancedOptions() {
  m_rulesLine->show();
  m_rules->show();
  m_match->show();
  m_more->hide();
  m_expanded = 1;
  resize(size().expandedTo(FitSize(kExpandedHeight)));
}

// Returns the size to open with and, as a side effect, sets the dialog's minimum size. The given
// height is a lower limit: if 220 is asked for and the layout needs 250, the result is 250 high.
QSize KEL_DupActionDlg::FitSize(int height) {
  // Never smaller than the form's size, nor than what the font needs.
  // Recomputes the nested rows too, whose controls were just shown.
  layout()->invalidate();
  layout()->activate();
  const QSize least = QSize(kWidth, height).expandedTo(layout()->minimumSize());
  setMinimumSize(least);
  // Opens wide enough for every control's own width (the match choices'
  // texts and the buttons beside them).
  return least.expandedTo(QSize(layout()->sizeHint().width(), 0));
}

void KEL_DupActionDlg::OriginalModeChanged(int index) {
  const bool located = index == static_cast<int>(KEL_DUP_ORIGINAL_LOCATION);
  m_location->setEnabled(located);
  m_locationBrowse->setEnabled(located);
}

// The index is ignored, since the type lies in the entry's data and not in its position.
void KEL_DupActionDlg::ActionTypeChanged(int) {
  const bool move = m_actionType->currentData().toInt() == static_cast<int>(KEL_DUP_ACTION_MOVE_TO);
  m_value->setEnabled(move);
  m_valueBrowse->setEnabled(move);
}

// Starts in the user's directory, whatever the edit holds. The edit changes only when a directory
// was chosen and its path could be normalised; a cancelled chooser gives an empty answer and
// leaves it alone.
void KEL_DupActionDlg::BrowseInto(const char* caption, QLineEdit* edit) {
  char start[kPathBytes];
  if (!KEL_GetUserDir(start, sizeof start)) {
    KEL_REPORT(5, "Cannot get user directory");
    return;
  }
  const QString answer = KEL_GuiPrompt::GetExistingDirectory(this, caption, QString::fromUtf8(start));
  if (answer.isEmpty()) return;
  char path[kPathBytes];
  if (!KEL_NormalizePath(answer.toUtf8().constData(), path, sizeof path, 1)) return;
  edit->setText(QString::fromUtf8(path));
}

void KEL_DupActionDlg::BrowseOriginalLocation() { BrowseInto("Select Directory", m_location); }

void KEL_DupActionDlg::BrowseActionValue() { BrowseInto("Select Destination Directory", m_value); }

// The action list: hands its context menu to the page.
class KEL_DupOptionsTabA::ActionList : public QTreeWidget {
 public:
  explicit ActionList(KEL_DupOptionsTabA* page) : QTreeWidget(page), m_page(page) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override { m_page->contextMenuEvent(event); }

 private:
  KEL_DupOptionsTabA* m_page;
};

KEL_DupOptionsTabA::KEL_DupOptionsTabA(QWidget* parent, KEL_ContextView context)
    : KEL_OptionsTabT<KEL_DupOperation>(parent), m_context(context) {
  auto* layout = new QVBoxLayout(this);
  m_list = new ActionList(this);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"", "Duplicate Files Removal Actions"});
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 120);
  KEL_MakeFlat(m_list);
  layout->addWidget(m_list, 1);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_DupOptionsTabA::ActionClicked);

  m_add = new KEL_DialogButton(this, "A&dd", 60);
  m_add->SetSmallIcon(":/images/quor_add_16px.png");
  m_edit = new KEL_DialogButton(this, "&Edit", 60);
  m_delete = new KEL_DialogButton(this, "De&lete", 60);
  auto* modeLabel = new QLabel("&Mode:", this);
  modeLabel->setMinimumHeight(24);
  modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_mode = new QComboBox(this);
  m_mode->setMinimumSize(116, 24);
  m_mode->addItems({"Select Actions", "Execute Actions"});
  modeLabel->setBuddy(m_mode);
  auto* row = new QHBoxLayout;
  row->addWidget(m_add);
  row->addWidget(m_edit);
  row->addWidget(m_delete);
  row->addStretch(1);
  row->addWidget(modeLabel);
  row->addWidget(m_mode);
  layout->addLayout(row);
  // A page's buttons never take Return from the dialog's default button.
  for (KEL_DialogButton* button : {m_add, m_edit, m_delete}) button->setAutoDefault(false);
  connect(m_add, &QPushButton::clicked, this, &KEL_DupOptionsTabA::AddAction);
  connect(m_edit, &QPushButton::clicked, this, &KEL_DupOptionsTabA::EditAction);
  connect(m_delete, &QPushButton::clicked, this, &KEL_DupOptionsTabA::DeleteAction);
  m_list->setFocus();
}

// Remembers the operation for the later commands, so it has to live as long as the page uses it.
// Before this call the list is empty and adding does nothing.
int KEL_DupOptionsTabA::FillDialog(KEL_DupOperation* operation) {
  m_operation = operation;
  m_mode->setCurrentIndex(static_cast<int>(operation->GetActionsMode()));
  UpdateActionList();
  return 1;
}

// Stores the mode alone, because adding, editing, moving and deleting work on the operation's list
// directly. The operation written to is the one FillDialog was given.
int KEL_DupOptionsTabA::UpdateOperation(KEL_DupOperation*) {
  if (m_operation) m_operation->SetActionsMode(static_cast<uint32_t>(m_mode->currentIndex()));
  return 1;
}

// Makes every row anew from the operation. Old rows may point to deleted actions, so this has to
// follow a change to the listed actions. The selection is lost with the rows.
int KEL_DupOptionsTabA::UpdateActionList() {
  m_list->clear();
  if (!m_operation) return 1;
  const KEL_DupActionList* actions = m_operation->GetActionList();
  for (uint32_t i = 0; i < actions->GetActionCount(); ++i) {
    KEL_DupAction* action = actions->GetActionAt(i);
    const char* icon = ":/images/ask_16px.png";
    switch (action->GetActionType()) {
      case KEL_DUP_ACTION_LINK: icon = ":/images/quor_link_16px.png"; break;
      case KEL_DUP_ACTION_DELETE: icon = ":/images/file_delete_16px.png"; break;
      case KEL_DUP_ACTION_MOVE_TO: icon = ":/images/file_move_16px.png"; break;
      default: break;
    }
    auto* item = new QTreeWidgetItem(m_list);
    item->setIcon(0, KEL_ImageIcon(icon));
    char description[256] = "";
    action->BuildDescription(description, sizeof description);
    item->setText(1, QString::fromUtf8(description));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(action)));
  }
  return 1;
}

KEL_DupAction* KEL_DupOptionsTabA::CurrentAction() const {
  QTreeWidgetItem* item = m_list->currentItem();
  // Qt keeps current and selected apart, so a row can be current without being selected. Requiring
  // both keeps a command from acting on a row that is not shown as chosen.
  if (!item || !item->isSelected()) return nullptr;
  return static_cast<KEL_DupAction*>(item->data(0, Qt::UserRole).value<void*>());
}

// Searches by id because a rebuild replaces the row items. An id that is not in the list leaves
// nothing selected.
void KEL_DupOptionsTabA::SelectAction(uint32_t id) {
  m_list->clearSelection();
  m_list->setCurrentItem(nullptr);
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    auto* action = static_cast<KEL_DupAction*>(item->data(0, Qt::UserRole).value<void*>());
    if (!action || action->GetActionId() != id) continue;
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->scrollToItem(item);
    break;
  }
  m_list->setFocus();
}

void KEL_DupOptionsTabA::ActionClicked(QTreeWidgetItem*, int) { EditAction(); }

void KEL_DupOptionsTabA::AddAction() {
  if (!m_operation) return;
  KEL_DupActionList* actions = m_operation->GetActionList();
  KEL_DupAction* action = nullptr;
  // The action joins the list before the dialog opens, so the dialog edits a real member and a
  // cancel has to take it out again. It has no row yet, so the cancelled path needs no rebuild.
  if (!actions->AddAction(&action)) return;
  KEL_DupActionDlg editor(this, m_context, action);
  editor.FillDialog();
  if (editor.exec() == QDialog::Accepted) {
    editor.UpdateAction();
    UpdateActionList();
  } else {
    actions->DeleteAction(action->GetActionId());
  }
}

void KEL_DupOptionsTabA::EditAction() {
  KEL_DupAction* action = CurrentAction();
  if (!action) return;
  KEL_DupActionDlg editor(this, m_context, action);
  editor.FillDialog();
  if (editor.exec() != QDialog::Accepted) return;
  editor.UpdateAction();
  UpdateActionList();
}

// MoveActionUp passes 0 and MoveActionDown passes 1.
void KEL_DupOptionsTabA::MoveAction(int down) {
  KEL_DupAction* action = CurrentAction();
  if (!action || !m_operation) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select an action to move");
    return;
  }
  // Read before the rebuild, which destroys the row. The id then finds the action's new row, so
  // repeated moves keep acting on the same action.
  const uint32_t id = action->GetActionId();
  m_operation->GetActionList()->MoveAction(id, down);
  UpdateActionList();
  SelectAction(id);
}

void KEL_DupOptionsTabA::MoveActionUp() { MoveAction(0); }

void KEL_DupOptionsTabA::MoveActionDown() { MoveAction(1); }

void KEL_DupOptionsTabA::DeleteAction() {
  KEL_DupAction* action = CurrentAction();
  if (!action || !m_operation) return;
  // Any answer but Yes keeps the action.
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "Are you sure you want to delete the selected action?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // Once the action is deleted its row holds a pointer to nothing, so the rebuild follows at once
  // and no row may be read in between.
  if (m_operation->GetActionList()->DeleteAction(action->GetActionId())) UpdateActionList();
}

// The menu is a child of the page, yet the caller should delete it, or one more would pile up with
// each right click until the page goes. Its commands look up the selected row when they are
// triggered, not when the menu is built.
QMenu* KEL_DupOptionsTabA::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(KEL_ImageIcon(":/images/quor_options_16px.png"), "Edit Action ...", this,
                  &KEL_DupOptionsTabA::EditAction);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_move_up_16px.png"), "Move Action Up", this,
                  &KEL_DupOptionsTabA::MoveActionUp);
  menu->addAction(KEL_ImageIcon(":/images/quor_move_down_16px.png"), "Move Action Down", this,
                  &KEL_DupOptionsTabA::MoveActionDown);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "Delete Action", this,
                  &KEL_DupOptionsTabA::DeleteAction);
  return menu;
}

void KEL_DupOptionsTabA::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // exec returns after the menu has closed, so the delete cannot come while it is still in use.
  menu->exec(event->globalPos());
  delete menu;
}
