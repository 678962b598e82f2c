/*
 * Sorts the changes of a monitoring report into categories on a background thread and keeps a
 * count and a size total for each. StartProcess clears the old table and starts the thread;
 * DoClassify then works in batches from m_nextId up to the report's stop id and waits for more
 * until it is told to stop. ClassifyChanges copies a batch under the report's lock, classifies the
 * copies without it and locks again to count them. Category records and their strings live in
 * m_pool, so table and pool are cleared together.
 */
#include "core/monitor/KEL_MonClassifier.h"

#include <cstring>
#include <new>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr const char* kSourceName = "KEL_MonClassifier";
constexpr uint32_t kBatch = 1000;
constexpr uint32_t kIdleWaitMs = 100;

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A folder's change is filed under "Directories", whatever dots its name
// holds.
std::string ExtensionCategory(const std::string& name, uint32_t isDir) {
  if (isDir) return "Directories";
  const char* ext = KEL_GetExtension(name.c_str());
  std::string word = (ext && *ext) ? ext : "NOEXT";
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return word + " Files";
}

const char* ChangeTypeCategory(uint32_t kind) {
  switch (kind) {
    case 0: return "Created Files";
    case 1: return "Deleted Files";
    case 2: return "Modified Files";
    case 3:
    case 4: return "Renamed Files";
    default: return "Unknown Change Type";
  }
}

// Upper bounds are exclusive: 1023 bytes are tiny, 1024 are small and 102400 are medium-sized.
const char* SizeCategory(uint64_t size) {
  if (size == 0) return "Zero-Length Files";
  if (size < 1024) return "Tiny Files (1 Byte ... 1 KB)";
  if (size < 102400) return "Small Files (1 KB ... 100 KB)";
  if (size < 10485760) return "Medium-Sized Files (100 KB ... 10 MB)";
  if (size < 104857600) return "Large Files (10 MB ... 100 MB)";
  if (size < 1073741824) return "Very Large Files (100 MB ... 1 GB)";
  return "Huge Files (More Than 1 GB)";
}

}  // namespace

KEL_MonClassifier::KEL_MonClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                     KEL_ConfigObj* params)
    : m_config(config),
      m_user(user),
      m_params(params),
      m_module(user),
      m_options(user),
      m_results(user) {
  if (!m_pool.Init()) m_valid = 0;
}

KEL_MonClassifier::~KEL_MonClassifier() {
  // The thread uses the members below: it ends first.
  Unlock(kSourceName);
  m_categories.ClearAll();
}

int KEL_MonClassifier::Init() {
  KEL_GetCurrentDate(&m_date);
  return ClearAll();
}

void KEL_MonClassifier::ClearCategories() {
  KEL_MonReportLock lock(m_report);
  // The table's records lie in the pool, so the table is emptied before the memory under it goes.
  m_categories.ClearAll();
  m_pool.ClearAll();
}

int KEL_MonClassifier::ClearAll() {
  StopProcess();
  m_results.ClearAll();
  ClearCategories();
  const int ready = m_pool.Init();
  m_state.store(KEL_STATE_PENDING);
  m_nextId.store(0);
  m_batches.store(0);
  m_files.store(0);
  m_space.store(0);
  return ready;
}

int KEL_MonClassifier::StartProcess(KEL_MonReport* report, uint32_t mode) {
  StopProcess();
  if (!report) return 0;
  // The table is cleared under the lock of the report it is built for now:
  // the previous report may be gone once its run stopped.
  m_report = report;
  ClearAll();
  m_mode.store(mode);
  m_nextId.store(0);
  m_batches.store(0);
  // Set before the thread starts: ThreadFunc stores the final state itself, and the
  // KEL_STATE_FAILED of a thread that fails quickly could otherwise be overwritten with
  // KEL_STATE_RUNNING.
  m_state.store(KEL_STATE_RUNNING);
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonClassifier::StartProcess: Cannot start process thread");
    m_state.store(KEL_STATE_FAILED);
    return 0;
  }
  return 1;
}

int KEL_MonClassifier::StopProcess() {
  // A completed or failed run is not pending either, so its thread is still ended through Unlock
  // before the next start.
  if (m_state.load() != KEL_STATE_PENDING) {
    Unlock(kSourceName);
    m_state.store(KEL_STATE_PENDING);
  }
  return 1;
}

uint32_t KEL_MonClassifier::ThreadFunc() {
  const int ok = DoClassify();
  m_state.store(ok ? KEL_STATE_COMPLETED : KEL_STATE_FAILED);
  return ok ? 1 : 0;
}

// Returns 1 when a stop ends the loop, as the report may keep growing, and 0 when the plugin
// cannot be set up. A class list that is already filled skips the setup, so a loaded module serves
// later runs too.
int KEL_MonClassifier::DoClassify() {
  if (m_mode.load() == KEL_MONCLS_PLUGIN && m_module.GetClassList().empty()) {
    if (!InitModule()) return 0;
    m_results.SetModuleName(m_module.GetModuleName());
    if (!m_options.GetSearchRules()->Init(m_config, m_user, m_params)) return 0;
  }
  for (;;) {
    int pending = 0;
    if (m_nextId.load() < StopId()) {
      ClassifyChanges(kBatch);
      pending = m_nextId.load() < StopId();
    }
    // With changes waiting, the zero timeout merely polls for a stop; otherwise the thread sleeps
    // for up to 100 ms. 2500 new changes are taken as 1000, 1000 and 500, with a stop check after
    // each batch.
    if (GetStopEvent()->Wait(pending ? 0 : kIdleWaitMs) == KEL_WAIT_SIGNALLED) break;
  }
  return 1;
}

uint32_t KEL_MonClassifier::StopId() {
  KEL_MonReportLock lock(m_report);
  return m_report->GetStopId();
}

int KEL_MonClassifier::InitModule() {
  m_module.ClearAll();
  KEL_ClsModuleInfo* header = nullptr;
  KEL_ClsModuleList* modules = KEL_ClsModuleList::Of(m_user);
  if (!modules || !modules->GetModule(KEL_MONCLS_PLUGIN_NAME, &header) ||
      !header) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", KEL_MONCLS_PLUGIN_NAME);
    return 0;
  }
  return m_module.Load(header->GetFileName()) && m_module.InitRules(m_config, m_user);
}

int KEL_MonClassifier::ClassifyChanges(uint32_t n) {
  std::vector<Item> items;
  {
    // Copy the batch out: trimming may free these records once the lock
    // is let go.
    KEL_MonReportLock lock(m_report);
    uint32_t id = 0;
    tagKEL_MONITOR_CHANGE* change = nullptr;
    if (!m_report->GetChangeById(m_nextId.load(), &id, &change) || !change) return 0;
    // The position takes the id handed back, which need not be the one asked for, so that the
    // counting below starts from the first change really copied.
    m_nextId.store(id);
    KEL_QuorPathHash* paths = m_report->GetPathHash();
    try {
      items.reserve(n);
      for (; change && items.size() < n; change = change->newer) {
        const char* dir = paths->GetPath(change->dirId);
        items.push_back(Item{change->kind, change->isDir, change->size, change->name ? change->name : "",
                             change->owner ? change->owner : "", dir ? dir : "", {}});
      }
    } catch (const std::bad_alloc&) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonClassifier: Cannot alloc %ld changes",
                 static_cast<long>(n));
      return 0;
    }
  }
  const uint32_t mode = m_mode.load();
  for (Item& item : items) {
    switch (mode) {
      case KEL_MONCLS_EXTENSION: item.categories.push_back(ExtensionCategory(item.name, item.isDir)); break;
      case KEL_MONCLS_CHANGE_TYPE: item.categories.push_back(ChangeTypeCategory(item.kind)); break;
      case KEL_MONCLS_USER:
        item.categories.push_back(item.owner.empty() ? "Unknown" : item.owner);
        break;
      case KEL_MONCLS_SIZE: item.categories.push_back(SizeCategory(item.size)); break;
      case KEL_MONCLS_PLUGIN: ClassifyByPlugin(&item); break;
      default: break;
    }
  }
  // Count the batch; a change whose classification failed stays out.
  KEL_MonReportLock lock(m_report);
  uint32_t next = m_nextId.load();
  for (const Item& item : items) {
    // A plugin change counts as soon as it has a category entry, even an empty one; in the other
    // modes it counts once UpdateCategory has stored it. A 500-byte change in two plugin groups
    // adds 500 to each group's space, but just one file and 500 bytes to the totals.
    int counted = mode == KEL_MONCLS_PLUGIN ? !item.categories.empty() : 0;
    for (const std::string& name : item.categories) {
      if (UpdateCategory(name, item, mode == KEL_MONCLS_EXTENSION) && mode != KEL_MONCLS_PLUGIN) {
        counted = 1;
      }
    }
    if (counted) {
      ++m_files;
      m_space += item.size;
    }
    // The position also moves past changes that were not counted, or the same ones would be taken
    // again in the next batch.
    ++next;
  }
  // The update is counted before the position moves on: whoever sees the
  // position reach the report's end also sees the update that got it there.
  ++m_batches;
  m_nextId.store(next);
  return 1;
}

int KEL_MonClassifier::ClassifyByPlugin(Item* item) {
  KEL_FileTask task;
  task.SetFullName(JoinPath(item->dir, item->name).c_str());
  task.SetFileName(item->name.c_str());
  task.SetDirName(item->dir.c_str());
  task.SetSize(item->size);
  task.ExtractFileExtension();  // capitalised, as the rules compare it
  KEL_List<KEL_ClsClass*> classes;
  if (!m_module.DoClassify(&task, GetStopEvent(), &classes)) return 0;
  // Groups are gathered here and moved to the item at the end, so a failure halfway leaves the
  // item without categories and ClassifyChanges does not count it.
  std::vector<std::string> groups;
  for (auto* node = classes.GetHead(); node; node = node->GetNext()) {
    KEL_ClsResultsGroup* group = nullptr;
    if (!m_results.AddFile(&m_options, &m_module, node->GetItem(), nullptr, nullptr, nullptr,
                           &task, &group)) {
      return 0;
    }
    if (group && group->GetName()) groups.emplace_back(group->GetName());
  }
  // A change in no class is not counted; one in a class that no group
  // holds is counted without a category.
  if (classes.GetCount() == 0) return 1;
  item->categories = std::move(groups);
  // The empty name is a marker: it makes the list non-empty, so the change is counted, and
  // UpdateCategory passes over it.
  if (item->categories.empty()) item->categories.emplace_back();
  return 1;
}

char* KEL_MonClassifier::PoolString(const std::string& text) {
  auto* copy = static_cast<char*>(m_pool.AllocBuffer(static_cast<uint32_t>(text.size() + 1)));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Adds to the category of that name or builds a new one in the pool. After a failed allocation the
// pieces already taken stay in the pool until it is cleared.
int KEL_MonClassifier::UpdateCategory(const std::string& name, const Item& item, int keepPath) {
  if (name.empty()) return 1;  // counted, no category (see ClassifyByPlugin)
  tagKEL_CLS_CATEGORY* cat = nullptr;
  if (m_categories.FindItem(name.c_str(), &cat) && cat) {
    ++cat->count;
    cat->space += item.size;
    return 1;
  }
  cat = static_cast<tagKEL_CLS_CATEGORY*>(m_pool.AllocBuffer(sizeof(tagKEL_CLS_CATEGORY)));
  if (!cat) return 0;
  std::memset(cat, 0, sizeof *cat);
  cat->kind = item.kind;
  cat->name = PoolString(name);
  if (!cat->name) return 0;
  // A deleted file (kind 1) has no path left to show, and kind 3, one of the two rename kinds,
  // gets no sample either. Only the change that opens a category is tested, so later ones do not
  // supply a missing path.
  if (keepPath && item.kind != 1 && item.kind != 3) {
    cat->samplePath = PoolString(JoinPath(item.dir, item.name));
    if (!cat->samplePath) return 0;
  }
  cat->count = 1;
  cat->space = item.size;
  return m_categories.AddItem(cat, cat->name);
}
