#include "app/mainwindow/KEL_Startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/launchers/KEL_LaunchHost.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixApplication.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_SingleInstance.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptLevel.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kStartupReinstall =
    "In order to fix the problem, unisnall the currently installed product and run setup again.";

void StartupFailedBox(int step) {
  KEL_GuiPrompt::Message(
      nullptr, KEL_GuiPrompt::Critical, "Error",
      QString("Unable to load product configuration (%1).\n%2").arg(step).arg(kStartupReinstall));
}

// The launcher's host while one saved command runs without the window: no
// selection, no view, no status bar; dialogs have no parent.
class CommandModeHost : public KEL_LaunchHost {
 public:
  explicit CommandModeHost(KEL_AppContext& context) : m_context(context) {}

  QWidget* DialogParent() override { return nullptr; }
  int TakeSelection(int, int) override { return 0; }
  KEL_PathList* SelectedDirs() override { return &m_dirs; }
  KEL_PathList* SelectedFiles() override { return &m_files; }
  int SelectedFoldersText(char* buffer, size_t size) override {
    if (size) *buffer = '\0';
    return 1;
  }
  void SelectionLaunched() override {}
  void EndPendingClipboard() override {}
  // The computer root: a saved command never runs over a shown location in
  // command mode.
  KEL_ExpLocation* ShownLocation() override {
    if (!m_location) {
      m_location = std::make_unique<KEL_ExpLocation>(m_context.GetConfig(), m_context.GetConfigUser(), 0);
    }
    return m_location.get();
  }
  void KeepRowAfterSelection(int) override {}
  void RunCanceled(const KEL_TaskRef&) override {}
  void ReReadLocation() override {}
  void DecorateCommandDialog(QWidget* dialog) override { KEL_DecorateCommandDialog(dialog); }
  void SummariseRun(const KEL_TaskRef&) override {}
  void CommandsChanged() override {}

 private:
  KEL_AppContext& m_context;
  KEL_PathList m_dirs;
  KEL_PathList m_files;
  std::unique_ptr<KEL_ExpLocation> m_location;
};

}  // namespace

void KEL_DecorateCommandDialog(QWidget* dialog) {
  dialog->setWindowIcon(KEL_ImageIcon(":/images/quorix_16px.png"));
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  dialog->move(area.x() + area.width() / 2 - dialog->width() / 2,
               area.y() + area.height() / 2 - dialog->height() / 2);
}

KEL_Startup::KEL_Startup(KEL_AppContext& context, QObject* parent) : QObject(parent), m_context(context) {}

KEL_Startup::~KEL_Startup() = default;

// --- reports -------------------------------------------------------------------

void KEL_Startup::ReportCallback(void* context, int level, const char* /*unit*/, int /*line*/,
                                 const char* text) {
  auto* self = static_cast<KEL_Startup*>(context);
  const bool guiThread = QCoreApplication::instance() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
  // A box can only be shown on the GUI thread, and a debug note is no
  // reason to stop the user.
  if (self->m_logOnly || !guiThread || level < KEL_LEVEL_INFO) {
    LogCallback(context, level, nullptr, 0, text);
    return;
  }
  KEL_LevelMessage(nullptr, level, "%s", text ? text : "");
}

void KEL_Startup::LogCallback(void* context, int level, const char* /*unit*/, int /*line*/,
                              const char* text) {
  static_cast<KEL_Startup*>(context)->m_context.GetLog()->AddReport(static_cast<uint32_t>(level),
                                                                    text ? text : "");
}

void KEL_Startup::ShutdownCallback(void* /*context*/, int level, const char* /*unit*/, int /*line*/,
                                   const char* text) {
  if (level >= KEL_LEVEL_WARNING) std::fprintf(stderr, "%s\n", text ? text : "");
}

void KEL_Startup::StopCallback(void* context, int level, const char* unit, int line,
                               const char* text) {
  LogCallback(context, level, unit, line, text);
  ShutdownCallback(context, level, unit, line, text);
}

template <class Load>
int KEL_Startup::LoadQuietly(Load load) {
  void* previousContext = nullptr;
  const KEL_ErrorCallback previous = KEL_SetErrorCallback(&KEL_Startup::LogCallback, this, &previousContext);
  const int loaded = load();
  KEL_SetErrorCallback(previous, previousContext);
  return loaded;
}

// --- the command line ------------------------------------------------------------

int KEL_Startup::ParseCommandLine(int argc, char** argv) {
  if (argc <= 1) return 1;
  std::string current;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i] ? argv[i] : "";
    if (argument[0] == '-') {
      const char* name = argument + 1;
      if (!m_context.GetParams()->IsFieldExists(name)) m_context.GetParams()->AddField(name, "", 1);
      if (!*name || !m_context.GetParams()->IsFieldExists(name)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Internal error 1123.\n");
        return 0;
      }
      current = name;
      continue;
    }
    // A value before the first option stops the reading.
    if (current.empty()) return 0;
    std::string text;
    m_context.GetParams()->GetField(current.c_str(), &text);
    if (!text.empty()) text += ' ';
    text += argument;
    if (text.size() > kMaxOptionText) text.resize(kMaxOptionText);
    m_context.GetParams()->SetField(current.c_str(), text.c_str());
  }
  return 1;
}

// --- the whole program -----------------------------------------------------------

int KEL_Startup::Run(QApplication* application, int argc, char** argv) {
  // From here on every report reaches the start-up, until the window takes
  // them over.
  KEL_SetErrorCallback(&KEL_Startup::ReportCallback, this);
  ParseCommandLine(argc, argv);
  std::string exec;
  if (m_context.GetParams()->GetField("exec", &exec) && !exec.empty()) {
    return RunCommandMode(application, 1, exec);
  }
  std::string execute;
  if (m_context.GetParams()->GetField("execute", &execute) && !execute.empty()) {
    return RunCommandMode(application, 0, execute);
  }
  m_context.SetCommandMode(0);
  return RunWindowMode(application);
}

void KEL_Startup::EndWithoutWindow() {
  if (m_context.IsCommandMode()) KEL_SetErrorCallback(&KEL_Startup::StopCallback, this);
  m_context.GetTaskManager()->StopAll();
  // Reports made while the context goes away (the task manager's threads
  // end in its destructor) must not reach the log.
  KEL_SetErrorCallback(&KEL_Startup::ShutdownCallback, nullptr);
}

int KEL_Startup::RunWindowMode(QApplication* application) {
  if (!LoadConfiguration()) {
    EndWithoutWindow();
    // Nothing failed when another instance took over.
    return m_handedOver ? 0 : 1;
  }
  int result = 1;
  {
    KEL_QuorixGui window(m_context, nullptr);
    *window.GetHooks() = m_hooks;
    auto* own = qobject_cast<KEL_QuorixApplication*>(application);
    if (own) own->SetMainWindow(&window);
    ServeWindow(&window);
    if (window.AdoptContext() && window.InitInterface()) {
      int maximised = 0;
      if (!window.GetLayout()->RestoreGeometry(&maximised)) window.GetLayout()->DefaultGeometry();
      if (maximised) {
        window.showMaximized();
      } else {
        window.show();
      }
      application->exec();
      result = 0;
    }
    if (own) own->SetMainWindow(nullptr);
  }
  m_instance.reset();
  return result;
}

int KEL_Startup::RunCommandMode(QApplication* application, int byId, const std::string& value) {
  // Reports go to the log from here on: a run from a shortcut never stops
  // at a box for one.
  m_logOnly = 1;
  m_context.SetCommandMode(1);
  int exitCode = 1;
  if (LoadConfiguration()) {
    KEL_CommandInfo* info = nullptr;
    int found = 1;
    if (byId) {
      // Only a decimal id in range names a command; anything else would run
      // the first command (id 0), whatever it does.
      const std::string token = value.substr(0, value.find(' '));
      errno = 0;
      char* end = nullptr;
      const unsigned long long id = std::strtoull(token.c_str(), &end, 10);
      const bool number = !token.empty() && token.find_first_not_of("0123456789") == std::string::npos &&
                          errno == 0 && id <= UINT32_MAX;
      if (!number ||
          !m_context.GetConfigUser()->GetCommandList()->GetCommandInfo(static_cast<uint32_t>(id), &info) ||
          !info) {
        KEL_GuiPrompt::Message(nullptr, KEL_GuiPrompt::Warning, "Message",
                               QString("Invalid command id - %1").arg(QString::fromUtf8(token.c_str())));
        found = 0;
      }
    } else if (!m_context.GetConfigUser()->GetCommandList()->GetCommandInfo(value.c_str(), &info) || !info ||
               std::strcmp(info->GetName(), value.c_str()) != 0) {
      KEL_GuiPrompt::Message(nullptr, KEL_GuiPrompt::Warning, "Message",
                             QString("Invalid command name - %1").arg(QString::fromUtf8(value.c_str())));
      found = 0;
    }
    if (found) {
      m_context.SetCommandName(info->GetName());
      // The dialogs without a parent take the program's icon.
      const QIcon previousIcon = QApplication::windowIcon();
      QApplication::setWindowIcon(KEL_ImageIcon(":/images/quorix_16px.png"));
      CommandModeHost host(m_context);
      KEL_Launcher launcher(m_context, host);
      QTimer::singleShot(0, this, [this, &launcher] {
        // Only errors of this run open the console afterwards.
        const uint32_t errorsBefore = m_context.GetLog()->GetErrorCount();
        launcher.ExecuteCommand();
        if (m_context.GetLog()->GetErrorCount() > errorsBefore) {
          if (m_hooks.viewConsole) {
            m_hooks.viewConsole();
          } else {
            KEL_QuorLogDlg dialog(nullptr, "Message Console", m_context.GetLog(), 5);
            KEL_DecorateCommandDialog(&dialog);
            dialog.exec();
          }
        }
        QCoreApplication::exit(0);
      });
      KEL_REPORT(KEL_LEVEL_INFO, "%s: Started ...", KEL_QUOR_PRODUCT_NAME);
      application->exec();
      // The tasks stop before the launcher and its host go, and before the
      // exit code is read: a stop's save decides how a monitor ended.
      EndWithoutWindow();
      exitCode = launcher.GetCommandExitCode();
      QApplication::setWindowIcon(previousIcon);
      return exitCode;
    }
  }
  EndWithoutWindow();
  return exitCode;
}

// --- configuration and the single instance ---------------------------------------

int KEL_Startup::ActivatePreviousInstance() {
  m_instance = std::make_unique<KEL_SingleInstance>();
  if (m_instance->ActivateOrListen()) {
    m_instance.reset();
    // Nothing failed: a start from a terminal or a build tool says where
    // the window went and ends well.
    m_handedOver = 1;
    std::printf("%s is already running: its window was brought to the front.\n", KEL_QUOR_PRODUCT_NAME);
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

void KEL_Startup::ServeWindow(KEL_QuorixGui* window) {
  // A restart over a restored configuration closes the listener first.
  connect(window, &KEL_QuorixGui::RestartingProgram, this, [this] { m_instance.reset(); });
  if (!m_instance) return;
  connect(m_instance.get(), &KEL_SingleInstance::ActivateRequested, window, [window] { window->RestoreWindow(); });
}

int KEL_Startup::LoadConfiguration() {
  // Engines register before any command is read or any task starts.
  static const int registered = (KEL_RegisterEngines(), 1);
  (void)registered;
  const int productLoaded =
      LoadQuietly([this] { return m_context.GetConfig()->Init("quorix") && m_context.GetConfig()->LoadConfig(); });
  if (!productLoaded) {
    StartupFailedBox(1);
    return 0;
  }
  if (!m_context.IsCommandMode() && ActivatePreviousInstance()) return 0;
  m_context.GetConfigUser()->SetProductType(m_context.GetConfig()->GetProductType());
  if (!m_context.GetConfigUser()->Init()) {
    StartupFailedBox(2);
    return 0;
  }
  const int userLoaded = LoadQuietly([this] { return m_context.GetConfigUser()->LoadConfig(); });
  if (!userLoaded) {
    KEL_GuiPrompt::Message(nullptr, KEL_GuiPrompt::Warning, "Error",
                           "User configuration is corrupted.\nReseting the current user profile to the "
                           "default configuration.");
    if (!m_context.GetConfigUser()->Init() || !m_context.GetConfigUser()->InitDefConfig() ||
        !m_context.GetConfigUser()->SaveConfig()) {
      StartupFailedBox(3);
      return 0;
    }
  }
  m_context.GetLog()->SetMaxDebugMessage(m_context.GetConfigUser()->GetMaxLogMessage());
  if (!m_context.GetTaskManager()->Init(m_context.IsCommandMode())) return 0;
  return 1;
}
