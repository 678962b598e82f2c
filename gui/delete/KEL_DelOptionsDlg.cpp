/*
 * Asks the user to confirm a delete and, on request, lets them change how it is carried out. The
 * confirmation builds its question once, from a name or from counts, and afterwards changes only
 * its kind; it deletes nothing itself and reports the answer through the dialog result. The
 * options run as a second dialog on the same borrowed operation: its values fill the widgets, and
 * once accepted the widgets are written back and the question is shown again. The operation must
 * therefore outlive both dialogs.
 */
#include "gui/delete/KEL_DelOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QFile>

#include <cstdio>

#include "core/delete/KEL_DelOperation.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

// Bytes of a name the delete question shows at most.
constexpr size_t kShownNameBytes = 80;

}  // namespace

KEL_DelOptionsTabG::KEL_DelOptionsTabG(QWidget* parent, KEL_ContextView context)
    : KEL_OptionsTabT<KEL_DelOperation>(parent), m_context(context) {
  auto* grid = new QGridLayout(this);
  m_progress = new QCheckBox("Sho&w Delete Progress", this);
  m_emptyDirs = new QCheckBox("Always Delete &Empty Directories", this);
  auto* scanLabel = new QLabel("File Scanning Mode:", this);
  m_scanning = new QComboBox(this);
  // The position of an entry is the stored scanning mode (Sequential 0, Parallel 1), cast both
  // ways without a table, so reordering the entries would change the meaning of stored values.
  m_scanning->addItems({"Sequential", "Parallel"});
  m_wipe = new QCheckBox("W&ipe Data From Disk", this);
  m_wipeMode = new QComboBox(this);
  // Position is the stored wipe mode here as well: choosing "Five Passes, Dual Pattern + Random"
  // stores 4. New entries can only go at the end.
  m_wipeMode->addItems({"Single Pass, Single Pattern", "Two Passes, Dual Pattern",
                        "Three Passes, Dual Pattern + Random", "Four Passes, Dual Pattern",
                        "Five Passes, Dual Pattern + Random", "DOD 5220.22-M Algorithm (7 passes)",
                        "Bruce Schneier's Algorithm (7 passes)",
                        "Gutmann's Maximum Security (35 passes)"});
  m_useFilter = new QCheckBox("&Delete Files Matching:", this);
  m_filter = new QLineEdit("*", this);
  // The limit counts UTF-16 units, not bytes: 256 accented letters take 512 bytes in UTF-8, so the
  // text can still be longer than 256 bytes when it is stored.
  m_filter->setMaxLength(256);
  QWidget* cells[4][2] = {{m_progress, m_emptyDirs},
                          {scanLabel, m_scanning},
                          {m_wipe, m_wipeMode},
                          {m_useFilter, m_filter}};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 2; ++column) {
      cells[row][column]->setMinimumHeight(24);
      grid->addWidget(cells[row][column], row, column);
    }
  }
  // Row 4 holds no widget and takes the spare height, which keeps the four real rows together at
  // the top.
  grid->setRowStretch(4, 1);
  connect(m_wipe, &QCheckBox::clicked, this, &KEL_DelOptionsTabG::WipeDataClicked);
  connect(m_useFilter, &QCheckBox::clicked, this, &KEL_DelOptionsTabG::UseFilterClicked);
}

int KEL_DelOptionsTabG::FillDialog(KEL_DelOperation* operation) {
  const KEL_ProcessOptions* options = operation->GetProcessOptions();
  m_progress->setChecked(options->GetShowProgress() != 0);
  m_emptyDirs->setChecked(operation->GetDeleteEmptyDirs() != 0);
  m_scanning->setCurrentIndex(static_cast<int>(operation->GetScanningMode()));
  m_wipe->setChecked(options->GetDoWipe() != 0);
  m_wipeMode->setCurrentIndex(static_cast<int>(options->GetWipeMode()));
  m_useFilter->setChecked(operation->GetUseFileFilter() != 0);
  m_filter->setText(QString::fromUtf8(operation->GetFileFilter()));
  // setChecked does not emit clicked, so the two slots are called by hand; without this the wipe
  // box and the filter would not follow the loaded check marks.
  WipeDataClicked();
  UseFilterClicked();
  return 1;
}

// The wipe mode and the filter are stored even when their check boxes are off, so a choice that is
// switched off is still there when the options are opened again.
int KEL_DelOptionsTabG::UpdateOperation(KEL_DelOperation* operation) {
  KEL_ProcessOptions* options = operation->GetProcessOptions();
  options->SetShowProgress(m_progress->isChecked() ? 1 : 0);
  operation->SetDeleteEmptyDirs(m_emptyDirs->isChecked() ? 1 : 0);
  operation->SetScanningMode(static_cast<uint32_t>(m_scanning->currentIndex()));
  options->SetDoWipe(m_wipe->isChecked() ? 1 : 0);
  options->SetWipeMode(static_cast<uint32_t>(m_wipeMode->currentIndex()));
  operation->SetUseFileFilter(m_useFilter->isChecked() ? 1 : 0);
  // SetFileFilter keeps the field's size, cut at a character boundary.
  const QByteArray filter = m_filter->text().toUtf8();
  // An empty box is stored as "*", the same text the box starts with, so the operation is never
  // handed an empty filter.
  operation->SetFileFilter(filter.isEmpty() ? "*" : filter.constData());
  return 1;
}

void KEL_DelOptionsTabG::WipeDataClicked() { m_wipeMode->setEnabled(m_wipe->isChecked()); }

void KEL_DelOptionsTabG::UseFilterClicked() { m_filter->setEnabled(m_useFilter->isChecked()); }

KEL_DelOptionsDlg::KEL_DelOptionsDlg(QWidget* parent, KEL_ContextView context, KEL_DelOperation* operation,
                                     unsigned long tabMask, int saveButton, int)
    : KEL_OptionsDlgT<KEL_DelOperation>(parent, "Delete Options", QSize(440, 232)) {
  QTabWidget* tabs = GetTabs();
  // The bits are tested one by one: a mask of 0x05 gives General and Rules, without Performance.
  if (tabMask & KEL_DEL_TAB_GENERAL)
    AddPage(new KEL_DelOptionsTabG(tabs, context), "&General", ":/images/quor_options_16px.png");
  // The rules page takes the operation's own search rules in its constructor, so without an
  // operation the page is left out even if its bit is set.
  if ((tabMask & KEL_DEL_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, context, operation->GetSearchRules(), "Delete Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  AddPerformanceExcludePages(context, tabMask & KEL_DEL_TAB_PERF, false);
  AddOkOrSaveButtons(saveButton);
}

KEL_QuorExpDeleteDlg::KEL_QuorExpDeleteDlg(QWidget* parent, KEL_ContextView context, KEL_DelOperation* operation,
                                           unsigned long dirCount, unsigned long fileCount,
                                           const char* buttonText, unsigned long tabMask, const char* name)
    : QDialog(parent), m_context(context), m_operation(operation), m_tabMask(tabMask) {
  setModal(true);
  setWindowTitle("Delete");
  setMinimumSize(400, 128);
  // The name is used only when exactly one item goes: one file and no directory, or the reverse.
  // With 2 files, or with a null or empty name, the question falls back to the counts.
  if (name && *name && dirCount + fileCount == 1) {
    // The name arrives as file system bytes; decodeName turns it into text and toStdString gives
    // the UTF-8 that NamedQuestion expects.
    m_question = NamedQuestion(dirCount == 1, QFile::decodeName(name).toStdString());
  } else {
    char question[256];
    BuildSelectDescription(dirCount, fileCount, question, sizeof question);
    m_question = question;
  }
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setWordWrap(true);  // a long count must not run out of the width
  // Opens as a notice: red comes only from the advanced options.
  m_status->SetStatusString(KEL_STATUS_PROGRESS, m_question.c_str());
  layout->addWidget(m_status, 1);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  layout->addWidget(line);
  auto* advanced = new KEL_DialogButton(this, "&Advanced Options ...", 140);
  advanced->SetSmallIcon(":/images/quor_options_16px.png");
  auto* remove = new KEL_DialogButton(this, buttonText ? buttonText : "", 68);
  remove->SetSmallIcon(":/images/file_delete_16px.png");
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // Return presses the focused button: with Cancel or the advanced options
  // focused it never deletes. A delete cannot be undone, so Cancel is the
  // default and has focus when the question opens: deleting takes a
  // deliberate move to the delete button.
  layout->addLayout(KEL_MakeButtonRow({advanced}, {remove, cancel}, cancel));
  connect(advanced, &QPushButton::clicked, this, &KEL_QuorExpDeleteDlg::AdvancedDeleteOptions);
  connect(remove, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  cancel->setFocus();
}

// Picks one of four sentences by which counts are non-zero. With 1 directory and 3 files it gives
// "3 Selected files, 1 directory and all sub-directories", then the warning; with both counts 0 it
// falls back to the general "All selected" wording. snprintf cuts the text at `size`, and the
// result is 1 in each case.
int KEL_QuorExpDeleteDlg::BuildSelectDescription(unsigned long dirCount, unsigned long fileCount,
                                                 char* buffer, size_t size) {
  const char* noun = dirCount > 1 ? "directories" : "directory";
  const char* suffix = fileCount > 1 ? "s" : "";
  const long dirs = static_cast<long>(dirCount);
  const long files = static_cast<long>(fileCount);
  if (dirCount > 0 && fileCount > 0) {
    std::snprintf(buffer, size,
                  "%ld Selected file%s, %ld %s and all sub-directories\nwill be deleted. Are you sure?",
                  files, suffix, dirs, noun);
  } else if (fileCount > 0) {
    std::snprintf(buffer, size, "%ld Selected file%s will be deleted.\nAre you sure?", files, suffix);
  } else if (dirCount > 0) {
    std::snprintf(buffer, size, "%ld Selected %s and all sub-directories\nwill be deleted. Are you sure?",
                  dirs, noun);
  } else {
    std::snprintf(buffer, size, "All selected file and directories\nwill be deleted. Are you sure?");
  }
  return 1;
}

std::string KEL_QuorExpDeleteDlg::NamedQuestion(int isDirectory, const std::string& name) {
  // A long name is shortened around its middle so the question keeps its
  // width; its start and its end still tell it apart.
  const std::string shown = KEL_BuildShortName(name, kShownNameBytes);
  if (isDirectory) {
    return "The directory \"" + shown + "\" and all its sub-directories\nwill be deleted. Are you sure?";
  }
  return "\"" + shown + "\" will be deleted.\nAre you sure?";
}

// Safe to call again at any time: the text stays as the constructor built it, and only the status
// kind is worked out anew from the operation. Without an operation the question stays a notice.
int KEL_QuorExpDeleteDlg::FillDialog() {
  const bool wipes = m_operation && m_operation->GetProcessOptions()->GetDoWipe();
  m_status->SetStatusString(wipes ? KEL_STATUS_ERROR : KEL_STATUS_PROGRESS, m_question.c_str());
  return 1;
}

// The options must be filled before exec and written back only after acceptance, so cancelling
// skips UpdateOperation. The last call shows the question again, since the wipe setting may just
// have changed. Without an operation the button does nothing.
void KEL_QuorExpDeleteDlg::AdvancedDeleteOptions() {
  if (!m_operation) return;
  KEL_DelOptionsDlg dialog(this, m_context, m_operation, m_tabMask, 0, 0);
  dialog.FillDialog(m_operation);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.UpdateOperation(m_operation);
  FillDialog();
}
