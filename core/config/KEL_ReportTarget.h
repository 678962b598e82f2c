#pragma once
// The file a report export writes, named as KEL_QuorBuildReportFileName
// names it. A file path the user gave is handed to the writer as it is (a
// save replaces it, following a link to its target as any save does). A
// name made up for a folder (the title and a time stamp) is created new in
// that folder at once: the next free one ("..._2.html", ...) when a file,
// a folder or a link already has it, and the writer writes through the
// descriptor that made it, so two saves of one second keep a file each and
// nothing at the name is ever followed or replaced.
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
  // The file for messages: the path built, or the name made.
  const char* GetPath() const {
    return m_made.GetPath().empty() ? m_path.c_str() : m_made.GetPath().c_str();
  }
  // Completes a made file (its mode, synced); nothing to do for a path the
  // user gave.
  int Commit();

 private:
  std::string m_path;
  KEL_NewNameFile m_made;
  int m_isMade = 0;
};
