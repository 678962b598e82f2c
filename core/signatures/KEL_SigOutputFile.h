#pragma once
// The change output that writes the full path of every changed file, one a
// line, into the text report file named by the parameter
// "save_text_report" ("reporter" "file"). It keeps no change list. The
// file replaces one at that name only when the run checked every file: a
// stopped or failed run leaves none of its own. A path's backslash, line
// feed and carriage return are written as "\\", "\n" and "\r", so that a
// line is one path.
// See KEL_SigOutput.

#include <memory>
#include <string>

#include "core/signatures/KEL_SigOutput.h"

class KEL_AtomicFile;

class KEL_SigOutputFile : public KEL_SigOutput {
 public:
  explicit KEL_SigOutputFile(KEL_SigRunContext* manager);
  ~KEL_SigOutputFile() override;

  // Creates the report file. 0 when "save_text_report" is missing or empty,
  // or the file cannot be created (reported).
  int Init(KEL_ConfigObj* params) override;
  // Stops the thread and closes the report file, which replaces the file at
  // its name after MarkComplete; else it is dropped. 0 when that fails.
  int Close() override;
  // 0 when running or without a report file (reported).
  int Start() override;
  const std::string& GetReportFileName() const { return m_reportFileName; }

 protected:
  // Writes the path; 0 after "Unable to write signature data file.".
  int RecordChange(KEL_FileTask* task) override;

 private:
  std::string m_reportFileName;
  std::unique_ptr<KEL_AtomicFile> m_reportFile;
};
