#pragma once
// A task state or report file written whole or not at all: its lines go
// through a line store into a temporary file beside the target
// (KEL_AtomicFile), the end line with the record count and digest
// (KEL_SealStateFd) follows the last line, and Commit puts the file in
// place. A file that is not committed is removed; one already at the path
// stays as it was.
//
// Calling order: Open, write through Store(), Seal, then Commit when the
// whole file is wanted. Ownership: the object owns the temporary file and
// the store. One thread at a time.

#include <cstdint>

#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_StringStor.h"

class KEL_SealedStateFile {
 public:
  // Opens the temporary file for `path` with `mode` and the line store on
  // it with `storeFlags`. 0 when either cannot be opened (the file's own
  // report for the first).
  int Open(const char* path, unsigned mode, uint32_t storeFlags = 1556);
  KEL_StringStor* Store() { return &m_store; }
  // Closes the store and, when `ok` and the close went well, appends the
  // end line for `records`. 1 when all of it held.
  int Seal(int ok, uint64_t records);
  // Puts the sealed file at the path. 1 or 0.
  int Commit() { return m_target.Commit(); }

 private:
  KEL_AtomicFile m_target;
  KEL_StringStor m_store;
};
