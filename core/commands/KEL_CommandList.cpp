/*
 * Keeps a user's commands as an ordered list of headers in memory, while each whole command lives
 * in a file named by its id below the data folder. The headers travel inside the user
 * configuration through SavePart and LoadPart. Work on one command finds its header, loads its
 * file, checks that the file carries the same id and type, and then changes or exports it. New ids
 * come from m_nextCommandId, which is stored with the list so that a deleted command's id is not
 * handed out again. The list is guarded by a recursive lock, because the methods call each other
 * while holding it.
 */
#include "core/commands/KEL_CommandList.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

// A user name becomes a folder name: one plain component only.
bool IsPlainName(const std::string &name) {
  // Keeps the folder inside "/users": the name ".." would give "/users/../commands", which is the
  // folder used when no user name is set.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

// Command folders hold the user's commands: private like every user folder.
int MakeFolder(const std::string &path) {
  // A folder that already exists is taken as it is, its mode included; only one made here is set
  // to 0700.
  if (KEL_IsPathExists(path.c_str()))
    return 1;
  if (!KEL_CreateDirectory(path.c_str()))
    return 0;
  return ::chmod(path.c_str(), 0700) == 0 ? 1 : 0;
}

// Reports a name that cannot serve as a file name; 1 when it can.
int CheckName(const char *name) {
  if (KEL_CommandList::IsValidName(name))
    return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command name - %s", name ? name : "");
  return 0;
}

} // namespace

int KEL_CommandList::IsValidName(const char *name) {
  // The null test must come first, since IsPlainName builds a std::string from the pointer.
  return name && IsPlainName(name) ? 1 : 0;
}

KEL_CommandList::KEL_CommandList(KEL_QuorConfigUser *config)
    : m_config(config) {}

// Names the base's clear directly, so destruction does not take the lock, which may belong to
// m_config.
KEL_CommandList::~KEL_CommandList() { KEL_List<KEL_CommandInfo *>::ClearAll(); }

KEL_CommandList *KEL_CommandList::Of(const KEL_QuorConfigUser *user) {
  // The cast gives none when the part stored under this key is not a command list.
  return user ? dynamic_cast<KEL_CommandList *>(
                    user->GetPart(KEL_USER_PART_COMMANDS))
              : nullptr;
}

std::recursive_mutex &KEL_CommandList::GetLock() const {
  // With a configuration the list shares its lists lock, so changing the list and saving the
  // configuration happen under one lock. The list's own lock serves only a list without a
  // configuration.
  return m_config ? m_config->GetListsLock() : m_lock;
}

int KEL_CommandList::SavePart(KEL_ConfigObj *parent) const {
  KEL_ConfigObj *commands = parent->AddChildObj("CommandList");
  if (!commands) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add command list config object");
    return 0;
  }
  if (!Serialize(commands)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize command list");
    return 0;
  }
  return 1;
}

int KEL_CommandList::LoadPart(const KEL_ConfigObj *parent, int *) {
  const KEL_ConfigObj *commands = parent->GetChildObj("CommandList");
  // A configuration without the child leaves the present list untouched and counts as loaded.
  if (!commands)
    return 1;
  Guard guard(GetLock());
  // A command running now stays marked as running (with its task) when the
  // list is read again: that is this process's state, never the file's.
  std::vector<std::pair<uint32_t, uint32_t>> running;
  // Ids and task ids are copied out, not header pointers, because Deserialize drops the present
  // headers and makes new ones.
  for (Node *node = GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->IsRunning())
      running.emplace_back(node->GetItem()->GetId(), node->GetItem()->GetTaskId());
  }
  if (!Deserialize(commands)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize command list");
    // A half-read list is not kept, and the load still returns 1. Ids then start from 0 again, and
    // AddCommand steps over those whose files exist.
    ClearAll();
  }
  for (const auto &[id, task] : running) {
    KEL_CommandInfo *info = nullptr;
    // A command that was running but is no longer in the list that was read is passed over.
    if (!GetCommandInfo(id, &info))
      continue;
    info->SetRunning(1);
    info->SetTaskId(task);
  }
  return 1;
}

std::unique_ptr<KEL_ConfigUserPart>
KEL_CommandList::NewPart(KEL_QuorConfigUser *user) const {
  return std::unique_ptr<KEL_ConfigUserPart>(new (std::nothrow)
                                                 KEL_CommandList(user));
}

int KEL_CommandList::ClearAll() {
  Guard guard(GetLock());
  KEL_List<KEL_CommandInfo *>::ClearAll();
  RemoveAll();
  // Deserialize relies on this reset: it raises the next id again from the headers and the stored
  // mark.
  m_nextCommandId = 0;
  return 1;
}

void KEL_CommandList::SetUserName(const char *name) {
  Guard guard(GetLock());
  // The name is not checked here; BuildCommandFileName refuses one that is not a plain folder name
  // when a path is needed.
  m_userName.assign(name ? name : "");
  if (m_userName.size() > KEL_COMMAND_TEXT_MAX)
    m_userName.resize(KEL_COMMAND_TEXT_MAX);
}

int KEL_CommandList::Serialize(KEL_ConfigObj *object) const {
  if (!object)
    return 0;
  Guard guard(GetLock());
  object->Clear();
  for (Node *node = GetHead(); node; node = node->GetNext()) {
    KEL_CommandInfo *info = node->GetItem();
    // The order of the children is the order of the list, which is how MoveCommand's result is
    // kept. Deserialize takes the name from the header's own "Name" field, not from the child's
    // name.
    KEL_ConfigObj *child = object->AddChildObj(info->GetName());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command object");
      return 0;
    }
    if (!info->Serialize(child))
      return 0;
  }
  // The mark is a plain field beside the child objects; Deserialize tells them apart with
  // IsObject.
  return object->AddField(KEL_COMMAND_ID_MARK, m_nextCommandId) ? 1 : 0;
}

int KEL_CommandList::AddCommandInfo(KEL_CommandInfo *info) {
  if (!info)
    return 0;
  Guard guard(GetLock());
  Node *node = nullptr;
  // On success the list holds the pointer; on 0 it stays with the caller, which is why Deserialize
  // releases its unique_ptr only after this call.
  if (!AddItemWithId(info, info->GetId(), &node))
    return 0;
  node->SetName(info->GetName());
  // Keeps the next id above every id added: with next id 3, a header with id 7 makes it 8.
  // KEL_COMMAND_NONE is left out because adding 1 to it would wrap to 0.
  if (info->GetId() != KEL_COMMAND_NONE && info->GetId() >= m_nextCommandId) {
    m_nextCommandId = info->GetId() + 1;
  }
  return 1;
}

int KEL_CommandList::Deserialize(const KEL_ConfigObj *object) {
  Guard guard(GetLock());
  ClearAll();
  if (!object)
    return 0;
  // Walked from the head: a lookup by index would start over for each entry.
  for (const KEL_Field *field = object->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    if (!field->IsObject())
      continue;
    std::unique_ptr<KEL_CommandInfo> info(new (std::nothrow) KEL_CommandInfo());
    if (!info) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command info object");
      return 0;
    }
    // One header that cannot be read ends the whole read. The headers added before it stay in the
    // list, and LoadPart clears them.
    if (!info->Deserialize(field->AsObject()))
      return 0;
    // Kept and listed, so the user sees it and can rename it; exports and
    // desktop entries refuse it.
    CheckName(info->GetName());
    if (!AddCommandInfo(info.get())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command info object");
      return 0;
    }
    info.release();
  }
  // Ids handed out and since deleted stay used: a list without the mark
  // (written by an earlier release) ends above its headers.
  uint32_t mark = 0;
  // The mark can only raise the next id. Headers 2 and 5 alone give 6; with a stored mark of 9 it
  // becomes 9, so 6 to 8 are not handed out again.
  if (object->GetField(KEL_COMMAND_ID_MARK, &mark) && mark > m_nextCommandId)
    m_nextCommandId = mark;
  return 1;
}

int KEL_CommandList::TakeInfo(const Node *node, KEL_CommandInfo **info) {
  if (!node)
    return 0;
  // A caller may pass none to ask only whether the command exists, as AddImported does. The header
  // handed out still belongs to the list and is gone once the command is deleted or the list is
  // cleared or read again.
  if (info)
    *info = node->GetItem();
  return 1;
}

int KEL_CommandList::GetCommandInfo(const char *name,
                                    KEL_CommandInfo **info) const {
  Guard guard(GetLock());
  return TakeInfo(NodeNamed(name), info);
}

KEL_CommandList::Node *KEL_CommandList::NodeNamed(const char *name) const {
  if (!name)
    return nullptr;
  return FindNode([name](const KEL_CommandInfo &item) {
    return std::strcmp(item.GetName(), name) == 0;
  });
}

int KEL_CommandList::GetCommandInfo(uint32_t id, KEL_CommandInfo **info) const {
  Guard guard(GetLock());
  return TakeInfo(FindNode([id](const KEL_CommandInfo &item) {
                    return item.GetId() == id;
                  }),
                  info);
}

int KEL_CommandList::GetCommandByKey(const char *key,
                                     KEL_CommandInfo **info) const {
  if (!key)
    return 0;
  Guard guard(GetLock());
  return TakeInfo(FindNode([key](const KEL_CommandInfo &item) {
                    // An exact comparison, so the key must be spelled just as the shortcut was
                    // stored.
                    return std::strcmp(item.GetShortcut(), key) == 0;
                  }),
                  info);
}

int KEL_CommandList::FindNamedInfo(const char *name,
                                   KEL_CommandInfo **info) const {
  if (!GetCommandInfo(name, info)) {
    // The name goes into the report as text, so callers rule out a null name before they come
    // here.
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command name - %s", name);
    return 0;
  }
  return 1;
}

// ---- files -----------------------------------------------------------------

int KEL_CommandList::BuildCommandFileName(uint32_t id,
                                          std::string *path) const {
  // Besides building the path this makes the folders that are missing, so even a lookup can create
  // them. Id 7 for user "guest" gives "/users/guest/commands/0007.qzn" below the data folder;
  // without a user name the "/users/guest" part falls away.
  if (!path || !m_config)
    return 0;
  std::string dir = m_config->GetDataDirectory();
  // A configuration that was never set up has no data folder: without this
  // check the commands would land in "/commands".
  if (dir.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create commands directory - %s",
               "no data folder is set");
    return 0;
  }
  std::string user;
  {
    // Only the copy of the name needs the lock; the folder work below uses the copy.
    Guard guard(GetLock());
    user = m_userName;
  }
  bool made = true;
  if (!user.empty()) {
    if (!IsPlainName(user)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid user name - %s", user.c_str());
      return 0;
    }
    dir += "/users";
    // Folders are made from the outermost inwards. After a failure the inner ones are not tried,
    // and the single report below covers all of them.
    made = MakeFolder(dir);
    dir += "/" + user;
    made = made && MakeFolder(dir);
  }
  dir += "/commands";
  if (!made || !MakeFolder(dir)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create commands directory - %s",
               dir.c_str());
    return 0;
  }
  char name[32];
  // Four digits are the least, not the most: id 12345 gives "/12345.qzn". The largest 32-bit id
  // has ten digits, so the buffer is long enough.
  std::snprintf(name, sizeof(name), "/%.4ld.qzn", static_cast<long>(id));
  *path = dir + name;
  return 1;
}

int KEL_CommandList::SaveUserConfig() {
  // Without a configuration there is nothing to save, and that counts as success.
  return m_config ? m_config->SaveConfig() : 1;
}

int KEL_CommandList::LoadCommandFile(const KEL_CommandInfo *info,
                                     KEL_ConfigObj *object, const char *name) {
  std::string path;
  if (!BuildCommandFileName(info->GetId(), &path) || !object->Load(path.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading command - %s", name);
    return 0;
  }
  // Callers get 1 only for a file that matches the header, so they may change and write it back
  // under the same id. The name passed in serves the report alone.
  return IsOwnFile(*object, info->GetId(), info->GetType());
}

int KEL_CommandList::IsOwnFile(const KEL_ConfigObj &object, uint32_t id,
                               uint32_t type) {
  uint32_t storedId = KEL_COMMAND_NONE;
  uint32_t storedType = KEL_COMMAND_NONE;
  // The path depends on the id alone, so the contents must show whose file it is. The name is not
  // compared: a file may still hold an older name than its header, which TakeMergedNames depends
  // on.
  if (object.GetField("Id", &storedId) && storedId == id &&
      object.GetField("Type", &storedType) && storedType == type)
    return 1;
  std::string name;
  object.GetField("Name", &name);
  KEL_REPORT(KEL_LEVEL_ERROR, "Command file belongs to another command - %s",
             name.c_str());
  return 0;
}

int KEL_CommandList::LoadNamedCommandFile(const char *name,
                                          KEL_CommandInfo **info,
                                          KEL_ConfigObj *object) {
  // The second call reads *info, so info must not be none here, unlike in GetCommandInfo.
  return FindNamedInfo(name, info) && LoadCommandFile(*info, object, name);
}

// Gives the command a new id, lists its header, writes its file and saves the configuration, in
// that order. If the file cannot be written the header is taken out again. If only the
// configuration save fails, header and file stay, 0 is returned and *out is not set.
int KEL_CommandList::AddCommand(KEL_Command *command, KEL_CommandInfo **out) {
  if (!command || !CheckName(command->GetName()))
    return 0;
  Guard guard(GetLock());
  // Ids another run handed out since this list was read: its save holds
  // their mark.
  KEL_ConfigObj stored("QuorConf");
  const KEL_ConfigObj *headers = nullptr;
  uint32_t mark = 0;
  if (m_config && m_config->ReadChangedFile(&stored) &&
      (headers = stored.GetChildObj("CommandList")) &&
      headers->GetField(KEL_COMMAND_ID_MARK, &mark) && mark > m_nextCommandId)
    m_nextCommandId = mark;
  std::unique_ptr<KEL_CommandInfo> info(command->CreateCommandInfo());
  if (!info)
    return 0;
  // Another run of the program may have given this id to a command of its
  // own since this list was read: its file is there, so the next id is
  // taken.
  std::string path;
  uint32_t id = m_nextCommandId;
  for (struct stat st {};; ++id) {
    if (!BuildCommandFileName(id, &path)) {
      m_nextCommandId = id + 1;
      return 0;
    }
    // Only ENOENT shows that the name is free; any other outcome moves on to the next id. lstat
    // does not follow links, so a link without a target also counts as taken. With next id 4 and
    // files 0004 and 0005 present, the command gets 6.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
      break;
  }
  // Moved on before the steps that can fail, so a failed add uses up its id.
  m_nextCommandId = id + 1;
  info->SetId(id);
  // Header and command need the same id: the file is written from the command and later checked
  // against the header by IsOwnFile.
  command->SetId(id);
  Node *node = nullptr;
  if (!AddItemWithId(info.get(), id, &node)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command info object");
    return 0;
  }
  node->SetName(info->GetName());
  // The list refers to the header from here on, so the failure path below removes the node first
  // and then deletes the header itself.
  KEL_CommandInfo *header = info.release();

  KEL_ConfigObj object("Command");
  // The file is written before the configuration, so the saved list does not name a command whose
  // file could not be written.
  if (!command->Serialize(&object) || !object.Save(path.c_str())) {
    DeleteListItem(node);
    delete header;
    return 0;
  }
  if (!SaveUserConfig())
    return 0;
  if (out)
    *out = header;
  return 1;
}

int KEL_CommandList::ImportCommand(const KEL_ConfigObj *variables,
                                   const char *path, KEL_CommandInfo **out) {
  // A local command is enough: AddCommand makes a separate header and writes the rest to the file.
  KEL_Command command(m_config);
  if (!path || !command.Load(variables, path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading command from - %s",
               path ? path : "");
    return 0;
  }
  return AddImported(&command, out);
}

// The caller's command is changed by this: it receives the new id and loses a shortcut that is
// already in use.
int KEL_CommandList::ImportCommand(KEL_Command *command) {
  if (!command)
    return 0;
  return AddImported(command, nullptr);
}

// A name already taken refuses the import; a shortcut already taken is
// dropped rather than shared.
int KEL_CommandList::AddImported(KEL_Command *command, KEL_CommandInfo **out) {
  if (!CheckName(command->GetName()))
    return 0;
  // Held over both the name check and the add, so the name cannot be taken in between.
  Guard guard(GetLock());
  if (GetCommandInfo(command->GetName(), nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate command name - %s",
               command->GetName());
    return 0;
  }
  if (m_config && m_config->IsShortcutInUse(command->GetShortcut())) {
    // Reported before the shortcut is cleared, because the report shows it.
    KEL_QuorConfigUser::ReportKeyCleared(command->GetShortcut(),
                                         command->GetName());
    command->SetShortcut("");
  }
  return AddCommand(command, out);
}

int KEL_CommandList::RenameCommand(const char *name, const char *newName) {
  if (!name || !CheckName(newName))
    return 0;
  Guard guard(GetLock());
  KEL_CommandInfo *info = nullptr;
  KEL_ConfigObj object("Command");
  if (!LoadNamedCommandFile(name, &info, &object))
    return 0;
  // The name may be the header's own text: keep a copy for the reports.
  const std::string oldName = name;
  KEL_Command command(m_config);
  if (!command.Deserialize(&object)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize command - %s",
               oldName.c_str());
    return 0;
  }
  // The whole command is read and written back, as the name is stored in the command file as well
  // as in the header.
  command.SetName(newName);
  if (!command.Serialize(&object)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize command - %s",
               oldName.c_str());
    return 0;
  }
  std::string path;
  // The file comes first: if it cannot be saved, the header and the node keep the old name.
  if (!BuildCommandFileName(info->GetId(), &path) ||
      !object.Save(path.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save command - %s", oldName.c_str());
    return 0;
  }
  info->SetName(newName);
  // The node carries a second copy of the name, which has to follow the header's.
  if (Node *node = GetNodeById(info->GetId()))
    node->SetName(newName);
  return SaveUserConfig();
}

int KEL_CommandList::CopyCommand(const char *name, const char *newName) {
  if (!name || !CheckName(newName))
    return 0;
  Guard guard(GetLock());
  KEL_CommandInfo *info = nullptr;
  KEL_ConfigObj object("Command");
  if (!LoadNamedCommandFile(name, &info, &object))
    return 0;
  KEL_Command command(m_config);
  if (!command.Deserialize(&object)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize command - %s", name);
    return 0;
  }
  command.SetName(newName);
  // Two commands must not share a shortcut, so the copy starts without one. The id read from the
  // file does not matter, since AddCommand replaces it.
  command.SetShortcut("");
  return AddCommand(&command, nullptr);
}

int KEL_CommandList::ExportCommandQzn(const char *name, const char *path) {
  if (!name || !path)
    return 0;
  Guard guard(GetLock());
  KEL_CommandInfo *info = nullptr;
  KEL_ConfigObj object("Command");
  if (!LoadNamedCommandFile(name, &info, &object))
    return 0;
  // The loaded object is saved as it is, without a pass through KEL_Command, so the export is the
  // stored native form, id included.
  if (!object.Save(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error exporting command to - %s", path);
    return 0;
  }
  return 1;
}

int KEL_CommandList::ExportCommandXml(const char *name, const char *path) {
  if (!name || !path)
    return 0;
  Guard guard(GetLock());
  KEL_CommandInfo *info = nullptr;
  KEL_ConfigObj object("Command");
  if (!LoadNamedCommandFile(name, &info, &object))
    return 0;
  // The XML form is written by the command and its operation, so here the file must first be read
  // into a whole command.
  KEL_Command command(m_config);
  if (!command.Deserialize(&object)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize command - %s", name);
    return 0;
  }
  if (!command.ExportXml(path, KEL_COMMAND_XML_CREATE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error exporting command to - %s", path);
    return 0;
  }
  return 1;
}

int KEL_CommandList::DeleteCommand(const char *name) {
  if (!name)
    return 0;
  Guard guard(GetLock());
  KEL_CommandInfo *info = nullptr;
  if (!FindNamedInfo(name, &info))
    return 0;
  // The name may be the text of the header that this call deletes, so it is not used afterwards.
  return DeleteCommand(info->GetId());
}

int KEL_CommandList::DeleteCommand(uint32_t id) {
  Guard guard(GetLock());
  Node *node = GetNodeById(id);
  if (!node) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command id - %ld",
               static_cast<long>(id));
    return 0;
  }
  std::string path;
  // Done before anything is removed: without a path, the header and the files both stay.
  if (!BuildCommandFileName(id, &path))
    return 0;
  // A file already gone still lets the header go; the save's backup goes
  // with the file.
  KEL_DeleteFile(path.c_str());
  KEL_DeleteFile((path + ".bak").c_str());
  // Taken out of the node first, because the node is gone after DeleteListItem. The next id is not
  // lowered: deleting id 7, the highest, still leaves 8 as the next.
  KEL_CommandInfo *info = node->GetItem();
  DeleteListItem(node);
  delete info;
  return SaveUserConfig();
}

int KEL_CommandList::LoadCommand(const KEL_CommandInfo *info,
                                 KEL_Command *command) {
  if (!info || !command)
    return 0;
  Guard guard(GetLock());
  const std::string name = info->GetName();
  KEL_ConfigObj object("Command");
  if (!LoadCommandFile(info, &object, name.c_str()))
    return 0;
  // The command gets what its file holds. Run figures and start times kept only in the list's
  // header are not copied over, and a failed read leaves the command partly filled.
  return command->Deserialize(&object);
}

int KEL_CommandList::SaveCommand(const KEL_Command *command) {
  if (!command)
    return 0;
  Guard guard(GetLock());
  KEL_CommandInfo *info = nullptr;
  // Only a command already in the list can be saved; a new one goes through AddCommand, which
  // gives it an id.
  if (!GetCommandInfo(command->GetId(), &info)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command id - %ld",
               static_cast<long>(command->GetId()));
    return 0;
  }
  std::string path;
  if (!BuildCommandFileName(command->GetId(), &path))
    return 0;
  // The file there may be another command's (an id handed out again by an
  // earlier release): never written over. One that cannot be read is.
  KEL_ConfigObj object("Command");
  if (object.Load(path.c_str()) &&
      !IsOwnFile(object, command->GetId(), command->GetType())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error saving command - %s",
               command->GetName());
    return 0;
  }
  // The object still holds the old file's contents from the check above.
  object.Clear();
  if (!command->Serialize(&object)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize command - %s",
               command->GetName());
    return 0;
  }
  if (!object.Save(path.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error saving command - %s",
               command->GetName());
    return 0;
  }
  // Of the header only the inputs mode follows the command; name, shortcut and figures stay as
  // listed. The configuration is not saved here, so the mode is stored with its next save.
  info->SetInputsMode(command->GetInputsMode());
  return 1;
}

int KEL_CommandList::MoveCommand(const char *name, int up) {
  Guard guard(GetLock());
  if (Node *node = NodeNamed(name)) {
    if (up) {
      // Moving up is the previous node changing places with its next one: in A, B, C, moving C up
      // swaps B with C and gives A, C, B.
      SwapWithNext(node->GetPrev());
    } else {
      SwapWithNext(node);
    }
  }
  // Saves even when no command has the name, so the result tells whether the save worked and not
  // whether anything moved.
  return SaveUserConfig();
}

int KEL_CommandList::MoveCommandUp(const char *name) {
  return MoveCommand(name, 1);
}
int KEL_CommandList::MoveCommandDown(const char *name) {
  return MoveCommand(name, 0);
}

// Here the header is right and the file follows it, the reverse of SaveCommand: each listed
// command's name and shortcut are copied from the header into its file. An unknown id or a file
// that cannot be read is passed over, and the remaining ids are still handled.
void KEL_CommandList::TakeMergedNames(const std::vector<uint32_t> &ids) {
  Guard guard(GetLock());
  for (const uint32_t id : ids) {
    KEL_CommandInfo *info = nullptr;
    if (!GetCommandInfo(id, &info))
      continue;
    const std::string name = info->GetName();
    KEL_ConfigObj object("Command");
    KEL_Command command(m_config);
    if (!LoadCommandFile(info, &object, name.c_str()) ||
        !command.Deserialize(&object))
      continue;
    command.SetName(name.c_str());
    command.SetShortcut(info->GetShortcut());
    // The result is not looked at, so a command that cannot be saved does not stop the others;
    // SaveCommand reports a failed write itself.
    SaveCommand(&command);
  }
}
