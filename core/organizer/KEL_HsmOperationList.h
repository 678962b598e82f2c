#pragma once
// The ordered operations of an organiser run and the run's process mode (0
// with a preview, 1 direct). A file gets the action of the first operation
// whose rules match it; the first operation's options also govern the run
// (workers, file delay, retries, pending limit, progress).
//
// Ids are handed out in insertion order from 0 (ClearAll starts again at
// 0); every engine works on its own copy made with SetContent, so there the
// ids run 0, 1, 2, ... in list order. Names are compared byte for byte: the
// XML import and AddOperation refuse a name already present; the stored
// form loads duplicates as they are.
//
// Stored form: "ProcessMode" and a child "HsmList" holding one child per
// operation (named after it). An older form held one operation directly
// (fields "ProcessOptions" and "SearchOperation"); it still loads, as one
// operation with id -1.
//
// XML form, inside the command element: "<preview>yes</preview>" for mode
// 0; then a process element with the run-wide options of the first
// operation; then one ACTION element per operation.
//
// Ownership: the list owns its operations. Threads: built on one thread,
// only read by a run.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/organizer/KEL_HsmOperation.h"
#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

enum : uint32_t {
  KEL_HSM_MODE_PREVIEW = 0,
  KEL_HSM_MODE_DIRECT = 1,
};

// The run-wide options of the list's process element (progress, streams,
// retry count, retry delay, pending tasks).
inline constexpr uint32_t KEL_HSM_LIST_XML_PARTS = 0x17Eu;

class KEL_HsmOperationList : public KEL_Object {
 public:
  explicit KEL_HsmOperationList(KEL_QuorConfigUser* user) : m_user(user) {}
  ~KEL_HsmOperationList() override = default;
  KEL_HsmOperationList(const KEL_HsmOperationList&) = delete;
  KEL_HsmOperationList& operator=(const KEL_HsmOperationList&) = delete;

  // Deletes every operation; ids start at 0 again; the mode stays. 1.
  int ClearAll();
  // Appends a new operation named `name` with the next id (*out, owned by
  // the list). 0 for a name already present ("Duplicate organize operation
  // name - %s").
  int AddOperation(const char* name, KEL_HsmOperation** out);
  // 0 for an unknown name ("Invalid operation name - %s").
  int DeleteOperation(const char* name);
  // Swaps the operation of `id` with its predecessor (`direction` < 0) or
  // successor (> 0). 1 when it moved; 0 for the first moving up, the last
  // moving down or an unknown id (the order stays).
  int MoveOperation(int32_t id, int direction);
  // A copy of `other` through the stored form (mode included). 0 when
  // either step fails.
  int SetContent(const KEL_HsmOperationList* other);

  size_t GetCount() const { return m_operations.size(); }
  KEL_HsmOperation* GetOperation(size_t index) const {
    return index < m_operations.size() ? m_operations[index].get() : nullptr;
  }
  KEL_HsmOperation* FindById(int32_t id) const;
  KEL_HsmOperation* FindByName(const char* name) const;
  uint32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(uint32_t mode) { m_processMode = mode; }
  KEL_QuorConfigUser* GetUser() const { return m_user; }

  // Operations whose action is MOVE-TO, DELETE or MOVE-AND-LINK: the
  // program asks before a run that may move or delete files.
  uint32_t GetChangeOpCount() const;
  // The union of the metadata flags of the operations that ask for owner,
  // DACL or SACL copies.
  uint32_t GetPrivilegedCopyFlags() const;

  int Serialize(KEL_ConfigObj* object) const;
  // `name` (may be none) renames the one operation of the older form.
  int Deserialize(const KEL_ConfigObj* object, const char* name);
  int SerializeList(KEL_ConfigObj* object) const;
  int DeserializeList(const KEL_ConfigObj* object);
  int ExportXml(KEL_XmlExporter* exporter) const;
  // 0 after a report; the operations read before the failure stay.
  int ImportXml(const KEL_XmlElement* element);

 private:
  int Append(std::unique_ptr<KEL_HsmOperation> operation, int32_t id);

  KEL_QuorConfigUser* m_user;  // borrowed
  std::vector<std::unique_ptr<KEL_HsmOperation>> m_operations;
  uint32_t m_processMode = KEL_HSM_MODE_PREVIEW;
  int32_t m_nextId = 0;
};
