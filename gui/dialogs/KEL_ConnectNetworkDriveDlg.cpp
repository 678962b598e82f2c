#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "platform/disk/KEL_DiskProperties.h"
#include "platform/text/KEL_Text.h"

namespace {

QLabel* FieldLabel(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, 77, 24);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

void Line(QWidget* parent, int y) {
  auto* line = new QFrame(parent);
  line->setGeometry(10, y, 418, 14);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
}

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
  setFixedSize(440, 200);
  auto* picture = new QLabel(this);
  picture->setGeometry(10, 10, 50, 50);
  picture->setPixmap(QPixmap(":/images/quor_network_drive_48px.png"));
  picture->setAlignment(Qt::AlignCenter);
  // Broken so that the share's form starts a line: a wrap inside it would
  // split its backslashes.
  auto* text = new QLabel(
      "Select the local disk, specify the network share name\n"
      "(\\\\server\\share) to connect to and enter (optionally)\n"
      "the user name and password.",
      this);
  text->setGeometry(70, 10, 360, 50);
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  text->setWordWrap(true);  // the desktop font may be wider than the fixed place
  Line(this, 64);
  FieldLabel(this, "Local Disk:", 10, 84);
  m_disk = new QComboBox(this);
  m_disk->setGeometry(97, 84, 117, 24);
  FieldLabel(this, "Share Name:", 224, 84);
  m_share = new QLineEdit(this);
  m_share->setGeometry(311, 84, 117, 24);
  connect(m_share, &QLineEdit::returnPressed, this, &KEL_ConnectNetworkDriveDlg::Accept);
  m_userCheck = new QCheckBox("User Name:", this);
  m_userCheck->setGeometry(6, 118, 91, 24);  // room for the box and its text
  connect(m_userCheck, &QCheckBox::clicked, this, &KEL_ConnectNetworkDriveDlg::EnableUserName);
  m_user = new QLineEdit(this);
  m_user->setGeometry(97, 118, 117, 24);
  m_user->setEnabled(false);
  FieldLabel(this, "Password:", 224, 118);
  m_password = new QLineEdit(this);
  m_password->setGeometry(311, 118, 117, 24);
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setEnabled(false);
  Line(this, 148);
  m_connect = new KEL_ToolButton(this, "Connect", 76);
  m_connect->SetSmallIcon(":/images/quor_link_16px.png");
  m_connect->setGeometry(284, 166, 76, 24);
  m_cancel = new KEL_ToolButton(this, "Cancel", 60);
  m_cancel->setGeometry(370, 166, 60, 24);
  m_cancel->setFocus();
  connect(m_connect, &QToolButton::clicked, this, &KEL_ConnectNetworkDriveDlg::Accept);
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);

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
    const QString name = path.section('/', -1, -1, QString::SectionSkipEmpty);
    m_disk->addItem(name.isEmpty() ? path : name, path);
    m_disk->setItemData(m_disk->count() - 1, path, Qt::ToolTipRole);
  }
  return 1;
}

QString KEL_ConnectNetworkDriveDlg::SelectedDisk() const {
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

void KEL_ConnectNetworkDriveDlg::EnableUserName() {
  const bool on = m_userCheck->isChecked();
  m_user->setEnabled(on);
  m_password->setEnabled(on);
}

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
