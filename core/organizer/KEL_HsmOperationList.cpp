/*
 * Holds an organiser command's operations in order and saves, loads, exports and imports them as a
 * whole. Operations enter through Append, which sets their id, with m_nextId as the source of ids
 * except for the older stored form. Order carries meaning: a file gets the action of the first
 * operation that matches, and the front operation's options also govern the run, so the XML
 * methods treat it apart.
 */
#include "core/organizer/KEL_HsmOperationList.h"

#include <cstring>
#include <utility>
#include <new>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"

// Destroys the operations, so pointers from the find methods end here. Ids start again at 0, so an
// id kept from before may then name another operation.
int KEL_HsmOperationList::ClearAll() {
  m_operations.clear();
  m_nextId = 0;
  return 1;
}

// Takes ownership and checks neither id nor name for duplicates; AddOperation and ImportXml check
// the name before they call it.
int KEL_HsmOperationList::Append(std::unique_ptr<KEL_HsmOperation> operation, int32_t id) {
  operation->SetId(id);
  m_operations.push_back(std::move(operation));
  return 1;
}

// The list keeps ownership of the result. Operations read in the older form all have id -1, and of
// several the first is returned.
KEL_HsmOperation* KEL_HsmOperationList::FindById(int32_t id) const {
  for (const auto& operation : m_operations)
    if (operation->GetId() == id) return operation.get();
  return nullptr;
}

// Compares exactly, including case; null is looked up as an empty name.
KEL_HsmOperation* KEL_HsmOperationList::FindByName(const char* name) const {
  for (const auto& operation : m_operations)
    if (std::strcmp(operation->GetName(), name ? name : "") == 0) return operation.get();
  return nullptr;
}

int KEL_HsmOperationList::AddOperation(const char* name, KEL_HsmOperation** out) {
  if (FindByName(name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate organize operation name - %s", name ? name : "");
    return 0;
  }
  auto operation = std::unique_ptr<KEL_HsmOperation>(new (std::nothrow) KEL_HsmOperation(m_user));
  if (!operation) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HSM operation");
    return 0;
  }
  operation->SetName(name);
  // Taken before the move, which leaves `operation` empty.
  KEL_HsmOperation* made = operation.get();
  // Deleting does not give an id back: after adding ids 0 and 1 and deleting 1, the next operation
  // gets 2.
  Append(std::move(operation), m_nextId++);
  if (out) *out = made;
  return 1;
}

int KEL_HsmOperationList::DeleteOperation(const char* name) {
  for (auto it = m_operations.begin(); it != m_operations.end(); ++it) {
    if (std::strcmp((*it)->GetName(), name ? name : "") == 0) {
      // The erase invalidates the iterator, so the loop must not go on after it.
      m_operations.erase(it);
      return 1;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid operation name - %s", name ? name : "");
  return 0;
}

// Swaps the operation with one neighbour; the id moves with it. With ids 0, 1, 2, moving 2 by -1
// gives 0, 2, 1. An unknown id, a direction of 0 or a move past either end returns 0 and changes
// nothing. A swap at the front also changes whose options govern the run.
int KEL_HsmOperationList::MoveOperation(int32_t id, int direction) {
  for (size_t i = 0; i < m_operations.size(); ++i) {
    if (m_operations[i]->GetId() != id) continue;
    if (direction < 0 && i > 0) {
      std::swap(m_operations[i], m_operations[i - 1]);
      return 1;
    }
    if (direction > 0 && i + 1 < m_operations.size()) {
      std::swap(m_operations[i], m_operations[i + 1]);
      return 1;
    }
    return 0;
  }
  return 0;
}

// Copies by saving and loading, so operations are new objects numbered from 0 in list order:
// source ids 0 and 2 become 0 and 1. A failed save leaves this list untouched, since it is cleared
// only while loading.
int KEL_HsmOperationList::SetContent(const KEL_HsmOperationList* other) {
  if (!other) return 0;
  KEL_ConfigObj object("HsmOpList");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object, nullptr);
}

uint32_t KEL_HsmOperationList::GetChangeOpCount() const {
  uint32_t count = 0;
  for (const auto& operation : m_operations) {
    const uint32_t type = operation->GetAction()->GetType();
    if (type == KEL_HSM_MOVE_TO || type == KEL_HSM_DELETE || type == KEL_HSM_MOVE_AND_LINK)
      ++count;
  }
  return count;
}

uint32_t KEL_HsmOperationList::GetPrivilegedCopyFlags() const {
  uint32_t flags = 0;
  for (const auto& operation : m_operations) {
    const uint32_t own = operation->GetOptions()->GetCopyMetaData();
    // The mask only decides whether an operation counts; its whole flag set is then added,
    // ordinary bits included. A result of 0 means that no operation copies privileged metadata.
    if (own & KEL_PRIVILEGED_META_BITS) flags |= own;
  }
  return flags;
}

int KEL_HsmOperationList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  if (!object->AddField("ProcessMode", m_processMode)) return 0;
  KEL_ConfigObj* list = object->AddChildObj("HsmList");
  return list && SerializeList(list) ? 1 : 0;
}

int KEL_HsmOperationList::SerializeList(KEL_ConfigObj* object) const {
  if (!object) return 0;
  for (const auto& operation : m_operations) {
    // The child's key is not used on loading, which goes by index and takes the name from the
    // operation's own "Name" field.
    KEL_ConfigObj* child = object->AddChildObj(operation->GetName());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HSM config object");
      return 0;
    }
    if (!operation->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_HsmOperationList::Deserialize(const KEL_ConfigObj* object, const char* name) {
  if (!object) return 0;
  if (object->IsFieldExists("ProcessOptions") && object->IsFieldExists("SearchOperation")) {
    // The older form: the object is one operation.
    auto operation =
        std::unique_ptr<KEL_HsmOperation>(new (std::nothrow) KEL_HsmOperation(m_user));
    if (!operation) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HSM operation object");
      return 0;
    }
    if (!operation->Deserialize(object)) return 1;  // dropped; the list stays
    if (name) operation->SetName(name);
    // Adds to the list without clearing it, unlike the newer form, so repeated calls gather
    // operations.
    return Append(std::move(operation), -1);
  }
  object->GetField("ProcessMode", &m_processMode);
  const KEL_ConfigObj* list = object->GetChildObj("HsmList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to access HSM list.");
    return 0;
  }
  return DeserializeList(list);
}

int KEL_HsmOperationList::DeserializeList(const KEL_ConfigObj* object) {
  if (!object) return 0;
  // The old operations go before the new ones are read: if the third fails to load, the list is
  // left with the first two.
  ClearAll();
  for (size_t i = 0; i < object->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    // Skipped fields use no id: an object, a number and an object give ids 0 and 1.
    if (!object->GetFieldByIndex(i, &field) || !field->IsObject()) continue;
    auto operation =
        std::unique_ptr<KEL_HsmOperation>(new (std::nothrow) KEL_HsmOperation(m_user));
    if (!operation) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HSM operation object");
      return 0;
    }
    if (!operation->Deserialize(static_cast<const KEL_ConfigObj*>(field))) return 0;
    Append(std::move(operation), m_nextId++);
  }
  return 1;
}

int KEL_HsmOperationList::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // Only preview mode is written; ImportXml takes an absent element as direct mode.
  if (m_processMode == KEL_HSM_MODE_PREVIEW &&
      !exporter->AddString(1, "%s", "<preview>yes</preview>"))
    return 0;
  // Needed before front() below, which must not be called on an empty list.
  if (m_operations.empty()) return 1;
  if (!exporter->AddString(0, "%s", "") ||
      !m_operations.front()->GetOptions()->ExportXml(1, exporter, KEL_HSM_LIST_XML_PARTS))
    return 0;
  for (const auto& operation : m_operations)
    if (!operation->ExportXml(1, exporter)) return 0;
  return 1;
}

int KEL_HsmOperationList::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  ClearAll();
  KEL_XmlImporter importer;
  int preview = 0;
  if (!importer.GetBoolValue(element, "PREVIEW", 0, &preview)) return 0;
  m_processMode = preview ? KEL_HSM_MODE_PREVIEW : KEL_HSM_MODE_DIRECT;
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    const KEL_XmlElement* child = element->GetElementAt(i);
    if (!child || std::strcmp(child->GetName(), "ACTION") != 0) continue;
    auto operation =
        std::unique_ptr<KEL_HsmOperation>(new (std::nothrow) KEL_HsmOperation(m_user));
    if (!operation) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HSM operation object");
      return 0;
    }
    if (!operation->ImportXml(child)) return 0;
    // The name is known only after the import, and the operation is not yet in the list, so it
    // cannot match itself.
    if (FindByName(operation->GetName())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate organize action name - %s", operation->GetName());
      return 0;
    }
    Append(std::move(operation), m_nextId++);
  }
  // Read after the loop because the options go to the first operation, which must exist by then,
  // wherever PROCESS stands among the children.
  const KEL_XmlElement* process = element->GetElement("PROCESS");
  if (!process || m_operations.empty()) return 1;
  // The list's element carries only the run-wide options: the first
  // operation keeps its own overwrite mode, metadata, verify, wipe and speed,
  // which that element's absent children would otherwise reset.
  KEL_ProcessOptions* first = m_operations.front()->GetOptions();
  // Importing into a copy leaves the first operation unchanged if this fails. Only options set
  // back below take effect, so a new run-wide option needs its own line there.
  KEL_ProcessOptions runWide(*first);
  if (!runWide.ImportXml(m_user, process)) return 0;
  first->SetShowProgress(runWide.GetShowProgress());
  first->SetStreamCount(runWide.GetStreamCount());
  first->SetRetryCount(runWide.GetRetryCount());
  first->SetRetryTimeOut(runWide.GetRetryTimeOut());
  first->SetMaxPendingTask(runWide.GetMaxPendingTask());
  return 1;
}
