/*
 * Runs the plug-ins dialog and moves the user configuration to and from a file by way of a
 * KEL_ConfigObj, a set of named fields. Export serialises the live configuration into such an
 * object, takes the passwords out and saves it. Import loads one, passes it through a row of
 * checks, and replaces some of its fields with present ones before the live configuration reads
 * it. Up to that point the live configuration is untouched, so a refusal simply returns; a failure
 * from there on is undone from a copy taken earlier.
 */
#include "app/mainwindow/KEL_ConfigTools.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_ConfigToolsHost.h"
#include "gui/classify/KEL_ClsPluginsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr const char* kFilter = "Quorix Configuration Files (*.qzn)";
constexpr size_t kBackupPathSize = 4096;
constexpr size_t kFieldSize = 256;

// Never part of a backup.
constexpr const char* kSecretFields[] = {"EmailPassword", "OdbcPassword", "ServerPassword",
                                         "ServerConnectPassword"};
// The account's own folders: a restore keeps the present ones.
constexpr const char* kFolderFields[] = {"DataDirectory", "HttpdDirectory", "TemplatesDirectory",
                                         "ProcessLogsDirectory"};

bool IsSecret(const char* name) {
  for (const char* secret : kSecretFields)
    if (std::strcmp(secret, name) == 0) return true;
  return false;
}

// The fields of `complete` (a backup as it is written now) that `backup`
// lacks, or holds as a value where a section belongs (and the reverse),
// joined by ", "; past the first ten, only their number is told.
std::string MissingFields(const KEL_ConfigObj& complete, const KEL_ConfigObj& backup) {
  constexpr size_t kNamed = 10;
  std::string missing;
  size_t count = 0;
  for (const KEL_Field* field = complete.GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    const char* name = field->GetName();
    // Passwords are in a fresh Serialize but not in a backup; without this skip each exported file
    // would be refused as incomplete.
    if (!name || IsSecret(name)) continue;
    KEL_Field* found = nullptr;
    if (backup.GetFieldByName(name, &found) && found && found->IsObject() == field->IsObject())
      continue;
    // Counting goes on past ten so that the remainder is right: with 12 fields missing, ten are
    // named and the text ends in " and 2 more".
    if (++count > kNamed) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (count > kNamed) missing += " and " + std::to_string(count - kNamed) + " more";
  return missing;
}

// An unknown user folder gives an empty string, so the file dialogs get no start folder.
QString UserFolder() {
  char dir[kBackupPathSize];
  if (!KEL_GetUserDir(dir, sizeof(dir))) return QString();
  return QFile::decodeName(dir);
}

// Empty when the path cannot be normalised; both callers test for that before they use the file.
std::string NormalisedBackup(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  char out[kBackupPathSize];
  if (!KEL_NormalizePath(bytes.constData(), out, sizeof(out), 0)) return {};
  return out;
}

// A text field of at most kFieldSize - 1 bytes; false when missing.
bool ReadField(const KEL_ConfigObj& object, const char* name, std::string* value) {
  if (!object.GetField(name, value)) return false;
  // A longer value is cut, not refused: 300 bytes become the first 255.
  if (value->size() >= kFieldSize) value->resize(kFieldSize - 1);
  return true;
}

}  // namespace

KEL_ConfigTools::KEL_ConfigTools(KEL_AppContext& context, KEL_ConfigToolsHost& host)
    : m_context(context), m_host(host) {}

void KEL_ConfigTools::ManagePlugins() {
  KEL_ClsPluginsDlg dialog(m_host.ToolsParent(), m_context);
  dialog.FillPluginList();
  dialog.exec();
}

void KEL_ConfigTools::ExportConfig() {
  KEL_ConfigObj object("Config");
  const QString chosen = KEL_GuiPrompt::GetSaveFileName(
      m_host.ToolsParent(), "Export Quorix Configuration File", UserFolder(), kFilter);
  if (chosen.isEmpty()) return;
  const std::string path = NormalisedBackup(chosen);
  // The result is carried on in `ok`, so a failed Serialize, an unusable path and a failed Save
  // end in the same message.
  int ok = m_context.GetConfigUser()->Serialize(&object);
  // Must come before Save, which writes what the object holds.
  for (const char* field : kSecretFields) object.DeleteField(field);
  // A failed save leaves a file already at the path as it was.
  ok = ok && !path.empty() && object.Save(path.c_str());
  if (!ok) {
    KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Warning, "Message",
                           "Unable to export Quorix configuration.\nThe configuration file "
                           "could not be written; a file already there was left as it was.");
    return;
  }
  KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Information, "Message",
                         "Quorix configuration exported.");
}

void KEL_ConfigTools::ImportConfig() {
  // Tests and tells in one: true means the user has been told and the import must stop.
  const auto tasksActive = [this] {
    if (m_context.GetTaskManager()->GetPendingTaskCount() == 0 && m_context.GetTaskManager()->GetRunningTaskCount() == 0) {
      return false;
    }
    KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Information, "Message",
                           "Unable to import Quorix configuration while tasks are pending or "
                           "running.\nWait for them to end or stop them, then try again.");
    return true;
  };
  if (tasksActive()) return;
  KEL_ConfigObj object("Config");
  const QString chosen = KEL_GuiPrompt::GetOpenFileName(
      m_host.ToolsParent(), "Import Quorix Configuration File", UserFolder(), kFilter);
  if (chosen.isEmpty()) return;
  const std::string path = NormalisedBackup(chosen);
  if (path.empty() || !object.Load(path.c_str())) {
    KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Warning, "Message",
                           "Unable to import Quorix configuration.\nThe specified configuration "
                           "file cannot be read: it is damaged or cut short.\nThe present "
                           "configuration is unchanged.");
    return;
  }

  std::string version;
  std::string platform;
  // A file that loads can still be something else: it must give a version that parses to nonzero
  // and exactly this program's platform tag. Reading stops at the first test that fails.
  if (!ReadField(object, "Version", &version) || KEL_GetAbsVersion(version.c_str()) == 0 ||
      !ReadField(object, "Platform", &platform) ||
      platform != KEL_QuorConfigUser::GetPlatformTag()) {
    KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Warning, "Message",
                           "The specified Quorix configuration file is invalid.");
    return;
  }
  // Only a strictly newer version is refused; a backup from the same or an older version goes on
  // to the field check.
  if (KEL_GetAbsVersion(KEL_QUOR_PRODUCT_VERSION) < KEL_GetAbsVersion(version.c_str())) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Unable to import Quorix configuration.\nThe specified configuration file is "
                  "saved by a newer Quorix v%s",
                  version.c_str());
    KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Warning, "Message", QString::fromUtf8(text));
    return;
  }
  // The configuration in use, kept aside; it also gives the list of
  // fields a whole backup holds.
  KEL_ConfigObj aside("Config");
  if (!m_context.GetConfigUser()->Serialize(&aside)) return;
  const std::string missing = MissingFields(aside, object);
  if (!missing.empty()) {
    KEL_GuiPrompt::Message(
        m_host.ToolsParent(), KEL_GuiPrompt::Warning, "Message",
        QString::fromUtf8(("Unable to import Quorix configuration.\nThe specified configuration "
                           "file is incomplete; it lacks: " +
                           missing + ".\nThe present configuration is unchanged.")
                              .c_str()));
    return;
  }
  // A periodic job may have started a task while the chooser was open.
  if (tasksActive()) return;
  // The passwords are never in a backup, and the folders are this
  // account's: the present ones stay.
  for (const char* field : kSecretFields) object.DeleteField(field);
  // These edits must follow MissingFields, which compares the backup as it was loaded. The folder
  // values come from `aside`, the copy of the configuration in use.
  for (const char* field : kFolderFields) {
    std::string own;
    if (aside.GetField(field, &own)) object.SetField(field, own.c_str());
  }
  // Undoes both failures the same way: a Deserialize that stopped half-way, and one that succeeded
  // but could not be saved. In each case the configuration is read back from `aside`.
  const auto putBack = [&] {
    m_context.GetConfigUser()->Deserialize(&aside, KEL_UCFG_ALL);
    KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Warning, "Message",
                           "Unable to import Quorix configuration.\nThe present configuration "
                           "was restored.");
  };
  // Deserialize may stop half-way; SaveConfig replaces the file whole or
  // not at all.
  if (!m_context.GetConfigUser()->Deserialize(&object, KEL_UCFG_ALL) || !m_context.GetConfigUser()->SaveConfig()) {
    putBack();
    return;
  }
  const std::string program = KEL_GetExeFileNameString();
  if (program.empty()) return;
  KEL_GuiPrompt::Message(m_host.ToolsParent(), KEL_GuiPrompt::Information, "Message",
                         "Quorix configuration imported.\nThe folders of this account were kept "
                         "(folder settings in the backup are ignored).\nIn order to apply "
                         "changes, the application should be restarted.");
  // Last, because the host's restart ends this process; the message has to be shown before it.
  m_host.RestartWithRestoredConfig(program);
}
