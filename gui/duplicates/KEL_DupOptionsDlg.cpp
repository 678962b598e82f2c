/*
 * Builds the options dialog of a duplicate search, its General page, and the small start dialog
 * that opens those options. Settings travel in one round: FillDialog copies the operation into the
 * widgets, the user edits them, and UpdateOperation writes them back once the dialog is accepted.
 * Combo box positions are stored as the operation's numeric values, so the order of the items is
 * part of the data.
 */
#include "gui/duplicates/KEL_DupOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/duplicates/KEL_DupOperation.h"
#include "gui/duplicates/KEL_DupActionDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/reports/KEL_ReportSaveDlg.h"

namespace {

// The filter field holds 256 bytes with its terminator.
constexpr int kFilterBytes = 255;

// Keeps the edit's text within the field's bytes of UTF-8: text that would
// not fit is refused whole, so nothing is cut when it is stored.
void LimitFilterUtf8Bytes(QLineEdit* edit, int maxBytes) {
  // Both limits are needed: setMaxLength counts UTF-16 units, so alone it would let 255 letters
  // "é" through, which take 510 bytes. The edit owns the validator and deletes it with itself.
  edit->setValidator(new KEL_Utf8LimitValidator(edit, maxBytes, maxBytes));
  edit->setMaxLength(maxBytes);
}

}  // namespace

KEL_DupOptionsTabG::KEL_DupOptionsTabG(QWidget* parent, KEL_ContextView context)
    : KEL_OptionsTabT<KEL_DupOperation>(parent), m_context(context) {
  auto* grid = new QGridLayout(this);
  m_signature = new QComboBox(this);
  // The position is the stored signature type: SHA256 is 0, SHA1 is 1, MD5 is 2. Reordering the
  // items would change the meaning of saved operations.
  m_signature->addItems({"SHA256", "SHA1", "MD5"});
  m_scanning = new QComboBox(this);
  m_scanning->addItems({"Sequential", "Parallel"});
  m_maxSets = new QSpinBox(this);
  // The spin box clamps to this range, so an operation holding 0 is shown as 1 and gets 1 written
  // back.
  m_maxSets->setRange(1, 1000000);
  m_maxSets->setValue(1000);
  m_useFilter = new QCheckBox("&Detect Duplicates Matching:", this);
  m_filter = new QLineEdit("*", this);
  LimitFilterUtf8Bytes(m_filter, kFilterBytes);
  auto* signatureLabel = new QLabel("Signature &Type:", this);
  signatureLabel->setBuddy(m_signature);
  signatureLabel->setMinimumWidth(200);
  auto* scanningLabel = new QLabel("File S&canning Mode:", this);
  scanningLabel->setBuddy(m_scanning);
  auto* maxLabel = new QLabel("&Max Dup File Sets:", this);
  maxLabel->setBuddy(m_maxSets);
  QWidget* cells[4][2] = {{signatureLabel, m_signature},
                          {scanningLabel, m_scanning},
                          {maxLabel, m_maxSets},
                          {m_useFilter, m_filter}};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 2; ++column) {
      cells[row][column]->setMinimumHeight(24);
      grid->addWidget(cells[row][column], row, column);
    }
  }
  grid->setRowStretch(4, 1);
  // The clicked signal comes from the user only, not from setChecked, which is why FillDialog
  // calls UseFilterClicked itself after setting the box.
  connect(m_useFilter, &QCheckBox::clicked, this, &KEL_DupOptionsTabG::UseFilterClicked);
}

int KEL_DupOptionsTabG::FillDialog(KEL_DupOperation* operation) {
  m_scanning->setCurrentIndex(static_cast<int>(operation->GetScanningMode()));
  m_signature->setCurrentIndex(static_cast<int>(operation->GetSignatureType()));
  m_maxSets->setValue(static_cast<int>(operation->GetMaxDupFileSet()));
  m_useFilter->setChecked(operation->GetUseFileFilter() != 0);
  m_filter->setText(QString::fromUtf8(operation->GetFileFilter()));
  UseFilterClicked();
  return 1;
}

// The filter text is stored even while its box is off, so it is still there when the filter is
// turned on again. An empty edit is stored as "*".
int KEL_DupOptionsTabG::UpdateOperation(KEL_DupOperation* operation) {
  operation->SetScanningMode(static_cast<uint32_t>(m_scanning->currentIndex()));
  operation->SetSignatureType(static_cast<uint32_t>(m_signature->currentIndex()));
  operation->SetMaxDupFileSet(static_cast<uint32_t>(m_maxSets->value()));
  operation->SetUseFileFilter(m_useFilter->isChecked() ? 1 : 0);
  // The byte array must live until SetFileFilter returns, since constData points into it.
  const QByteArray filter = m_filter->text().toUtf8();
  operation->SetFileFilter(filter.isEmpty() ? "*" : filter.constData());
  return 1;
}

void KEL_DupOptionsTabG::UseFilterClicked() { m_filter->setEnabled(m_useFilter->isChecked()); }

// Each bit of tabMask admits its page, and the pages are added in a fixed order whatever the mask.
// The rules page takes the operation's rules when it is built, so it is left out when the
// operation is null. commandMode selects both the title and the buttons.
KEL_DupOptionsDlg::KEL_DupOptionsDlg(QWidget* parent, KEL_ContextView context, KEL_DupOperation* operation,
                                     unsigned long tabMask, int commandMode)
    : KEL_OptionsDlgT<KEL_DupOperation>(
          parent, commandMode ? "Find Duplicate Files" : "Find Duplicate Files - Advanced Options",
          QSize(440, 232)) {
  QTabWidget* tabs = GetTabs();
  if (tabMask & KEL_DUP_TAB_GENERAL)
    AddPage(new KEL_DupOptionsTabG(tabs, context), "&General", ":/images/quor_options_16px.png");
  if ((tabMask & KEL_DUP_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, context, operation->GetSearchRules(), "Process Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  AddPerformanceExcludePages(context, tabMask & KEL_DUP_TAB_PERF, tabMask & KEL_DUP_TAB_EXCLUDE);
  if (tabMask & KEL_DUP_TAB_ACTIONS)
    AddPage(new KEL_DupOptionsTabA(tabs, context), "&Actions", ":/images/quor_action_16px.png");
  AddOkOrSaveButtons(commandMode);
}

KEL_DupOperationDlg::KEL_DupOperationDlg(QWidget* parent, KEL_AppContext& context,
                                         KEL_DupOperation* operation)
    : QDialog(parent),
      m_config(context.GetConfig()),
      m_user(context.GetConfigUser()),
      m_operation(operation) {
  setModal(true);
  setWindowTitle("Find Duplicate Files");
  setMinimumSize(400, 128);
  const KEL_StartQuestion question = KEL_BuildStartQuestion(this, "Find Duplicate Files");
  m_status = question.status;
  m_advanced = question.advanced;
  m_start = question.start;
  m_cancel = question.cancel;
  connect(m_advanced, &QPushButton::clicked, this, &KEL_DupOperationDlg::AdvancedOptions);
}

// Cancelling returns before UpdateOperation, so the fields of the General page are dropped.
// Changes made on the Actions page to the list itself are already in the operation and remain.
void KEL_DupOperationDlg::AdvancedOptions() {
  KEL_DupOptionsDlg options(this, KEL_ContextView(m_config, m_user), m_operation, KEL_DUP_TAB_ALL, 0);
  options.FillDialog(m_operation);
  if (options.exec() != QDialog::Accepted) return;
  options.UpdateOperation(m_operation);
}
