#pragma once
// The data file of a signature set: one line per signed file,
//   <size> <digest as hex, or "NA" for an empty file> <escaped full path>
// and, for a symbolic link (recorded as a link, never through its target),
//   <target length> @<target text as hex> <escaped full path>
// with no header, count or type: the set's descriptor holds the type, the
// number of lines and the SHA-256 of the whole file (see GetDataDigest). The
// path is written in the line store's escaped name form, so blanks, a
// leading blank and line breaks in a name come back exactly, and a line is
// as long as its path needs: nothing is ever cut.
//
// Sign: Create, wiring, Start; the writer thread takes digested tasks from
// the input queue, appends their lines and passes them on, until Stop.
// Verify: Open, wiring, Start; the reader thread fills free tasks with the
// stored records (stored size, reference digest, path) and passes them on,
// pausing for the run's file delay per record, until the file ends or Stop.
// Exporters: Open, ReadRecord until 0, IsEndOfData, Close.
//
// Status: 10 idle (construction, Close), 11 running (Start), 1 the reader
// read the whole file, 0 failed (a write failure or a damaged line before
// the last). A damaged line anywhere, the last one too, fails the reader:
// a data file cut short must never read as a shorter set. Counters and
// status may be read from any thread.

#include <atomic>
#include <memory>

#include "core/signatures/KEL_SigStorage.h"

class KEL_Digest;
class KEL_File;
class KEL_StringStor;

class KEL_SigStorageFile : public KEL_SigStorage {
 public:
  explicit KEL_SigStorageFile(KEL_SigRunContext* manager);
  ~KEL_SigStorageFile() override;

  uint32_t ThreadFunc() override;

  // Creates (truncates) the data file for writing. 0 when running or when
  // the file cannot be created (reported).
  int Create(const char* path, KEL_ConfigObj* params) override;
  // Opens the data file for reading and takes its length. 0 when running or
  // when it cannot be opened (reported).
  int Open(const char* path, KEL_ConfigObj* params) override;
  // The next record. 0 at the end of the file or on a read error (nothing
  // reported), and for a line that is not a record ("Invalid signature data
  // file format"); IsEndOfData then tells whether more lines follow.
  int ReadRecord(KEL_SigRecord* record, uint32_t* bytesRead) override;
  // Stops the thread and closes the file; status 10. 1.
  int Close() override;
  int Start() override;
  int Stop() override;

  uint32_t GetRecordCount() const override { return m_recordCount.load(std::memory_order_relaxed); }
  uint64_t GetTotalSpace() const override { return m_totalSpace.load(std::memory_order_relaxed); }
  uint64_t GetFileLength() const override { return m_fileLength; }
  int IsEndOfData() override;
  int32_t GetProgress() const override { return m_progress.load(std::memory_order_relaxed); }

  // Parses one data-file line; 0 when it is not a record (nothing reported).
  static int ParseLine(const std::string& line, KEL_SigRecord* record);
  // The line written for a file.
  static std::string FormatLine(uint64_t size, const unsigned char* digest, uint32_t digestLength,
                                const char* fullPath);
  // The line written for a symbolic link with this target.
  static std::string FormatLinkLine(const std::string& target, const char* fullPath);

  // Signing, after Stop: the lines written and the SHA-256 of every byte
  // written (32 bytes into `out`). 0 when the digest could not be made.
  uint32_t GetLinesWritten() const { return m_linesWritten; }
  int GetDataDigest(unsigned char out[32]) const;
  // The line count and SHA-256 of the data file at `path` as it is now; 0
  // when it cannot be read.
  static int MeasureDataFile(const char* path, uint32_t* lines, unsigned char out[32]);

 private:
  uint32_t WriteRecords();
  uint32_t ReadRecords();
  int IsThreadRunning() { return Wait(0) == KEL_WAIT_TIMEOUT; }
  uint32_t FileDelay() { return m_manager ? m_manager->GetFileDelay() : 0; }

  std::atomic<int32_t> m_progress{0};
  int32_t m_mode = -1;                    // 0 write, 1 read
  std::unique_ptr<KEL_File> m_writer;     // mode 0
  std::unique_ptr<KEL_StringStor> m_reader;  // mode 1
  std::atomic<uint32_t> m_recordCount{0};
  std::atomic<uint64_t> m_totalSpace{0};
  uint64_t m_fileLength = 0;
  uint32_t m_linesWritten = 0;           // writer thread, read after Stop
  std::unique_ptr<KEL_Digest> m_written;  // SHA-256 of what the writer wrote
};
