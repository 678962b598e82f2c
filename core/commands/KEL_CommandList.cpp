#include "core/commands/KEL_CommandList.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

KEL_CommandList::KEL_CommandList(KEL_QuorConfigUser* config) : m_config(config) {}

KEL_CommandList::~KEL_CommandList() { KEL_List<KEL_CommandInfo*>::ClearAll(); }

int KEL_CommandList::ClearAll() {
  KEL_List<KEL_CommandInfo*>::ClearAll();
  RemoveAll();
  m_nextCommandId = 0;
  return 1;
}

void KEL_CommandList::SetUserName(const char* name) {
  m_userName.assign(name ? name : "");
  if (m_userName.size() > KEL_COMMAND_TEXT_MAX) m_userName.resize(KEL_COMMAND_TEXT_MAX);
}

int KEL_CommandList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  object->Clear();
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    KEL_CommandInfo* info = node->GetItem();
    KEL_ConfigObj* child = object->AddChildObj(info->GetName());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command object");
      return 0;
    }
    if (!info->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_CommandList::AddCommandInfo(KEL_CommandInfo* info) {
  if (!info) return 0;
  Node* node = nullptr;
  if (!AddItemWithId(info, info->GetId(), &node)) return 0;
  node->SetName(info->GetName());
  if (info->GetId() != KEL_COMMAND_NONE && info->GetId() >= m_nextCommandId) {
    m_nextCommandId = info->GetId() + 1;
  }
  return 1;
}

int KEL_CommandList::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!object) return 0;
  const size_t count = object->GetFieldCount();
  for (size_t i = 0; i < count; ++i) {
    KEL_Field* field = nullptr;
    if (!object->GetFieldByIndex(i, &field) || !field->IsObject()) continue;
    std::unique_ptr<KEL_CommandInfo> info(new (std::nothrow) KEL_CommandInfo());
    if (!info) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command info object");
      return 0;
    }
    if (!info->Deserialize(field->AsObject())) return 0;
    if (!AddCommandInfo(info.get())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command info object");
      return 0;
    }
    info.release();
  }
  return 1;
}

int KEL_CommandList::GetCommandInfo(const char* name, KEL_CommandInfo** info) const {
  if (!name) return 0;
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetName(), name) == 0) {
      if (info) *info = node->GetItem();
      return 1;
    }
  }
  return 0;
}

int KEL_CommandList::GetCommandInfo(uint32_t id, KEL_CommandInfo** info) const {
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetId() == id) {
      if (info) *info = node->GetItem();
      return 1;
    }
  }
  return 0;
}

int KEL_CommandList::GetCommandByKey(const char* key, KEL_CommandInfo** info) const {
  if (!key) return 0;
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetShortcut(), key) == 0) {
      if (info) *info = node->GetItem();
      return 1;
    }
  }
  return 0;
}
