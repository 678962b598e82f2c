/*
 * Lists the user's saved commands in a tree and lets one be picked by double click, Return or
 * Select. FillCommandList rebuilds the rows from the command list under its lock, narrowed by the
 * search text, and each row carries its own copy of the command's type and name bytes. A pick goes
 * through TakeCurrent, which copies the row into the members that GetData reads after the dialog
 * has closed.
 */
#include "gui/dialogs/KEL_CommandSelectDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Column 0 keeps the command's type, column 1 the name's stored bytes (the
// shown text would lose bytes that are not UTF-8).
constexpr int kTypeRole = Qt::UserRole;
// The same number as kTypeRole, without a clash, because the two values sit in different columns.
constexpr int kCommandNameRole = Qt::UserRole;

// Return on the list selects and Return in the search box searches. The
// buttons take no focus, and the dialog's own Return handling would press
// the button that held the focus first (Cancel), so both widgets keep
// their Return to themselves.
class ReturnKeys : public QObject {
 public:
  // The dialog is the parent and so deletes the filter; the two widgets are kept as plain QObject
  // pointers just to compare with the watched object.
  ReturnKeys(KEL_CommandSelectDlg* dialog, QWidget* list, QWidget* search)
      : QObject(dialog), m_dialog(dialog), m_list(list), m_search(search) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (watched == m_list) m_dialog->Accept();
        if (watched == m_search) m_dialog->SearchCommand();
        // Swallows the key even when Accept only showed its message, so it can't go on to QDialog
        // and press a button there.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  KEL_CommandSelectDlg* m_dialog;
  QObject* m_list;
  QObject* m_search;
};

}  // namespace

KEL_CommandSelectDlg::KEL_CommandSelectDlg(QWidget* parent, KEL_QuorConfigUser* user)
    : QDialog(parent), m_user(user) {
  setWindowTitle("User-Defined Commands");
  setModal(true);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  CreateCommandList();
  layout->addWidget(m_tree, 1);

  m_find = new KEL_DialogButton(this, "Sea&rch", 72);
  m_find->SetSmallIcon(":/images/quor_find_text_16px.png");
  m_search = new QLineEdit(this);
  m_search->setMinimumHeight(24);
  m_search->setMaxLength(256);
  m_clear = new QToolButton(this);
  m_clear->setIcon(KEL_ImageIcon(":/images/clear_16px.png"));
  m_clear->setAutoRaise(true);
  m_clear->setFixedSize(20, 20);
  m_clear->setToolTip("Clear Search");
  m_select = new KEL_DialogButton(this, "&Select", 72);
  m_select->SetSmallIcon(":/images/quor_ok_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // The buttons never take focus: Return in the search box searches and
  // Return on the list selects (see ReturnKeys).
  for (QWidget* button : {static_cast<QWidget*>(m_find), static_cast<QWidget*>(m_clear),
                          static_cast<QWidget*>(m_select), static_cast<QWidget*>(m_cancel)}) {
    button->setFocusPolicy(Qt::NoFocus);
  }
  auto* row = new QHBoxLayout;
  row->addWidget(m_find);
  row->addWidget(m_search, 1);
  row->addWidget(m_clear);
  row->addSpacing(40);
  row->addWidget(m_select);
  row->addWidget(m_cancel);
  layout->addLayout(row);

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_CommandSelectDlg::ItemClicked);
  connect(m_find, &QPushButton::clicked, this, &KEL_CommandSelectDlg::SearchCommand);
  connect(m_clear, &QToolButton::clicked, this, &KEL_CommandSelectDlg::ClearSearch);
  connect(m_select, &QPushButton::clicked, this, &KEL_CommandSelectDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* keys = new ReturnKeys(this, m_tree, m_search);
  m_tree->installEventFilter(keys);
  m_search->installEventFilter(keys);

  setMinimumSize(360, 180);
  resize(QSize(480, 240).expandedTo(sizeHint()));
  // Cancel holds the first focus (a press of Return then cancels).
  m_search->setFocus();
  // NoFocus shuts out Tab and mouse clicks, but a direct setFocus call still works. Once the focus
  // has moved to the list or the search box, Tab can't bring it back here.
  m_cancel->setFocus();
}

void KEL_CommandSelectDlg::CreateCommandList() {
  m_tree = new QTreeWidget(this);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  m_tree->setColumnCount(3);
  m_tree->setHeaderLabels({"", "Name", "Type"});
  m_tree->setColumnWidth(0, 22);
  m_tree->setColumnWidth(1, 200);
  m_tree->setColumnWidth(2, 20);
  m_tree->header()->setStretchLastSection(true);
}

int KEL_CommandSelectDlg::FillDialog() {
  FillCommandList();
  return 1;
}

// The search text is read before the lock is taken; the list is found and walked under it, because
// another thread may be using the same nodes. With no user or no list the tree is left empty.
void KEL_CommandSelectDlg::FillCommandList() {
  m_tree->clear();
  if (!m_user) return;
  const QByteArray pattern = m_search->text().toUtf8();
  std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
  KEL_CommandList* commands = KEL_CommandList::Of(m_user);
  for (auto* node = commands ? commands->GetHead() : nullptr; node; node = node->GetNext()) {
    const KEL_CommandInfo* info = node->GetItem();
    if (!info || KEL_CommandInfo::HasMonitoringCommand(info->GetType())) continue;
    const std::string name = info->GetName();
    // A plain substring search on UTF-8 bytes: "back" finds "feedback" but not "Backup". An empty
    // pattern lets every name through.
    if (!pattern.isEmpty() &&
        name.find(pattern.constData(), 0, static_cast<size_t>(pattern.size())) == std::string::npos) {
      continue;
    }
    auto* item = new QTreeWidgetItem(m_tree);
    item->setIcon(0, KEL_ImageIcon(KEL_CommandInfo::GetIconName(info->GetType())));
    item->setData(0, kTypeRole, QVariant::fromValue<qulonglong>(info->GetType()));
    item->setText(1, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    item->setData(1, kCommandNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    item->setText(2, KEL_CommandInfo::GetTypeDescr(info->GetType()));
  }
}

void KEL_CommandSelectDlg::SearchCommand() { FillCommandList(); }

void KEL_CommandSelectDlg::ClearSearch() {
  m_search->clear();
  FillCommandList();
}

// A row can be current without being selected, for example after Ctrl+click has cleared the
// selection, so both are checked. On false the recorded choice is left untouched.
bool KEL_CommandSelectDlg::TakeCurrent() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item || !item->isSelected()) return false;
  const QByteArray name = item->data(1, kCommandNameRole).toByteArray();
  bool ok = false;
  const qulonglong type = item->data(0, kTypeRole).toULongLong(&ok);
  m_name.assign(name.constData(), static_cast<size_t>(name.size()));
  m_type = ok ? static_cast<unsigned long>(type) : 0;
  m_chosen = true;
  return true;
}

// The double click has already made the row current, so the arguments aren't needed.
void KEL_CommandSelectDlg::ItemClicked(QTreeWidgetItem*, int) {
  if (TakeCurrent()) accept();
}

void KEL_CommandSelectDlg::Accept() {
  if (TakeCurrent()) {
    accept();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select a command");
}

// `size` has to cover the terminating zero: a name of 255 bytes fits a 256-byte buffer, one of 256
// bytes is refused rather than cut, since a cut name would no longer be the command's name. `type`
// is optional and is written only on success.
int KEL_CommandSelectDlg::GetData(unsigned long* type, char* name, int size) {
  if (!m_chosen || m_name.empty()) return 0;
  if (!name || size <= 0) return 0;
  if (m_name.size() + 1 > static_cast<size_t>(size)) {
    name[0] = 0;
    return 0;
  }
  if (type) *type = m_type;
  std::memcpy(name, m_name.c_str(), m_name.size() + 1);
  return 1;
}
