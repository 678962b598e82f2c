#pragma once
// A report's totals per file owner: one KEL_UserInfo per owner name, filled
// while a run collects files and stored with the report as a text block of
// a line store or as a configuration object.
//
// The list owns its owners. Ids are handed out from 0; an owner read back
// keeps its stored id, and the next id is raised past every id read so that
// owners added later get fresh ids.
//
// Text block:
//   SOU
//   <id> <files> <bytes> <name>      one line per owner, in list order
//   EOU
// The name is written in the line store's escaped form after exactly one
// blank, so a name with blanks, leading blanks or line breaks comes back
// exactly; an owner without a name gives a line that ends with that blank.
//
// Database rows: (id, tfiles, tspace, uname) per owner in a table of the
// schema "UserList" that the caller creates (rp_<report id>_users). Every
// value is a bound parameter and the name goes in and comes back as its
// exact bytes; the table name must be a plain identifier.
//
// Thread safety: none; a caller that shares a list serialises its calls.

#include <cstdint>

#include "core/report/KEL_UserInfo.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;
class KEL_SqlInterface;
class KEL_StringStor;

class KEL_UserList : public KEL_Object {
 public:
  using Node = KEL_ListItem<KEL_UserInfo*>;

  KEL_UserList();
  ~KEL_UserList() override;
  KEL_UserList(const KEL_UserList&) = delete;
  KEL_UserList& operator=(const KEL_UserList&) = delete;

  // The owner of that name (first from the head) when a non-empty name is
  // given and one exists; else a new owner of that name with the next id,
  // appended at the tail. The owner stays the list's. 0 when it cannot be
  // made ("Cannot create user info object").
  int AddUser(const char* name, KEL_UserInfo** user);
  int GetUserInfo(uint32_t id, KEL_UserInfo** user) const;
  int GetUserInfo(const char* name, KEL_UserInfo** user) const;
  int IsUserExists(const char* name) const;
  // Removes and deletes the owner of that name. 0 for no name or no owner.
  int DeleteUser(const char* name);
  // Deletes every owner; the next id stays.
  void ClearAll();
  // 0 for an empty list or a list whose only owner is named "Unknown".
  int IsValid() const;

  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  uint32_t GetCount() const { return m_list.GetCount(); }
  uint32_t GetNextId() const { return m_nextId; }
  // Walk from GetHead() along GetNext(); each node's item is its owner.
  Node* GetHead() const { return m_list.GetHead(); }

  // Writes the text block. 0 as soon as a line cannot be written.
  int Serialize(KEL_StringStor* store) const;
  // Empties the list and reads a text block. 0 with a report on a damaged
  // block; the owners read so far stay.
  int Deserialize(KEL_StringStor* store);
  // Adds the child object "UserList" to `object` with one child per owner,
  // named after the owner. 0 with a report when an object cannot be made.
  int Serialize(KEL_ConfigObj* object) const;
  // Empties the list and reads the child "UserList" (none: an empty list
  // and 1).
  int Deserialize(const KEL_ConfigObj* object);
  // Writes one row per owner, in list order, into `table` on a statement of
  // its own. Inside a report save the rows join the save's batched
  // transaction. 0 with a report when the table name is not a plain
  // identifier or a row is refused; the rows written so far stay for the
  // save's cleanup.
  int Serialize(KEL_SqlInterface* manager, const char* table) const;
  // Empties the list and reads the rows of `table` in id order. 0 with a
  // report when the table cannot be read or a row is damaged (a name with a
  // zero byte); the owners read so far stay.
  int Deserialize(KEL_SqlInterface* manager, const char* table);

 private:
  // Appends an owner read back under its stored id (see the header comment);
  // takes ownership of `user` in every case.
  int AddLoadedUser(KEL_UserInfo* user);

  KEL_List<KEL_UserInfo*> m_list;
  uint32_t m_nextId = 0;
  uint32_t m_reportId = 0xFFFFFFFFu;
};
