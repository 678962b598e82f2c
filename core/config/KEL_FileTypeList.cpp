/*
 * Holds file types in order under their extension and moves them to and from the configuration.
 * AddFileType and Deserialize both end in AddItem, but only AddFileType tests for a duplicate
 * first. A type built here stays in a unique_ptr until the list has accepted it, so an early
 * return frees it. Serialize writes one child object per type, and Deserialize empties the list
 * before it rebuilds it from those children.
 */
#include "core/config/KEL_FileTypeList.h"

#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

namespace {

const char* const kListName = "FileTypeList";

}  // namespace

KEL_FileTypeList::~KEL_FileTypeList() { ClearAll(); }

int KEL_FileTypeList::AddFileType(const char* extension, const char* displayName,
                                  const char* bgColor, const char* fgColor, int bold) {
  std::unique_ptr<KEL_FileType> type(new (std::nothrow) KEL_FileType());
  if (!type || !type->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create File Type");
    return 0;
  }
  // A text that cannot be copied is left none (reported); the type is added.
  type->SetExtension(extension);
  type->SetDisplayName(displayName);
  type->SetBGColor(bgColor);
  type->SetFGColor(fgColor);
  type->SetBold(bold);
  if (!AddFileType(type.get())) return 0;
  // The list owns the type only from here on; giving it up before a refusal would leak it.
  type.release();
  return 1;
}

int KEL_FileTypeList::AddFileType(KEL_FileType* type) {
  if (!type) return 0;
  const char* extension = type->GetExtension();
  if (GetNodeByName(extension)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate file type - %s", extension);
    return 0;
  }
  if (!AddItem(type, extension)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(sizeof(Node)));
    return 0;
  }
  return 1;
}

int KEL_FileTypeList::DeleteFileType(const char* extension) {
  Node* node = GetNodeByName(extension);
  if (!node) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid file type - %s", extension ? extension : "");
    return 0;
  }
  // The item pointer is taken out before the node goes, as the node cannot be asked for it
  // afterwards.
  KEL_FileType* type = node->GetItem();
  DeleteListItem(node);
  delete type;
  return 1;
}

int KEL_FileTypeList::GetFileType(const char* extension, KEL_FileType** type) const {
  return GetItemByName(extension, type);
}

int KEL_FileTypeList::IsFileTypeExists(const char* extension) const {
  return GetNodeByName(extension) ? 1 : 0;
}

int KEL_FileTypeList::ClearAll() {
  KEL_List<KEL_FileType*>::ClearAll();
  return 1;
}

int KEL_FileTypeList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // A second child of the same name would never be read back: replace it.
  while (object->GetChildObj(kListName)) object->DeleteField(kListName);
  KEL_ConfigObj* list = object->AddChildObj(kListName);
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create File Type list");
    return 0;
  }
  for (Node* node = GetHead(); node; node = node->GetNext()) {
    const char* extension = node->GetItem()->GetExtension();
    // This name is not read back: Deserialize takes the extension from the fields inside the
    // child.
    KEL_ConfigObj* child = list->AddChildObj(extension ? extension : "");
    if (!child || !node->GetItem()->Serialize(child)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file type object");
      return 0;
    }
  }
  return 1;
}

int KEL_FileTypeList::Deserialize(const KEL_ConfigObj* object) {
  // Comes before the test for the child, so a missing one leaves the list empty rather than with
  // its former types.
  ClearAll();
  const KEL_ConfigObj* list = object ? object->GetChildObj(kListName) : nullptr;
  if (!list) return 0;
  for (const KEL_Field* f = list->GetFieldList()->GetHead(); f; f = f->GetNextField()) {
    if (!f->IsObject()) continue;
    std::unique_ptr<KEL_FileType> type(new (std::nothrow) KEL_FileType());
    if (!type || !type->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create File Type");
      return 0;
    }
    // Has to run before AddItem, which takes the extension read here as the node's name.
    type->Deserialize(f->AsObject());
    // AddItem is called directly, so two stored types of one extension both come back, where
    // AddFileType would refuse the second.
    if (!AddItem(type.get(), type->GetExtension())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create File Type");
      return 0;
    }
    type.release();
  }
  return 1;
}
