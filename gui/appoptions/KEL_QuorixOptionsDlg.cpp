/*
 * Holds the options dialog's frame, the base of its pages and the Advanced page. The tab mask
 * decides which pages are built, and each is entered in m_pages, the list over which filling,
 * checking and writing back run. FillAllTabs copies the configuration into the pages and
 * UpdateConfig copies it back; both are left to the caller. The Save button only validates and
 * accepts, so the configuration stays untouched until UpdateConfig is called.
 */
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <new>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsNet.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Size in bytes with the closing NUL included, which is why Validate admits at most 4095 bytes of
// text.
constexpr size_t kPathBuffer = 4096;
// Left open by the task limit's meaning: below 3 the program cannot run its
// own background jobs beside a user's task; above 1000 nobody waits.
constexpr int kMaxTaskCountLimit = 1000;

// The range has to be set before the value: a new QSpinBox covers 0 to 99, so a start value of
// 1000 would first be cut to 99 and stay there.
QSpinBox* MakeSpin(QWidget* parent, int low, int high, int value) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(low, high);
  spin->setValue(value);
  spin->setMinimumHeight(24);
  return spin;
}

// Caps a stored unsigned number at what a spin box can take. 4000000000 becomes 2147483647, which
// the task limit's box then clamps to 1000; a plain cast would give a negative number and end at
// the minimum of 3.
int ToSpin(uint32_t value) {
  return value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

}  // namespace

KEL_QuorixOptionsTab::KEL_QuorixOptionsTab(QWidget* parent, KEL_ContextView context)
    : QWidget(parent), m_context(context) {
  m_valid = 1;
}

// Tells the user about a text that is too long and puts the focus on its field, so Validate only
// has to return 0.
int KEL_QuorixOptionsTab::CheckTextLength(QLineEdit* edit, const char* field, size_t maxBytes) {
  // Counts UTF-8 bytes, the form in which the text is stored, and not characters: an accented
  // letter takes two or more.
  if (static_cast<size_t>(edit->text().toUtf8().size()) <= maxBytes) return 1;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                         QString("%1 is too long (at most %2 bytes).").arg(field).arg(maxBytes));
  edit->setFocus();
  return 0;
}

// --- the container -------------------------------------------------------

KEL_QuorixOptionsDlg::KEL_QuorixOptionsDlg(QWidget* parent, KEL_ContextView context, unsigned long tabMask)
    : QDialog(parent), m_context(context) {
  setModal(true);
  setWindowTitle(QString("%1 - Options").arg(QString::fromUtf8(KEL_QUOR_PRODUCT_NAME)));
  auto* layout = new QVBoxLayout(this);
  m_tabs = new KEL_TabWidget(this);
  layout->addWidget(m_tabs, 1);
  QWidget* host = m_tabs;
  // The order of these tests is the order of the tabs, whatever way the caller put the mask
  // together.
  if (tabMask & KEL_QO_TAB_GENERAL)
    AddPage(new KEL_QuorixOptionsTabG(host, context), "&General", ":/images/quor_options_16px.png");
  if (tabMask & KEL_QO_TAB_SHORTCUTS)
    AddPage(new KEL_QuorixOptionsTabS(host, context), "S&hortcuts", ":/images/keyboard_16px.png");
  if (tabMask & KEL_QO_TAB_EMAIL)
    AddPage(new KEL_QuorixOptionsTabN(host, context), "E-Ma&il", ":/images/quor_email_16px.png");
  if (tabMask & KEL_QO_TAB_DATABASE)
    AddPage(new KEL_QuorixOptionsTabD(host, context), "Data&base", ":/images/database_16px.png");
  if (tabMask & KEL_QO_TAB_PROXY)
    AddPage(new KEL_QuorixOptionsTabP(host, context), "Pro&xy", ":/images/quor_proxy_16px.png");
  if (tabMask & KEL_QO_TAB_ADVANCED)
    AddPage(new KEL_QuorixOptionsTabA(host, context), "&Advanced", ":/images/advanced_options_16px.png");

  auto* save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_save = save;
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({}, {m_save, m_cancel}, m_save));
  connect(m_save, &QPushButton::clicked, this, &KEL_QuorixOptionsDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // At least the classic size, and never so narrow that a tab title hides
  // (a window opens at most two thirds of a small screen wide otherwise).
  setMinimumSize(QSize(496, 266).expandedTo(layout->minimumSize()));
  m_valid = 1;
}

KEL_QuorixOptionsDlg::~KEL_QuorixOptionsDlg() {
  // The entries only: the pages are Qt children and die with the dialog.
  m_pages.ClearAll();
}

void KEL_QuorixOptionsDlg::AddPage(KEL_QuorixOptionsTab* page, const char* text, const char* icon) {
  m_tabs->addTab(page, KEL_ImageIcon(icon), text);
  std::unique_ptr<PageEntry> entry(new (std::nothrow) PageEntry{page, QString(text)});
  // The entry is released only after the list has accepted it; if AddItem fails, the unique_ptr
  // still frees it.
  if (entry && m_pages.AddItem(entry.get())) entry.release();
}

// Runs over the pages that were built and ignores what they return, so the result is 1 even for an
// empty mask.
int KEL_QuorixOptionsDlg::FillAllTabs() {
  for (auto* node = m_pages.GetHead(); node; node = node->GetNext()) node->GetItem()->page->FillDialog();
  return 1;
}

int KEL_QuorixOptionsDlg::UpdateConfig() {
  for (auto* node = m_pages.GetHead(); node; node = node->GetNext()) node->GetItem()->page->UpdateConfig();
  return 1;
}

// Checks all pages, not just the visible one, and stops at the first that refuses. That page is
// brought to the front so the user sees the field to correct, and the dialog stays open.
void KEL_QuorixOptionsDlg::Accept() {
  for (auto* node = m_pages.GetHead(); node; node = node->GetNext()) {
    KEL_QuorixOptionsTab* page = node->GetItem()->page;
    if (!page->Validate()) {
      m_tabs->setCurrentWidget(page);
      return;
    }
  }
  accept();
}

// --- the Advanced page -----------------------------------------------------

KEL_QuorixOptionsTabA::KEL_QuorixOptionsTabA(QWidget* parent, KEL_ContextView context)
    : KEL_QuorixOptionsTab(parent, context) {
  auto* grid = new QGridLayout(this);
  auto caption = [this, grid](int row, const char* text) {
    auto* label = new QLabel(text, this);
    label->setMinimumHeight(24);
    grid->addWidget(label, row, 0);
    return label;
  };
  QLabel* maxTasksLabel = caption(0, "Max &Task Count:");
  // The widest minimum in a grid column holds for the whole column, so this one label gives all
  // captions at least 160 pixels.
  maxTasksLabel->setMinimumSize(160, 24);
  m_maxTasks = MakeSpin(this, 3, kMaxTaskCountLimit, 10);
  // The label's Alt key reaches its spin box; without a buddy the "&"
  // would show as it is.
  maxTasksLabel->setBuddy(m_maxTasks);
  // Spans two columns, so that the spin boxes end level with the browse buttons of the directory
  // rows below.
  grid->addWidget(m_maxTasks, 0, 1, 1, 2);
  caption(1, "Max Total Errors:");
  m_maxTotal = MakeSpin(this, 1, 100000, 1000);
  grid->addWidget(m_maxTotal, 1, 1, 1, 2);
  caption(2, "Max Consecutive Errors:");
  m_maxCons = MakeSpin(this, 1, 100000, 100);
  grid->addWidget(m_maxCons, 2, 1, 1, 2);

  caption(3, "Data Directory:");
  m_dataDir = new QLineEdit(this);
  m_dataDir->setMinimumHeight(24);
  grid->addWidget(m_dataDir, 3, 1);
  m_dataBrowse = new KEL_BrowseButton(this);
  grid->addWidget(m_dataBrowse, 3, 2);
  connect(m_dataBrowse, &QPushButton::clicked, this, &KEL_QuorixOptionsTabA::BrowseDataDirectory);

  m_saveLogs = new QCheckBox("Save Error &Logs In:", this);
  m_saveLogs->setMinimumHeight(24);
  grid->addWidget(m_saveLogs, 4, 0);
  // clicked comes only from the user's action, not from setChecked(), so code that sets the box
  // must call the slot itself, as FillDialog does.
  connect(m_saveLogs, &QCheckBox::clicked, this, &KEL_QuorixOptionsTabA::SaveProcessLogsClicked);
  m_logsDir = new QLineEdit(this);
  m_logsDir->setMinimumHeight(24);
  grid->addWidget(m_logsDir, 4, 1);
  m_logsBrowse = new KEL_BrowseButton(this);
  grid->addWidget(m_logsBrowse, 4, 2);
  connect(m_logsBrowse, &QPushButton::clicked, this,
          &KEL_QuorixOptionsTabA::BrowseProcessLogsDirectory);
  // The empty row 5 takes up the spare height and keeps the rows above together at the top.
  grid->setRowStretch(5, 1);
}

int KEL_QuorixOptionsTabA::FillDialog() {
  // The spin boxes clamp a stored value to their ranges.
  m_maxTasks->setValue(ToSpin(m_context.GetConfigUser()->GetMaxTaskCount()));
  m_maxTotal->setValue(ToSpin(m_context.GetConfigUser()->GetMaxTotalErrors()));
  m_maxCons->setValue(ToSpin(m_context.GetConfigUser()->GetMaxConsErrors()));
  m_saveLogs->setChecked(m_context.GetConfigUser()->GetSaveProcessLogs() != 0);
  m_logsDir->setText(QString::fromUtf8(m_context.GetConfigUser()->GetProcessLogsDirectory()));
  m_dataDir->setText(QString::fromUtf8(m_context.GetConfigUser()->GetDataDirectory()));
  // Brings the logs field and its button in line with the box just set; without it they would keep
  // the state they had before.
  SaveProcessLogsClicked();
  return 1;
}

// Writes the fields as they stand and checks nothing, so it belongs after a successful Validate.
// The logs directory is stored even when the box is not ticked, so switching logging off does not
// lose the path.
int KEL_QuorixOptionsTabA::UpdateConfig() {
  m_context.GetConfigUser()->SetMaxTaskCount(static_cast<uint32_t>(m_maxTasks->value()));
  m_context.GetConfigUser()->SetMaxTotalErrors(static_cast<uint32_t>(m_maxTotal->value()));
  m_context.GetConfigUser()->SetMaxConsErrors(static_cast<uint32_t>(m_maxCons->value()));
  m_context.GetConfigUser()->SetSaveProcessLogs(m_saveLogs->isChecked() ? 1 : 0);
  m_context.GetConfigUser()->SetProcessLogsDirectory(m_logsDir->text().toUtf8().constData());
  m_context.GetConfigUser()->SetDataDirectory(m_dataDir->text().toUtf8().constData());
  return 1;
}

// The data directory must be given and must exist. The logs directory is checked for its length
// only, whether the box is ticked or not.
int KEL_QuorixOptionsTabA::Validate() {
  // Lengths come first: past this point the text and its NUL are known to fit a path buffer.
  if (!CheckTextLength(m_dataDir, "Data Directory", kPathBuffer - 1) ||
      !CheckTextLength(m_logsDir, "Error Logs Directory", kPathBuffer - 1))
    return 0;
  const QByteArray text = m_dataDir->text().toUtf8();
  if (text.isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", "Data directory is missing.");
    return 0;
  }
  // The normalized path serves this test only; UpdateConfig stores the text of the field.
  char normal[kPathBuffer];
  if (KEL_NormalizePath(text.constData(), normal, sizeof(normal), 1) && KEL_IsPathExists(normal))
    return 1;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                         "The specified data directory does not exist.");
  return 0;
}

// Only enables or disables the field and its button; the text in it is kept.
void KEL_QuorixOptionsTabA::SaveProcessLogsClicked() {
  const bool on = m_saveLogs->isChecked();
  m_logsDir->setEnabled(on);
  m_logsBrowse->setEnabled(on);
}

void KEL_QuorixOptionsTabA::BrowseDataDirectory() { BrowseInto(m_dataDir, "Select Data Directory"); }

void KEL_QuorixOptionsTabA::BrowseProcessLogsDirectory() {
  BrowseInto(m_logsDir, "Select Error Logs Directory");
}

// Shared by both browse buttons. The field is written in the last step only, so a cancelled choice
// or a path that cannot be normalized leaves the old text in place.
void KEL_QuorixOptionsTabA::BrowseInto(QLineEdit* edit, const char* caption) {
  char start[kPathBuffer];
  if (!KEL_GetUserDir(start, sizeof(start))) return;
  // The picker opens in the user's directory each time, not at the path in the field. The
  // directory arrives as file system bytes, hence decodeName.
  const QString picked = KEL_GuiPrompt::GetExistingDirectory(this, caption, QFile::decodeName(start));
  if (picked.isEmpty()) return;
  char normal[kPathBuffer];
  if (!KEL_NormalizePath(picked.toUtf8().constData(), normal, sizeof(normal), 1)) return;
  edit->setText(QString::fromUtf8(normal));
}
