/*
 * Sorts files into named categories and adds up their count and space. The naming functions turn a
 * size, date or file name into a category name, and the table's Count then finds or makes the
 * record of that name. Records and their texts lie in the page pool, while the hash table and the
 * name index only point at them, so the three are filled and emptied together. The worker base
 * wraps a thread in a state protocol: Start publishes running before the thread exists, and Stop
 * joins it before going back to idle.
 */
#include "gui/categories/KEL_CategoryTable.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/rules/KEL_SearchRule.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

const char* KEL_CatSizeClass(uint64_t size) {
  // Upper limits are exclusive and tested in rising order, so 1023 bytes is Tiny and 1024 bytes is
  // already Small.
  if (size == 0) return "Zero-Length Files";
  if (size < 1024) return "Tiny Files (1 Byte ... 1 KB)";
  if (size < 102400) return "Small Files (1 KB ... 100 KB)";
  if (size < 10485760) return "Medium-Sized Files (100 KB ... 10 MB)";
  if (size < 104857600) return "Large Files (10 MB ... 100 MB)";
  if (size < 1073741824) return "Very Large Files (100 MB ... 1 GB)";
  return "Huge Files (More Than 1 GB)";
}

const std::vector<tagKEL_AGE_CLASS>& KEL_CatAgeClasses() {
  // The rows leave no gap and no overlap: 30 days ends one class and 31 starts the next. In each
  // row the rule numbers must select the same days as low and high; "More Than 5 Years Ago" starts
  // at 1826 because its rule is "more than 1825".
  static const std::vector<tagKEL_AGE_CLASS> classes = {
      {"Today", 0, 0, KEL_RULE_OP_EQ, 0, 0},
      {"Yesterday", 1, 1, KEL_RULE_OP_EQ, 1, 0},
      {"2 - 7 Days Ago", 2, 7, KEL_RULE_OP_IN, 2, 7},
      {"8 - 14 Days Ago", 8, 14, KEL_RULE_OP_IN, 8, 14},
      {"15 - 30 Days Ago", 15, 30, KEL_RULE_OP_IN, 15, 30},
      {"1 - 3 Months Ago", 31, 90, KEL_RULE_OP_IN, 31, 90},
      {"3 - 6 Months Ago", 91, 180, KEL_RULE_OP_IN, 91, 180},
      {"6 - 12 Months Ago", 181, 365, KEL_RULE_OP_IN, 181, 365},
      {"1 - 2 Years Ago", 366, 730, KEL_RULE_OP_IN, 366, 730},
      {"2 - 3 Years Ago", 731, 1095, KEL_RULE_OP_IN, 731, 1095},
      {"3 - 5 Years Ago", 1096, 1825, KEL_RULE_OP_IN, 1096, 1825},
      {"More Than 5 Years Ago", 1826, INT64_MAX, KEL_RULE_OP_GT, 1825, 0},
      {"in the Future", INT64_MIN, -1, KEL_RULE_OP_FUTURE, 0, 0},
  };
  return classes;
}

const tagKEL_AGE_CLASS* KEL_CatAgeClass(const tagKEL_DATE_TIME& date, const tagKEL_DATE& today) {
  const int64_t days = KEL_SearchRuleTime::DaysBetween(date.year, date.month, date.day,
                                                       today.year, today.month, today.day);
  for (const tagKEL_AGE_CLASS& c : KEL_CatAgeClasses())
    if (days >= c.low && days <= c.high) return &c;
  return nullptr;
}

const tagKEL_AGE_CLASS* KEL_CatAgeClassByName(const char* name) {
  if (!name) return nullptr;
  for (const tagKEL_AGE_CLASS& c : KEL_CatAgeClasses())
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void KEL_CatExtensionName(const char* fileName, std::string* out) {
  const char* ext = fileName ? KEL_GetExtension(fileName) : nullptr;
  if (!ext || !*ext) {
    *out = "NOEXT Files";
    return;
  }
  out->assign(ext);
  // Only a to z: other bytes (UTF-8 included) stay as they are.
  for (char& c : *out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  out->append(" Files");
}

KEL_CategoryTable::KEL_CategoryTable() { m_pool.Init(); }

KEL_CategoryTable::~KEL_CategoryTable() { m_table.ClearAll(); }

char* KEL_CategoryTable::PoolString(const char* text) {
  const size_t length = std::strlen(text);
  // A text with its terminator must fit one pool page; a longer one is refused, and Count then
  // fails.
  if (length + 1 > KEL_POOL_PAGE_DATA) return nullptr;
  char* copy = static_cast<char*>(m_pool.AllocBuffer(static_cast<uint32_t>(length + 1)));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

int KEL_CategoryTable::Count(const char* name, uint64_t space, const char* firstPath,
                             uint32_t files, int merge) {
  // With merge 0 a second record of an existing name is made, and later merging calls add to the
  // first one.
  if (merge) {
    const auto found = m_index.find(std::string_view(name));
    if (found != m_index.end()) {
      found->second->count += files;
      found->second->space += space;
      return 1;
    }
  }
  auto* record = static_cast<tagKEL_CLS_CATEGORY*>(m_pool.AllocBuffer(sizeof(tagKEL_CLS_CATEGORY)));
  if (!record) return 0;
  std::memset(record, 0, sizeof *record);
  record->name = PoolString(name);
  if (!record->name) return 0;
  if (firstPath) {
    record->samplePath = PoolString(firstPath);
    if (!record->samplePath) return 0;
  }
  record->count = files;
  record->space = space;
  // The index and m_count change only after the table has taken the record, so a refused one is
  // never found or counted.
  if (!m_table.AddItem(record, name)) return 0;
  // The first record of a name answers, as the table's own walk does.
  m_index.emplace(std::string_view(record->name), record);
  ++m_count;
  return 1;
}

int KEL_CategoryTable::Reset() {
  // The index keys are views into pool text, so they must go before the pool is reset.
  m_index.clear();
  m_table.ClearAll();
  m_count = 0;
  return m_pool.Reset();
}

std::vector<tagKEL_CLS_CATEGORY*> KEL_CategoryTable::Sorted() const {
  std::vector<tagKEL_CLS_CATEGORY*> out;
  out.reserve(m_count);
  for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
    KEL_List<tagKEL_CLS_CATEGORY*>* bucket = m_table.GetBucket(b);
    if (!bucket) continue;
    for (auto* node = bucket->GetHead(); node; node = node->GetNext())
      out.push_back(node->GetItem());
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const tagKEL_CLS_CATEGORY* a, const tagKEL_CLS_CATEGORY* b) {
                     return a->space > b->space;
                   });
  return out;
}

tagKEL_CLS_CATEGORY* KEL_CategoryTable::Find(const char* name) const {
  const auto found = m_index.find(std::string_view(name));
  return found != m_index.end() ? found->second : nullptr;
}

int KEL_CategoryWorker::Start(const char* caller) {
  m_stop.store(false);
  m_progress.store(0);
  // Running is stored before the thread starts; stored afterwards, it could overwrite the finished
  // or failed state of a very short run.
  m_state.store(kRunning, std::memory_order_release);
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: Cannot start process thread", caller);
    m_state.store(kFailed, std::memory_order_release);
    return 0;
  }
  return 1;
}

void KEL_CategoryWorker::RequestStop() {
  m_stop.store(true);
  GetStopEvent()->Set();
}

int KEL_CategoryWorker::Stop() {
  // A finished or failed run is not idle either, so its thread is joined here too.
  if (m_state.load(std::memory_order_acquire) != kIdle) {
    RequestStop();
    Unlock("KEL_CategoryWorker::Stop");
    SetIdle();
  }
  return 1;
}
