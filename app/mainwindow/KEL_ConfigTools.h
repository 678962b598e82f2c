#pragma once
// The Tools menu's configuration entries: the plug-ins manager, and the
// backup (export) and restore (import) of the user configuration.
//
// A backup is the user configuration as the configuration store saves it,
// without the stored passwords: the file leaves the user's private folder,
// so it holds no secret (a restore keeps the passwords there are). It is
// written 0600 through the store's atomic save.
//
// A restore accepts only a whole backup: every field a backup writes (the
// list is what Serialize writes now, less the passwords) must be there, a
// section as a section; a damaged, cut or incomplete file is refused with a
// message naming what is missing. The folders of this account (data,
// templates, web and process-log folders) are kept: a backup made by
// another account or on another machine would otherwise send saved
// commands and later saves to folders that are not this user's. The
// configuration in use is kept aside and put back when the restore fails.
//
// A restore takes effect through the host's restart. It is refused while
// any task is pending, running or paused: ending the process would cut a
// copy or move in the middle of a file.
//
// GUI thread only. The context and the host are borrowed and outlive it.
#include <QObject>

class KEL_AppContext;
class KEL_ConfigToolsHost;

class KEL_ConfigTools : public QObject {
  Q_OBJECT

 public:
  KEL_ConfigTools(KEL_AppContext& context, KEL_ConfigToolsHost& host);
  ~KEL_ConfigTools() override = default;
  KEL_ConfigTools(const KEL_ConfigTools&) = delete;
  KEL_ConfigTools& operator=(const KEL_ConfigTools&) = delete;

 public slots:
  void ManagePlugins();
  void ExportConfig();
  void ImportConfig();

 private:
  KEL_AppContext& m_context;
  KEL_ConfigToolsHost& m_host;
};
