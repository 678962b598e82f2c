/*
 * Builds a small form of labelled text edits above OK and Cancel, one row for each successful
 * AddEntry call. An entry's id is its zero-based order of adding, the index into the label and
 * edit arrays, and GetData and SetData refuse an id not yet added. In a required form OK insists
 * on text in every field and Cancel has no effect.
 */
#include "gui/dialogs/KEL_EntryDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

KEL_EntryDlg::KEL_EntryDlg(QWidget* parent, const char* title, int required)
    : QDialog(parent), m_required(required) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));
  m_layout = new QVBoxLayout(this);
  m_layout->addStretch();
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout->addWidget(line, 1);
  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_cancel->setEnabled(!required);
  // Return in an edit presses OK through the default button.
  m_layout->addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));
  connect(m_ok, &QPushButton::clicked, this, &KEL_EntryDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  SetGeometry();
}

int KEL_EntryDlg::AddEntry(const char* label, const char* value) {
  if (m_count >= KEL_ENTRY_MAX) {
    KEL_REPORT(5, "The maximum number of entries is limited to - %ld",
               static_cast<long>(KEL_ENTRY_MAX));
    return 0;
  }
  auto* row = new QHBoxLayout();
  auto* text = new QLabel(QString::fromUtf8(label ? label : ""), this);
  text->setMinimumHeight(24);
  text->setMinimumWidth(120);
  auto* edit = new QLineEdit(this);
  edit->setMaxLength(128);
  edit->setMinimumHeight(24);
  if (value) edit->setText(QString::fromUtf8(value));
  text->setBuddy(edit);
  row->addWidget(text);
  row->addWidget(edit, 1);
  // The rows hold layout positions 0 to m_count - 1, so this index puts the new one below them and
  // above the stretch, line and buttons. The third entry goes in at 2 and pushes the stretch to 3.
  m_layout->insertLayout(static_cast<int>(m_count), row);
  m_labels[m_count] = text;
  m_edits[m_count] = edit;
  ++m_count;
  // Reading order: the edits top to bottom, then OK and Cancel; typing
  // starts in the first edit.
  for (unsigned long i = 1; i < m_count; ++i) setTabOrder(m_edits[i - 1], m_edits[i]);
  setTabOrder(edit, m_ok);
  setTabOrder(m_ok, m_cancel);
  m_edits[0]->setFocus();
  SetGeometry();
  return 1;
}

int KEL_EntryDlg::GetData(unsigned long id, char* buffer) {
  if (id >= m_count) {
    KEL_REPORT(5, "Invalid entry Id - %ld", static_cast<long>(id));
    return 0;
  }
  if (!buffer) return 0;
  const QByteArray text = m_edits[id]->text().toUtf8();
  KEL_StrnCpy(buffer, text.constData(), KEL_ENTRY_DATA_SIZE);
  return 1;
}

int KEL_EntryDlg::SetData(unsigned long id, const char* text) {
  if (id >= m_count) {
    KEL_REPORT(5, "Invalid entry Id - %ld", static_cast<long>(id));
    return 0;
  }
  m_edits[id]->setText(QString::fromUtf8(text ? text : ""));
  return 1;
}

// Each entry adds 34 pixels of minimum height to a base of 64, so three entries give 166; the form
// still becomes larger when the layout asks for more.
int KEL_EntryDlg::SetGeometry() {
  setMinimumSize(350, static_cast<int>(34 * m_count + 64));
  resize(minimumSize().expandedTo(sizeHint()));
  return 1;
}

// Escape and the window's close button also end up in reject, so disabling Cancel alone would not
// keep a required form open.
void KEL_EntryDlg::reject() {
  if (m_required) return;
  QDialog::reject();
}

// Stops at the first empty field with one message. A form that isn't required closes with empty
// fields too, so its caller has to check the values, as AskName does.
void KEL_EntryDlg::Accept() {
  if (m_required) {
    for (unsigned long i = 0; i < m_count; ++i) {
      if (m_edits[i]->text().isEmpty()) {
        KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error",
                               "Some required fields are missing.");
        return;
      }
    }
  }
  accept();
}
