#pragma once
// The user's installed classification plug-ins: headers only, in the order
// they were added, each node named by its plug-in name (unique, compared
// exactly). The list owns the headers. It is stored in the user
// configuration (an attached part) as the child object "ModuleList"; a
// stored list that is missing or empty is rebuilt from the product's
// plug-ins, and a new product version registers them again.
//
// Installing writes the plug-in, checked whole (Validate), as
// "<plugins folder>/<plug-in name>.qzn" in the user's plug-ins folder (see
// KEL_QuorConfigUser::GetUserPluginsDirectory) and adds its header; a failed
// installation leaves neither file nor entry. Uninstalling deletes a file
// only when it lies directly in that folder (the install directory): files
// named by stored headers elsewhere, such as the product's own plug-ins,
// are never deleted.
//
// No lock: the user configuration's owner serialises access.

#include <cstdint>
#include <memory>
#include <string>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/config/KEL_ConfigUserPart.h"
#include "platform/containers/KEL_List.h"

class KEL_ClsModule;
class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

class KEL_ClsModuleList : public KEL_List<KEL_ClsModuleInfo*>, public KEL_ConfigUserPart {
 public:
  // One row of the default plug-in table.
  struct tagKEL_PLUGIN_INFO {
    char name[64];
    char icon[64];
  };
  using PluginInfoList = KEL_List<tagKEL_PLUGIN_INFO*>;

  // The plug-ins of `user` (borrowed, it outlives the list; none: the
  // product's plug-ins cannot be registered).
  explicit KEL_ClsModuleList(KEL_QuorConfigUser* user = nullptr) : m_user(user) { m_valid = 1; }
  ~KEL_ClsModuleList() override;
  KEL_ClsModuleList(const KEL_ClsModuleList&) = delete;
  KEL_ClsModuleList& operator=(const KEL_ClsModuleList&) = delete;

  // The list attached to `user`, or none.
  static KEL_ClsModuleList* Of(const KEL_QuorConfigUser* user);

  // Appends a copy of `header`. 0 after "%s - already exists" for a name
  // installed already, "Cannot create module info object", or when the copy
  // fails.
  int AddModule(const KEL_ClsModuleInfo* header);
  // Loads a plug-in file (.qzn or .xml) for `user` and installs it as
  // below. 0 when it cannot be loaded.
  int ImportModule(KEL_QuorConfig* config, KEL_QuorConfigUser* user, const char* file);
  // Installs a loaded plug-in: refused when it does not validate, when a
  // plug-in of that name (in any letter case) is installed ("%s - already
  // exists", nothing written), or when the user's plug-ins folder cannot be
  // made. The plug-in is then saved to its installed file (its file name
  // and icon name change to the installed ones) and its header added. 1 or
  // 0; on 0 no file of this call remains.
  int ImportModule(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ClsModule* module);
  // Rewrites the installed file of the plug-in of the same name with the
  // given content and copies its header into the list (an empty icon name
  // keeps the installed one). 0 after "Invalid plugin name - %s" for a name
  // not installed, when the plug-in does not validate, or after "Error
  // saving plugin - %s" (also for an installed file outside the install
  // directory, such as a product plug-in); the installed file and header
  // are then unchanged.
  int UpdateModule(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ClsModule* module);
  // Removes and destroys the header of that name and deletes its file when
  // the file lies in the install directory; the entry goes even when the
  // file cannot be deleted. 0 for a null or unknown name.
  int DeleteModule(const char* name);
  // The installed header of that name (owned by the list).
  int GetModule(const char* name, KEL_ClsModuleInfo** header) const;
  // Destroys every header. 1.
  int ClearAll();

  // Adds to `parent` a child "ModuleList" (also when empty) with one child
  // per plug-in, named by its name, in list order. 0 after a report.
  int Serialize(KEL_ConfigObj* parent) const;
  // Replaces the list with the headers stored in the child "ModuleList"
  // (read without the version check); without that child the list stays
  // empty and the result is 1. 0 when a header cannot be made or read.
  int Deserialize(const KEL_ConfigObj* parent);

  // The user's plug-ins folder, the only place DeleteModule deletes files
  // in; set when the user configuration finds its folders (empty: no file
  // is ever deleted).
  void SetInstallDirectory(const char* dir) { m_installDir.assign(dir ? dir : ""); }
  const char* GetInstallDirectory() const { return m_installDir.c_str(); }

  // --- the product's plug-ins -------------------------------------------
  int GetDefaultPlugins(PluginInfoList* rows);
  int AddDefaultPlugin(PluginInfoList* rows, const char* name, const char* icon);
  int ClearDefaultPlugins(PluginInfoList* rows);
  int RegisterPlugin(const char* name, const char* icon, int fromProduct);
  int InitDefaultPlugins();
  int GetUnregisteredPlugins(KEL_List<uint32_t>* names);
  int GetCustomPlugins(PluginInfoList* rows, KEL_List<uint32_t>* names);
  int ReregisterCustomPlugins(KEL_List<uint32_t>* names);
  int ValidatePlugins();

  // --- the part protocol of the user configuration ----------------------
  // A stored list that is missing, unreadable or empty is replaced by the
  // product's plug-ins (only a warning, "No classification plug-ins found in
  // %s", when there are none).
  int SavePart(KEL_ConfigObj* parent) const override { return Serialize(parent); }
  int LoadPart(const KEL_ConfigObj* parent, int* changed) override;
  int OnVersionChange() override { return ValidatePlugins(); }
  void OnUserInit() override;
  std::unique_ptr<KEL_ConfigUserPart> NewPart(KEL_QuorConfigUser* user) const override;
  void CopyUnstored(const KEL_ConfigUserPart& other) override;

 private:
  // Reads one plug-in file into `module` and checks it; 0 when the file is
  // to be skipped (the reader reported why).
  int LoadPluginFile(const char* path, KEL_ClsModule* module);
  std::string ProductPluginsDirectory() const;

  KEL_QuorConfigUser* m_user;  // borrowed
  std::string m_installDir;
};
