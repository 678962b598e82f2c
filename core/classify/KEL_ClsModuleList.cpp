#include "core/classify/KEL_ClsModuleList.h"

#include <strings.h>

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "core/classify/KEL_ClsModule.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kInstalledIcon = "quor_plugin_16px.png";

// True when `file` names an entry directly inside `dir` (both resolved, so
// "..", repeated slashes and linked folders cannot lead elsewhere).
bool IsDirectlyInside(const std::string& file, const std::string& dir) {
  if (file.empty() || dir.empty()) return false;
  namespace fs = std::filesystem;
  const fs::path path = fs::path(file).lexically_normal();
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code error;
  const fs::path parent = fs::canonical(path.parent_path(), error);
  if (error) return false;
  const fs::path folder = fs::canonical(dir, error);
  return !error && parent == folder;
}

}  // namespace

KEL_ClsModuleList::~KEL_ClsModuleList() { KEL_List<KEL_ClsModuleInfo*>::ClearAll(); }

int KEL_ClsModuleList::ClearAll() {
  KEL_List<KEL_ClsModuleInfo*>::ClearAll();
  RemoveAll();
  return 1;
}

int KEL_ClsModuleList::AddModule(const KEL_ClsModuleInfo* header) {
  if (!header) return 0;
  if (GetNodeByName(header->GetModuleName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - already exists", header->GetModuleName());
    return 0;
  }
  std::unique_ptr<KEL_ClsModuleInfo> copy(new (std::nothrow) KEL_ClsModuleInfo());
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
    return 0;
  }
  if (!copy->SetContent(header)) return 0;
  if (!AddItem(copy.get(), copy->GetModuleName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
    return 0;
  }
  copy.release();
  return 1;
}

int KEL_ClsModuleList::GetModule(const char* name, KEL_ClsModuleInfo** header) const {
  return GetItemByName(name, header);
}

int KEL_ClsModuleList::Serialize(KEL_ConfigObj* parent) const {
  if (!parent) return 0;
  KEL_ConfigObj* list = parent->AddChildObj("ModuleList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_ClsModuleList::SerializeModuleInfoList: unable to create ModuleInfo list");
    return 0;
  }
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    KEL_ConfigObj* child = list->AddChildObj(node->GetItem()->GetModuleName());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_ClsModuleList::SerializeModuleInfoList: unable to create ModuleInfo object");
      return 0;
    }
    if (!node->GetItem()->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_ClsModuleList::Deserialize(const KEL_ConfigObj* parent) {
  ClearAll();
  if (!parent) return 0;
  const KEL_ConfigObj* list = parent->GetChildObj("ModuleList");
  if (!list) return 1;
  for (const KEL_Field* field = list->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    std::unique_ptr<KEL_ClsModuleInfo> header(new (std::nothrow) KEL_ClsModuleInfo());
    if (!header) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
      return 0;
    }
    if (!header->Deserialize(field->AsObject(), 0)) return 0;
    if (!AddItem(header.get(), header->GetModuleName())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
      return 0;
    }
    header.release();
  }
  return 1;
}

int KEL_ClsModuleList::ImportModule(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                    const char* file) {
  std::unique_ptr<KEL_ClsModule> module(new (std::nothrow) KEL_ClsModule(user));
  if (!module || !module->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create classification plugin");
    return 0;
  }
  if (!module->Load(file)) return 0;
  return ImportModule(config, user, module.get());
}

int KEL_ClsModuleList::ImportModule(KEL_QuorConfig*, KEL_QuorConfigUser* user,
                                    KEL_ClsModule* module) {
  if (!module || !user) return 0;
  // Only a plug-in checked whole is installed: its name becomes a file name.
  if (!module->Validate()) return 0;
  const char* name = module->GetModuleName();
  // Names differing only in letter case would share one file wherever case
  // is ignored, so they count as the same plug-in.
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    if (strcasecmp(node->GetItem()->GetModuleName(), name) == 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s - already exists", name);
      return 0;
    }
  }
  std::string dir;
  if (!user->GetUserPluginsDirectory(&dir, 1)) return 0;
  m_installDir = dir;
  const std::string path = dir + "/" + name + ".qzn";

  const std::string oldFile = module->GetFileName();
  const std::string oldIcon = module->GetIconName();
  const int existed = KEL_IsPathExists(path.c_str());
  module->SetIconName(kInstalledIcon);
  if (module->Save(path.c_str()) && AddModule(module)) return 1;
  // Leave nothing of this call behind: the written file, and the caller's
  // plug-in as it was.
  if (!existed) KEL_DeleteFile(path.c_str());
  module->SetFileName(oldFile.c_str());
  module->SetIconName(oldIcon.c_str());
  return 0;
}

int KEL_ClsModuleList::UpdateModule(KEL_QuorConfig*, KEL_QuorConfigUser*, KEL_ClsModule* module) {
  if (!module) return 0;
  KEL_ClsModuleInfo* header = nullptr;
  if (!GetModule(module->GetModuleName(), &header)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", module->GetModuleName());
    return 0;
  }
  if (!module->Validate()) return 0;
  // The stored file name is data from the configuration file: write only
  // into the user's plug-ins folder.
  if (!IsDirectlyInside(header->GetFileName(), m_installDir) ||
      !module->Save(header->GetFileName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error saving plugin - %s", module->GetModuleName());
    return 0;
  }
  if (!*module->GetIconName()) module->SetIconName(header->GetIconName());
  return header->SetContent(module);
}

int KEL_ClsModuleList::DeleteModule(const char* name) {
  if (!name) return 0;
  Node* node = GetNodeByName(name);
  if (!node) return 0;
  std::unique_ptr<KEL_ClsModuleInfo> header(node->GetItem());
  DeleteListItem(node);
  // Only files this list installed are deleted: a header may name the
  // product's own plug-ins or, in an edited configuration, any file.
  const std::string file = header->GetFileName();
  if (IsDirectlyInside(file, m_installDir)) {
    KEL_DeleteFile(file.c_str());
    const std::string backup = file + ".bak";
    if (KEL_IsPathExists(backup.c_str())) KEL_DeleteFile(backup.c_str());
  }
  return 1;
}
