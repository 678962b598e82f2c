#include "core/signatures/KEL_SigStorageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr int kIdle = 10;
constexpr int kRunning = 11;
constexpr uint32_t kQueueWaitMs = 100;
// Tasks the writer takes at once, and the bytes of lines it gathers before
// it writes them even while more tasks wait.
constexpr uint32_t kWriteBatch = 64;
constexpr size_t kWriteBytes = 256 * 1024;
// A stored path longer than a file task can carry would be verified as
// another file.
constexpr size_t kMaxPath = sizeof(tagKEL_QUOR_FILE_INFO::fullName) - 1;

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// Upper-case hex, two digits a byte: the digest form of a data-file line.
void AppendHex(std::string* out, const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  const size_t at = out->size();
  out->resize(at + 2 * length);
  char* to = out->data() + at;
  for (size_t i = 0; i < length; ++i) {
    to[2 * i] = kDigits[bytes[i] >> 4];
    to[2 * i + 1] = kDigits[bytes[i] & 15];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

KEL_SigStorageFile::KEL_SigStorageFile(KEL_SigRunContext* manager) : KEL_SigStorage(manager) {
  SetStatus(kIdle);
}

KEL_SigStorageFile::~KEL_SigStorageFile() {
  Stop();
  Close();
}

uint32_t KEL_SigStorageFile::ThreadFunc() {
  if (m_mode == 0) return WriteRecords();
  if (m_mode == 1) return ReadRecords();
  KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported signature storage mode - %ld", static_cast<long>(m_mode));
  return 0;
}

int KEL_SigStorageFile::Create(const char* path, KEL_ConfigObj* /*params*/) {
  if (GetStatus() != kIdle) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigStorageFile::Create - already running");
    return 0;
  }
  m_reader.reset();
  m_writer.reset();
  m_mode = 0;
  m_totalSpace = 0;
  m_progress = 0;
  m_linesWritten = 0;
  // The data file says which files a set holds and what they were: as
  // private as its descriptor. An old file of that name keeps its mode
  // through the truncation, so the mode is set on the open file too.
  auto file = std::make_unique<KEL_File>(path ? path : "", uint32_t{KEL_FILE_MODE_CREATE | KEL_FILE_NO_FOLLOW},
                                         nullptr, 0600);
  if (!file->IsValid() || ::fchmod(file->GetDescriptor(), 0600) != 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file - %s", path ? path : "");
    return 0;
  }
  auto digest = std::make_unique<KEL_Digest>(KEL_DIGEST_SHA256);
  if (!digest->Starts()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file - %s", path ? path : "");
    return 0;
  }
  m_written = std::move(digest);
  m_writer = std::move(file);
  return 1;
}

int KEL_SigStorageFile::Open(const char* path, KEL_ConfigObj* /*params*/) {
  m_fileLength = 0;
  if (GetStatus() != kIdle) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigStorageFile::Open - already running");
    return 0;
  }
  m_reader.reset();
  m_writer.reset();
  m_mode = 1;
  m_totalSpace = 0;
  m_progress = 0;
  // The length first: the line store keeps its file to itself.
  uint64_t length = 0;
  {
    KEL_File probe(path ? path : "", 1546);
    if (!probe.IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot open file - %s", path ? path : "");
      return 0;
    }
    if (!probe.GetFileLength64(&length)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to inquire file length");
      return 0;
    }
  }
  auto store = std::make_unique<KEL_StringStor>();
  if (!store->Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot open file - %s", path);
    return 0;
  }
  m_reader = std::move(store);
  m_fileLength = length;
  return 1;
}

int KEL_SigStorageFile::Close() {
  Stop();  // the thread must not outlive the file it uses
  m_writer.reset();
  m_reader.reset();
  SetStatus(kIdle);
  return 1;
}

int KEL_SigStorageFile::Start() {
  if (IsThreadRunning()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigStorageFile::Start: already running.");
    return 0;
  }
  if (!m_writer && !m_reader) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigStorageFile::Start: invalid data file.");
    return 0;
  }
  m_recordCount = 0;
  m_totalSpace = 0;
  SetStatus(kRunning);
  if (!Lock()) {
    SetStatus(0);
    return 0;
  }
  return 1;
}

int KEL_SigStorageFile::Stop() {
  Unlock("KEL_SigStorageFile::Stop");
  return 1;
}

int KEL_SigStorageFile::IsEndOfData() { return m_reader ? m_reader->IsEof() : 0; }

std::string KEL_SigStorageFile::FormatLine(uint64_t size, const unsigned char* digest,
                                           uint32_t digestLength, const char* fullPath) {
  std::string line = std::to_string(size);
  line += ' ';
  if (size == 0) {
    line += "NA";
  } else {
    AppendHex(&line, digest, digestLength < 256 ? digestLength : 256);
  }
  line += ' ';
  line += KEL_StringStor::EscapeName(fullPath ? fullPath : "", fullPath ? std::strlen(fullPath) : 0);
  return line;
}

std::string KEL_SigStorageFile::FormatLinkLine(const std::string& target, const char* fullPath) {
  std::string line = std::to_string(target.size());
  line += " @";
  AppendHex(&line, reinterpret_cast<const unsigned char*>(target.data()), target.size());
  line += ' ';
  line += KEL_StringStor::EscapeName(fullPath ? fullPath : "", fullPath ? std::strlen(fullPath) : 0);
  return line;
}

int KEL_SigStorageFile::GetDataDigest(unsigned char out[32]) const {
  if (!m_written) return 0;
  // Finish ends a digest: a copy of the running one is not kept, so this
  // works once per signing, after the writer stopped.
  uint32_t length = 0;
  return m_written->Finish(out, &length) && length == 32 ? 1 : 0;
}

int KEL_SigStorageFile::MeasureDataFile(const char* path, uint32_t* lines, unsigned char out[32]) {
  KEL_File file(path ? path : "", uint32_t{KEL_FILE_MODE_READ | KEL_FILE_NO_FOLLOW});
  if (!file.IsValid()) return 0;
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (!digest.Starts()) return 0;
  std::string buffer(256 * 1024, '\0');
  uint32_t count = 0;
  uint32_t lineCount = 0;
  for (;;) {
    if (!file.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &count)) return 0;
    if (count == 0) break;
    digest.Update(buffer.data(), count);
    for (uint32_t i = 0; i < count; ++i) lineCount += buffer[i] == '\n' ? 1 : 0;
  }
  uint32_t length = 0;
  if (!digest.Finish(out, &length) || length != 32) return 0;
  *lines = lineCount;
  return 1;
}

int KEL_SigStorageFile::ParseLine(const std::string& line, KEL_SigRecord* record) {
  record->Clear();
  const char* text = line.c_str();
  size_t pos = 0;
  while (pos < line.size() && IsBlank(text[pos])) ++pos;
  const size_t sizeStart = pos;
  uint64_t size = 0;
  while (pos < line.size() && text[pos] >= '0' && text[pos] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
    if (size > (UINT64_MAX - digit) / 10) return 0;
    size = size * 10 + digit;
    ++pos;
  }
  if (pos == sizeStart || pos >= line.size() || !IsBlank(text[pos])) return 0;
  while (pos < line.size() && IsBlank(text[pos])) ++pos;
  const size_t digestStart = pos;
  while (pos < line.size() && !IsBlank(text[pos])) ++pos;
  const size_t digestEnd = pos;
  if (digestEnd == digestStart) return 0;
  record->fileSize = size;
  if (text[digestStart] == '@') {
    // A link: its target, hex-coded so that any byte of it survives.
    const size_t digits = digestEnd - digestStart - 1;
    if (digits == 0 || digits % 2 != 0 || digits / 2 != size || size > kMaxPath) return 0;
    std::string target;
    for (size_t i = digestStart + 1; i < digestEnd; i += 2) {
      const int high = HexValue(text[i]);
      const int low = HexValue(text[i + 1]);
      if (high < 0 || low < 0 || (high == 0 && low == 0)) return 0;
      target += static_cast<char>(high * 16 + low);
    }
    record->isLink = 1;
    record->linkTarget = std::move(target);
  } else if (size != 0) {
    const size_t digits = digestEnd - digestStart;
    if ((digits + 1) / 2 > sizeof record->digest) return 0;
    uint32_t length = 0;
    for (size_t i = digestStart; i < digestEnd; i += 2) {
      int value = HexValue(text[i]);
      if (value < 0) return 0;
      if (i + 1 < digestEnd) {
        const int low = HexValue(text[i + 1]);
        if (low < 0) return 0;
        value = value * 16 + low;
      }
      record->digest[length++] = static_cast<unsigned char>(value);
    }
    record->digestLength = length;
  }
  std::string path;
  if (!KEL_StringStor::ReadName(text, line.size(), digestEnd, &path)) return 0;
  if (path.empty() || path.size() > kMaxPath || path.find('\0') != std::string::npos) return 0;
  record->fullPath = std::move(path);
  return 1;
}

int KEL_SigStorageFile::ReadRecord(KEL_SigRecord* record, uint32_t* bytesRead) {
  if (!record) return 0;
  record->Clear();
  if (!m_reader) return 0;
  std::string line;
  if (!m_reader->GetNextString(&line)) return 0;
  if (!ParseLine(line, record)) {
    record->Clear();
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature data file format");
    return 0;
  }
  if (bytesRead) {
    const size_t bytes = line.size() + 1;
    *bytesRead = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  }
  return 1;
}

uint32_t KEL_SigStorageFile::WriteRecords() {
  KEL_Event* stop = GetStopEvent();
  if (stop->Wait(0) == KEL_WAIT_SIGNALLED) return 1;
  // The writer is the one thread every signed file passes: it takes the
  // tasks waiting in one go, sends them home at once and writes their lines
  // in one call. A record counts only once its line is in the file, so the
  // run cannot end before what it counted is written.
  std::vector<KEL_FileTask*> taken(kWriteBatch);
  std::vector<KEL_FileTask*> home;
  home.reserve(kWriteBatch);
  std::string lines;
  uint32_t records = 0;
  uint64_t space = 0;
  auto flush = [&]() {
    if (!lines.empty()) {
      if (m_written) m_written->Update(lines.data(), lines.size());
      if (!m_writer || !m_writer->Write(lines.data(), static_cast<uint32_t>(lines.size()))) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Unable to write signature data file.");
        SetStatus(0);
        return 0;
      }
      lines.clear();
    }
    m_totalSpace.fetch_add(space, std::memory_order_relaxed);
    m_recordCount.fetch_add(records, std::memory_order_relaxed);
    records = 0;
    space = 0;
    return 1;
  };
  while (stop->Wait(0) == KEL_WAIT_TIMEOUT) {
    // Lines waiting are written as soon as nothing more is queued.
    const uint32_t wait = records ? 0 : kQueueWaitMs;
    const uint32_t got = m_inputQueue ? m_inputQueue->GetBatch(taken.data(), kWriteBatch, wait) : 0;
    for (uint32_t i = 0; i < got; ++i) {
      KEL_FileTask* task = taken[i];
      home.push_back(task);
      // Not reached before the stop: neither a record nor an error.
      if (task->GetTaskType() == KEL_FileTaskKind::kSigCut) continue;
      if (task->GetStatus() == 1) {
        // A link's target travels in the reference slot of the task.
        lines += task->IsLinkFile()
                     ? FormatLinkLine(task->GetRefFileInfo()->fullName, task->GetFullName())
                     : FormatLine(task->GetSize(), task->GetSignature(), task->GetSigLength(),
                                  task->GetFullName());
        lines += '\n';
        ++m_linesWritten;
      } else if (m_manager) {
        m_manager->AddErrorFiles(1);
      }
      ++records;
      space += task->GetSize();
    }
    // The free queue holds the whole pool: every task fits.
    if (m_outputQueue && !home.empty()) {
      for (size_t at = 0; at < home.size();) {
        const uint32_t stored =
            m_outputQueue->PutBatch(home.data() + at, static_cast<uint32_t>(home.size() - at));
        if (!stored) break;
        at += stored;
      }
    }
    home.clear();
    if ((got == 0 || lines.size() >= kWriteBytes) && records && !flush()) return 0;
  }
  // Lines taken before the stop are in the digest: they go into the file.
  if (records && !flush()) return 0;
  return 1;
}

uint32_t KEL_SigStorageFile::ReadRecords() {
  KEL_Event* stop = GetStopEvent();
  if (stop->Wait(FileDelay()) == KEL_WAIT_SIGNALLED) {
    SetStatus(1);
    return 1;
  }
  uint64_t consumed = 0;
  KEL_SigRecord record;
  // The free tasks waiting are taken at once, filled with the next records
  // and handed on together: one hand-off (and at most one wake-up) for many
  // records. A task left unfilled goes back to the free ones.
  std::vector<KEL_FileTask*> tasks(kWriteBatch);
  auto handOn = [&](uint32_t filled, uint32_t got) {
    for (uint32_t at = 0; m_outputQueue && at < filled;) {
      const uint32_t stored = m_outputQueue->PutBatch(tasks.data() + at, filled - at);
      if (!stored) break;
      at += stored;
    }
    m_recordCount.fetch_add(filled, std::memory_order_relaxed);
    for (uint32_t i = filled; i < got; ++i) m_inputQueue->PutData(tasks[i]);
  };
  bool stopped = false;
  while (!stopped) {
    if (IsEndOfData()) {
      m_progress = 100;  // line ends (CR LF) and a damaged last line included
      break;
    }
    uint32_t got = 0;
    while (!got && stop->Wait(0) == KEL_WAIT_TIMEOUT) {
      if (!m_inputQueue) continue;
      got = m_inputQueue->GetBatch(tasks.data(), kWriteBatch, kQueueWaitMs);
    }
    if (!got) break;
    uint32_t filled = 0;
    while (filled < got && !IsEndOfData()) {
      uint32_t bytes = 0;
      if (!ReadRecord(&record, &bytes)) {
        // A damaged last line is a data file cut short: as damaged as any
        // other bad line.
        handOn(filled, got);
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot read signature data file");
        SetStatus(0);
        return 0;
      }
      KEL_FileTask* task = tasks[filled++];
      task->Reset(KEL_FileTaskKind::kScan);
      task->SetSize(record.fileSize);
      task->SetRefSignature(record.digest, record.digestLength);
      task->GetRefFileInfo()->size = record.fileSize;
      task->SetFullName(record.fullPath.c_str());
      if (record.isLink) {
        // The workers judge a link by its target; the reference "digest"
        // is the one byte they set when the target is the same.
        static const unsigned char kSame = 1;
        task->SetLinkFile(1);
        std::snprintf(task->GetRefFileInfo()->fullName, sizeof task->GetRefFileInfo()->fullName,
                      "%s", record.linkTarget.c_str());
        task->SetRefSignature(&kSame, 1);
      }
      m_totalSpace.fetch_add(record.fileSize, std::memory_order_relaxed);
      consumed += bytes;
      if (m_fileLength > 0) {
        const uint64_t percent = consumed * 100 / m_fileLength;
        m_progress = static_cast<int32_t>(percent > 100 ? 100 : percent);
      }
      // The performance mode's pause comes after every record.
      const uint32_t delay = FileDelay();
      if (delay && stop->Wait(delay) == KEL_WAIT_SIGNALLED) {
        stopped = true;
        break;
      }
    }
    handOn(filled, got);
    if (!stopped && stop->Wait(0) == KEL_WAIT_SIGNALLED) break;
  }
  SetStatus(1);
  return 1;
}
