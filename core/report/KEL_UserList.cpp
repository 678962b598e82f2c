/*
 * Keeps file owners in a linked list and moves them through three stores: a text block, a
 * configuration object and database rows. New owners receive the next free id, while all three
 * readers empty the list first and then pass each rebuilt owner to one shared routine that keeps
 * its stored id and raises the next one. Nodes carry a name of their own beside the owner's, which
 * the lookup for new owners uses; other name searches compare the owners' names directly. Readers
 * keep what they loaded before a failure, so callers must look at the result and not at the count.
 */
#include "core/report/KEL_UserList.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "platform/sql/KEL_SqlParams.h"
#include "platform/sql/KEL_SqlRowWriter.h"

namespace {

// Reads a decimal token after optional blanks; it must end at a blank or at
// the end of the line and fit `max`. *pos moves past the token.
int ParseNumber(const std::string& line, size_t* pos, uint64_t max, uint64_t* value) {
  // Works on a copy of the position, so a refused token leaves *pos and *value untouched.
  size_t p = *pos;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  const size_t start = p;
  uint64_t v = 0;
  while (p < line.size() && line[p] >= '0' && line[p] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(line[p] - '0');
    // Checks before multiplying so that v cannot pass `max`: for 4294967295 the text "4294967295"
    // is accepted, while a last digit of 6 gives the limit 429496728, below v = 429496729. `max`
    // must be at least 9, or the subtraction could wrap.
    if (v > (max - digit) / 10) return 0;
    v = v * 10 + digit;
    ++p;
  }
  if (p == start) return 0;
  if (p < line.size() && line[p] != ' ' && line[p] != '\t') return 0;
  *pos = p;
  *value = v;
  return 1;
}

}  // namespace

KEL_UserList::KEL_UserList() : m_list(0) { m_valid = 1; }

KEL_UserList::~KEL_UserList() { ClearAll(); }

void KEL_UserList::ClearAll() { m_list.ClearAll(); }

int KEL_UserList::AddUser(const char* name, KEL_UserInfo** user) {
  // Nameless owners skip the search, so each call with a null or empty name creates another owner
  // with its own id.
  if (name && *name) {
    if (Node* node = m_list.GetNodeByName(name)) {
      if (user) *user = node->GetItem();
      return 1;
    }
  }
  // The smart pointer keeps ownership until the list entry is complete; the early returns below
  // free the owner through it.
  std::unique_ptr<KEL_UserInfo> info(new (std::nothrow) KEL_UserInfo(name));
  Node* node = nullptr;
  if (!info || !m_list.AddItemWithId(info.get(), m_nextId, &node)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user info object");
    return 0;
  }
  if (name && *name && !node->SetName(name)) {
    // The node must leave the list before the return frees the owner, or the list would keep a
    // dangling pointer.
    m_list.DeleteListItem(node);
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user info object");
    return 0;
  }
  // The id is consumed only here, so a failed attempt leaves no gap in the numbering.
  info->SetUserId(m_nextId++);
  if (user) *user = info.get();
  info.release();
  return 1;
}

int KEL_UserList::AddLoadedUser(KEL_UserInfo* user) {
  // Takes over at once, so the failure return frees the owner. `user` must not be null, as it is
  // dereferenced on the next line.
  std::unique_ptr<KEL_UserInfo> owned(user);
  const uint32_t id = user->GetUserId();
  if (!m_list.AddItemWithId(user, id)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user info object");
    return 0;
  }
  // From here the list owns the object; `user` stays usable below because the list holds the same
  // pointer.
  owned.release();
  const char* name = user->GetUserName();
  if (*name) {
    Node* first = m_list.GetNodeById(id);
    // The node is looked up by id, and a name already set is kept. If a stored id occurs twice,
    // the later owner must not rename the node found for that id.
    if (first && !first->GetName()) first->SetName(name);
  }
  // Reading ids 0, 7 and 3 into a new list leaves the next id at 8. The reserved value is left out
  // because adding 1 to it would wrap to 0.
  if (id != KEL_NO_USER_ID && id >= m_nextId) m_nextId = id + 1;
  return 1;
}

int KEL_UserList::GetUserInfo(uint32_t id, KEL_UserInfo** user) const {
  return m_list.GetItemById(id, user);
}

int KEL_UserList::GetUserInfo(const char* name, KEL_UserInfo** user) const {
  if (!name) return 0;
  // Compares the owners' own names and not the node names, so owners whose node has no name are
  // found too. An empty `name` matches the first nameless owner.
  for (Node* node = m_list.GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetUserName(), name) == 0) {
      if (user) *user = node->GetItem();
      return 1;
    }
  }
  return 0;
}

int KEL_UserList::IsUserExists(const char* name) const { return GetUserInfo(name, nullptr); }

int KEL_UserList::DeleteUser(const char* name) {
  if (!name || !*name) return 0;
  for (Node* node = m_list.GetHead(); node; node = node->GetNext()) {
    KEL_UserInfo* info = node->GetItem();
    if (std::strcmp(info->GetUserName(), name) == 0) {
      // Removing the node does not free the owner, so it is deleted separately; `info` was fetched
      // beforehand because the node is gone by then.
      m_list.DeleteListItem(node);
      delete info;
      return 1;
    }
  }
  return 0;
}

int KEL_UserList::IsValid() const {
  const Node* head = m_list.GetHead();
  if (!head) return 0;
  // The head is the only owner when the count is 1, so testing its name is enough.
  if (m_list.GetCount() == 1 && std::strcmp(head->GetItem()->GetUserName(), "Unknown") == 0) {
    return 0;
  }
  return 1;
}

int KEL_UserList::Serialize(KEL_StringStor* store) const {
  if (!store || !store->WriteString("SOU")) return 0;
  for (Node* node = m_list.GetHead(); node; node = node->GetNext()) {
    const KEL_UserInfo* info = node->GetItem();
    // The order id, files, bytes must match the three ParseNumber calls of the text reader.
    if (!store->WriteNamedString(info->GetUserName(), "%u %u %llu", info->GetUserId(),
                                 info->GetTotalFiles(),
                                 static_cast<unsigned long long>(info->GetTotalSpace()))) {
      return 0;
    }
  }
  return store->WriteString("EOU");
}

int KEL_UserList::Deserialize(KEL_StringStor* store) {
  // Emptied before the store is checked, so even a null store leaves an empty list. The next id is
  // not reset.
  ClearAll();
  std::string line;
  if (!store || !store->GetNextString(&line) || line != "SOU") {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::Deserialize: cannot find start-of-ulist");
    return 0;
  }
  while (store->GetNextString(&line)) {
    // The end marker is the only way to succeed; running out of lines first is treated as damage.
    // It cannot be mistaken for an owner line, which has to start with a number.
    if (line == "EOU") return 1;
    size_t pos = 0;
    uint64_t id = 0, files = 0, space = 0;
    std::string name;
    // The line must go on after the total: at least the blank before the
    // (possibly empty) name.
    if (!ParseNumber(line, &pos, UINT32_MAX, &id) || !ParseNumber(line, &pos, UINT32_MAX, &files) ||
        !ParseNumber(line, &pos, UINT64_MAX, &space) || pos >= line.size() ||
        !KEL_StringStor::ReadName(line.c_str(), pos, &name)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::Deserialize: invalid data format");
      return 0;
    }
    std::unique_ptr<KEL_UserInfo> info(new (std::nothrow) KEL_UserInfo(name.c_str()));
    if (!info) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user info object");
      return 0;
    }
    info->SetUserId(static_cast<uint32_t>(id));
    info->SetTotalFiles(static_cast<uint32_t>(files));
    info->SetTotalSpace(space);
    // Ownership passes with release(), and AddLoadedUser frees the owner itself on failure, so
    // nothing is deleted here.
    if (!AddLoadedUser(info.release())) return 0;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::Deserialize: unexpected end-of-data");
  return 0;
}

int KEL_UserList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  KEL_ConfigObj* list = object->AddChildObj("UserList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::SerializeUserInfoList: unable to create UserInfo list");
    return 0;
  }
  for (Node* node = m_list.GetHead(); node; node = node->GetNext()) {
    const KEL_UserInfo* info = node->GetItem();
    // The child's name is only a label: the reader takes the owner's name from the "UserName"
    // field inside. A failure leaves the children added so far in `object`.
    KEL_ConfigObj* child = list->AddChildObj(info->GetUserName());
    if (!child || !info->Serialize(child)) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_UserList::SerializeUserInfoList: unable to create UserInfo object");
      return 0;
    }
  }
  return 1;
}

int KEL_UserList::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!object) return 0;
  const KEL_ConfigObj* list = object->GetChildObj("UserList");
  if (!list) return 1;
  for (KEL_Field* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    std::unique_ptr<KEL_UserInfo> info(new (std::nothrow) KEL_UserInfo());
    if (!info) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user info object");
      return 0;
    }
    // Fields missing from the child keep the constructor's defaults: an empty name, KEL_NO_USER_ID
    // and zero totals.
    info->Deserialize(field->AsObject());
    if (!AddLoadedUser(info.release())) return 0;
  }
  return 1;
}

int KEL_UserList::Serialize(KEL_SqlInterface* manager, const char* table) const {
  // A table name cannot be a bound parameter and becomes part of the statement text, hence the
  // identifier check before it is used.
  if (!manager || !KEL_SqlIsSafeIdentifier(table)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::Serialize: invalid table name");
    return 0;
  }
  KEL_SqlRowWriter writer;
  if (!writer.Open(manager, table, "id, tfiles, tspace, uname")) return 0;
  KEL_SqlParams params;
  int ok = 1;
  for (Node* node = m_list.GetHead(); ok && node; node = node->GetNext()) {
    const KEL_UserInfo* info = node->GetItem();
    // One parameter set serves all rows, so it is cleared before each; the values follow the
    // column order given to Open.
    params.Clear()
        .AddUInt32(info->GetUserId())
        .AddUInt32(info->GetTotalFiles())
        .AddUInt64(info->GetTotalSpace())
        .AddBinary(info->GetUserName());
    ok = writer.AddRow(params);
  }
  // Close is reached only when all rows were accepted, and its own failure also fails the save. An
  // empty list still opens and closes the writer.
  if (!ok || !writer.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
    return 0;
  }
  return 1;
}

int KEL_UserList::Deserialize(KEL_SqlInterface* manager, const char* table) {
  ClearAll();
  if (!manager || !KEL_SqlIsSafeIdentifier(table)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::Deserialize: invalid table name");
    return 0;
  }
  uint32_t st = 0;
  if (!manager->CreateStatement(&st)) return 0;
  const std::string sql =
      std::string("SELECT id, tfiles, tspace, uname FROM ") + table + " ORDER BY id";
  if (!manager->Execute(st, sql.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
    manager->DeleteStatement(st);
    return 0;
  }
  int ok = 1;
  for (;;) {
    const int row = manager->Fetch(st);
    if (row != 1) {
      // Fetch gives 1 for a row and 0 at the end of the rows; other values are errors and must not
      // pass for a complete list.
      ok = row == 0;
      break;
    }
    uint32_t id = 0, files = 0;
    uint64_t space = 0;
    std::string name;
    // Columns count from 1 in the order of the SELECT, so changing that list means changing these
    // numbers.
    if (!manager->GetUInt32(st, 1, &id) || !manager->GetUInt32(st, 2, &files) ||
        !manager->GetUInt64(st, 3, &space) || !manager->GetBinary(st, 4, &name)) {
      ok = 0;
      break;
    }
    // The name travels as a C string everywhere else; a zero byte would cut
    // it silently.
    if (name.find('\0') != std::string::npos) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_UserList::Deserialize: invalid data format");
      ok = 0;
      break;
    }
    std::unique_ptr<KEL_UserInfo> info(new (std::nothrow) KEL_UserInfo(name.c_str()));
    if (!info) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user info object");
      ok = 0;
      break;
    }
    info->SetUserId(id);
    info->SetTotalFiles(files);
    info->SetTotalSpace(space);
    if (!AddLoadedUser(info.release())) {
      ok = 0;
      break;
    }
  }
  // Failures inside the loop break instead of returning, so that the statement is released here on
  // each of those paths.
  manager->DeleteStatement(st);
  return ok;
}
