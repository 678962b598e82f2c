/*
 * Writes each changed file's path as one line to a report that takes its final name only on
 * commit. Init creates the pending file and Start launches the comparison loop, which calls
 * RecordChange on its own thread for each change. Close ends that thread and commits only if
 * MarkComplete was called after Init.
 */
#include "core/signatures/KEL_SigOutputFile.h"

#include <cstring>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"

KEL_SigOutputFile::KEL_SigOutputFile(KEL_SigRunContext* manager) : KEL_SigOutput(manager) {
  m_valid = 1;
}

KEL_SigOutputFile::~KEL_SigOutputFile() {
  // The loop calls this class's RecordChange and uses m_reportFile, so it must end before either
  // goes.
  Stop();
  Close();
}

int KEL_SigOutputFile::Init(KEL_ConfigObj* params) {
  m_reportFileName.clear();
  m_changedFiles = 0;
  m_changedSpace = 0;
  m_reportFile.reset();
  if (!params || !params->GetField("save_text_report", &m_reportFileName) ||
      m_reportFileName.empty()) {
    m_reportFileName.clear();
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigOutputFile::Init - Text report file name is missing");
    return 0;
  }
  // A mark left from an earlier run would let Close commit this new file unfinished.
  m_complete = 0;
  auto file = std::make_unique<KEL_AtomicFile>();
  file->SetQuiet(1);
  if (!file->Open(m_reportFileName.c_str(), 0666)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file - %s", m_reportFileName.c_str());
    return 0;
  }
  // Set only after a successful open, so Start refuses to run after a failed Init.
  m_reportFile = std::move(file);
  return 1;
}

int KEL_SigOutputFile::Close() {
  Stop();
  int ok = 1;
  if (m_reportFile && m_complete) {
    ok = m_reportFile->Commit();
    if (!ok) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot write file - %s", m_reportFileName.c_str());
  }
  // A second Close finds no file and returns 1.
  m_reportFile.reset();  // an uncommitted file goes
  m_complete = 0;
  return ok;
}

int KEL_SigOutputFile::Start() {
  if (IsThreadRunning()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigOutputFile::Start: already running.");
    return 0;
  }
  if (!m_reportFile) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigOutputFile::Start: invalid data file.");
    return 0;
  }
  m_processedFiles = 0;
  return Lock();
}

int KEL_SigOutputFile::RecordChange(KEL_FileTask* task) {
  const char* path = task->GetFullName();
  const std::string line = KEL_StringStor::EscapeName(path, std::strlen(path)) + "\n";
  if (!m_reportFile || !m_reportFile->Write(line.data(), line.size())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to write signature data file.");
    return 0;
  }
  return 1;
}
