#pragma once
// The path table of a report: directory paths mapped to small numeric ids
// and back, so that a report stores each directory once and each file as
// (directory id, name).
//
// Paths are compared byte for byte. Ids are handed out from 0; the next id
// is always above every id in the table, also after paths were read back.
// Every writer lists the paths by the name table's buckets (0 to 255, the
// 8-bit sum of the path's bytes) and, within a bucket, in the order they
// were added: that order is the stored order of every report.
//
// Stored forms:
//  - configuration object: one text field per path, named by the id;
//  - text block of a line store:
//      SOH
//      <id> <path>      one line per path, the path in the line store's
//      EOH              escaped form after exactly one blank
//    so a path with line breaks or leading blanks comes back exactly;
//  - database rows (id, path) in a table of the schema "PathHash" that the
//    caller creates (rp_<report id>_dirs): every value a bound parameter,
//    the path stored and read back as its exact bytes.
//
// Lookups: beside the buckets (which keep the stored order) the table keeps
// a hash index of paths and of ids, so a lookup takes constant time on
// average however many paths there are; with duplicate pairs (AddPath does
// not check) the first one added answers, as in the buckets.
//
// Thread safety: none; callers that share a table lock around it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_IdHashTable.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_ConfigObj;
class KEL_SqlInterface;
class KEL_StringStor;

inline constexpr uint32_t KEL_NO_PATH_ID = 0xFFFFFFFFu;

class KEL_QuorPathHash : public KEL_Object {
 public:
  KEL_QuorPathHash();
  ~KEL_QuorPathHash() override;
  // Copies are deep and keep ids, order and the next id.
  KEL_QuorPathHash(const KEL_QuorPathHash& other);
  KEL_QuorPathHash& operator=(const KEL_QuorPathHash& other);

  // The path's id, adding the path with the next id when it is new.
  // KEL_NO_PATH_ID for no or an empty path, or when memory runs out.
  uint32_t GetPathId(const char* path);
  // Adds the pair as it is (no duplicate check); the next id rises above
  // `id`. 0 for no or an empty path, or when memory runs out.
  int AddPath(uint32_t id, const char* path);
  // The path of that id (valid until the table changes), or none.
  const char* GetPath(uint32_t id) const;
  uint32_t GetPathCount() const { return m_count; }
  uint32_t GetNextId() const { return m_nextId; }
  // Writes the id's path, "/" and `name` into `buffer` (`length` bytes); a
  // path that already ends with "/" gets no second one. 0 with a report for
  // an unknown id; 0 without one when the result does not fit (the buffer
  // then holds an empty text).
  int BuildFullName(uint32_t id, const char* name, char* buffer, size_t length) const;
  // Removes every path; the next id returns to 0. Always 1.
  int ClearAll();
  // Makes this table a copy of `other` through their configuration form.
  int SetContent(const KEL_QuorPathHash* other);

  int Serialize(KEL_ConfigObj* object) const;
  // Clears the table and reads the fields of `object`. 0 with a report for a
  // field whose name is not an id; the paths read so far stay.
  int Deserialize(const KEL_ConfigObj* object);
  // Writes the text block. 0 as soon as a line cannot be written.
  int Serialize(KEL_StringStor* store) const;
  // Writes a text block without paths.
  static int SerializeStub(KEL_StringStor* store);
  // Clears the table and reads a text block. 0 with a report on a damaged
  // block; the paths read so far stay.
  int Deserialize(KEL_StringStor* store);
  // Writes one row per path, in the stored order, into `table` on a
  // statement of its own; inside a report save the rows join the save's
  // batched transaction. 0 with a report when the table name is not a plain
  // identifier or a row is refused.
  int Serialize(KEL_SqlInterface* manager, const char* table) const;
  // Clears the table and reads the rows of `table` in id order. 0 with a
  // report when the table cannot be read or a row is damaged (an empty path
  // or one with a zero byte); the paths read so far stay.
  int Deserialize(KEL_SqlInterface* manager, const char* table);

  // Visits every path in the stored order; stops at the first visit that
  // returns 0 and returns 0 then.
  template <class Visit>
  int ForEach(Visit visit) const {
    for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
      KEL_List<uint32_t>* bucket = m_names.GetBucket(b);
      if (!bucket) continue;
      for (auto* node = bucket->GetHead(); node; node = node->GetNext()) {
        if (!visit(node->GetItem(), node->GetName())) return 0;
      }
    }
    return 1;
  }

 private:
  int CopyFrom(const KEL_QuorPathHash& other);

  // Key: the path (the node keeps its copy); item: the id.
  KEL_NameHashTable<uint32_t> m_names;
  // Key: the id; item: the path's node in m_names.
  KEL_IdHashTable<KEL_ListItem<uint32_t>*> m_ids;
  // Indexes over the nodes of m_names (the key views the node's own copy).
  std::unordered_map<std::string_view, KEL_ListItem<uint32_t>*> m_byPath;
  std::unordered_map<uint32_t, KEL_ListItem<uint32_t>*> m_byId;
  uint32_t m_nextId = 0;
  uint32_t m_count = 0;
  // The node GetPathId answered last with (none after ClearAll).
  KEL_ListItem<uint32_t>* m_lastAsked = nullptr;
};
