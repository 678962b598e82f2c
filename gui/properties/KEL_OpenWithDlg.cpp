/*
 * Lets the user pick a program for one file. The constructor asks AppsFor for the applications
 * registered for the file's type, lists them and appends one more row for picking a program by
 * hand. Accept maps the selected row back to m_apps by its index, starts the program through the
 * launcher and keeps the dialog open when nothing started.
 */
#include "gui/properties/KEL_OpenWithDlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include <set>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/path/KEL_Path.h"
#include "platform/text/KEL_DisplayText.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// An application's icon: a file when the entry names one, else a theme name.
QIcon AppIcon(const std::string& icon) {
  const QString name = QString::fromUtf8(icon.c_str());
  if (name.startsWith('/')) return QIcon(name);
  // The link image stands in when the theme has no icon of that name.
  return QIcon::fromTheme(name, KEL_ImageIcon(":/images/quor_link_16px.png"));
}

}  // namespace

std::vector<tagKEL_DESKTOP_APP> KEL_OpenWithDlg::AppsFor(const std::string& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QFile::decodeName(path.c_str()));
  // The file's own type is asked first, then its ancestors: for a C source, text/x-csrc comes
  // before text/plain.
  QStringList names{type.name()};
  names += type.allAncestors();
  std::vector<tagKEL_DESKTOP_APP> apps;
  std::set<std::string> ids;
  for (const QString& name : names) {
    for (tagKEL_DESKTOP_APP& app : KEL_ListDesktopApps(name.toStdString())) {
      // An application registered for several of the types keeps its first, most specific place; a
      // repeated id is dropped.
      if (ids.insert(app.id).second) apps.push_back(std::move(app));
    }
  }
  return apps;
}

KEL_OpenWithDlg::KEL_OpenWithDlg(QWidget* parent, const char* path, KEL_ProgramLauncher launcher)
    : QDialog(parent), m_path(path ? path : ""), m_launcher(std::move(launcher)) {
  setModal(true);
  setWindowTitle("Open With");
  setMinimumSize(360, 320);
  auto* layout = new QVBoxLayout(this);
  const std::string name = KEL_BuildShortName(KEL_GetFileName(m_path.c_str()), 40);
  layout->addWidget(
      new QLabel(QString::fromUtf8(("Choose the program to open - " + name).c_str()), this));
  m_list = new QListWidget(this);
  m_list->setIconSize(QSize(16, 16));
  m_apps = AppsFor(m_path);
  for (const tagKEL_DESKTOP_APP& app : m_apps) {
    new QListWidgetItem(AppIcon(app.icon), QString::fromUtf8(app.name.c_str()), m_list);
  }
  // Must stay the last row, because Accept uses the row as an index: with three applications, rows
  // 0 to 2 are in m_apps and row 3 means another program.
  new QListWidgetItem(KEL_ImageIcon(":/images/quor_folder_16px.png"), "Other Program ...", m_list);
  m_list->setCurrentRow(0);
  connect(m_list, &QListWidget::itemActivated, this, &KEL_OpenWithDlg::Accept);
  layout->addWidget(m_list, 1);
  m_open = new KEL_DialogButton(this, "&Open", 60);
  m_open->SetSmallIcon(":/images/quor_link_16px.png");
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({}, {m_open, cancel}, m_open));
  connect(m_open, &QPushButton::clicked, this, &KEL_OpenWithDlg::Accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void KEL_OpenWithDlg::Accept() {
  const int row = m_list->currentRow();
  if (row < 0) return;
  int started = 0;
  if (static_cast<size_t>(row) < m_apps.size()) {
    started = KEL_OpenWithDesktopApp(m_apps[row], m_path, m_launcher);
  } else {
    const QString program =
        KEL_GuiPrompt::GetOpenFileName(this, "Other Program ...", "/usr/bin", "All Files (*)");
    // Cancelling the file prompt leaves the dialog open, without a message.
    if (program.isEmpty()) return;
    started = KEL_OpenWithProgram(QFile::encodeName(program).toStdString(), m_path, m_launcher);
  }
  if (!started) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Cannot start the selected program.");
    return;
  }
  accept();
}
