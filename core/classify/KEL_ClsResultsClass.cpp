/*
 * Keeps the counts of one class in step with its list of kept files. Adding puts a file in the
 * list first and counts it afterwards, so a failed add leaves the totals alone. Counting goes on
 * when the list has stopped growing, so the totals may exceed what the list holds.
 */
#include "core/classify/KEL_ClsResultsClass.h"

#include <new>

#include "core/classify/KEL_ClsOperation.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_UserList.h"
#include "platform/report/KEL_Report.h"

void KEL_ClsResultTotals::TakeOffFile(int filtered, uint64_t size) {
  if (m_files) --m_files;
  // Unsigned values would wrap: a space of 100 less a size of 150 becomes 0.
  m_space = m_space > size ? m_space - size : 0;
  if (filtered && m_filterFiles) {
    --m_filterFiles;
    m_filterSpace = m_filterSpace > size ? m_filterSpace - size : 0;
  }
}

int KEL_ClsResultsClass::Init(uint32_t maxFiles) {
  ZeroCounts();
  m_pool.reset(new (std::nothrow) KEL_QuorFilePool(maxFiles));
  if (!m_pool || !m_pool->IsValid()) {
    m_pool.reset();
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file pool");
    return 0;
  }
  return 1;
}

int KEL_ClsResultsClass::Reset() {
  ZeroCounts();
  if (m_pool) m_pool->Reset();
  return 1;
}

int KEL_ClsResultsClass::ClearAll() {
  m_pool.reset();
  return 1;
}

int KEL_ClsResultsClass::AddFile(const KEL_ClsOperation* operation, KEL_MemPool* pool,
                                 KEL_QuorPathHash* paths, KEL_UserList* users,
                                 const KEL_QuorFileFacts& file) {
  const uint32_t keep = operation ? operation->GetFilesPerClass() : KEL_CLS_ALL_FILES;
  // The limit is tested against files counted: with a limit of 2, the first two files are kept and
  // the third is only counted.
  if (GetFileCount() < keep && pool && paths && m_pool) {
    if (!m_pool->AddFile(pool, paths, users, file)) return 0;
  }
  CountFile(file.size);
  return 1;
}

int KEL_ClsResultsClass::RemoveFile(int filtered, KEL_QuorFilePool::Node* node) {
  if (!node || GetFileCount() == 0) return 0;
  TakeOffFile(filtered, node->GetItem() ? node->GetItem()->size : 0);
  if (m_pool) m_pool->RemoveFile(node);
  return 1;
}

int KEL_ClsResultsClass::MergeResults(const KEL_ClsResultsClass* other) {
  if (!other) return 0;
  AddTotals(*other);
  return 1;
}

int KEL_ClsResultsClass::GetUsers(const KEL_UserList* reportUsers, KEL_UserList* out) const {
  if (!reportUsers || !out || !m_pool) return 1;
  for (auto* node = m_pool->GetHead(); node; node = node->GetNext()) {
    const tagKEL_QUOR_FILE_EX* entry = node->GetItem();
    KEL_UserInfo* owner = nullptr;
    // Owner ids belong to the report's list, so the owner goes over to `out` by name; a file whose
    // id is not found is skipped.
    if (!entry || !reportUsers->GetUserInfo(entry->ownerId, &owner)) continue;
    KEL_UserInfo* counted = nullptr;
    if (!out->AddUser(owner->GetUserName(), &counted)) return 0;
    counted->AddFile(entry->size);
  }
  return 1;
}
