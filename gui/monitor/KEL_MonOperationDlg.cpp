/*
 * Builds the settings dialog of a disk monitor and carries values between a KEL_MonOperation and
 * the widgets. The General page stores the filter bit of each kind of change in its tree item, so
 * reading the page back needs no second table. The Actions page translates the operation to and
 * from the KEL_FollowUpActions structure that its shared base page shows and reads. A page must be
 * filled before it is read back: the General tree has no items until FillDialog runs, and an empty
 * tree counts as no kind selected.
 */
#include "gui/monitor/KEL_MonOperationDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include "core/monitor/KEL_MonOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/monitor/KEL_MonChangeModel.h"
#include "platform/text/KEL_Text.h"
#include "platform/watch/KEL_FileSystemMonitor.h"

namespace {

constexpr int kTextBytes = 255;
constexpr int kPathBytes = 4095;
// Must stay within the range of int, because QSpinBox works with int and FillDialog casts the
// limited value to it.
constexpr uint32_t kMaxListCount = 100000000;
constexpr int kDialogWidth = 440;
constexpr int kDialogHeight = 242;

// FillDialog makes one item from each entry and CheckedFlags reads the bit back from that item, so
// a further kind needs just a new entry. Its bit must not be 0, which marks the subfolder item.
struct ChangeKind {
  const char* text;
  uint32_t bit;
};
// The order the page lists them in. The creation bit has no Linux event;
// it is kept as stored.
constexpr ChangeKind kChangeKinds[] = {
    {"Monitor File Name Changes", KEL_FSMON_FNAME},
    {"Monitor File Size Changes", KEL_FSMON_SIZE},
    {"Monitor File Write Changes", KEL_FSMON_MTIME},
    {"Monitor File Access Changes", KEL_FSMON_ATIME},
    {"Monitor File Creation Changes", KEL_FSMON_CTIME},
    {"Monitor File Security Changes", KEL_FSMON_SECURITY},
    {"Monitor File Attribute Changes", KEL_FSMON_ATTR},
    {"Monitor Directory Name Changes", KEL_FSMON_DNAME},
};

}  // namespace

// --- general page ------------------------------------------------------------

KEL_MonOperationTabG::KEL_MonOperationTabG(QWidget* parent, KEL_AppContext&, int width, int height)
    : KEL_MonOperationTab(parent) {
  auto* layout = new QVBoxLayout(this);
  m_flags = new QTreeWidget(this);
  // The dialog's 440 by 242 gives a list of at least 394 by 140. The std::max calls keep a small
  // dialog size from producing a negative minimum.
  m_flags->setMinimumSize(std::max(width - 46, 0), std::max(height - 102, 0));
  m_flags->setColumnCount(2);
  m_flags->setHeaderLabels({"", "Disk Monitor Options"});
  m_flags->setColumnWidth(0, 22);
  m_flags->setColumnWidth(1, 200);
  KEL_MakeFlat(m_flags);
  KEL_ShowCheckBoxFrames(m_flags);
  layout->addWidget(m_flags, 1);
  // How many of the newest changes the window lists, and what that costs.
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("&Newest changes listed (0 = all):", this);
  m_listCount = new QSpinBox(this);
  m_listCount->setRange(0, kMaxListCount);
  m_listCount->setGroupSeparatorShown(true);
  m_listCount->setAccelerated(true);
  m_listCount->setSingleStep(10000);
  // The buddy makes the label's mnemonic move the focus to the number box.
  label->setBuddy(m_listCount);
  m_listCost = new QLabel(this);
  // Wide enough for any of its texts, so the dialog grows instead of
  // cutting one.
  m_listCost->setMinimumWidth(std::max(m_listCost->fontMetrics().horizontalAdvance(ListCostText(0)),
                                       m_listCost->fontMetrics().horizontalAdvance("about 999.99 MB of memory")));
  layout->addWidget(label);
  row->addWidget(m_listCount);
  row->addWidget(m_listCost, 1);
  layout->addLayout(row);
  connect(m_listCount, qOverload<int>(&QSpinBox::valueChanged), this, [this](int) { ShowListCost(); });
  m_flags->setFocus();
  connect(m_flags, &QTreeWidget::itemDoubleClicked, this, &KEL_MonOperationTabG::FlagClicked);
}

QString KEL_MonOperationTabG::ListCostText(uint32_t count) {
  if (count == 0) return QStringLiteral("memory grows with every change");
  char size[64];
  // The count is widened before the multiplication. At the limit of 100000000 rows, a row of more
  // than 42 bytes would already pass 32 bits.
  KEL_FormatSize(static_cast<uint64_t>(count) * KEL_MonChangeModel::kRowBytes, size, sizeof size);
  return QString("about %1 of memory").arg(QString::fromUtf8(size));
}

void KEL_MonOperationTabG::ShowListCost() {
  m_listCost->setText(ListCostText(static_cast<uint32_t>(m_listCount->value())));
}

int KEL_MonOperationTabG::FillDialog(KEL_MonOperation* operation) {
  // Clearing first lets the page be filled again without doubling its items.
  m_flags->clear();
  auto add = [this](const char* text, uint32_t bit, bool checked) {
    // Constructing the item with the tree as parent appends it and gives the tree ownership.
    auto* item = new QTreeWidgetItem(m_flags);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(bit));
    item->setText(1, text);
  };
  // The bit 0 has no filter meaning; it is how CheckedFlags tells this item from the kinds of
  // change.
  add("Monitor All Subdirectories", 0, operation->GetRecursive() != 0);
  for (const ChangeKind& kind : kChangeKinds)
    add(kind.text, kind.bit, (operation->GetFlags() & kind.bit) != 0);
  // The limit is applied before the cast: a stored 4000000000 would not fit an int and is shown as
  // 100000000.
  m_listCount->setValue(static_cast<int>(std::min<uint32_t>(operation->GetListChanges(), kMaxListCount)));
  // setValue signals only when the value changes. A stored 0 in a new box changes nothing, so the
  // cost text would stay blank without this call.
  ShowListCost();
  return 1;
}

// Returns the checked filter bits joined by OR. A result of 0 means that no kind is checked, even
// if the subfolder item is. The recursive value is written only when that item is found, so
// callers set it beforehand.
uint32_t KEL_MonOperationTabG::CheckedFlags(int* recursive) const {
  uint32_t flags = 0;
  for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_flags->topLevelItem(i);
    const bool checked = item->checkState(0) == Qt::Checked;
    const auto bit = static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
    if (bit == 0)
      *recursive = checked ? 1 : 0;
    else if (checked)
      flags |= bit;
  }
  return flags;
}

int KEL_MonOperationTabG::Validate() {
  int recursive = 0;
  if (CheckedFlags(&recursive) != 0) return 1;
  KEL_GuiPrompt::Refuse(this, "No change types selected for monitoring.");
  return 0;
}

int KEL_MonOperationTabG::UpdateOperation(KEL_MonOperation* operation) {
  int recursive = operation->GetRecursive();
  const uint32_t flags = CheckedFlags(&recursive);
  // The test is repeated here because a caller may come without Validate. It stands before the
  // setters, so a refusal also leaves the stored list count unchanged.
  if (flags == 0) {
    KEL_GuiPrompt::Refuse(this, "No change types selected for monitoring.");
    return 0;
  }
  operation->SetFlags(flags);
  operation->SetRecursive(recursive);
  operation->SetListChanges(static_cast<uint32_t>(m_listCount->value()));
  return 1;
}

void KEL_MonOperationTabG::FlagClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_flags->currentItem();
  // The toggle works on the current item and not on the one passed in. An item can be current
  // without being selected, and then nothing happens.
  if (!item || !item->isSelected()) return;
  item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// --- actions page ------------------------------------------------------------

namespace {

// Designated initializers must keep the order in which the structure declares its fields.
constexpr KEL_FollowUpActionsLook kActionsLook = {
    .enableText = "&Execute Selected Actions After Each",
    .countMinimum = 1,
    .countDefault = 1000,
    .countSuffix = " Changes",
    .emailFirst = true,
    .reportRow = true,
    .alignTop = true,
    .emailMissing = "Notification e-mail address is missing.",
    .textBytes = kTextBytes,
    .pathBytes = kPathBytes,
};

}  // namespace

KEL_MonOperationTabA::KEL_MonOperationTabA(QWidget* parent, KEL_AppContext& context)
    : KEL_OptionsTabT(parent, context.GetConfigUser(), kActionsLook) {}

// Each value read here has its setter in UpdateOperation. A new setting needs both, or an edit to
// it is lost.
int KEL_MonOperationTabA::FillDialog(KEL_MonOperation* operation) {
  KEL_FollowUpActions actions;
  actions.enable = operation->GetEnableActions() != 0;
  actions.count = operation->GetActionChangeCount();
  actions.saveReport = operation->GetSaveReport() != 0;
  actions.reportType = operation->GetReportType();
  // The page's folder is kept in the operation's report file field, and UpdateOperation writes it
  // back there.
  actions.reportFolder = operation->GetReportFile();
  actions.runUserCommand = operation->GetExecuteUserCommand() != 0;
  actions.userCommand = operation->GetUserCommandName();
  actions.runCustomCommand = operation->GetExecuteCustomCommand() != 0;
  actions.customCommand = operation->GetCustomCommandName();
  actions.sendEmail = operation->GetSendNotification() != 0;
  actions.emailAddress = operation->GetEmailAddress();
  ShowActions(actions);
  return 1;
}

int KEL_MonOperationTabA::UpdateOperation(KEL_MonOperation* operation) {
  const KEL_FollowUpActions actions = ReadActions();
  // The details are written even when actions are switched off, so they are still there when the
  // user enables them again. The constData pointers belong to the local structure and are valid
  // until this method returns.
  operation->SetEnableActions(actions.enable ? 1 : 0);
  operation->SetActionChangeCount(actions.count);
  operation->SetSaveReport(actions.saveReport ? 1 : 0);
  operation->SetReportType(actions.reportType);
  operation->SetReportFile(actions.reportFolder.constData());
  operation->SetExecuteUserCommand(actions.runUserCommand ? 1 : 0);
  operation->SetUserCommandName(actions.userCommand.constData());
  operation->SetExecuteCustomCommand(actions.runCustomCommand ? 1 : 0);
  operation->SetCustomCommandName(actions.customCommand.constData());
  operation->SetSendNotification(actions.sendEmail ? 1 : 0);
  operation->SetEmailAddress(actions.emailAddress.constData());
  return 1;
}

// --- dialog ------------------------------------------------------------------

KEL_MonOperationDlg::KEL_MonOperationDlg(QWidget* parent, KEL_AppContext& context,
                                         KEL_MonOperation* operation, const char* okCaption,
                                         const char* okIcon, unsigned long tabMask)
    : KEL_OptionsDlgT<KEL_MonOperation>(parent, "Disk Monitor", QSize(kDialogWidth, kDialogHeight)) {
  QTabWidget* tabs = GetTabs();
  if (tabMask & KEL_MON_TAB_GENERAL) {
    AddPage(new KEL_MonOperationTabG(tabs, context, kDialogWidth, kDialogHeight), "&General",
            ":/images/quor_options_16px.png");
  }
  // The Rules page edits the operation's own rule list, so it is left out when there is no
  // operation, even if the mask asks for it.
  if ((tabMask & KEL_MON_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, context,
                                operation->GetSearchRules(), "Monitor Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  if (tabMask & KEL_MON_TAB_ACTIONS) {
    AddPage(new KEL_MonOperationTabA(tabs, context), "&Actions", ":/images/quor_action_16px.png");
  }
  const QString caption = QString::fromUtf8(okCaption ? okCaption : "");
  // The caption may carry a mnemonic mark, so its plain form is compared with "Save". A null
  // caption is replaced by an empty one first.
  AddButtons(okCaption ? okCaption : "", okIcon, KEL_PlainButtonText(caption) == "Save" ? 60 : 62,
             KEL_OK_VALIDATES);
}
