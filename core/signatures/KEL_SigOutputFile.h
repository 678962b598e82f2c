#pragma once
// The change output that writes the full path of every changed file, one a
// line, into the text report file named by the parameter
// "save_text_report" ("reporter" "file"). It keeps no change list.
// See KEL_SigOutput.

#include <memory>
#include <string>

#include "core/signatures/KEL_SigOutput.h"

class KEL_File;

class KEL_SigOutputFile : public KEL_SigOutput {
 public:
  explicit KEL_SigOutputFile(KEL_SigRunContext* manager);
  ~KEL_SigOutputFile() override;

  // Creates the report file. 0 when "save_text_report" is missing or empty,
  // or the file cannot be created (reported).
  int Init(KEL_ConfigObj* params) override;
  // Stops the thread and closes the report file. 1.
  int Close() override;
  // 0 when running or without a report file (reported).
  int Start() override;
  const std::string& GetReportFileName() const { return m_reportFileName; }

 protected:
  // Writes the path; 0 after "Unable to write signature data file.".
  int RecordChange(KEL_FileTask* task) override;

 private:
  std::string m_reportFileName;
  std::unique_ptr<KEL_File> m_reportFile;
};
