/*
 * Maps directory paths to numeric ids in both directions and moves the table to and from
 * configuration objects, text blocks and database rows. The name table owns the nodes and their
 * text; the id table, both indexes and the last-answer shortcut merely point at those nodes, so
 * they must be filled after it and emptied before it. AddPath is the one place where pairs enter,
 * whether from a new lookup, a copy or a reader. Writers walk the pairs through ForEach, and
 * readers clear the table before they start.
 */
#include "core/report/KEL_QuorPathHash.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "platform/sql/KEL_SqlParams.h"
#include "platform/sql/KEL_SqlRowWriter.h"

namespace {

// A whole text as an unsigned 32-bit decimal number (no sign, no blanks).
int ParseId(const char* text, size_t length, uint32_t* id) {
  // The limit is tested after each digit, so the 64-bit value cannot overflow however long the
  // text is. "42" passes through 4 to 42, while "4294967296" is refused at its last digit. Leading
  // zeros are accepted, and `id` is written only on success.
  if (!text || length == 0) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > UINT32_MAX) return 0;
  }
  *id = static_cast<uint32_t>(v);
  return 1;
}

}  // namespace

KEL_QuorPathHash::KEL_QuorPathHash() { m_valid = 1; }

KEL_QuorPathHash::~KEL_QuorPathHash() = default;

KEL_QuorPathHash::KEL_QuorPathHash(const KEL_QuorPathHash& other) : KEL_Object() {
  // A copy that stops half-way shows up as an object whose m_valid is 0.
  m_valid = CopyFrom(other);
}

KEL_QuorPathHash& KEL_QuorPathHash::operator=(const KEL_QuorPathHash& other) {
  // CopyFrom starts by clearing this table, so assigning a table to itself without this test would
  // empty it.
  if (this != &other) m_valid = CopyFrom(other);
  return *this;
}

int KEL_QuorPathHash::CopyFrom(const KEL_QuorPathHash& other) {
  ClearAll();
  // Adding in the other table's stored order puts every path at the same
  // place of the same bucket.
  const int ok = other.ForEach([this](uint32_t id, const char* path) { return AddPath(id, path); });
  m_nextId = other.m_nextId;
  return ok;
}

uint32_t KEL_QuorPathHash::GetPathId(const char* path) {
  if (!path || !*path) return KEL_NO_PATH_ID;
  // The files of one folder come one after another: the path asked for
  // last answers without a lookup.
  if (m_lastAsked && std::strcmp(m_lastAsked->GetName(), path) == 0) return m_lastAsked->GetItem();
  auto found = m_byPath.find(std::string_view(path));
  if (found != m_byPath.end()) {
    m_lastAsked = found->second;
    return found->second->GetItem();
  }
  const uint32_t id = m_nextId;
  if (!AddPath(id, path)) return KEL_NO_PATH_ID;
  // The path was not in the index a moment ago, so this finds the node AddPath has just put there.
  m_lastAsked = m_byPath.find(std::string_view(path))->second;
  return id;
}

int KEL_QuorPathHash::AddPath(uint32_t id, const char* path) {
  if (!path || !*path) return 0;
  KEL_ListItem<uint32_t>* node = nullptr;
  // The name table comes first because the other tables store the node it makes.
  if (!m_names.AddItem(id, path, &node)) return 0;
  if (!m_ids.AddItem(node, id)) {
    // Keep both tables in step: drop the name entry just added (the tail of
    // its bucket).
    m_names.GetBucket(KEL_NameHashTable<uint32_t>::HashName(path))->DeleteListItem(node);
    return 0;
  }
  // emplace keeps an entry already there: the first pair added answers.
  m_byPath.emplace(std::string_view(node->GetName()), node);
  m_byId.emplace(id, node);
  ++m_count;
  // With a next id of 3, adding id 7 moves it to 8, while adding id 2 leaves it at 3.
  if (id >= m_nextId) m_nextId = id + 1;
  return 1;
}

const char* KEL_QuorPathHash::GetPath(uint32_t id) const {
  auto found = m_byId.find(id);
  return found != m_byId.end() ? found->second->GetName() : nullptr;
}

int KEL_QuorPathHash::BuildFullName(uint32_t id, const char* name, char* buffer,
                                    size_t length) const {
  const char* path = GetPath(id);
  if (!path || !*path) {
    KEL_REPORT(KEL_LEVEL_ERROR, "TVQ_PathHash::BuildFullName: invalid path id - %ld",
               static_cast<long>(id));
    return 0;
  }
  if (!buffer || length == 0) return 0;
  const size_t pathLength = std::strlen(path);
  const size_t nameLength = name ? std::strlen(name) : 0;
  const bool separator = path[pathLength - 1] != '/';
  // "/home" and "a.txt" need 5 + 1 + 5 = 11 characters and so a buffer of at least 12 bytes; "/"
  // and "a.txt" need 6 characters. A null name gives the path with its closing slash.
  const size_t total = pathLength + (separator ? 1 : 0) + nameLength;
  if (total + 1 > length) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, path, pathLength);
  size_t at = pathLength;
  if (separator) buffer[at++] = '/';
  if (nameLength) std::memcpy(buffer + at, name, nameLength);
  buffer[total] = '\0';
  return 1;
}

int KEL_QuorPathHash::ClearAll() {
  // Everything that refers to the name nodes is dropped before the nodes themselves, so no pointer
  // or text view outlives its node.
  m_lastAsked = nullptr;
  m_byPath.clear();
  m_byId.clear();
  m_ids.ClearAll();
  m_names.ClearAll();
  m_nextId = 0;
  m_count = 0;
  return 1;
}

int KEL_QuorPathHash::SetContent(const KEL_QuorPathHash* other) {
  // `other` must be a different table, since its paths would be cleared here before they are
  // written out. A null `other` leaves this table empty and returns 0.
  ClearAll();
  if (!other) return 0;
  KEL_ConfigObj object("PathHash");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object);
}

int KEL_QuorPathHash::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  return ForEach([object](uint32_t id, const char* path) {
    // The longest id has 10 digits, so it fits with its terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(id));
    return object->AddTextField(name, path, std::strlen(path));
  });
}

int KEL_QuorPathHash::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!object) return 0;
  for (KEL_Field* field = object->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    const char* name = field->GetName();
    uint32_t id = 0;
    // A nested object, a name that is not a number and an empty path are all refused alike; the
    // last one by AddPath.
    if (field->IsObject() || !name || !ParseId(name, std::strlen(name), &id) ||
        !AddPath(id, field->GetText().c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Deserialize: invalid data format");
      return 0;
    }
  }
  return 1;
}

int KEL_QuorPathHash::Serialize(KEL_StringStor* store) const {
  if (!store || !store->WriteString("SOH")) return 0;
  if (!ForEach([store](uint32_t id, const char* path) {
        return store->WriteNamedString(path, "%lu", static_cast<unsigned long>(id));
      })) {
    return 0;
  }
  return store->WriteString("EOH");
}

int KEL_QuorPathHash::SerializeStub(KEL_StringStor* store) {
  return store && store->WriteString("SOH") && store->WriteString("EOH") ? 1 : 0;
}

int KEL_QuorPathHash::Deserialize(KEL_StringStor* store) {
  ClearAll();
  std::string line;
  if (!store || !store->GetNextString(&line) || line != "SOH") {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Deserialize: cannot find start-of-hash");
    return 0;
  }
  while (store->GetNextString(&line)) {
    // Only the end mark counts as success. Lines behind it stay unread for whoever uses the store
    // next.
    if (line == "EOH") return 1;
    // For "12 /srv" the blank is at position 2, so the id is parsed from the first 2 characters
    // and ReadName starts at that blank. Without a blank the whole line is taken as the id.
    const size_t blank = line.find(' ');
    const size_t idLength = blank == std::string::npos ? line.size() : blank;
    uint32_t id = 0;
    std::string path;
    if (!ParseId(line.c_str(), idLength, &id) ||
        !KEL_StringStor::ReadName(line.c_str(), idLength, &path) || !AddPath(id, path.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Deserialize: invalid data format");
      return 0;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Deserialize: unexpected end-of-data");
  return 0;
}

int KEL_QuorPathHash::Serialize(KEL_SqlInterface* manager, const char* table) const {
  if (!manager || !KEL_SqlIsSafeIdentifier(table)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Serialize: invalid table name");
    return 0;
  }
  KEL_SqlRowWriter writer;
  if (!writer.Open(manager, table, "id, path")) return 0;
  KEL_SqlParams params;
  const int ok = ForEach([&](uint32_t id, const char* path) {
    params.Clear().AddUInt32(id).AddBinary(path);
    return writer.AddRow(params);
  });
  // Closing the writer is part of the result: if it fails, the save fails even though each row was
  // accepted.
  if (!ok || !writer.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
    return 0;
  }
  return 1;
}

int KEL_QuorPathHash::Deserialize(KEL_SqlInterface* manager, const char* table) {
  ClearAll();
  if (!manager || !KEL_SqlIsSafeIdentifier(table)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Deserialize: invalid table name");
    return 0;
  }
  uint32_t st = 0;
  if (!manager->CreateStatement(&st)) return 0;
  // The table name cannot be a bound parameter and becomes part of the statement text, which is
  // why it was checked above. Sorting by id also sets the order within a bucket: paths once added
  // as ids 7 and 3 come back as 3, 7.
  const std::string sql = std::string("SELECT id, path FROM ") + table + " ORDER BY id";
  if (!manager->Execute(st, sql.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
    manager->DeleteStatement(st);
    return 0;
  }
  int ok = 1;
  std::string path;
  for (;;) {
    const int row = manager->Fetch(st);
    if (row != 1) {
      // Fetch gives 1 for a row and 0 at the end of the data; any other value is a failure.
      ok = row == 0;
      break;
    }
    uint32_t id = 0;
    if (!manager->GetUInt32(st, 1, &id)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot bind SQL file ID column");
      // Errors leave the loop instead of returning, so the statement is deleted below in each
      // case.
      ok = 0;
      break;
    }
    if (!manager->GetBinary(st, 2, &path)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot bind SQL path column");
      ok = 0;
      break;
    }
    // Paths travel as C strings: a zero byte would cut one silently.
    if (path.find('\0') != std::string::npos || !AddPath(id, path.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorPathHash::Deserialize: invalid data format");
      ok = 0;
      break;
    }
  }
  manager->DeleteStatement(st);
  return ok;
}
