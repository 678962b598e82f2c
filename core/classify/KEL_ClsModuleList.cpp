/*
 * Keeps the user's installed plug-in headers in step with the plug-in files on disk. LoadPart
 * reads the stored list and, when that fails or gives nothing, rebuilds it with
 * InitDefaultPlugins, which sends each product plug-in through RegisterPlugin, LoadPluginFile and
 * AddModule. ImportModule, UpdateModule and DeleteModule change a file and its header together.
 * The last two touch files only directly inside m_installDir, so that folder has to be set first,
 * by OnUserInit, CopyUnstored, SetInstallDirectory or an import. New headers stay in a unique_ptr
 * until AddItem accepts them, then belong to the list.
 */
#include "core/classify/KEL_ClsModuleList.h"

#include <strings.h>

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "core/classify/KEL_ClsModule.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_Dir.h"
#include "platform/file/KEL_File.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr const char* kInstalledIcon = "quor_plugin_16px.png";
// Holds a plug-in name of KEL_CLS_TEXT_MAX (255) bytes and its terminator.
constexpr size_t kTextWidth = 256;
constexpr size_t kPathWidth = 4096;

struct PluginRow {
  const char* name;
  const char* icon;
};

// The name is also the file name: RegisterPlugin looks for "Movies and Video Files.qzn" in the
// product's folder. It has to fit the 64 bytes of tagKEL_PLUGIN_INFO::name, terminator included.
// The table order becomes the list order.
constexpr PluginRow kDefaultPlugins[] = {
    {"Default File Classification Plugin", "quor_plugin_16px.png"},
    {"Extension-Based Classification Plugin", "quor_plugin_16px.png"},
    {"Simple File Classification Plugin", "quor_plugin_16px.png"},
    {"User-Based Classification Plugin", "quor_user_16px.png"},
    {"Modification Time Classification Plugin", "quor_time_16px.png"},
    {"Creation Time Classification Plugin", "quor_time_16px.png"},
    {"Access Time Classification Plugin", "quor_time_16px.png"},
    {"Size-Based Classification Plugin", "quor_size_16px.png"},
    {"Movies and Video Files", "quor_video_16px.png"},
    {"Hidden Movies and Video Files", "quor_video_16px.png"},
    {"Music and Audio Files", "quor_music_16px.png"},
    {"Hidden Music and Audio Files", "quor_music_16px.png"},
    {"Pictures and Image Files", "quor_image_16px.png"},
    {"Hidden Pictures and Image Files", "quor_image_16px.png"},
};

// True when `file` names an entry directly inside `dir` (both resolved, so
// "..", repeated slashes and linked folders cannot lead elsewhere).
bool IsDirectlyInside(const std::string& file, const std::string& dir) {
  if (file.empty() || dir.empty()) return false;
  namespace fs = std::filesystem;
  // Normalising first exposes paths that name no entry: "/p/x/.." becomes "/p/", whose last part
  // is empty, and is refused below.
  const fs::path path = fs::path(file).lexically_normal();
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code error;
  // Only the parent is resolved, so the file itself need not exist, but its folder must, as
  // canonical fails on a missing path. For the folder "/p", "/p/a.qzn" passes and "/p/sub/a.qzn"
  // does not, because its parent is "/p/sub".
  const fs::path parent = fs::canonical(path.parent_path(), error);
  if (error) return false;
  const fs::path folder = fs::canonical(dir, error);
  return !error && parent == folder;
}

}  // namespace

KEL_ClsModuleList::~KEL_ClsModuleList() { KEL_List<KEL_ClsModuleInfo*>::ClearAll(); }

KEL_ClsModuleList* KEL_ClsModuleList::Of(const KEL_QuorConfigUser* user) {
  // The cast gives null both when no part is attached and when the part is of another type.
  return user ? dynamic_cast<KEL_ClsModuleList*>(user->GetPart(KEL_USER_PART_PLUGINS)) : nullptr;
}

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
  // The caller keeps its own object; for a whole plug-in only the header fields are copied.
  // SetContent makes no version check, so a header needing a newer program can be listed.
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
  // The old entries go before the argument is looked at, so even a null parent leaves an empty
  // list.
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
    // One unreadable header ends the read, with those before it still listed. LoadPart then falls
    // back to InitDefaultPlugins, which clears them first.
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
  // The loaded plug-in is destroyed on return; the list keeps just the header copy made by
  // AddModule.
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
    // AddModule compares names exactly and would accept "movies" beside "Movies", so this wider
    // test has to come before anything is written.
    if (strcasecmp(node->GetItem()->GetModuleName(), name) == 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s - already exists", name);
      return 0;
    }
  }
  std::string dir;
  if (!user->GetUserPluginsDirectory(&dir, 1)) return 0;
  // Records the folder written to, so that UpdateModule and DeleteModule accept the new file as
  // one of this list's own.
  m_installDir = dir;
  const std::string path = dir + "/" + name + ".qzn";

  // Copied as strings, since the calls below change both fields and a kept pointer would no longer
  // give the old text.
  const std::string oldFile = module->GetFileName();
  const std::string oldIcon = module->GetIconName();
  // Asked before Save, because afterwards the file exists either way and the clean-up could not
  // tell whether this call created it.
  const int existed = KEL_IsPathExists(path.c_str());
  module->SetIconName(kInstalledIcon);
  // The order matters: Save gives the plug-in its installed file name, and AddModule then copies
  // that name into the header.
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
  // SetContent copies an empty icon name like any other text, so the installed icon is filled in
  // first or it would be lost.
  if (!*module->GetIconName()) module->SetIconName(header->GetIconName());
  return header->SetContent(module);
}

int KEL_ClsModuleList::DeleteModule(const char* name) {
  if (!name) return 0;
  Node* node = GetNodeByName(name);
  if (!node) return 0;
  // Takes over the header before its node goes, so the file name can still be read below; the
  // header is destroyed on return.
  std::unique_ptr<KEL_ClsModuleInfo> header(node->GetItem());
  DeleteListItem(node);
  // Only files this list installed are deleted: a header may name the
  // product's own plug-ins or, in an edited configuration, any file.
  const std::string file = header->GetFileName();
  // With no install directory set this is false, and only the entry is removed.
  if (IsDirectlyInside(file, m_installDir)) {
    KEL_DeleteFile(file.c_str());
    // The backup name only adds a suffix, as in "a.qzn.bak", so it lies in the folder just
    // checked.
    const std::string backup = file + ".bak";
    if (KEL_IsPathExists(backup.c_str())) KEL_DeleteFile(backup.c_str());
  }
  return 1;
}

// --- the part protocol -------------------------------------------------------------

int KEL_ClsModuleList::LoadPart(const KEL_ConfigObj* parent, int* changed) {
  // A failed read and an empty list are treated alike. The changed flag is set only when the
  // rebuilt list has entries, and the result is 1 in either case.
  if (!Deserialize(parent) || GetCount() == 0) {
    // A product without its plug-in files (moved, or installed without
    // them) still starts with the user's settings: classification just has
    // nothing to offer until plug-ins are there.
    if (InitDefaultPlugins()) {
      *changed = 1;
    } else {
      KEL_REPORT(KEL_LEVEL_WARNING, "No classification plug-ins found in %s",
                 ProductPluginsDirectory().c_str());
    }
  }
  return 1;
}

void KEL_ClsModuleList::OnUserInit() {
  // Uninstalling deletes files only in the folder that installing writes to.
  std::string installDir;
  // If the folder is not available, m_installDir keeps its value, which is empty on a new list.
  if (m_user && m_user->GetUserPluginsDirectory(&installDir, 0)) SetInstallDirectory(installDir.c_str());
}

std::unique_ptr<KEL_ConfigUserPart> KEL_ClsModuleList::NewPart(KEL_QuorConfigUser* user) const {
  return std::unique_ptr<KEL_ConfigUserPart>(new (std::nothrow) KEL_ClsModuleList(user));
}

void KEL_ClsModuleList::CopyUnstored(const KEL_ConfigUserPart& other) {
  // The install directory is not part of what Serialize writes, so a copy made through the stored
  // form would lack it.
  if (const auto* list = dynamic_cast<const KEL_ClsModuleList*>(&other)) m_installDir = list->m_installDir;
}

std::string KEL_ClsModuleList::ProductPluginsDirectory() const {
  return m_user ? m_user->GetProductPluginsDirectory() : std::string("/plugins");
}

// --- plug-in registration -------------------------------------------------------

int KEL_ClsModuleList::AddDefaultPlugin(PluginInfoList* rows, const char* name,
                                        const char* icon) {
  if (!rows || !name) return 0;
  // A repeated name counts as success, and the first row keeps its icon.
  if (rows->GetNodeByName(name)) return 1;
  std::unique_ptr<tagKEL_PLUGIN_INFO> row(new (std::nothrow) tagKEL_PLUGIN_INFO());
  if (!row) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(sizeof(tagKEL_PLUGIN_INFO)));
    return 0;
  }
  KEL_StrnCpy(row->name, name, sizeof(row->name));
  KEL_StrnCpy(row->icon, icon ? icon : "", sizeof(row->icon));
  if (!rows->AddItem(row.get(), name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add default plugin - %s", name);
    return 0;
  }
  row.release();
  return 1;
}

int KEL_ClsModuleList::GetDefaultPlugins(PluginInfoList* rows) {
  if (!rows) return 0;
  ClearDefaultPlugins(rows);
  for (const PluginRow& row : kDefaultPlugins) {
    if (!AddDefaultPlugin(rows, row.name, row.icon)) return 0;
  }
  return 1;
}

int KEL_ClsModuleList::ClearDefaultPlugins(PluginInfoList* rows) {
  if (!rows) return 0;
  rows->ClearAll();
  rows->RemoveAll();
  return 1;
}

int KEL_ClsModuleList::LoadPluginFile(const char* path, KEL_ClsModule* module) {
  // The whole plug-in is read and checked before it is installed, so a
  // damaged file or one with unusable names never reaches the list.
  return module->Load(path) && module->Validate() ? 1 : 0;
}

int KEL_ClsModuleList::RegisterPlugin(const char* name, const char* icon, int fromProduct) {
  if (!name || !*name) return 0;
  std::string path;
  if (fromProduct) {
    path = ProductPluginsDirectory() + "/" + name + ".qzn";
  } else {
    std::string pluginsDir;
    if (!m_user || !m_user->GetUserPluginsDirectory(&pluginsDir, 1)) return 0;
    path = pluginsDir + "/" + name + ".qzn";
  }
  char normalized[kPathWidth] = {};
  if (!KEL_NormalizePath(path.c_str(), normalized, sizeof(normalized), 0)) return 0;
  if (!KEL_IsFileExists(normalized)) return 0;

  KEL_ClsModule module(m_user);
  // A file that exists but cannot be used is skipped with result 1, while a missing file gives 0
  // above. A result of 1 therefore does not prove that an entry was added.
  if (!LoadPluginFile(normalized, &module)) return 1;
  // Replaces any file name read from the plug-in itself, so the header points to where the file
  // was found.
  module.SetFileName(normalized);
  module.SetIconName(icon ? icon : "");
  // The entry is listed under the name inside the plug-in; the name passed in only locates the
  // file.
  return AddModule(&module);
}

int KEL_ClsModuleList::InitDefaultPlugins() {
  ClearAll();
  PluginInfoList rows;
  if (!GetDefaultPlugins(&rows)) {
    ClearDefaultPlugins(&rows);
    return 0;
  }
  for (PluginInfoList::Node* node = rows.GetHead(); node; node = node->GetNext()) {
    RegisterPlugin(node->GetItem()->name, node->GetItem()->icon, 1);
  }
  ClearDefaultPlugins(&rows);
  // Single failures in the loop are ignored: one registered plug-in is enough for success.
  return GetCount() > 0 ? 1 : 0;
}

int KEL_ClsModuleList::GetUnregisteredPlugins(KEL_List<uint32_t>* names) {
  if (!names) return 0;
  char dir[kPathWidth] = {};
  if (!KEL_NormalizePath(ProductPluginsDirectory().c_str(), dir, sizeof(dir), 1)) return 0;
  KEL_Dir listing(dir, "*.qzn", KEL_DIR_FILES_ONLY);
  if (!listing.IsValid()) return 0;
  for (uint32_t i = 0; i < listing.GetCount(); ++i) {
    char name[kTextWidth] = {};
    KEL_QuorExtractName(listing.GetEntry(i), name, sizeof(name));
    // Only the names matter in this list, so each item is 0. Names already present on entry are
    // kept and count towards the result.
    if (*name && !GetModule(name, nullptr) && !names->GetNodeByName(name)) names->AddItem(0, name);
  }
  return names->GetCount() > 0 ? 1 : 0;
}

int KEL_ClsModuleList::GetCustomPlugins(PluginInfoList* rows, KEL_List<uint32_t>* names) {
  if (!rows || !names) return 0;
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    const char* name = node->GetItem()->GetModuleName();
    // Custom means installed but not in the given default rows, wherever the file lies.
    if (!rows->GetNodeByName(name)) names->AddItem(0, name);
  }
  return 1;
}

int KEL_ClsModuleList::ReregisterCustomPlugins(KEL_List<uint32_t>* names) {
  if (!names) return 0;
  for (KEL_List<uint32_t>::Node* node = names->GetHead(); node; node = node->GetNext()) {
    // Looks in the user's folder, and a name with no file there is not listed again. The icon is
    // the general one, whatever the entry had before.
    RegisterPlugin(node->GetName(), kInstalledIcon, 0);
  }
  return 1;
}

int KEL_ClsModuleList::ValidatePlugins() {
  KEL_List<uint32_t> unregistered;
  // A result of 0 covers both an unreadable folder and one with nothing new; either way the list
  // is left as it is.
  if (!GetUnregisteredPlugins(&unregistered)) return 1;
  PluginInfoList rows;
  if (!GetDefaultPlugins(&rows)) {
    ClearDefaultPlugins(&rows);
    return 0;
  }
  KEL_List<uint32_t> custom;
  // Has to run before InitDefaultPlugins, which empties the list. With the defaults and an added
  // "My Files", this collects "My Files", the rebuild registers the defaults, and "My Files" is
  // then appended after them.
  GetCustomPlugins(&rows, &custom);
  ClearDefaultPlugins(&rows);
  if (!InitDefaultPlugins()) return 0;
  ReregisterCustomPlugins(&custom);
  return 1;
}
