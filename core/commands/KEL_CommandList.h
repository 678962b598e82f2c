#pragma once
// The user's saved commands: one header (KEL_CommandInfo) per command in
// the user's chosen order. Each node's id is the command id and its name the
// command name; the store owns the headers. The headers are stored inside
// the user configuration (its child "CommandList", as an attached part);
// each whole command lives in a file of its own below the data directory.
//
// Files: the commands folder is "<data>/commands", or
// "<data>/users/<user name>/commands" when a user name is set; a command's
// file is "%.4ld.qzn" of its id, holding its native form (saved atomically,
// 0600). Every operation that changes the list saves the user configuration
// (except LoadCommand and SaveCommand, which touch only a command's file).
// Ids are never reused, by this run or another one on the same
// configuration: the next id is stored with the headers ("NextCommandId",
// merged as the larger when two runs save), and a command file holds its
// command's id, which every read and write of it checks.
//
// Threads: the GUI thread, the task-manager thread and engine threads use
// the store, and the user configuration's SetConfig rebuilds it. GetLock()
// (the user configuration's lists lock) is the one lock for the store AND
// the user's job list:
// every public operation here takes it; a caller that walks the list, keeps
// a header pointer or touches the jobs holds it for as long (it is
// recursive, so the operations may be called while holding it).
//
// Results: 1 success; 0 after a level-5 report where a message is named.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/config/KEL_ConfigUserPart.h"
#include "platform/containers/KEL_List.h"

class KEL_Command;
class KEL_ConfigObj;
class KEL_QuorConfigUser;

class KEL_CommandList : public KEL_List<KEL_CommandInfo *>,
                        public KEL_ConfigUserPart {
public:
  // An empty store for `config` (borrowed; it outlives the store).
  explicit KEL_CommandList(KEL_QuorConfigUser *config);
  ~KEL_CommandList() override;
  KEL_CommandList(const KEL_CommandList &) = delete;
  KEL_CommandList &operator=(const KEL_CommandList &) = delete;

  // The store attached to `user`, or none.
  static KEL_CommandList *Of(const KEL_QuorConfigUser *user);

  // A command name becomes a file name (exports, desktop entries): 1 when
  // it is non-empty, not "." or ".." and holds no "/". Every name that
  // enters the store is checked so ("Invalid command name - %s"): added,
  // imported, renamed and copied names are refused; a stored one (the
  // configuration, a restore) is reported and kept, and its exports and
  // desktop entries are refused.
  static int IsValidName(const char *name);

  // Deletes every header and node; the next id returns to 0. 1.
  int ClearAll();

  // Clears `object`, then adds one child per header in list order, named
  // after the command, and the next id ("NextCommandId"). 0 after "Cannot
  // create command object" when a child cannot be made.
  int Serialize(KEL_ConfigObj *object) const;
  // Replaces the store with the headers stored as children of `object`, in
  // stored order; the next id ends above every stored id and at least at
  // the stored next id. A header that
  // cannot be made ("Cannot create command info object") or read ends with
  // 0, keeping the headers read so far.
  int Deserialize(const KEL_ConfigObj *object);

  // The part protocol of the user configuration: the child "CommandList"
  // ("Cannot add command list config object", "Cannot serialize command
  // list"); a stored list that cannot be read leaves the store empty
  // ("Cannot deserialize command list") and the load goes on. A command
  // running now that is read again (by its id) keeps its running mark and
  // task id.
  int SavePart(KEL_ConfigObj *parent) const override;
  int LoadPart(const KEL_ConfigObj *parent, int *changed) override;
  int IsKeyInUse(const char *key) const override {
    return GetCommandByKey(key, nullptr);
  }
  // The file of each command the merge renamed or took the key of gets its
  // header's name and key.
  void TakeMergedNames(const std::vector<uint32_t> &ids) override;
  std::unique_ptr<KEL_ConfigUserPart>
  NewPart(KEL_QuorConfigUser *user) const override;

  // Appends a header (taken over) under its id and name; the next id grows
  // above its id. 0 when the node cannot be made (the caller keeps it).
  int AddCommandInfo(KEL_CommandInfo *info);

  int GetCommandInfo(const char *name, KEL_CommandInfo **info) const;
  int GetCommandInfo(uint32_t id, KEL_CommandInfo **info) const;
  // The first header, in list order, whose shortcut equals `key` exactly.
  int GetCommandByKey(const char *key, KEL_CommandInfo **info) const;
  int IsCommandExists(const char *name) const {
    return GetCommandInfo(name, nullptr);
  }

  // Gives `command` the next id that has no command file yet (another run
  // of the program may have taken ids since the list was read: the mark
  // its save holds counts; the counter grows even when a later step fails), appends its header, writes its file and saves the user
  // configuration. A failed file write removes the
  // header again. *info (when asked) gets the header, which the store
  // keeps.
  int AddCommand(KEL_Command *command, KEL_CommandInfo **info);
  // Loads a native or XML command file ("Error loading command from - %s")
  // and adds it; a name already in the store is refused ("Duplicate command
  // name - %s") and a shortcut already bound elsewhere is cleared. A name
  // that is empty, "." or ".." or holds "/" is refused ("Invalid command
  // name - %s").
  int ImportCommand(const KEL_ConfigObj *variables, const char *path,
                    KEL_CommandInfo **info);
  // The same checks for a command made elsewhere (the store copies it).
  int ImportCommand(KEL_Command *command);
  // Renames the command in its file and header ("Invalid command name -
  // %s", "Error loading command - %s", "Cannot deserialize command - %s",
  // "Cannot serialize command - %s", "Cannot save command - %s").
  int RenameCommand(const char *name, const char *newName);
  // Adds a copy under `newName` without shortcut (new id and file).
  int CopyCommand(const char *name, const char *newName);
  // The command's native file, or its XML form, written at `path`
  // ("Error exporting command to - %s").
  int ExportCommandQzn(const char *name, const char *path);
  int ExportCommandXml(const char *name, const char *path);
  // Removes the header and the file (a file already gone is no error).
  int DeleteCommand(const char *name);
  int DeleteCommand(uint32_t id);
  // Reads the file of `info` into `command` ("Error loading command - %s";
  // "Command file belongs to another command - %s" when the file holds
  // another id or type).
  int LoadCommand(const KEL_CommandInfo *info, KEL_Command *command);
  // Rewrites the command's file; its header takes the command's inputs
  // mode ("Invalid command id - %ld" when no header has its id, nothing
  // written; a readable file there that holds another command is refused:
  // "Command file belongs to another command - %s", "Error saving command -
  // %s").
  // The user configuration is not saved.
  int SaveCommand(const KEL_Command *command);
  // Moves the first command of that name one place; saves the user
  // configuration even when nothing moved and returns that result.
  int MoveCommandUp(const char *name);
  int MoveCommandDown(const char *name);

  // The path of the file of command `id`, creating the commands folder
  // when missing ("Cannot create commands directory - %s").
  int BuildCommandFileName(uint32_t id, std::string *path) const;

  std::recursive_mutex &GetLock() const;
  uint32_t GetNextCommandId() const { return m_nextCommandId; }
  const char *GetUserName() const { return m_userName.c_str(); }
  void SetUserName(const char *name);
  KEL_QuorConfigUser *GetConfig() const { return m_config; }

private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  // First node whose header satisfies `match`, or null. Caller holds the
  // lock.
  template <typename Match> Node *FindNode(Match match) const {
    for (Node *node = GetHead(); node; node = node->GetNext()) {
      if (match(*node->GetItem()))
        return node;
    }
    return nullptr;
  }
  Node *NodeNamed(const char *name) const;
  // Hands out the header of `node` when there is one; 1 when found.
  static int TakeInfo(const Node *node, KEL_CommandInfo **info);
  // The header named `name`; reports "Invalid command name - %s" when none.
  int FindNamedInfo(const char *name, KEL_CommandInfo **info) const;
  int AddImported(KEL_Command *command, KEL_CommandInfo **out);
  int SaveUserConfig();
  int LoadCommandFile(const KEL_CommandInfo *info, KEL_ConfigObj *object,
                      const char *name);
  // 1 when a command file's stored form holds command `id` of `type`;
  // else reports "Command file belongs to another command - %s".
  static int IsOwnFile(const KEL_ConfigObj &object, uint32_t id,
                       uint32_t type);
  // The header named `name` and its command file read into `object`.
  int LoadNamedCommandFile(const char *name, KEL_CommandInfo **info,
                           KEL_ConfigObj *object);
  int MoveCommand(const char *name, int up);

  // The lock of a store without user configuration.
  mutable std::recursive_mutex m_lock;
  uint32_t m_nextCommandId = 0;
  std::string m_userName;
  KEL_QuorConfigUser *m_config;
};
