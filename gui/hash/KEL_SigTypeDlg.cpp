/*
 * Builds a modal box whose combo rows stand in signature type order, so the chosen row's index is
 * itself the type number. OK and Cancel only end the dialog as accepted or rejected; the choice
 * stays in the combo box for the caller to read.
 */
#include "gui/hash/KEL_SigTypeDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QVBoxLayout>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"

KEL_SigTypeDlg::KEL_SigTypeDlg(QWidget* parent, KEL_QuorConfigUser* user)
    : QDialog(parent, Qt::WindowTitleHint) {
  m_valid = 1;
  setModal(true);
  setWindowTitle("Select Signature Type");
  auto* layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_SUCCESS, "Select Hash Signature Type");
  layout->addWidget(m_status);

  layout->addWidget(KEL_NewSunkenLine(this, 14));

  m_types = new QComboBox(this);
  m_types->setMinimumSize(132, 24);
  // Added in numeric order with nothing before them: GetSignatureType returns the row index as the
  // type.
  for (uint32_t type = 0; type < 3; ++type)
    m_types->addItem(QString::fromUtf8(KEL_QuorGetSignatureName(type)));
  // Without a user the box starts at type 0, and so it does for a stored type of 3 or more, which
  // has no row here.
  uint32_t current = user ? user->GetDefaultProfile()->GetSignatureType() : 0;
  m_types->setCurrentIndex(current < 3 ? static_cast<int>(current) : 0);

  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({m_types}, {m_ok, m_cancel}, m_ok));
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The base size, grown where a larger font needs the room.
  resize(QSize(360, 120).expandedTo(sizeHint()));
  // With the focus on OK, the preselected type can be confirmed from the keyboard at once.
  m_ok->setFocus();
}

int KEL_SigTypeDlg::GetSignatureType() const { return m_types->currentIndex(); }
