#include "core/hash/KEL_HashReport.h"

#include <cstring>
#include <memory>

#include "core/config/libquor.h"
#include "core/config/KEL_ReportTarget.h"
#include "core/hash/KEL_HashReporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/report/KEL_StateSeal.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr const char* kErrorAccessing = "!!! Error Accessing File !!!";
// A file name never exceeds this on the systems the store serves; a longer
// one in a list file is damage.
constexpr size_t kMaxName = 4095;
// The list's version, the third number of its count line: lists of this
// version load only with a whole, matching end line. Lists before it have
// no third number (those written with an end line have it checked).
constexpr const char kSealedVersion[] = "2";
// The line after the records that says the run's summary follows: an
// object of the run's counters, then the results object the exports show.
// Readers that stop at the records pass over it; lists without it are
// from a writer before it.
constexpr const char kSummaryLine[] = "Summary";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal token at `*pos` ending at a blank (or the line's end when
// `last`); `*pos` moves past the blank. 0 for no digits, another character
// or a value above `max`.
int TakeNumber(const std::string& line, size_t* pos, uint64_t max, uint64_t* value) {
  size_t i = *pos;
  uint64_t v = 0;
  const size_t start = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + static_cast<uint64_t>(line[i] - '0');
    if (v > max) return 0;
    ++i;
  }
  if (i == start) return 0;
  *value = v;
  *pos = i;
  return 1;
}

int TakeBlank(const std::string& line, size_t* pos) {
  if (*pos >= line.size() || line[*pos] != ' ') return 0;
  ++*pos;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- pool

void KEL_HashSigPool::Locate(uint32_t index, uint32_t* list, uint32_t* page, uint32_t* slot) {
  if (list) *list = index & 0xFF;
  if (page) *page = index >> 16;
  if (slot) *slot = (index >> 8) & 0xFF;
}

tagKEL_HASH_RECORD* KEL_HashSigPool::NextSlot(KEL_MemPool* pool, Page** page) {
  std::vector<Page*>& list = m_lists[m_count & 0xFF];
  if (list.empty() || list.back()->used >= kPageSlots) {
    void* block = pool ? pool->AllocBuffer(sizeof(Page)) : nullptr;
    if (!block) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(Page)));
      return nullptr;
    }
    std::memset(block, 0, sizeof(Page));
    try {
      list.push_back(static_cast<Page*>(block));
    } catch (...) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create hash list object");
      return nullptr;
    }
  }
  *page = list.back();
  tagKEL_HASH_RECORD* record = &(*page)->records[(*page)->used];
  std::memset(record, 0, sizeof *record);
  return record;
}

int KEL_HashSigPool::AddSignature(KEL_MemPool* pool, KEL_QuorPathHash* paths,
                                  const KEL_FileTask* task) {
  if (!pool || !paths || !task) return 0;
  Page* page = nullptr;
  tagKEL_HASH_RECORD* record = NextSlot(pool, &page);
  if (!record) return 0;
  const size_t nameLength = std::strlen(task->GetFileName()) + 1;
  auto* name = static_cast<char*>(pool->AllocBuffer(static_cast<uint32_t>(nameLength)));
  if (!name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
    return 0;
  }
  std::memcpy(name, task->GetFileName(), nameLength);
  const uint32_t pathId = paths->GetPathId(task->GetDirName());
  if (pathId == KEL_NO_PATH_ID) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
    return 0;
  }
  unsigned char* digest = nullptr;
  const uint32_t digestLength = task->GetSigLength();
  if (digestLength > 0) {
    digest = static_cast<unsigned char*>(pool->AllocBuffer(digestLength));
    if (!digest) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
      return 0;
    }
    std::memcpy(digest, task->GetSignature(), digestLength);
  }
  record->name = name;
  record->pathId = pathId;
  record->status = task->GetTaskType() == KEL_FileTaskKind::kSigFailed ? 0 : task->GetStatus();
  record->digest = digest;
  if (record->status == KEL_HASH_LINK_STATUS) {
    // The worker leaves a link's target text in the reference name (the
    // task has no read-only accessor for it).
    const tagKEL_QUOR_FILE_INFO* ref = const_cast<KEL_FileTask*>(task)->GetRefFileInfo();
    const char* target = ref->fullName;
    const size_t length = strnlen(target, sizeof ref->fullName - 1);
    if (length > 0) {
      record->target = static_cast<char*>(pool->AllocBuffer(static_cast<uint32_t>(length + 1)));
      if (!record->target) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
        return 0;
      }
      std::memcpy(record->target, target, length);
      record->target[length] = '\0';
    }
  }
  ++page->used;
  ++m_count;
  return 1;
}

int KEL_HashSigPool::AddSignature(KEL_MemPool* pool, tagKEL_HASH_RECORD** out) {
  if (!out) return 0;
  Page* page = nullptr;
  tagKEL_HASH_RECORD* record = NextSlot(pool, &page);
  if (!record) return 0;
  ++page->used;
  ++m_count;
  *out = record;
  return 1;
}

int KEL_HashSigPool::GetSignature(uint32_t index, tagKEL_HASH_RECORD** out) const {
  if (index >= m_count) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid file index - %ld", static_cast<long>(index));
    return 0;
  }
  uint32_t list = 0, page = 0, slot = 0;
  Locate(index, &list, &page, &slot);
  const std::vector<Page*>& pages = m_lists[list];
  if (pages.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashSigPool::GetSignature: Invalid hash list object - %ld",
               static_cast<long>(index));
    return 0;
  }
  if (page >= pages.size()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashSigPool::GetSignature: Invalid page index - %ld",
               static_cast<long>(page));
    return 0;
  }
  if (out) *out = &pages[page]->records[slot];
  return 1;
}

int KEL_HashSigPool::ClearAll() {
  for (auto& list : m_lists) {
    list.clear();
    list.shrink_to_fit();
  }
  m_count = 0;
  return 1;
}

// ---------------------------------------------------------------- report

KEL_HashReport::KEL_HashReport(KEL_QuorConfig* /*config*/, KEL_QuorConfigUser* /*user*/) {
  m_valid = m_pool.Init() ? 1 : 0;
}

KEL_HashReport::~KEL_HashReport() { m_sigs.ClearAll(); }

void KEL_HashReport::SetReportTitle(const char* title) {
  char buffer[256];
  KEL_StrnCpy(buffer, title ? title : "", sizeof buffer);
  m_title = buffer;
}

int KEL_HashReport::ClearAll() {
  m_results.Clear();
  m_signatureType = 0xFFFFFFFFu;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  m_mbPerSec = 0;
  return ClearData();
}

int KEL_HashReport::ClearData() {
  m_sigs.ClearAll();
  m_paths.ClearAll();
  return m_pool.Reset();
}

int KEL_HashReport::AddSignature(const KEL_FileTask* task) {
  if (!task) return 0;
  if (task->GetSize() == 0) return 1;
  return m_sigs.AddSignature(&m_pool, &m_paths, task);
}

void* KEL_HashReport::CopyBytes(const void* data, size_t length) {
  if (length == 0 || length > KEL_POOL_PAGE_DATA) return nullptr;
  void* buffer = m_pool.AllocBuffer(static_cast<uint32_t>(length));
  if (buffer) std::memcpy(buffer, data, length);
  return buffer;
}

std::string KEL_HashReport::DigestText(const tagKEL_HASH_RECORD* record) const {
  const uint32_t length = KEL_QuorGetSignatureLength(m_signatureType);
  if (record && record->status == KEL_HASH_LINK_STATUS) {
    // The target as the link holds it, line breaks escaped so that it stays
    // on its row.
    if (!record->target) return "Symbolic Link";
    return "Symbolic Link -> " +
           KEL_StringStor::EscapeName(record->target, std::strlen(record->target));
  }
  if (!record || record->status != 1 || !record->digest || length == 0) return kErrorAccessing;
  // Lower case, as the system's checksum tools print digests, so a digest
  // copied from a window or an export matches theirs.
  std::string text = StoredDigest(record);
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string KEL_HashReport::StoredDigest(const tagKEL_HASH_RECORD* record) const {
  const uint32_t length = KEL_QuorGetSignatureLength(m_signatureType);
  if (!record || record->status != 1 || !record->digest || length == 0) return kErrorAccessing;
  tagKEL_HASH_SIGNATURE signature{};
  std::memcpy(signature.data, record->digest, length);
  char text[2 * sizeof signature.data + 1] = "";
  KEL_HashBuildSignatureString(&signature, m_signatureType, text, sizeof text);
  return text;
}

std::string KEL_HashReport::FullName(const tagKEL_HASH_RECORD* record) const {
  const char* name = record && record->name ? record->name : "";
  const char* dir = record ? m_paths.GetPath(record->pathId) : nullptr;
  if (!dir) return name;
  std::string full(dir);
  if (full.empty() || full.back() != '/') full += '/';
  return full + name;
}

int KEL_HashReport::UpdateResults(uint32_t signatureType, uint32_t totalFiles, uint64_t totalSpace,
                                  uint64_t processTime, double filesPerSec, double mbPerSec) {
  m_signatureType = signatureType;
  m_totalFiles = totalFiles;
  m_totalSpace = totalSpace;
  m_processTime = processTime;
  m_filesPerSec = filesPerSec;
  m_mbPerSec = mbPerSec;

  tagKEL_DATE date{};
  KEL_GetCurrentDate(&date);
  tagKEL_TIME time{};
  KEL_GetCurrentTime(&time);
  char dateText[64] = "";
  char timeText[64] = "";
  KEL_QuorFormatDateString(&date, 3, "/", dateText, sizeof dateText);
  KEL_QuorBuildTimeString(&time, timeText, sizeof timeText);
  return KEL_ReportSummary()
      .AddStamp(dateText, timeText)
      // The rows listed, not the files read: empty files are read but left
      // out of the list.
      .AddTotals(m_sigs.GetSigCount(), totalSpace)
      .AddRun(mbPerSec, processTime, "MB/Sec")
      .StoreIn(&m_results);
}

int KEL_HashReport::Save(const char* path) const {
  if (!path || !*path) return 0;
  KEL_SealedStateFile file;
  if (!file.Open(path, 0644)) return 0;
  KEL_StringStor& store = *file.Store();
  const uint32_t count = m_sigs.GetSigCount();
  int ok = m_paths.Serialize(&store) &&
           store.WriteString("%lu %lu %s", static_cast<unsigned long>(m_signatureType),
                             static_cast<unsigned long>(count), kSealedVersion);
  for (uint32_t i = 0; ok && i < count; ++i) {
    tagKEL_HASH_RECORD* record = nullptr;
    if (!m_sigs.GetSignature(i, &record)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get signature - %ld", static_cast<long>(i));
      ok = 0;
      break;
    }
    // The stored form keeps its capitals; the reader takes either case.
    std::string digest = record->status == 1 ? StoredDigest(record) : std::string("*");
    if (record->status == KEL_HASH_LINK_STATUS && record->target) {
      static const char kDigits[] = "0123456789ABCDEF";
      digest = "@";
      for (const char* c = record->target; *c; ++c) {
        digest += kDigits[static_cast<unsigned char>(*c) >> 4];
        digest += kDigits[static_cast<unsigned char>(*c) & 15];
      }
    }
    ok = store.WriteNamedString(record->name ? record->name : "", "%lu %lu %d %s",
                                static_cast<unsigned long>(record->status),
                                static_cast<unsigned long>(record->pathId), record->selected,
                                digest.c_str());
  }
  ok = ok && SaveSummary(&store);
  // The end line with the record count and checksum: damaged bytes never
  // load as other data.
  return file.Seal(ok, count) && file.Commit() ? 1 : 0;
}

int KEL_HashReport::LoadRecords(KEL_StringStor* store, std::string* version) {
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  size_t pos = 0;
  uint64_t type = 0, count = 0;
  if (!TakeNumber(line, &pos, 0xFFFFFFFFu, &type) || !TakeBlank(line, &pos) ||
      !TakeNumber(line, &pos, 0xFFFFFFFFu, &count))
    return 0;
  if (pos != line.size()) {
    // Known from here on: a damaged list of this version is told apart
    // from a list that never had an end line.
    if (line.compare(pos, std::string::npos, std::string(" ") + kSealedVersion) != 0) return 0;
    *version = kSealedVersion;
  }
  m_signatureType = static_cast<uint32_t>(type);
  if (count == 0) return 1;
  const uint32_t digestLength = KEL_QuorGetSignatureLength(m_signatureType);
  if (digestLength == 0) return 0;

  for (uint64_t n = 0; n < count; ++n) {
    if (!store->GetNextString(&line)) return 0;
    pos = 0;
    uint64_t status = 0, pathId = 0, selected = 0;
    if (!TakeNumber(line, &pos, 0xFFFFFFFFu, &status) || !TakeBlank(line, &pos) ||
        !TakeNumber(line, &pos, 0xFFFFFFFFu, &pathId) || !TakeBlank(line, &pos) ||
        !TakeNumber(line, &pos, 0x7FFFFFFF, &selected) || !TakeBlank(line, &pos))
      return 0;
    unsigned char digest[sizeof(tagKEL_HASH_SIGNATURE::data)];
    std::string target;
    if (status == 1) {
      // Exactly the digest's width of hexadecimal digits, then the blank
      // before the name (ReadName checks that blank).
      if (line.size() - pos < 2 * size_t{digestLength}) return 0;
      for (uint32_t b = 0; b < digestLength; ++b) {
        const int high = HexValue(line[pos + 2 * b]);
        const int low = HexValue(line[pos + 2 * b + 1]);
        if (high < 0 || low < 0) return 0;
        digest[b] = static_cast<unsigned char>(high << 4 | low);
      }
      pos += 2 * size_t{digestLength};
    } else if (status == KEL_HASH_LINK_STATUS && pos < line.size() && line[pos] == '@') {
      // A link's target: pairs of hexadecimal digits up to the blank.
      ++pos;
      while (pos < line.size() && line[pos] != ' ') {
        const int high = HexValue(line[pos]);
        const int low = pos + 1 < line.size() ? HexValue(line[pos + 1]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0) || target.size() >= kMaxName) return 0;
        target += static_cast<char>(high << 4 | low);
        pos += 2;
      }
      if (target.empty()) return 0;
    } else {
      if (pos >= line.size() || line[pos] != '*') return 0;
      ++pos;
    }
    std::string name;
    if (!KEL_StringStor::ReadName(line.data(), line.size(), pos, &name) || name.size() > kMaxName)
      return 0;
    tagKEL_HASH_RECORD* record = nullptr;
    if (!m_sigs.AddSignature(&m_pool, &record)) return 0;
    record->status = static_cast<uint32_t>(status);
    record->pathId = static_cast<uint32_t>(pathId);
    record->selected = static_cast<int32_t>(selected);
    record->name = static_cast<char*>(CopyBytes(name.c_str(), name.size() + 1));
    if (!record->name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
      return 0;
    }
    if (!target.empty()) {
      record->target = static_cast<char*>(CopyBytes(target.c_str(), target.size() + 1));
      if (!record->target) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
        return 0;
      }
    }
    if (status == 1) {
      record->digest = static_cast<unsigned char*>(CopyBytes(digest, digestLength));
      if (!record->digest) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
        return 0;
      }
    }
  }
  return 1;
}

int KEL_HashReport::SaveSummary(KEL_StringStor* store) const {
  KEL_ConfigObj totals("HashTotals");
  return store->WriteString("%s", kSummaryLine) && totals.AddField("TotalFiles", m_totalFiles) &&
         totals.AddField("TotalSpace", m_totalSpace) &&
         totals.AddField("ProcessTime", m_processTime) &&
         totals.AddField("FilesPerSec", m_filesPerSec) && totals.AddField("MBPerSec", m_mbPerSec) &&
         totals.Serialize(store) && m_results.Serialize(store);
}

int KEL_HashReport::LoadSummary(KEL_StringStor* store) {
  std::string line;
  if (store->IsEof() || !store->GetNextString(&line) || line != kSummaryLine) {
    // A list from before the summary was kept: what its records tell. The
    // records carry no sizes, so the space taken is not known.
    m_totalFiles = m_sigs.GetSigCount();
    return KEL_ReportSummary().AddCount("Total Files", m_totalFiles).StoreIn(&m_results);
  }
  KEL_ConfigObj totals("HashTotals");
  if (!totals.Deserialize(store) || !m_results.Deserialize(store)) return 0;
  totals.GetField("TotalFiles", &m_totalFiles);
  totals.GetField("TotalSpace", &m_totalSpace);
  totals.GetField("ProcessTime", &m_processTime);
  totals.GetField("FilesPerSec", &m_filesPerSec);
  totals.GetField("MBPerSec", &m_mbPerSec);
  return 1;
}

int KEL_HashReport::Load(const char* path) {
  ClearAll();
  KEL_StringStor store;
  std::string version;
  int ok = path && store.Open(path) && m_paths.Deserialize(&store) &&
           LoadRecords(&store, &version) && LoadSummary(&store);
  store.Close();
  // A list of the sealed version loads only with its end line, whole and
  // matching the bytes and the records read (a cut one would pass for a
  // shorter list). Older lists without the line load as they always did;
  // one that ends with an end line has it checked.
  if (path && (ok || !version.empty())) {
    uint64_t records = 0;
    if (!KEL_CheckReportSeal(path, version, {""}, &records))
      ok = 0;
    else if (ok && (!version.empty() || records != 0) && records != m_sigs.GetSigCount())
      ok = 0;
  }
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path ? path : "");
    ClearAll();  // nothing of a refused file stays
    return 0;
  }
  return 1;
}

int KEL_HashReport::SaveReport(uint32_t reportType, const char* reportFile) {
  KEL_ReportTarget target;  // outlives the writer
  if (!target.Make(reportType, "File Hash", reportFile)) return 0;
  KEL_HashReporter reporter;
  if (!reporter.StartExport(this, reportType, target.GetWriterPath())) return 0;
  while (reporter.GetProcessStatus() == 11) KEL_Sleep(100);
  return reporter.GetProcessStatus() == 1 ? target.Commit() : 0;
}
