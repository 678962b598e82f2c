/*
 * Keeps one group of duplicate files and the one chosen as original, and turns the group into
 * selections, action texts and stored records. The set owns its files on the heap and m_original
 * only points at one of them, so sorting the list keeps that pointer good, while removing files
 * has to reset it. Selecting duplicates sorts by modification time, takes the first file as
 * original and marks the rest. The text form is written and read back here with its fields in the
 * same order; the database form is only written here.
 */
#include "core/duplicates/KEL_DupSet.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <string>

#include "core/duplicates/KEL_DupAction.h"
#include "core/report/KEL_QuorPathHash.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlParams.h"
#include "platform/sql/KEL_SqlRowWriter.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Reads one blank-separated unsigned decimal token at `*pos`; moves past it.
int ReadUnsigned(const char* text, size_t* pos, uint64_t max, uint64_t* out) {
  // Works on a copy of the position, so a failed read leaves *pos where it was.
  size_t p = *pos;
  while (text[p] == ' ') ++p;
  if (text[p] < '0' || text[p] > '9') return 0;
  uint64_t value = 0;
  while (text[p] >= '0' && text[p] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[p] - '0');
    // Tests before multiplying, so the value can neither pass max nor wrap. With max 32767 and
    // value 3276, digit 7 gives a limit of 3276 and is accepted, while digit 8 gives 3275 and is
    // refused.
    if (value > (max - digit) / 10) return 0;
    value = value * 10 + digit;
    ++p;
  }
  // A number must end at a blank or at the end of the text, so "12x" fails instead of being read
  // as 12.
  if (text[p] != ' ' && text[p] != '\0') return 0;
  *pos = p;
  *out = value;
  return 1;
}

}  // namespace

// Rebuilds an identity from its four stored values. The change time is not among them, which
// noCtime records.
tagKEL_DUP_IDENTITY KEL_DupStoredIdentity(uint64_t device, uint64_t inode, int64_t mtimeSec,
                                          uint32_t mtimeNsec) {
  tagKEL_DUP_IDENTITY identity;
  identity.device = device;
  identity.inode = inode;
  identity.mtimeSec = mtimeSec;
  identity.mtimeNsec = mtimeNsec;
  identity.known = 1;
  identity.noCtime = 1;
  return identity;
}

namespace {

int ReadSigned(const char* text, size_t* pos, int64_t* out) {
  size_t p = *pos;
  while (text[p] == ' ') ++p;
  const bool negative = text[p] == '-';
  if (negative) ++p;
  uint64_t v = 0;
  // Capping the magnitude at INT64_MAX keeps the negation below from overflowing; INT64_MIN is
  // therefore not readable.
  if (!ReadUnsigned(text, &p, static_cast<uint64_t>(INT64_MAX), &v)) return 0;
  *pos = p;
  *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return 1;
}

int ReadU32(const char* text, size_t* pos, uint32_t* out) {
  uint64_t v = 0;
  if (!ReadUnsigned(text, pos, UINT32_MAX, &v)) return 0;
  *out = static_cast<uint32_t>(v);
  return 1;
}

// A stored time as a DATETIME value; unknown (zero) or impossible times go
// in as NULL.
void AddTime(KEL_SqlParams* row, const tagKEL_DATE_TIME& t) {
  tagKEL_SQL_TIMESTAMP ts{t.year,
                          static_cast<uint16_t>(t.month),
                          static_cast<uint16_t>(t.day),
                          static_cast<uint16_t>(t.hour),
                          static_cast<uint16_t>(t.minute),
                          static_cast<uint16_t>(t.second),
                          0};
  // Looks at the signed source fields, because the casts above would already have turned -1 into
  // 65535.
  if (t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 ||
      !KEL_SqlIsValidTimestamp(ts)) {
    row->AddNull();
    return;
  }
  row->AddTimestamp(ts);
}

}  // namespace

int KEL_DupSet::ClearAll() {
  // Reset before the files are freed, since it points at one of them.
  m_original = nullptr;
  m_files.clear();
  m_nextFileId = 0;
  return 1;
}

// Takes the given id, or the next free one when passed KEL_DUP_NO_ID. A given id at or above the
// counter pushes it on, so after loading file 7 the next automatic id is 8. Ids are not checked
// for duplicates; GetFile and RemoveFile act on the first match. The returned pointer stays owned
// by the set.
int KEL_DupSet::AddFile(uint32_t fileId, KEL_DupFile** file) {
  const uint32_t id = fileId == KEL_DUP_NO_ID ? m_nextFileId : fileId;
  auto added = std::make_unique<KEL_DupFile>();
  added->SetFileId(id);
  if (id >= m_nextFileId && id != KEL_DUP_NO_ID) m_nextFileId = id + 1;
  if (file) *file = added.get();
  m_files.push_back(std::move(added));
  return 1;
}

int KEL_DupSet::GetFile(uint32_t fileId, KEL_DupFile** file) const {
  for (const auto& f : m_files) {
    if (f->GetFileId() == fileId) {
      if (file) *file = f.get();
      return 1;
    }
  }
  return 0;
}

int KEL_DupSet::RemoveFile(uint32_t fileId) {
  for (auto it = m_files.begin(); it != m_files.end(); ++it) {
    if ((*it)->GetFileId() != fileId) continue;
    // Erasing frees the file, so a set that loses its original must forget both the pointer and
    // the id first.
    if (it->get() == m_original) {
      m_original = nullptr;
      m_originalFileId = KEL_DUP_NO_ID;
    }
    m_files.erase(it);
    return 1;
  }
  return 0;
}

uint32_t KEL_DupSet::GetSelectedFileCount() const {
  uint32_t count = 0;
  for (const auto& f : m_files) count += f->GetSelected() ? 1 : 0;
  return count;
}

const char* KEL_DupSet::GetActionTypeIcon(uint32_t type) {
  switch (type) {
    case KEL_DUP_ACTION_LINK:
      return ":/images/quor_link_16px.png";
    case KEL_DUP_ACTION_DELETE:
      return ":/images/file_delete_16px.png";
    case KEL_DUP_ACTION_MOVE_TO:
      return ":/images/file_move_16px.png";
    case KEL_DUP_ACTION_COMPRESS:
      return ":/images/gzip_file_16px.png";
    case KEL_DUP_ACTION_COMPRESS_MOVE:
      return ":/images/gzip_move_16px.png";
    default:
      return ":/images/ask_16px.png";
  }
}

// Writes the action as text for display; only the link action needs the path table, to name the
// original it would point to. Returns 0 without a buffer to write to.
int KEL_DupSet::BuildActionTypeDescr(const KEL_QuorPathHash* paths, char* buffer,
                                     size_t length) const {
  if (!buffer || length == 0) return 0;
  std::string text;
  switch (m_actionType) {
    case KEL_DUP_ACTION_LINK: {
      const char* dir = m_original && paths ? paths->GetPath(m_original->GetPathId()) : nullptr;
      if (!m_original) {
        text = "Link";
      } else {
        std::string full = dir ? dir : "";
        // Adds the separator only where it is missing: "/data" and "a.txt" give "/data/a.txt". An
        // unknown folder leaves just "/" before the name.
        if (full.empty() || full.back() != '/') full += '/';
        text = "Link To: " + full + m_original->GetName();
      }
      break;
    }
    case KEL_DUP_ACTION_DELETE:
      text = "Delete";
      break;
    case KEL_DUP_ACTION_MOVE_TO:
      text = std::string("Move To: ") + m_actionValue;
      break;
    case KEL_DUP_ACTION_COMPRESS:
      text = "Compress";
      break;
    case KEL_DUP_ACTION_COMPRESS_MOVE:
      text = std::string("Compress and Move To: ") + m_actionValue;
      break;
    default:
      text = "None";
      break;
  }
  KEL_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

// Converts the local calendar time to epoch seconds, so files can be ordered by one number.
int64_t KEL_DupSet::CalcWriteTime(const tagKEL_DATE_TIME& t) {
  const tagKEL_DATE date{t.year, t.month, t.day, 0};
  const tagKEL_TIME time{t.hour, t.minute, t.second};
  return KEL_LocalToEpoch(date, time);
}

// Negative means a sorts before b. Modes other than oldest and newest treat all files as equal.
int KEL_DupSet::Compare(const KEL_DupFile& a, const KEL_DupFile& b, uint32_t mode) {
  const int64_t ka = CalcWriteTime(a.GetModified());
  const int64_t kb = CalcWriteTime(b.GetModified());
  const int order = ka < kb ? -1 : (ka > kb ? 1 : 0);
  if (mode == KEL_DUP_SORT_OLDEST) return order;
  if (mode == KEL_DUP_SORT_NEWEST) return -order;
  return 0;
}

// Reorders the files by modification time and remembers the mode. Any mode other than oldest or
// newest leaves the order alone.
int KEL_DupSet::SortFiles(uint32_t mode) {
  m_sortMode = mode;
  if (m_files.size() < 2) return 1;
  // The keys once per file, not once per comparison.
  std::vector<std::pair<int64_t, std::unique_ptr<KEL_DupFile>>> keyed;
  keyed.reserve(m_files.size());
  for (auto& f : m_files) {
    const int64_t key = CalcWriteTime(f->GetModified());
    // Negated keys let one ascending sort serve both modes: times 100, 300, 200 become -300, -200,
    // -100, newest first.
    keyed.emplace_back(mode == KEL_DUP_SORT_NEWEST ? -key : key, std::move(f));
  }
  if (mode == KEL_DUP_SORT_OLDEST || mode == KEL_DUP_SORT_NEWEST) {
    // Stable, so files with the same time keep their earlier order and the choice of original is
    // repeatable.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
  }
  for (size_t i = 0; i < keyed.size(); ++i) m_files[i] = std::move(keyed[i].second);
  return 1;
}

// Makes the oldest file the original and takes it out of the selection; the selection of the other
// files is untouched.
int KEL_DupSet::Init(const KEL_DupOperation*) {
  const int ok = SortFiles(KEL_DUP_SORT_OLDEST);
  if (!m_files.empty()) {
    m_original = m_files.front().get();
    m_original->SetSelected(0);
  }
  return ok;
}

// Sorts by the mode, keeps the first file as original and selects all others. Old marks are
// cleared first, because the new original may have been selected before.
int KEL_DupSet::DoSelect(uint32_t mode) {
  UnselectAll();
  if (!SortFiles(mode)) return 0;
  if (m_files.empty()) return 1;
  m_original = m_files.front().get();
  for (size_t i = 1; i < m_files.size(); ++i) m_files[i]->SetSelected(1);
  return 1;
}

// The sort mode names the file to keep, so it is the opposite of what gets selected: with files
// from days 1, 2 and 3, sorting oldest first keeps day 1 and selects 2 and 3.
int KEL_DupSet::SelectNewestDuplicates() { return DoSelect(KEL_DUP_SORT_OLDEST); }
int KEL_DupSet::SelectOldestDuplicates() { return DoSelect(KEL_DUP_SORT_NEWEST); }

int KEL_DupSet::SelectAll() {
  // The original is never selected; a set without one has every file selected.
  for (auto& f : m_files) f->SetSelected(f.get() == m_original ? 0 : 1);
  return 1;
}

int KEL_DupSet::UnselectAll() {
  for (auto& f : m_files) f->SetSelected(0);
  return 1;
}

// Writes a set line, a line with the file count, then one line per file. The original is stored by
// file id, as a pointer means nothing after loading. Deserialize depends on this exact field
// order, so the two must change together.
int KEL_DupSet::Serialize(KEL_StringStor* store) const {
  if (!store) return 0;
  const uint32_t originalId = m_original ? m_original->GetFileId() : KEL_DUP_NO_ID;
  if (!store->WriteNamedString(m_actionValue.c_str(), "%" PRIu32 " %" PRIu64 " %" PRIu32 " %" PRIu32,
                               m_setId, m_fileSize, originalId, m_actionType) ||
      !store->WriteString("%" PRIu32, GetFileCount()))
    return 0;
  for (const auto& f : m_files) {
    const tagKEL_FILE_DATE& d = f->GetDate();
    if (!store->WriteNamedString(
            f->GetName(),
            "%" PRIu32 " %u %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %" PRIu32
            " %" PRIu32 " %d %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRIu32,
            f->GetFileId(), static_cast<unsigned>(f->GetSelected()), d.created.year, d.created.month,
            d.created.day, d.created.hour, d.created.minute, d.created.second, d.modified.year,
            d.modified.month, d.modified.day, d.modified.hour, d.modified.minute,
            d.modified.second, d.accessed.year, d.accessed.month, d.accessed.day,
            d.accessed.hour, d.accessed.minute, d.accessed.second, f->GetUserId(),
            f->GetPathId(), f->GetIdentity().known ? 1 : 0, f->GetIdentity().device,
            f->GetIdentity().inode, f->GetIdentity().mtimeSec, f->GetIdentity().mtimeNsec))
      return 0;
  }
  return 1;
}

// Reads six numbers, year to second, and moves the position only when all were read. Each is
// checked to fit an int16_t, not to form a real date.
int KEL_DupSet::GetDateTime(const char* text, size_t* position, tagKEL_DATE_TIME* time) {
  int16_t* fields[] = {&time->year, &time->month,  &time->day,
                       &time->hour, &time->minute, &time->second};
  size_t p = *position;
  for (int16_t* field : fields) {
    uint64_t v = 0;
    if (!ReadUnsigned(text, &p, INT16_MAX, &v)) return 0;
    *field = static_cast<int16_t>(v);
  }
  *position = p;
  return 1;
}

// Replaces the contents with a set read from the store. withIds says whether file lines carry the
// five identity fields, as those from Serialize do; a wrong value misreads the name. A return of 0
// can leave the set partly filled.
int KEL_DupSet::Deserialize(KEL_StringStor* store, int withIds) {
  if (!store) return 0;
  ClearAll();
  std::string line;
  size_t pos = 0;
  uint32_t originalId = 0;
  uint32_t count = 0;
  uint64_t size = 0;
  std::string value;
  if (!store->GetNextString(&line) || !ReadU32(line.c_str(), &pos, &m_setId) ||
      !ReadUnsigned(line.c_str(), &pos, UINT64_MAX, &size) ||
      !ReadU32(line.c_str(), &pos, &originalId) || !ReadU32(line.c_str(), &pos, &m_actionType) ||
      !KEL_StringStor::ReadName(line.data(), line.size(), pos, &value)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid duplicate set line");
    return 0;
  }
  m_fileSize = size;
  m_actionValue = value;
  pos = 0;
  if (!store->GetNextString(&line) || !ReadU32(line.c_str(), &pos, &count) ||
      line.size() != pos) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid duplicate set file count");
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    uint32_t selected = 0;
    uint32_t user = 0;
    uint32_t path = 0;
    tagKEL_FILE_DATE date{};
    std::string name;
    pos = 0;
    const char* text = line.c_str();
    uint32_t known = 0, nsec = 0;
    uint64_t device = 0, inode = 0;
    int64_t sec = 0;
    // The text pointer is taken again after each read, since filling the line may move its buffer.
    // A name with a zero byte is refused because SetName gets a C string and would see only the
    // part before it.
    if (!store->GetNextString(&line) || !ReadU32((text = line.c_str()), &pos, &id) ||
        !ReadU32(text, &pos, &selected) || !GetDateTime(text, &pos, &date.created) ||
        !GetDateTime(text, &pos, &date.modified) || !GetDateTime(text, &pos, &date.accessed) ||
        !ReadU32(text, &pos, &user) || !ReadU32(text, &pos, &path) ||
        (withIds && (!ReadU32(text, &pos, &known) || known > 1 ||
                     !ReadUnsigned(text, &pos, UINT64_MAX, &device) ||
                     !ReadUnsigned(text, &pos, UINT64_MAX, &inode) ||
                     !ReadSigned(text, &pos, &sec) || !ReadU32(text, &pos, &nsec) ||
                     nsec >= 1000000000u)) ||
        !KEL_StringStor::ReadName(line.data(), line.size(), pos, &name) ||
        name.find('\0') != std::string::npos) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid duplicate file line");
      return 0;
    }
    KEL_DupFile* file = nullptr;
    AddFile(id, &file);
    file->SetSelected(selected ? 1 : 0);
    file->SetDate(date);
    file->SetUserId(user);
    file->SetPathId(path);
    file->SetName(name.c_str());
    file->SetFileSize(m_fileSize);
    if (known) file->SetIdentity(KEL_DupStoredIdentity(device, inode, sec, nsec));
  }
  m_originalFileId = originalId;
  // Possible only now that the files exist. An id that matches none leaves the set without an
  // original.
  if (originalId != KEL_DUP_NO_ID) GetFile(originalId, &m_original);
  // One copy is needed, the rest is waste: three files of 10 bytes waste 20. The empty case is
  // split off because size() - 1 would wrap.
  m_wastedSpace = m_files.empty() ? 0 : (m_files.size() - 1) * m_fileSize;
  return 1;
}

// Adds one set row and then one row per file, tied together by rowId rather than the set's own id.
// The values go in by position, so their order has to match the columns of the two writers.
int KEL_DupSet::Serialize(uint32_t rowId, KEL_SqlRowWriter* sets, KEL_SqlRowWriter* files) const {
  if (!sets || !files) return 0;
  KEL_SqlParams row;
  row.AddUInt32(rowId)
      .AddUInt32(GetFileCount())
      .AddUInt64(m_fileSize)
      .AddUInt64(m_wastedSpace)
      .AddUInt32(m_original ? m_original->GetFileId() : KEL_DUP_NO_ID)
      .AddUInt32(m_actionType)
      .AddBinary(m_actionValue);
  if (!sets->AddRow(row)) return 0;
  for (const auto& f : m_files) {
    row.Clear().AddUInt32(rowId).AddUInt32(f->GetFileId()).AddInt32(f->GetSelected());
    AddTime(&row, f->GetCreated());
    AddTime(&row, f->GetModified());
    AddTime(&row, f->GetAccessed());
    row.AddUInt32(f->GetUserId()).AddUInt32(f->GetPathId()).AddBinary(std::string(f->GetName()));
    const tagKEL_DUP_IDENTITY& id = f->GetIdentity();
    row.AddInt32(id.known ? 1 : 0)
        .AddUInt64(id.device)
        .AddUInt64(id.inode)
        .AddInt64(id.mtimeSec)
        .AddUInt32(id.mtimeNsec);
    if (!files->AddRow(row)) return 0;
  }
  return 1;
}
