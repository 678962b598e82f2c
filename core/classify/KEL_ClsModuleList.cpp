#include "core/classify/KEL_ClsModuleList.h"

#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

KEL_ClsModuleList::~KEL_ClsModuleList() { KEL_List<KEL_ClsModuleInfo*>::ClearAll(); }

int KEL_ClsModuleList::ClearAll() {
  KEL_List<KEL_ClsModuleInfo*>::ClearAll();
  RemoveAll();
  return 1;
}

int KEL_ClsModuleList::AddModule(const KEL_ClsModuleInfo* header) {
  if (!header) return 0;
  if (GetNodeByName(header->GetModuleName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - already exists", header->GetModuleName());
    return 0;
  }
  std::unique_ptr<KEL_ClsModuleInfo> copy(new (std::nothrow) KEL_ClsModuleInfo());
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
    return 0;
  }
  if (!copy->SetContent(header)) return 0;
  if (!AddItem(copy.get(), copy->GetModuleName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
    return 0;
  }
  copy.release();
  return 1;
}

int KEL_ClsModuleList::GetModule(const char* name, KEL_ClsModuleInfo** header) const {
  return GetItemByName(name, header);
}

int KEL_ClsModuleList::Serialize(KEL_ConfigObj* parent) const {
  if (!parent) return 0;
  KEL_ConfigObj* list = parent->AddChildObj("ModuleList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_ClsModuleList::SerializeModuleInfoList: unable to create ModuleInfo list");
    return 0;
  }
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    KEL_ConfigObj* child = list->AddChildObj(node->GetItem()->GetModuleName());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_ClsModuleList::SerializeModuleInfoList: unable to create ModuleInfo object");
      return 0;
    }
    if (!node->GetItem()->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_ClsModuleList::Deserialize(const KEL_ConfigObj* parent) {
  ClearAll();
  if (!parent) return 0;
  const KEL_ConfigObj* list = parent->GetChildObj("ModuleList");
  if (!list) return 1;
  const size_t count = list->GetFieldCount();
  for (size_t i = 0; i < count; ++i) {
    KEL_Field* field = nullptr;
    if (!list->GetFieldByIndex(i, &field) || !field->IsObject()) continue;
    std::unique_ptr<KEL_ClsModuleInfo> header(new (std::nothrow) KEL_ClsModuleInfo());
    if (!header) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
      return 0;
    }
    if (!header->Deserialize(field->AsObject(), 0)) return 0;
    if (!AddItem(header.get(), header->GetModuleName())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create module info object");
      return 0;
    }
    header.release();
  }
  return 1;
}
