// The main window's configuration backup and restore (Tools menu) and the
// plug-ins manager's opener.
//
// A backup is the user configuration as the configuration store saves it,
// without the stored passwords: the file leaves the user's private folder,
// so it holds no secret (a restore keeps the passwords there are). It is
// written 0600 through the store's atomic save.
//
// A restore takes effect through a restart: the configuration is saved, the
// instance listener closed, a new instance started and this process ends at
// once with 0, skipping the window's shut-down so that no window setting is
// written over the restored configuration. It is refused while any task is
// pending, running or paused: ending the process would cut a copy or move
// in the middle of a file.
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_SingleInstance.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/plugins/KEL_ClsPluginsDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr const char* kFilter = "Quorix Configuration Files (*.qzn)";
constexpr size_t kPathSize = 4096;
constexpr size_t kFieldSize = 256;

// Never part of a backup.
constexpr const char* kSecretFields[] = {"EmailPassword", "OdbcPassword", "ServerPassword",
                                         "ServerConnectPassword"};

QString UserFolder() {
  char dir[kPathSize];
  if (!KEL_GetUserDir(dir, sizeof(dir))) return QString();
  return QFile::decodeName(dir);
}

std::string Normalised(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  char out[kPathSize];
  if (!KEL_NormalizePath(bytes.constData(), out, sizeof(out), 0)) return {};
  return out;
}

// A text field of at most kFieldSize - 1 bytes; false when missing.
bool ReadField(const KEL_ConfigObj& object, const char* name, std::string* value) {
  if (!object.GetField(name, value)) return false;
  if (value->size() >= kFieldSize) value->resize(kFieldSize - 1);
  return true;
}

}  // namespace

void KEL_QuorixGui::ManagePlugins() {
  KEL_ClsPluginsDlg dialog(this, &m_config, &m_configUser);
  dialog.FillPluginList();
  dialog.exec();
}

void KEL_QuorixGui::ExportConfig() {
  KEL_ConfigObj object("Config");
  const QString chosen = KEL_GuiPrompt::GetSaveFileName(
      this, "Export Quorix Configuration File", UserFolder(), kFilter);
  if (chosen.isEmpty()) return;
  if (!m_configUser.Serialize(&object)) return;
  for (const char* field : kSecretFields) object.DeleteField(field);
  const std::string path = Normalised(chosen);
  if (path.empty() || !object.Save(path.c_str())) return;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "Quorix configuration exported.");
}

void KEL_QuorixGui::ImportConfig() {
  const auto tasksActive = [this] {
    if (m_taskManager.GetPendingTaskCount() == 0 && m_taskManager.GetRunningTaskCount() == 0) {
      return false;
    }
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Unable to import Quorix configuration while tasks are pending or "
                           "running.\nWait for them to end or stop them, then try again.");
    return true;
  };
  if (tasksActive()) return;
  KEL_ConfigObj object("Config");
  const QString chosen = KEL_GuiPrompt::GetOpenFileName(
      this, "Import Quorix Configuration File", UserFolder(), kFilter);
  if (chosen.isEmpty()) return;
  const std::string path = Normalised(chosen);
  if (path.empty() || !object.Load(path.c_str())) return;

  std::string version;
  std::string platform;
  if (!ReadField(object, "Version", &version) || KEL_GetAbsVersion(version.c_str()) == 0 ||
      !ReadField(object, "Platform", &platform) ||
      platform != KEL_QuorConfigUser::GetPlatformTag()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                           "The specified Quorix configuration file is invalid.");
    return;
  }
  if (KEL_GetAbsVersion(KEL_QUOR_PRODUCT_VERSION) < KEL_GetAbsVersion(version.c_str())) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Unable to import Quorix configuration.\nThe specified configuration file is "
                  "saved by a newer Quorix v%s",
                  version.c_str());
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", QString::fromUtf8(text));
    return;
  }
  // A periodic job may have started a task while the chooser was open.
  if (tasksActive()) return;
  // The passwords are never in a backup: the present ones stay.
  for (const char* field : kSecretFields) object.DeleteField(field);
  if (!m_configUser.Deserialize(&object, KEL_UCFG_ALL)) {
    // Undo a partial import.
    m_configUser.LoadConfig();
    return;
  }
  if (!m_configUser.SaveConfig()) return;
  const std::string program = KEL_GetExeFileNameString();
  if (program.empty()) return;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "Quorix configuration imported.\nIn order to apply changes, the "
                         "application should be restarted.");
  // From here on nothing of this window is saved again.
  m_interfaceBuilt = 0;
  if (m_hooks.restartProgram) {
    m_hooks.restartProgram();
    return;
  }
  // The new instance must find no listener, or it would hand itself over
  // to this one and stop.
  m_instance.reset();
  KEL_VirtualProcess* process = KEL_CreateProcessArgv({program}, nullptr);
  if (!process) {
    // The restored configuration is saved; it applies at the next start.
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start %s", program.c_str());
    return;
  }
  delete process;  // the child runs on
  std::_Exit(0);
}
