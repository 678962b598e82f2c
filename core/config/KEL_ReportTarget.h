#pragma once
// The file a report export writes, named as KEL_QuorBuildReportFileName
// names it. A file path the user gave is handed to the writer as it is (a
// save replaces it, following a link to its target only where the kernel
// would). A name made up for a folder (the title and a time stamp) is
// written unnamed in that folder (KEL_NewNameFile) and takes its name, or
// the next free one ("..._2.html", ...) when a file, a folder or a link
// already has it, only at Commit: a save killed half-way leaves nothing
// under a report's name, two saves of one second keep a file each, and
// nothing at the name is ever followed or replaced. A folder spelled with
// a trailing "/" that is not there is refused ("The report folder ... does
// not exist"), never written as a file of its name.
//
// Use: Make, hand GetWriterPath to the writer, and once it succeeded
// Commit. A made file not committed is removed when the object goes (it
// must outlive the writer's thread). Every method returns 1 on success, 0
// on failure with one report.

#include <cstdint>
#include <string>

#include "platform/file/KEL_NewNameFile.h"

class KEL_ReportTarget {
 public:
  int Make(uint32_t format, const char* title, const char* location);
  // What the writer is given: the path built, or the made file's
  // descriptor path.
  const char* GetWriterPath() const {
    return m_made.GetWriterPath()[0] ? m_made.GetWriterPath() : m_path.c_str();
  }
  // The file for messages: the path built, or the made file's name (the
  // name it took once committed).
  const char* GetPath() const {
    return m_made.GetPath().empty() ? m_path.c_str() : m_made.GetPath().c_str();
  }
  // Completes a made file (its mode, synced, named); nothing to do for a
  // path the user gave.
  int Commit();

 private:
  std::string m_path;
  KEL_NewNameFile m_made;
  int m_isMade = 0;
};
