#pragma once
// What a disk-space report asks of the reporter that saves or loads it: the
// file flags of the native report file, how deep (export levels) and how
// wide (items per level) the tree is written, and where the progress goes.
//
// Threads: options are set by the owner before a save or load starts;
// progress may be read from any thread.

#include <atomic>
#include <cstdint>

#include "core/diskspace/KEL_SizeTree.h"
#include "core/report/KEL_ReportExporter.h"

class KEL_SizeReporter : public KEL_ExportReporter {
 public:
  KEL_SizeReporter() = default;
  ~KEL_SizeReporter() override = default;
  KEL_SizeReporter(const KEL_SizeReporter&) = delete;
  KEL_SizeReporter& operator=(const KEL_SizeReporter&) = delete;

  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }
  uint32_t GetProgressValue() const { return m_progress.load(); }

  uint32_t GetFileFlags() const { return m_fileFlags; }
  void SetFileFlags(uint32_t flags) { m_fileFlags = flags; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetFilesPerDir() const { return m_filesPerDir; }
  void SetFilesPerDir(uint32_t count) { m_filesPerDir = count; }

 private:
  std::atomic<uint32_t> m_progress{0};
  uint32_t m_fileFlags = 1556;
  uint32_t m_exportLevels = KEL_SIZE_NO_LIMIT;
  uint32_t m_filesPerDir = KEL_SIZE_NO_LIMIT;
};
