/*
 * Maintains the head, tail and count of a chain whose links live inside the fields themselves.
 * Lookups by name or position walk from the head, and the removing and deleting calls pass what
 * was found to RemoveListItem, which ends in Unlink. Moving a field is an Unlink followed by an
 * insert beside its old neighbour. Each link change must keep both directions, both ends and the
 * count in step.
 */
#include "platform/config/KEL_FieldList.h"

#include <cstring>

namespace {
bool NameIs(const KEL_Field* field, const char* name) {
  const char* own = field->GetName();
  return own && std::strcmp(own, name) == 0;
}
}  // namespace

KEL_FieldList::~KEL_FieldList() { Clear(); }

int KEL_FieldList::AddItemToHead(KEL_Field* field) {
  // A lone item has null links too, so the comparison with m_head is what stops it being added
  // twice.
  if (!field || field->m_next || field->m_prev || field == m_head) return 0;
  field->m_next = m_head;
  if (m_head) m_head->m_prev = field;
  else m_tail = field;
  m_head = field;
  ++m_count;
  return 1;
}

int KEL_FieldList::AddItemToTail(KEL_Field* field) {
  if (!field || field->m_next || field->m_prev || field == m_head) return 0;
  field->m_prev = m_tail;
  if (m_tail) m_tail->m_next = field;
  else m_head = field;
  m_tail = field;
  ++m_count;
  return 1;
}

int KEL_FieldList::GetHeadItem(KEL_Field** field) const {
  if (!m_head) return 0;
  // The output pointer may be null when only the result matters.
  if (field) *field = m_head;
  return 1;
}

KEL_Field* KEL_FieldList::GetListItem(const char* name) const {
  if (!name) return nullptr;
  // With duplicate names the one nearest the head wins.
  for (KEL_Field* f = m_head; f; f = f->m_next)
    if (NameIs(f, name)) return f;
  return nullptr;
}

KEL_Field* KEL_FieldList::GetListItemByPos(size_t position) const {
  if (position >= m_count) return nullptr;
  KEL_Field* f = m_head;
  while (f && position--) f = f->m_next;
  return f;
}

int KEL_FieldList::GetItem(const char* name, KEL_Field** field) const {
  KEL_Field* f = GetListItem(name);
  if (!f) return 0;
  if (field) *field = f;
  return 1;
}

int KEL_FieldList::GetItemByPos(size_t position, KEL_Field** field) const {
  KEL_Field* f = GetListItemByPos(position);
  if (!f) return 0;
  if (field) *field = f;
  return 1;
}

const char* KEL_FieldList::GetNameByPos(size_t position) const {
  KEL_Field* f = GetListItemByPos(position);
  // Null can mean a position past the end or a field without a name.
  return f ? f->GetName() : nullptr;
}

int KEL_FieldList::IsItemValid(const char* name) const {
  // An empty name is refused here, although GetListItem would look for a field named "".
  if (!name || !*name) return 0;
  return GetListItem(name) != nullptr;
}

void KEL_FieldList::Unlink(KEL_Field* field) {
  // A missing neighbour means the field was at that end, so the head or tail moves instead.
  // Nothing is checked here: the field must already be in this list.
  if (field->m_prev) field->m_prev->m_next = field->m_next;
  else m_head = field->m_next;
  if (field->m_next) field->m_next->m_prev = field->m_prev;
  else m_tail = field->m_prev;
  field->m_next = field->m_prev = nullptr;
  --m_count;
}

int KEL_FieldList::RemoveListItem(KEL_Field* field) {
  if (!field) return 0;
  // Only a field of this list may be unlinked from it.
  if (field->m_prev ? field->m_prev->m_next != field : m_head != field) return 0;
  Unlink(field);
  return 1;
}

int KEL_FieldList::DeleteListItem(KEL_Field* field) {
  if (!RemoveListItem(field)) return 0;
  delete field;
  return 1;
}

// A failed lookup passes null on, which RemoveListItem answers with 0.
int KEL_FieldList::RemoveItem(const char* name) { return RemoveListItem(GetListItem(name)); }
int KEL_FieldList::DeleteItem(const char* name) { return DeleteListItem(GetListItem(name)); }
int KEL_FieldList::DeleteHeadItem() { return DeleteListItem(m_head); }
int KEL_FieldList::DeleteTailItem() { return DeleteListItem(m_tail); }

// Expects an unlinked field, since its old links are overwritten, and an existing one from this
// list. The count rises here to balance the drop in Unlink.
int KEL_FieldList::InsertItemBefore(KEL_Field* field, KEL_Field* existing) {
  if (!field || !existing) return 0;
  field->m_next = existing;
  field->m_prev = existing->m_prev;
  if (existing->m_prev) existing->m_prev->m_next = field;
  else m_head = field;
  existing->m_prev = field;
  ++m_count;
  return 1;
}

int KEL_FieldList::InsertItemAfter(KEL_Field* field, KEL_Field* existing) {
  if (!field || !existing) return 0;
  field->m_prev = existing;
  field->m_next = existing->m_next;
  if (existing->m_next) existing->m_next->m_prev = field;
  else m_tail = field;
  existing->m_next = field;
  ++m_count;
  return 1;
}

int KEL_FieldList::MoveItemUp(const char* name) {
  KEL_Field* f = GetListItem(name);
  if (!f) return 0;
  // The neighbour must be read before Unlink clears the links. In A, B, C, moving C up remembers
  // B, leaves A, B and then gives A, C, B.
  KEL_Field* before = f->m_prev;
  if (!before) return 1;
  Unlink(f);
  return InsertItemBefore(f, before);
}

int KEL_FieldList::MoveItemDown(const char* name) {
  KEL_Field* f = GetListItem(name);
  if (!f) return 0;
  // Mirror of MoveItemUp; a field already at the tail counts as success.
  KEL_Field* after = f->m_next;
  if (!after) return 1;
  Unlink(f);
  return InsertItemAfter(f, after);
}

void KEL_FieldList::Clear() {
  while (m_head) {
    KEL_Field* f = m_head;
    // Unlinking first moves m_head on before the field is freed. Deleting a child object also
    // destroys its own list, and so its whole subtree.
    Unlink(f);
    delete f;
  }
}
