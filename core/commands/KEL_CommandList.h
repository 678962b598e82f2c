#pragma once
// The user's saved commands: one header (KEL_CommandInfo) per command in
// the user's chosen order. Each node's id is the command id and its name the
// command name; the store owns the headers. The headers are stored inside
// the user configuration (its child "CommandList"); each whole command lives
// in a file of its own below the data directory.
//
// This unit holds the headers, their stored form, the id counter and the
// lookups; adding, renaming, copying, importing and deleting commands build
// on it.
//
// No lock of its own: the user configuration's owner (the GUI thread)
// changes it; see KEL_QuorConfigUser for how other threads may read it.

#include <cstdint>
#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;

class KEL_CommandList : public KEL_List<KEL_CommandInfo*> {
 public:
  // An empty store for `config` (borrowed; it outlives the store).
  explicit KEL_CommandList(KEL_QuorConfigUser* config);
  ~KEL_CommandList() override;
  KEL_CommandList(const KEL_CommandList&) = delete;
  KEL_CommandList& operator=(const KEL_CommandList&) = delete;

  // Deletes every header and node; the next id returns to 0. 1.
  int ClearAll();

  // Clears `object`, then adds one child per header in list order, named
  // after the command. 0 after "Cannot create command object" when a child
  // cannot be made.
  int Serialize(KEL_ConfigObj* object) const;
  // Replaces the store with the headers stored as children of `object`, in
  // stored order; the next id ends above every stored id. A header that
  // cannot be made ("Cannot create command info object") or read ends with
  // 0, keeping the headers read so far.
  int Deserialize(const KEL_ConfigObj* object);

  // Appends a header (taken over) under its id and name; the next id grows
  // above its id. 0 when the node cannot be made (the caller keeps it).
  int AddCommandInfo(KEL_CommandInfo* info);

  int GetCommandInfo(const char* name, KEL_CommandInfo** info) const;
  int GetCommandInfo(uint32_t id, KEL_CommandInfo** info) const;
  // The first header, in list order, whose shortcut equals `key` exactly.
  int GetCommandByKey(const char* key, KEL_CommandInfo** info) const;
  int IsCommandExists(const char* name) const { return GetCommandInfo(name, nullptr); }

  uint32_t GetNextCommandId() const { return m_nextCommandId; }
  const char* GetUserName() const { return m_userName.c_str(); }
  void SetUserName(const char* name);
  KEL_QuorConfigUser* GetConfig() const { return m_config; }

 private:
  uint32_t m_nextCommandId = 0;
  std::string m_userName;
  KEL_QuorConfigUser* m_config;
};
