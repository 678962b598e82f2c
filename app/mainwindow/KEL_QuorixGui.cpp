#include "app/mainwindow/KEL_QuorixGui.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

#include "core/tasks/KEL_EngineRegistry.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

constexpr const char* kReinstall =
    "In order to fix the problem, unisnall the currently installed product and run setup again.";

void StartupFailed(QWidget* parent, int step) {
  KEL_GuiPrompt::Message(
      parent, KEL_GuiPrompt::Critical, "Error",
      QString("Unable to load product configuration (%1).\n%2").arg(step).arg(kReinstall));
}

}  // namespace

KEL_QuorixGui::KEL_QuorixGui(QWidget* parent)
    : QMainWindow(parent), m_config(), m_configUser(&m_config), m_log(500, 0) {
  setWindowIcon(KEL_ImageIcon(":/images/quorix_16px.png"));
  m_oldCallback = KEL_SetErrorCallback(&KEL_QuorixGui::ReportCallback, this, &m_oldContext);
}

KEL_QuorixGui::~KEL_QuorixGui() {
  KEL_SetErrorCallback(m_oldCallback, m_oldContext);
  if (m_interfaceBuilt) m_configUser.SaveConfig();
}

void KEL_QuorixGui::ReportCallback(void* context, int level, const char* /*unit*/, int /*line*/,
                                   const char* text) {
  auto* window = static_cast<KEL_QuorixGui*>(context);
  window->m_log.AddReport(static_cast<uint32_t>(level), text);
  if (!window->m_initialised.load() && level >= KEL_LEVEL_WARNING) {
    std::fprintf(stderr, "%s\n", text);
  }
}

int KEL_QuorixGui::InitConfiguration() {
  // Engines register before any command is read or any task starts.
  KEL_RegisterEngines();
  if (!m_config.Init("quorix") || !m_config.LoadConfig()) {
    StartupFailed(this, 1);
    return 0;
  }
  setWindowTitle(KEL_QUOR_PRODUCT_NAME);
  m_configUser.SetProductType(m_config.GetProductType());
  if (!m_configUser.Init()) {
    StartupFailed(this, 2);
    return 0;
  }
  if (!m_configUser.LoadConfig()) {
    KEL_GuiPrompt::Message(
        this, KEL_GuiPrompt::Warning, "Error",
        "User configuration is corrupted.\nReseting the current user profile to the default "
        "configuration.");
    if (!m_configUser.Init() || !m_configUser.InitDefConfig() || !m_configUser.SaveConfig()) {
      StartupFailed(this, 3);
      return 0;
    }
  }
  m_log.SetMaxDebugMessage(m_configUser.GetMaxLogMessage());
  return 1;
}

int KEL_QuorixGui::InitInterface() {
  QMenu* file = menuBar()->addMenu("&File");
  QAction* exit = file->addAction("E&xit");
  connect(exit, &QAction::triggered, this, &KEL_QuorixGui::Exit);
  QMenu* tools = menuBar()->addMenu("&Tools");
  QAction* console = tools->addAction(KEL_ImageIcon(":/images/quor_errors_16px.png"), "&Message Console");
  connect(console, &QAction::triggered, this, &KEL_QuorixGui::ViewMessageConsole);

  QToolBar* toolbar = addToolBar("Main");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->addAction(console);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  m_banner = new KEL_QuorStatusLabel(central, 15);
  m_banner->setFixedHeight(48);
  const QByteArray text =
      QString("%1 %2").arg(KEL_QUOR_PRODUCT_NAME, KEL_QUOR_PRODUCT_VERSION).toUtf8();
  m_banner->SetStatusString(KEL_STATUS_NEUTRAL, text.constData());
  layout->addWidget(m_banner);
  layout->addStretch();
  setCentralWidget(central);
  statusBar()->showMessage("Ready");
  // The wanted size, or less on a small screen: it never runs past the desktop.
  KEL_ResizeToScreen(this, QSize(800, 560));
  m_interfaceBuilt = 1;
  m_initialised = 1;
  KEL_REPORT(KEL_LEVEL_INFO, "%s: Started ...", KEL_QUOR_PRODUCT_NAME);
  return 1;
}

int KEL_QuorixGui::Init(QApplication* application) {
  if (!InitConfiguration() || !InitInterface()) return 0;
  show();
  application->exec();
  return 1;
}

void KEL_QuorixGui::ViewMessageConsole() {
  KEL_QuorLogDlg dialog(this, "Message Console", &m_log, 5);
  dialog.exec();
}

void KEL_QuorixGui::Exit() { close(); }
