/*
 * Collects a mount point, a share and optional credentials and hands them out as trimmed text; it
 * connects nothing itself. The constructor builds the form and fills the selector from the
 * caller's mount points, or from the platform's when none are given. Accept closes the dialog only
 * once a mount point and a share are present, and the caller then reads all four values with
 * GetData, which makes no such checks of its own.
 */
#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/disk/KEL_DiskProperties.h"
#include "platform/text/KEL_Text.h"

namespace {

// The buddy gives the label's mnemonic its target: Alt+D moves the focus to the disk selector.
QLabel* FieldLabel(QWidget* parent, const char* text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setMinimumSize(77, 24);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setBuddy(buddy);
  return label;
}

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// `out` must have room for KEL_NETWORK_DATA_SIZE bytes, since the copy is bounded by that constant
// and not by the caller's real size. A null `out` is skipped, so a caller of GetData can leave out
// values it doesn't want.
void CopyTrimmed(const QString& text, char* out) {
  if (!out) return;
  KEL_StrnCpy(out, text.trimmed().toUtf8().constData(), KEL_NETWORK_DATA_SIZE);
}

}  // namespace

KEL_ConnectNetworkDriveDlg::KEL_ConnectNetworkDriveDlg(
    QWidget* parent, const std::vector<std::string>* mountPoints)
    : QDialog(parent) {
  setModal(true);
  setWindowTitle("Connect Network Drive");
  setMinimumSize(440, 200);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setMinimumSize(50, 50);
  picture->setPixmap(QPixmap(":/images/quor_network_drive_48px.png"));
  picture->setAlignment(Qt::AlignCenter);
  // Broken so that each form of the share's name starts a line.
  auto* text = new QLabel(
      "Select the local mount point, specify the network share\n"
      "(//server/share or smb://server/share) to connect to and\n"
      "enter (optionally) the user name and password.",
      this);
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  top->addWidget(picture);
  top->addWidget(text, 1);
  layout->addLayout(top);
  layout->addWidget(Line(this));

  auto* grid = new QGridLayout;
  m_disk = new QComboBox(this);
  m_disk->setMinimumSize(117, 24);
  m_share = new QLineEdit(this);
  m_share->setMinimumSize(117, 24);
  m_userCheck = new QCheckBox("&User Name:", this);
  m_userCheck->setMinimumHeight(24);
  // The clicked signal comes from user action, not from setChecked; code that sets the box must
  // also call EnableUserName, or the two fields keep their old state.
  connect(m_userCheck, &QCheckBox::clicked, this, &KEL_ConnectNetworkDriveDlg::EnableUserName);
  m_user = new QLineEdit(this);
  m_user->setMinimumSize(117, 24);
  m_user->setEnabled(false);
  m_password = new QLineEdit(this);
  m_password->setMinimumSize(117, 24);
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setEnabled(false);
  grid->addWidget(FieldLabel(this, "Local &Disk:", m_disk), 0, 0);
  grid->addWidget(m_disk, 0, 1);
  grid->addWidget(FieldLabel(this, "&Share Name:", m_share), 0, 2);
  grid->addWidget(m_share, 0, 3);
  grid->addWidget(m_userCheck, 1, 0);
  grid->addWidget(m_user, 1, 1);
  grid->addWidget(FieldLabel(this, "&Password:", m_password), 1, 2);
  grid->addWidget(m_password, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);
  layout->addWidget(Line(this));

  m_connect = new KEL_DialogButton(this, "C&onnect", 76);
  m_connect->SetSmallIcon(":/images/quor_link_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // Return in the share field presses Connect through the default button.
  layout->addLayout(KEL_MakeButtonRow({}, {m_connect, m_cancel}, m_connect));
  m_cancel->setFocus();
  connect(m_connect, &QPushButton::clicked, this, &KEL_ConnectNetworkDriveDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Declared outside the branch because mountPoints may point at it until the selector has been
  // filled.
  std::vector<std::string> found;
  if (!mountPoints) {
    KEL_GetAvailableDiskLetters(&found);
    mountPoints = &found;
  }
  UpdateAvailableDiskLetters(*mountPoints);
}

int KEL_ConnectNetworkDriveDlg::UpdateAvailableDiskLetters(
    const std::vector<std::string>& mountPoints) {
  // Mount points are long paths: the selector shows each folder's name and
  // keeps the path to hand back.
  m_disk->clear();
  for (const std::string& point : mountPoints) {
    const QString path = QString::fromUtf8(point.c_str());
    // SectionSkipEmpty ignores a trailing slash: "/mnt/drives/d1/" shows as "d1". A path of
    // slashes alone has no last name and is shown whole.
    const QString name = path.section('/', -1, -1, QString::SectionSkipEmpty);
    m_disk->addItem(name.isEmpty() ? path : name, path);
    m_disk->setItemData(m_disk->count() - 1, path, Qt::ToolTipRole);
  }
  return 1;
}

QString KEL_ConnectNetworkDriveDlg::SelectedDisk() const {
  // An empty selector has index -1; the empty string given for it is what Accept reports as
  // missing.
  return m_disk->currentIndex() < 0 ? QString() : m_disk->currentData().toString();
}

int KEL_ConnectNetworkDriveDlg::GetData(char* disk, char* share, char* user, char* password) {
  CopyTrimmed(SelectedDisk(), disk);
  QString shareText = m_share->text();
  shareText.replace('\\', '/');
  CopyTrimmed(shareText, share);
  CopyTrimmed(m_user->text(), user);
  CopyTrimmed(m_password->text(), password);
  return 1;
}

// Unchecking disables the two fields without clearing them, so the typed text is still there when
// the box is checked again.
void KEL_ConnectNetworkDriveDlg::EnableUserName() {
  const bool on = m_userCheck->isChecked();
  m_user->setEnabled(on);
  m_password->setEnabled(on);
}

// Trims as GetData does, so a field of spaces counts as missing and can't come out as an empty
// string. User name and password are optional and aren't checked.
void KEL_ConnectNetworkDriveDlg::Accept() {
  if (SelectedDisk().trimmed().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Local disk name is missing.");
    return;
  }
  if (m_share->text().trimmed().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Network share name is missing.");
    return;
  }
  accept();
}
