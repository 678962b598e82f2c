/*
 * Asks for a file name pattern and reports how the user wants to go on: search at once, or open
 * the advanced options. UpdateDialog copies the pattern from the borrowed operation into the name
 * line, and UpdateOperation copies it back. Both buttons accept the dialog, so the accepted result
 * alone does not tell them apart; the slots record the choice in the result mode first. The
 * operation is not written while the dialog runs, so the caller has to call UpdateOperation after
 * an accepted exec.
 */
#include "app/engines/search/KEL_QuorixSearchDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/search/KEL_SearchOperation.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"

namespace {

QFrame* SunkenLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  return line;
}

}  // namespace

KEL_QuorixSearchDlg::KEL_QuorixSearchDlg(QWidget* parent, KEL_QuorConfigUser* user,
                                         KEL_SearchOperation* operation)
    : QDialog(parent), m_user(user), m_operation(operation) {
  setModal(true);
  setWindowTitle("Search Files");
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_INFO, "Enter File Search Criteria");
  layout->addWidget(m_status);
  layout->addWidget(SunkenLine(this));

  auto* nameRow = new QHBoxLayout;
  m_nameLabel = new QLabel("All or part of the file &name:", this);
  m_nameLabel->setMinimumWidth(132);
  m_name = new QLineEdit(this);
  // This limit counts UTF-16 units, while the pattern is limited in bytes. A name of 200 two-byte
  // letters fits here but makes 400 bytes, of which a 255-byte pattern keeps 127 letters.
  m_name->setMaxLength(256);
  m_name->setMinimumHeight(24);
  m_nameLabel->setBuddy(m_name);
  nameRow->addWidget(m_nameLabel);
  nameRow->addWidget(m_name, 1);
  layout->addLayout(nameRow);
  layout->addWidget(SunkenLine(this));

  m_advanced = new KEL_DialogButton(this, "&Advanced Options ...", 140);
  m_advanced->SetSmallIcon(":/images/quor_options_16px.png");
  m_search = new KEL_DialogButton(this, "&Search", 68);
  m_search->SetSmallIcon(":/images/quor_search.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({m_advanced}, {m_search, m_cancel}, m_search));
  layout->addStretch(1);

  // Return in the name line presses the default button, Search; on a
  // focused button it presses that one.
  connect(m_advanced, &QPushButton::clicked, this, &KEL_QuorixSearchDlg::ShowAdvancedOptions);
  connect(m_search, &QPushButton::clicked, this, &KEL_QuorixSearchDlg::StartSearch);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(440, 160);
  m_name->setFocus();
}

int KEL_QuorixSearchDlg::UpdateDialog() {
  m_name->setText(QString::fromUtf8(m_operation->GetFileNamePattern()));
  return 1;
}

int KEL_QuorixSearchDlg::UpdateOperation() {
  // The operation keeps at most its field's bytes, cut at a character
  // boundary, and upper-cases a-z itself.
  m_operation->SetFileNamePattern(m_name->text().toUtf8().constData());
  return 1;
}

void KEL_QuorixSearchDlg::StartSearch() {
  // Only a truly empty line is refused; a single space passes.
  if (m_name->text().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Enter all or part of the file name to search for or\n"
                           "click on the 'Advanced Options' button and specify\n"
                           "advanced file search criteria.");
    return;
  }
  m_resultMode = kSearchNow;
  accept();
}

void KEL_QuorixSearchDlg::ShowAdvancedOptions() {
  // An empty name is allowed on this path, since the criteria may come from the advanced options
  // instead.
  m_resultMode = kAdvanced;
  accept();
}
