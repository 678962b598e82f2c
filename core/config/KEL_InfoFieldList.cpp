/*
 * Keeps the columns as named list nodes and converts the whole list to and from one nested
 * configuration object. AddField and Deserialize both hold a new column in a unique_ptr until
 * AddItem has accepted it, so each early return frees it. Both conversions walk from the head, so
 * the column order survives a save and a load.
 */
#include "core/config/KEL_InfoFieldList.h"

#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

KEL_InfoFieldList::KEL_InfoFieldList(const char* listName) {
  KEL_StrnCpy(m_name, listName, sizeof m_name);
}

KEL_InfoFieldList::~KEL_InfoFieldList() { ClearAll(); }

int KEL_InfoFieldList::AddField(const char* name, uint32_t type, uint32_t width, int enabled) {
  // The reports below print the name with %s, which needs a real string.
  if (!name) name = "";
  std::unique_ptr<KEL_InfoField> field(new (std::nothrow) KEL_InfoField());
  if (!field || !field->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create info field - %s", name);
    return 0;
  }
  // Set before the lookup, which uses the cut name: two 300-byte ASCII names alike in their first
  // 255 bytes count as duplicates.
  field->SetName(name);
  // Compared as stored (cut to its width), as the list will hold it.
  if (GetNodeByName(field->GetName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate field name - %s", field->GetName());
    return 0;
  }
  field->SetType(type);
  field->SetWidth(width);
  field->SetEnabled(enabled);
  if (!AddItem(field.get(), field->GetName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create info field - %s", name);
    return 0;
  }
  // The list owns the column from here on. Without the release the unique_ptr would delete it on
  // return and leave the node with a dangling pointer.
  field.release();
  return 1;
}

int KEL_InfoFieldList::DeleteField(const char* name) {
  Node* node = GetNodeByName(name);
  if (!node) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid field name - %s", name ? name : "");
    return 0;
  }
  // Taken out first, because the node must not be used once DeleteListItem has run.
  KEL_InfoField* field = node->GetItem();
  DeleteListItem(node);
  delete field;
  return 1;
}

int KEL_InfoFieldList::GetField(const char* name, KEL_InfoField** field) const {
  return GetItemByName(name, field);
}

uint32_t KEL_InfoFieldList::GetEnabledFieldCount() const {
  uint32_t count = 0;
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetEnabled()) ++count;
  }
  return count;
}

int KEL_InfoFieldList::ClearAll() {
  KEL_List<KEL_InfoField*>::ClearAll();
  return 1;
}

int KEL_InfoFieldList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // A second child of the same name would never be read back: replace it.
  while (object->GetChildObj(m_name)) object->DeleteField(m_name);
  KEL_ConfigObj* list = object->AddChildObj(m_name);
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create info field list - %s", m_name);
    return 0;
  }
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    KEL_ConfigObj* child = list->AddChildObj(node->GetItem()->GetName());
    // A failure here leaves the columns written so far in the object.
    if (!child || !node->GetItem()->Serialize(child)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create info field object");
      return 0;
    }
  }
  return 1;
}

int KEL_InfoFieldList::Deserialize(const KEL_ConfigObj* object) {
  // Emptied before the object is checked, so a null object or a missing child leaves no old
  // columns behind.
  ClearAll();
  const KEL_ConfigObj* list = object ? object->GetChildObj(m_name) : nullptr;
  if (!list) return 0;
  for (const KEL_Field* f = list->GetFieldList()->GetHead(); f; f = f->GetNextField()) {
    if (!f->IsObject()) continue;
    std::unique_ptr<KEL_InfoField> field(new (std::nothrow) KEL_InfoField());
    if (!field || !field->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create info field");
      return 0;
    }
    // The node is named from the "Name" field, not from the child's own name. Fields the child
    // lacks keep the constructor's values, such as width 100 and not enabled.
    field->Deserialize(f->AsObject());
    if (!AddItem(field.get(), field->GetName())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create info field");
      return 0;
    }
    field.release();
  }
  return 1;
}
