/*
 * Writes lines into a temporary target, then seals it.
 */
#include "core/report/KEL_SealedStateFile.h"

#include "core/report/KEL_StateSeal.h"

int KEL_SealedStateFile::Open(const char* path, unsigned mode, uint32_t storeFlags) {
  if (!m_target.Open(path, mode)) return 0;
  return m_store.CreateOnHandle(m_target.GetHandle(), storeFlags) ? 1 : 0;
}

int KEL_SealedStateFile::Seal(int ok, uint64_t records) {
  // Close stands first so that a false ok cannot skip it.
  ok = m_store.Close() && ok;
  return ok && KEL_SealStateFd(m_target.GetHandle(), records) ? 1 : 0;
}
