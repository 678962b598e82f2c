/*
 * Reads one directory into a linked list of item records cut from a memory pool, passes them on in
 * batches while it reads, and afterwards sorts the list and builds paths from it. Reset clears the
 * last listing, SetPath names the folder, and Read then runs the lister, which comes back through
 * ListCallback to ParseCallback for an entry. ParseCallback fills and links the record, and
 * SendBatch spends a token to queue the first item of a batch. Batches and sorted list share the
 * same records. Read appends to the list and flags it finds, so a Reset has to come before it.
 */
#include "app/navigator/KEL_ExpLocation.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_InfoFieldList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

namespace {

// The system error code of a refused access (EACCES, EPERM).
const uint32_t kAccessDenied = KEL_MapErrno(EACCES);

// The values are compared with KEL_InfoField::GetType and double as the field codes in SortItems,
// which uses -1 and -2 for its own cases; a new type must stay clear of those two.
enum ColumnType { kSize = 0, kCreated = 1, kModified = 2, kAccessed = 3, kType = 4, kAttributes = 5 };

// The steady clock does not follow changes of the system time, so the unsigned difference in
// BatchElapsedMs cannot wrap when the clock is set back.
uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Folds a to z only. Bytes from 0x80 up pass unchanged, so UTF-8 names stay whole and the result
// does not depend on the locale.
std::string UpperAscii(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Names in the order file managers show them: letter case aside, and runs of
// digits by their value ("setup_2" before "setup_10"). Equal keys keep
// their order (the sort is stable).
bool NaturalLess(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Digit runs are compared as a whole only when both names have one at this point; a digit
    // against another byte falls through to the byte comparison below.
    if (digit(a[i]) && digit(b[j])) {
      size_t ia = i, jb = j;
      while (ia < a.size() && a[ia] == '0') ++ia;
      while (jb < b.size() && b[jb] == '0') ++jb;
      size_t ea = ia, eb = jb;
      while (ea < a.size() && digit(a[ea])) ++ea;
      while (eb < b.size() && digit(b[eb])) ++eb;
      // With leading zeros skipped, the run with more digits is the larger number: for "2" and
      // "10" the lengths are 1 and 2, so "2" comes first. Nothing is converted to an integer, so
      // long runs cannot overflow.
      if (ea - ia != eb - jb) return ea - ia < eb - jb;
      // The runs are equally long here, so byte order is also numeric order.
      const int c = a.compare(ia, ea - ia, b, jb, eb - jb);
      if (c != 0) return c < 0;
      // Equal values: fewer leading zeros first.
      if (ea - i != eb - j) return ea - i < eb - j;
      i = ea;
      j = eb;
      continue;
    }
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // One name has run out, and the one with nothing left comes first: "AB" before "ABC". Two equal
  // names give 0 < 0, false, as the sort requires of its comparison.
  return a.size() - i < b.size() - j;
}

// Copies the whole text or nothing. The terminator needs a byte of its own: with outSize 5, "abcd"
// fits and "abcde" returns 0 with the buffer untouched.
int CopyOut(const std::string& text, char* out, size_t outSize) {
  if (!out || outSize == 0 || text.size() >= outSize) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

KEL_ExpLocation::KEL_ExpLocation(KEL_QuorConfig* /*config*/, KEL_QuorConfigUser* configUser,
                                 int statistics, std::shared_ptr<KEL_IconSource> iconSource)
    : m_pixmaps(std::make_unique<KEL_PixmapFactory>(std::move(iconSource))),
      m_statistics(statistics),
      m_configUser(configUser) {
  m_valid = m_pool.Init() ? 1 : 0;
}

// Drops the items without asking the user configuration, which its owner
// may already have destroyed.
KEL_ExpLocation::~KEL_ExpLocation() {
  m_first = m_last = nullptr;
  m_filterIndex.clear();
  m_filters.clear();
  m_pool.ClearAll();
}

// A null path is stored as an empty one. At most 4095 bytes are kept, and the terminator is always
// written.
void KEL_ExpLocation::SetPath(const char* path) {
  std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
}

int KEL_ExpLocation::Reset() {
  // State 10 stands until the new listing is finished and state 1 is set, so a caller polling
  // GetState does not take the half-cleared list for a result. The path, the computer root flag
  // and the sort settings are not touched here.
  SetState(10);
  m_endState = 0;
  m_endText.clear();
  m_batch = nullptr;
  m_files = m_dirs = 0;
  m_totalSize = 0;
  // Read only switches these on, so they must be cleared here or a column since disabled would
  // still be filled.
  m_wantAttributes = m_wantCreated = m_wantModified = m_wantAccessed = 0;
  m_parseFlags = 16;
  if (m_configUser && m_configUser->GetAdvancedOption(KEL_ADVOPT_SHOW_HIDDEN_FILES)) {
    m_parseFlags |= KEL_PARSE_SYSTEM;
  }
  // The index holds plain pointers into m_filters, so it is emptied before the filters are
  // destroyed.
  m_filterIndex.clear();
  m_filters.clear();
  m_first = m_last = nullptr;
  m_count = 0;
  m_pixmaps->InitSession();
  // The list pointers are already null at this point; the memory behind the old items and their
  // texts goes away with this call.
  m_pool.ClearAll();
  m_valid = m_pool.Init() ? 1 : 0;
  return m_valid;
}

namespace {
// Bridges the lister's plain function pointer to the object: Read passes itself as the context,
// and a 0 from ParseCallback travels back to stop the listing.
int ListCallback(const tagKEL_LIST_ENTRY* entry, uint32_t* error, void* context) {
  return static_cast<KEL_ExpLocation*>(context)->ParseCallback(entry, error);
}
}  // namespace

int KEL_ExpLocation::Read(KEL_ExpTokenQueue* tokens, KEL_ExpResultQueue* results,
                          KEL_Event* cancel, int viewMode) {
  m_tokens = tokens;
  m_results = results;
  m_cancel = cancel;
  m_viewMode = viewMode;
  // Turns the enabled columns into work for ParseCallback. The three date columns also add a parse
  // flag for the lister, while attributes adds none: created and accessed on top of the base 16
  // give 16 | 2 | 1 = 19.
  if (m_configUser) {
    KEL_InfoFieldList* columns = m_configUser->GetDetailedColumns();
    for (auto* node = columns->GetHead(); node; node = node->GetNext()) {
      KEL_InfoField* field = node->GetItem();
      if (!field || !field->GetEnabled()) continue;
      switch (field->GetType()) {
        case kCreated: m_wantCreated = 1; m_parseFlags |= 2; break;
        case kModified: m_wantModified = 1; m_parseFlags |= 4; break;
        case kAccessed: m_wantAccessed = 1; m_parseFlags |= 1; break;
        case kAttributes: m_wantAttributes = 1; break;
        default: break;
      }
    }
  }
  m_batchStartNs = NowNs();
  uint32_t error = 0;
  m_endState = 0;
  m_endText.clear();
  if (!KEL_ListDirLevel(m_path, m_parseFlags, &error, ListCallback, this)) {
    char text[KEL_EXP_PATH_SIZE + 64];
    // KEL_EXP_STOPPED is also the code for a failed item allocation, so it counts as a cancel only
    // while the cancel event is set.
    if (error == KEL_EXP_STOPPED && m_cancel && m_cancel->GetState()) {
      m_endState = 17;
      std::snprintf(text, sizeof text, "Reading Directory Canceled - %s", m_path);
    } else if (error == kAccessDenied) {
      // Permissions taken away while it was read: told in the status bar,
      // like a folder refused before it was entered.
      m_endState = 24;
      std::snprintf(text, sizeof text, "Access denied: %s", m_path);
    } else {
      // A stop caused by a failed item allocation was already reported in ParseCallback.
      if (error != KEL_EXP_STOPPED) {
        KEL_REPORT(5, "Error (%ld) Accessing Directory - %s ", static_cast<long>(error), m_path);
      }
      m_endState = 24;
      std::snprintf(text, sizeof text, "Error (%ld) Accessing Directory - %s",
                    static_cast<long>(error), m_path);
    }
    m_endText = text;
  }
  // Sends the remainder that filled neither the size nor the time limit: 23 entries read quickly
  // go out as 10, 10 and 3. After an error or cancel too, the entries read so far are offered.
  if (m_batch) SendBatch();
  if (m_statistics) {
    // Largest count first; equal counts keep the order of first sight.
    std::stable_sort(m_filters.begin(), m_filters.end(),
                     [](const std::unique_ptr<KEL_ExpFilter>& a,
                        const std::unique_ptr<KEL_ExpFilter>& b) {
                       return a->GetCount() > b->GetCount();
                     });
  }
  m_tokens = nullptr;
  m_results = nullptr;
  m_cancel = nullptr;
  // Must stay last. The release store publishes the list, filters and end state to a thread that
  // sees 1 through GetState's acquire load.
  SetState(1);
  return 1;
}

// Makes a terminated copy whose memory stays with the pool, so callers do not free it. On failure
// *error is set and null returned, which ParseCallback turns into the end of the listing.
char* KEL_ExpLocation::PoolText(const char* text, size_t length, uint32_t* error) {
  char* out = static_cast<char*>(m_pool.AllocBuffer(static_cast<uint32_t>(length + 1)));
  if (!out) {
    KEL_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(length + 1));
    *error = KEL_EXP_NO_ROOM;
    return nullptr;
  }
  std::memcpy(out, text, length);
  out[length] = '\0';
  return out;
}

int KEL_ExpLocation::ParseCallback(const tagKEL_LIST_ENTRY* entry, uint32_t* error) {
  // Asked before anything is allocated or counted, so the entry at which a cancel is noticed
  // leaves no trace in the list or totals.
  if (m_cancel && m_cancel->GetState()) {
    *error = KEL_EXP_STOPPED;
    return 0;
  }
  auto* item = static_cast<tagKEL_EXP_ITEM*>(m_pool.AllocBuffer(sizeof(tagKEL_EXP_ITEM)));
  if (!item) {
    KEL_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(tagKEL_EXP_ITEM)));
    *error = KEL_EXP_STOPPED;
    return 0;
  }
  // Later steps rely on the zeros: next ends the list at the newest item, batchCount stays 0 on
  // items that do not head a batch, and texts of unwanted columns remain null.
  std::memset(item, 0, sizeof *item);
  item->name = PoolText(entry->name, std::strlen(entry->name), error);
  if (!item->name) return 0;
  const bool isDir = entry->type == KEL_ENTRY_DIRECTORY;
  if (isDir) {
    item->type = KEL_EXP_ITEM_DIRECTORY;
    ++m_dirs;
  } else {
    item->type = KEL_EXP_ITEM_FILE;
    ++m_files;
    m_totalSize += entry->size;
    if (m_statistics) CountExtension(entry->name, entry->size);
  }
  item->size = entry->size;
  item->isLink = entry->isLink;
  item->isSpecial = entry->isSpecial;
  item->nameOnly = entry->nameOnly;
  if (m_wantAttributes) {
    // Room for the ten letters MakeAttributeText can write, plus the terminator.
    char letters[11];
    MakeAttributeText(entry->attributes, letters);
    if (!(item->attributes = PoolText(letters, std::strlen(letters), error))) return 0;
  }
  // Ties each date column's switch to its source time and to the two item fields it fills, so one
  // loop serves all three.
  struct DateColumn {
    int wanted;
    int64_t epoch;
    const char** text;
    int64_t* key;
  } dates[] = {
      {m_wantCreated, entry->createdEpoch, &item->createdText, &item->createdKey},
      {m_wantModified, entry->modifiedEpoch, &item->modifiedText, &item->modifiedKey},
      {m_wantAccessed, entry->accessedEpoch, &item->accessedText, &item->accessedKey},
  };
  for (const DateColumn& date : dates) {
    if (!date.wanted) continue;
    char text[64] = "";
    // An entry known by its name only has no time to show.
    if (!entry->nameOnly) MakeDateText(date.epoch, text, sizeof text);
    if (!(*date.text = PoolText(text, std::strlen(text), error))) return 0;
    *date.key = MakeDateKey(date.epoch);
  }
  // Folders, and view modes outside 0 to 3, keep the null icon. Modes 0 and 1 take the small icon,
  // 2 the large one and 3 a thumbnail.
  if (!isDir && m_viewMode >= 0 && m_viewMode <= 3) {
    // One buffer for every entry's full path; the listing's mode spares
    // the icon maker a look-up of its own.
    std::string& full = m_fullPath;
    full.assign(entry->dirPath);
    if (full.empty() || full.back() != '/') full.push_back('/');
    full.append(entry->name);
    KEL_Pixmap* icon = nullptr;
    if (entry->isSpecial || entry->isLink || entry->nameOnly) {
      // Only the name's type: a FIFO (or a link to one) would block the
      // reader if an icon or thumbnail maker opened it.
      m_pixmaps->CreateFileTypeIconSmall(full.c_str(), &icon);
    } else if (m_viewMode <= 1) {
      m_pixmaps->CreateFileIconSmall(full.c_str(), &icon, &entry->mode);
    } else if (m_viewMode == 2) {
      m_pixmaps->CreateFileIconLarge(full.c_str(), &icon, &entry->mode);
    } else {
      m_pixmaps->CreateThumbnailPixmap(full.c_str(), &icon, &entry->mode);
    }
    item->icon = icon;
  }
  // Linked only now that the texts are in place: a failed allocation above returns before the list
  // or the batch can refer to an incomplete item.
  if (m_last) {
    m_last->next = item;
  } else {
    m_first = item;
  }
  m_last = item;
  ++m_count;
  // The first item heads the batch and carries its count. A receiver must stop after that many
  // items and not follow next further, because this thread still writes the last item's next when
  // another entry arrives.
  if (!m_batch) {
    m_batch = item;
    item->batchCount = 1;
  } else {
    ++m_batch->batchCount;
  }
  // The age is checked only when an entry arrives, measured from the last send or the start of the
  // read. With entries 60 ms apart, the second comes at 120 ms and the batch leaves with two
  // items.
  if (m_batch->batchCount >= kBatchSize || BatchElapsedMs() > kBatchMs) SendBatch();
  return 1;
}

double KEL_ExpLocation::BatchElapsedMs() const {
  return static_cast<double>(NowNs() - m_batchStartNs) / 1e6;
}

void KEL_ExpLocation::SendBatch() {
  tagKEL_EXP_ITEM* batch = m_batch;
  // Detached and the clock restarted before the wait, so the next entry opens a new batch even if
  // this one is not delivered; its items stay in the list either way. Time spent waiting for a
  // token counts towards the next batch's age.
  m_batch = nullptr;
  m_batchStartNs = NowNs();
  if (!batch || !m_tokens || !m_results) return;
  uint32_t token = 0;
  for (;;) {
    // Only getting a token matters, not its value. The wait runs in steps of kTokenWaitMs, so that
    // a cancel is noticed while the receiver is not returning tokens.
    if (m_tokens->GetData(&token, kTokenWaitMs)) break;
    // Given up once the listing is cancelled: the batch is not delivered.
    if (m_cancel && m_cancel->GetState()) return;
  }
  m_results->PutData(batch);  // a full queue drops the batch
}

void KEL_ExpLocation::CountExtension(const char* name, uint64_t size) {
  char key[KEL_ExpFilter::kMaxExtension + 1];
  if (!KEL_ExpFilter::MakeKey(name, key)) return;
  auto found = m_filterIndex.find(key);
  if (found != m_filterIndex.end()) {
    found->second->AddFile(size);
    return;
  }
  std::unique_ptr<KEL_ExpFilter> filter(new (std::nothrow) KEL_ExpFilter(key));
  // Without memory for a filter only the statistics lose this file; the listing goes on.
  if (!filter) {
    KEL_REPORT(5, "Cannot create extension filter - %s", key);
    return;
  }
  filter->AddFile(size);
  // The filter lives on the heap, so this pointer stays good when m_filters grows or Read sorts
  // it.
  m_filterIndex.emplace(key, filter.get());
  m_filters.push_back(std::move(filter));
}

// The match is exact, so the extension must be in the form KEL_ExpFilter::MakeKey produces.
KEL_ExpFilter* KEL_ExpLocation::FindFilter(const char* extension) const {
  auto found = m_filterIndex.find(extension ? extension : "");
  return found == m_filterIndex.end() ? nullptr : found->second;
}

void KEL_ExpLocation::MakeAttributeText(uint32_t attributes, char* out) {
  static const struct {
    char letter;
    uint32_t bit;
  } kLetters[] = {{'A', 0x20},  {'C', 0x800}, {'D', 0x10}, {'E', 0x4000}, {'H', 0x2},
                  {'N', 0x80},  {'O', 0x1000}, {'R', 0x1}, {'S', 0x4},    {'T', 0x100}};
  size_t n = 0;
  // Letters come out in table order, whatever the order of the bits: 0x21 has bits 0x20 and 0x1
  // and gives "AR".
  for (const auto& entry : kLetters) {
    if (attributes & entry.bit) out[n++] = entry.letter;
  }
  out[n] = '\0';
}

int KEL_ExpLocation::MakeDateText(int64_t epochSeconds, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  // The local time comes from localtime_r, which reads the zone once: a
  // date made by QDateTime in local time asks the C library to look for a
  // changed zone file at every call (two file look-ups per date of a
  // listing). The text is made from the local fields alone, and kept for
  // the entries of the same second while the locale stays.
  QByteArray text;
  const time_t seconds = static_cast<time_t>(epochSeconds);
  struct tm local {};
  // The round trip catches a time_t too narrow for the value, and localtime_r returns null when
  // the year does not fit its fields; both cases take the QDateTime branch below.
  if (static_cast<int64_t>(seconds) == epochSeconds && localtime_r(&seconds, &local)) {
    struct Last {
      QLocale locale;
      struct tm fields {};
      QByteArray text;
      bool set = false;
    };
    // One cache per thread, so the reader and the GUI thread can make dates at the same time
    // without a lock.
    thread_local Last last;
    const QLocale locale;
    const bool same = last.set && last.locale == locale && last.fields.tm_sec == local.tm_sec &&
                      last.fields.tm_min == local.tm_min && last.fields.tm_hour == local.tm_hour &&
                      last.fields.tm_mday == local.tm_mday && last.fields.tm_mon == local.tm_mon &&
                      last.fields.tm_year == local.tm_year;
    if (!same) {
      // tm counts years from 1900 and months from 0: 124 and 2 mean March 2024. Qt::UTC is there
      // only to keep the fields as given, since they are local already and must not be shifted
      // again.
      const QDateTime moment(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                             QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
      last.text = KEL_DateTimeText(moment, locale).toUtf8();
      last.locale = locale;
      last.fields = local;
      last.set = true;
    }
    text = last.text;
  } else {
    text = KEL_DateTimeText(QDateTime::fromSecsSinceEpoch(epochSeconds)).toUtf8();
  }
  // size() leaves out the terminator, so an equal size does not fit either. The output is then an
  // empty string rather than a cut date.
  if (static_cast<size_t>(text.size()) >= outSize) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.constData(), static_cast<size_t>(text.size()) + 1);
  return 1;
}

int KEL_ExpLocation::GetFileTypeText(const char* extension, char* out, size_t outSize) const {
  if (!extension || !*extension) {
    CopyOut("File", out, outSize);
    return 1;
  }
  // Configured types are looked up by the upper-case extension, and the fallback uses the same
  // text: "txt" without a configured type becomes "TXT File".
  std::string upper = UpperAscii(extension);
  KEL_FileType* type = nullptr;
  if (m_configUser && m_configUser->GetFileTypeList()->GetFileType(upper.c_str(), &type) && type &&
      type->GetDisplayName()) {
    CopyOut(type->GetDisplayName(), out, outSize);
    return 1;
  }
  std::snprintf(out, outSize, "%s File", upper.c_str());
  return 1;
}

int KEL_ExpLocation::SortItems(int column, int descending) {
  // Stored before the early return, so the chosen column and direction are remembered even for a
  // list too short to sort.
  m_sortColumn = column;
  m_descending = descending;
  m_sortFieldType = -1;
  if (m_count < 2) return 1;
  int field = -1;  // -1 name, -2 no key, else a column type
  if (column == 1) {
    field = -1;
  } else if (column >= 2 && m_configUser) {
    field = -2;
    int index = 2;
    KEL_InfoFieldList* columns = m_configUser->GetDetailedColumns();
    for (auto* node = columns->GetHead(); node; node = node->GetNext()) {
      KEL_InfoField* info = node->GetItem();
      if (!info || !info->GetEnabled()) continue;
      // Only enabled columns are numbered. With size enabled, created disabled and modified
      // enabled, column 2 is size and 3 is modified. A number past the last one leaves field at -2
      // and the order as it is.
      if (index++ == column) {
        field = static_cast<int>(info->GetType());
        m_sortFieldType = field;
        break;
      }
    }
  } else {
    field = -2;
  }

  // Keys are made once per sort, not once per comparison.
  struct Keyed {
    tagKEL_EXP_ITEM* item;
    std::string text;
    uint64_t number;
  };
  std::vector<Keyed> keyed;
  try {
    // Reserved before any link is changed, so on failure the list is still intact.
    keyed.reserve(m_count);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(m_count * sizeof(Keyed)));
    return 0;
  }
  bool numeric = false;
  for (tagKEL_EXP_ITEM* item = m_first; item; item = item->next) {
    Keyed key{item, {}, 0};
    switch (field) {
      case -1: key.text = UpperAscii(item->name); break;
      case kSize: key.number = item->size; numeric = true; break;
      // Flipping the top bit makes signed times order correctly as unsigned numbers: -1 becomes
      // 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000, so dates before 1970 come first.
      case kCreated: key.number = static_cast<uint64_t>(item->createdKey) ^ (1ull << 63); numeric = true; break;
      case kModified: key.number = static_cast<uint64_t>(item->modifiedKey) ^ (1ull << 63); numeric = true; break;
      case kAccessed: key.number = static_cast<uint64_t>(item->accessedKey) ^ (1ull << 63); numeric = true; break;
      case kType: {
        if (item->type == KEL_EXP_ITEM_DIRECTORY) {
          key.text = "Directory";
        } else {
          char text[256];
          GetFileTypeText(KEL_GetExtension(item->name), text, sizeof text);
          key.text = text;
        }
        break;
      }
      // The text is null when the attributes column was not enabled during the read.
      case kAttributes: key.text = item->attributes ? item->attributes : ""; break;
      default: break;
    }
    keyed.push_back(std::move(key));
  }
  if (field != -2) {
    const bool byName = field == -1;
    auto compare = [numeric, byName](const Keyed& a, const Keyed& b) {
      if (numeric) return a.number < b.number;
      if (byName) return NaturalLess(a.text, b.text);
      return a.text < b.text;  // std::string compares bytes as unsigned
    };
    // Descending swaps the arguments instead of reversing the result, so equal keys keep their
    // earlier order: sorting by name and then by type leaves the names in order within a type.
    if (descending) {
      std::stable_sort(keyed.begin(), keyed.end(),
                       [&compare](const Keyed& a, const Keyed& b) { return compare(b, a); });
    } else {
      std::stable_sort(keyed.begin(), keyed.end(), compare);
    }
  }
  // Relinks the same records, so pointers to items stay valid. At least two exist here because of
  // the m_count check above. batchCount is left alone and no longer describes neighbours in the
  // new order.
  m_first = keyed.front().item;
  for (size_t i = 0; i + 1 < keyed.size(); ++i) keyed[i].item->next = keyed[i + 1].item;
  m_last = keyed.back().item;
  // The last item may have had a successor in the old order; left in place, that link would turn
  // the list into a loop.
  m_last->next = nullptr;
  return 1;
}

int KEL_ExpLocation::BuildAbsLocation(const char* name, char* out, size_t outSize) const {
  if (!name || !out) return 0;
  const tagKEL_EXP_ITEM* found = nullptr;
  for (const tagKEL_EXP_ITEM* item = m_first; item; item = item->next) {
    // Matched against the listing, not the disk: a name that is not among the items gives 0.
    if (std::strcmp(item->name, name) == 0) {
      found = item;
      break;
    }
  }
  if (!found) return 0;
  if (found->type != KEL_EXP_ITEM_DIRECTORY) {
    KEL_REPORT(5, "KEL_ExpLocation::BuildAbsLocation: Unable to build AbsLocation: %s is a file",
               name);
    return 0;
  }
  std::string base(m_path);
  if (!base.empty() && base.back() == '/') base.pop_back();  // "/" gives "/name"
  return CopyOut(base + "/" + name, out, outSize);
}

int KEL_ExpLocation::GetParentLocation(char* out, size_t outSize) const {
  if (m_computerRoot) return 0;
  std::string path(m_path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return CopyOut(KEL_EXP_COMPUTER_ROOT, out, outSize);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return 0;
  // "/home/user/" loses its trailing slash above and gives "/home"; for "/home" the only slash is
  // at 0, where the cut would be empty, so "/" is returned.
  return CopyOut(slash == 0 ? std::string("/") : path.substr(0, slash), out, outSize);
}

int KEL_ExpLocation::RenameItem(tagKEL_EXP_ITEM* item, const char* newName) {
  if (!item || !newName || !*newName) {
    KEL_REPORT(5, "KEL_ExpLocation::RenameItem: new name is empty");
    return 0;
  }
  uint32_t error = 0;
  // Copied into the pool first, so on failure the item keeps its old name. The old text stays in
  // the pool until it is cleared, and the item keeps its place in the list, so a name order may
  // need a new sort.
  const char* copy = PoolText(newName, std::strlen(newName), &error);
  if (!copy) return 0;
  item->name = copy;
  return 1;
}

// folder must not be null. The slash is added only where missing, so "/" and "a" join to "/a";
// when KEL_NormalizePath fails, the result is empty.
std::string KEL_ExpChildPath(const char* folder, const std::string& name, int directory) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  char out[KEL_EXP_PATH_SIZE];
  if (!KEL_NormalizePath(joined.c_str(), out, sizeof out, directory)) return {};
  return out;
}
