#include "core/config/KEL_QuorConfigUser.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/libquor.h"
#include "platform/dir/KEL_Dir.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Widths of the stored texts, terminator included: a loaded text keeps at
// most width - 1 bytes.
constexpr size_t kTextWidth = 256;
constexpr size_t kPathWidth = 4096;

constexpr const char* kPlatformName = "Morvanta";
constexpr const char* kConfigObjectName = "QuorConf";
constexpr const char* kLogFileName = "quorix_log.txt";

// The stored children of the attached parts, by part id.
constexpr const char* kPartNames[KEL_USER_PART_COUNT] = {"CommandList", "ModuleList", "Jobs"};

std::atomic<KEL_VolumeListFunction> g_volumeListFunction{nullptr};

// How long a load or save waits for another run's lock on the file: long
// enough for any save, short enough that nobody takes it for a hang.
constexpr uint32_t kDefaultLockWaitMs = 5000;
std::atomic<uint32_t> g_lockWaitMs{kDefaultLockWaitMs};

// --- merging with another run's save ---------------------------------------------
//
// A list the user builds up is merged entry by entry, each entry told apart
// by its own number (never by a field a run can edit) and merged field by
// field: a field this run changed is as this run has it, every other one as
// the other run left it (this save is the later one). An entry one run
// removed stays removed unless the other run changed it; the run-time marks
// of an entry (a job's running mark and next start) are merged like any
// field but never count as such a change.

// A stored entry's field as text (numbers in decimal), or empty.
std::string EntryText(const KEL_ConfigObj* entry, const char* name) {
  KEL_Field* field = nullptr;
  if (!entry->GetFieldByName(name, &field) || field->IsObject()) return {};
  return field->IsNumber() ? std::to_string(field->GetRawInt()) : field->GetText();
}

std::string NameKey(const KEL_Field& entry) {
  return entry.GetName() ? entry.GetName() : std::string();
}

// An entry of a list whose entries carry their own number in `idField`.
std::string NumberKey(const KEL_Field& entry, const char* kind, const char* idField) {
  if (!entry.IsObject()) return "field " + NameKey(entry);
  return kind + EntryText(entry.AsObject(), idField);
}

// A history entry is the place it names; the list's order is its own.
std::string HistoryKey(const KEL_Field& entry) { return "path " + NameKey(entry); }
// A bookmark (a separator too) is its id.
std::string BookmarkKey(const KEL_Field& entry) { return NumberKey(entry, "bookmark ", "Id"); }
// A saved command is its id (its file is named by it).
std::string CommandKey(const KEL_Field& entry) { return NumberKey(entry, "command ", "Id"); }
// A periodic job is its job id.
std::string JobKey(const KEL_Field& entry) { return NumberKey(entry, "job ", "JobId"); }

using EntryKeyFunction = std::string (*)(const KEL_Field&);

constexpr const char* kJobRunTimeFields[] = {"Running", "AbsStartTime", nullptr};

struct MergedList {
  const char* name;
  EntryKeyFunction key;
  // The entries' own number, unique in the list and naming each entry's
  // child: two runs may each have given one number to a new entry, which
  // is then two entries (null: a number is never given twice, this run's
  // entry stands).
  const char* idField;
  // Fields left out when telling whether a run changed an entry.
  const char* const* runTime;
  // An entry one run removed stays removed even when the other changed it
  // (what it keeps outside the file went with it).
  bool removalWins;
  // Each entry's "Name" (separators aside) and "Shortcut" stay unique.
  bool unique;
  // A plain field holding a number that only grows: merged as the larger.
  const char* mark;
};

constexpr MergedList kMergedLists[] = {
    {"Bookmarks", &BookmarkKey, "Id", nullptr, false, true, nullptr},
    {"CommandList", &CommandKey, nullptr, nullptr, true, true, KEL_COMMAND_ID_MARK},
    {"History", &HistoryKey, nullptr, nullptr, false, false, nullptr},
    {"Jobs", &JobKey, "JobId", kJobRunTimeFields, false, false, nullptr},
};

const MergedList* FindMergedList(const char* name) {
  for (const MergedList& list : kMergedLists) {
    if (name && std::strcmp(name, list.name) == 0) return &list;
  }
  return nullptr;
}

// Settings objects merged one field (option) at a time.
bool IsMergedByField(const char* name) { return name && std::strcmp(name, "DefaultProfile") == 0; }

// The Deserialize section that reads a top-level stored field (0: one
// read every time).
uint32_t SectionOf(const char* name) {
  static constexpr std::pair<const char*, uint32_t> kSections[] = {
      {"Bookmarks", KEL_UCFG_BOOKMARKS},
      {"DetailedColumns", KEL_UCFG_COLUMNS},
      {"FileTypeList", KEL_UCFG_FILE_TYPES},
      {"CommandList", KEL_UCFG_COMMANDS},
      {"DiskList", KEL_UCFG_DISK_HISTORY},
      {"Shortcuts", KEL_UCFG_SHORTCUTS},
      {"History", KEL_UCFG_HISTORY},
      {"AdvancedOptions", KEL_UCFG_ADVANCED_OPTIONS},
      {"ExifTags", KEL_UCFG_EXIF_TAGS},
      {"ModuleList", KEL_UCFG_PLUGINS},
      {"Jobs", KEL_UCFG_JOBS},
  };
  for (const auto& [stored, section] : kSections) {
    if (name && std::strcmp(name, stored) == 0) return section;
  }
  return 0;
}

// A list's entries in order, each under its key; a key met again gets
// its count appended, so every entry has a key of its own.
struct KeyedEntries {
  std::vector<std::pair<std::string, KEL_Field*>> order;
  // Views of the keys in `order`, which never grows after it is filled.
  std::unordered_map<std::string_view, KEL_Field*> byKey;

  KeyedEntries(KEL_ConfigObj* list, EntryKeyFunction key) {
    order.reserve(list->GetFieldCount());
    byKey.reserve(list->GetFieldCount());
    for (KEL_Field* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
      std::string text = key(*field);
      if (byKey.count(text)) {
        uint32_t count = 0;
        std::string numbered;
        do {
          numbered = text + "\n" + std::to_string(++count);
        } while (byKey.count(numbered));
        text = std::move(numbered);
      }
      order.emplace_back(std::move(text), field);
      byKey.emplace(order.back().first, field);
    }
  }
  KEL_Field* Find(std::string_view key) const {
    const auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
  }
};

// Whether `mine` holds the entries it shares with `base` in another order.
bool IsReordered(const KeyedEntries& mine, const KeyedEntries& base) {
  auto b = base.order.begin();
  for (const auto& [key, field] : mine.order) {
    if (!base.Find(key)) continue;
    while (b != base.order.end() && !mine.Find(b->first)) ++b;
    if (b == base.order.end() || b->first != key) return true;
    ++b;
  }
  return false;
}

// Gives each entry that repeats an earlier entry's number the next free
// one (in its field and its child's name).
void RenumberRepeats(KEL_ConfigObj* list, const char* idField) {
  std::unordered_set<uint32_t> used;
  uint32_t top = 0;
  std::vector<KEL_ConfigObj*> repeats;
  for (KEL_Field* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    uint32_t id = 0;
    if (!field->IsObject() || !field->AsObject()->GetField(idField, &id)) continue;
    if (!used.insert(id).second) {
      repeats.push_back(field->AsObject());
    } else if (id != KEL_NO_ID && id > top) {
      top = id;
    }
  }
  for (KEL_ConfigObj* entry : repeats) {
    do {
      ++top;
    } while (top == KEL_NO_ID || used.count(top));
    used.insert(top);
    entry->SetField(idField, top);
    entry->SetName(std::to_string(top));
  }
}

// Gives every entry stored without its number the one each reader derives
// for it (KEL_StoredEntryIds), so all three sides of a merge agree.
void FillMissingIds(KEL_ConfigObj* list, const char* idField) {
  bool missing = false;
  for (KEL_Field* field = list->GetFieldList()->GetHead(); field && !missing;
       field = field->GetNextField())
    missing = field->IsObject() && !field->AsObject()->IsFieldExists(idField);
  if (!missing) return;
  const std::vector<uint32_t> ids = KEL_StoredEntryIds(list, idField);
  size_t index = 0;
  for (KEL_Field* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    KEL_ConfigObj* entry = field->AsObject();
    if (!entry->IsFieldExists(idField)) {
      entry->SetField(idField, ids[index]);
      entry->SetName(std::to_string(ids[index]));
    }
    ++index;
  }
}

// Moves `field` out of `from` to the end of `to`.
int MoveField(KEL_Field* field, KEL_ConfigObj* from, KEL_ConfigObj* to) {
  if (!from->GetFieldList()->RemoveListItem(field)) return 0;
  if (to->AddField(field)) return 1;
  delete field;
  return 0;
}

bool IsRunTimeField(const char* name, const char* const* runTime) {
  for (; runTime && name && *runTime; ++runTime) {
    if (std::strcmp(name, *runTime) == 0) return true;
  }
  return false;
}

// Whether `entry` is `before` but for its run-time fields.
bool IsSameEntry(const KEL_Field& entry, const KEL_Field& before, const char* const* runTime) {
  if (entry.IsEqual(before)) return true;
  if (!runTime || !entry.IsObject() || !before.IsObject()) return false;
  auto compared = [runTime](const KEL_ConfigObj& object) {
    size_t count = 0;
    for (KEL_Field* f = object.GetFieldList()->GetHead(); f; f = f->GetNextField())
      count += IsRunTimeField(f->GetName(), runTime) ? 0 : 1;
    return count;
  };
  const KEL_ConfigObj& was = *before.AsObject();
  for (KEL_Field* f = entry.AsObject()->GetFieldList()->GetHead(); f; f = f->GetNextField()) {
    KEL_Field* other = nullptr;
    if (IsRunTimeField(f->GetName(), runTime)) continue;
    if (!was.GetFieldByName(f->GetName(), &other) || !other->IsEqual(*f)) return false;
  }
  return compared(*entry.AsObject()) == compared(was);
}

// Makes `own` the merge of one object that both runs changed: each field
// (and the child's name) this run left as it was in `before` takes
// `other`'s value; the set and order of the fields stay this run's.
int MergeFields(KEL_ConfigObj* own, const KEL_ConfigObj& before, const KEL_ConfigObj& other) {
  if (NameKey(*own) == NameKey(before) && other.GetName()) own->SetName(other.GetName());
  // Each field goes to the end in turn, as it is or as the other's copy.
  KEL_FieldList* fields = own->GetFieldList();
  for (size_t count = fields->GetCount(); count > 0; --count) {
    KEL_Field* field = fields->GetHead();
    KEL_Field* was = nullptr;
    KEL_Field* now = nullptr;
    KEL_Field* kept = field;
    if (field->GetName() && before.GetFieldByName(field->GetName(), &was) && was->IsEqual(*field) &&
        other.GetFieldByName(field->GetName(), &now) && !now->IsEqual(*field)) {
      kept = now->Clone();
      if (!kept) return 0;
    }
    fields->RemoveListItem(field);
    if (kept != field) delete field;
    if (!own->AddField(kept)) {
      delete kept;
      return 0;
    }
  }
  return 1;
}

// Entries whose name or key a merge took from this run's change: where
// another entry holds the same, these are the ones that give way.
struct MergeClaims {
  std::unordered_set<const KEL_Field*> named;
  std::unordered_set<const KEL_Field*> keyed;

  void Claim(const KEL_Field* entry, const KEL_Field* before) {
    if (!entry->IsObject()) return;
    for (auto [field, set] : {std::pair{"Name", &named}, std::pair{"Shortcut", &keyed}}) {
      if (!before || !before->IsObject() ||
          EntryText(entry->AsObject(), field) != EntryText(before->AsObject(), field))
        set->insert(entry);
    }
  }
};

// The largest value of the plain number field `name` in any of `lists`.
uint32_t LargestMark(const char* name, std::initializer_list<const KEL_ConfigObj*> lists) {
  uint32_t largest = 0;
  for (const KEL_ConfigObj* list : lists) {
    uint32_t value = 0;
    if (list->GetField(name, &value) && value > largest) largest = value;
  }
  return largest;
}

// Moves the entries of one list, as `mine` and `theirs` leave them, into
// `merged`, `base` being what both started from (see the section comment).
// The run that reordered the shared entries keeps its order (this one when
// both did); the other side's own entries follow the entry they follow
// there.
int MergeList(KEL_ConfigObj* mine, KEL_ConfigObj* base, KEL_ConfigObj* theirs,
              const MergedList& rule, KEL_ConfigObj* merged, MergeClaims* claims) {
  if (rule.idField) {
    for (KEL_ConfigObj* list : {mine, base, theirs}) FillMissingIds(list, rule.idField);
  }
  const uint32_t mark = rule.mark ? LargestMark(rule.mark, {mine, theirs}) : 0;
  const KeyedEntries my(mine, rule.key);
  const KeyedEntries was(base, rule.key);
  const KeyedEntries their(theirs, rule.key);
  auto add = [&](const std::string& key) {
    KEL_Field* own = my.Find(key);
    const KEL_Field* before = was.Find(key);
    KEL_Field* other = their.Find(key);
    if (!before) {
      // New: here, there, or in both under one number (two entries, unless
      // a number is never given twice).
      if (other && (!own || rule.idField) && !MoveField(other, theirs, merged)) return 0;
      if (!own) return 1;
      claims->Claim(own, nullptr);
      return MoveField(own, mine, merged);
    }
    if (!own || !other) {
      // Removed by one run: back only when the other changed it.
      KEL_Field* kept = own ? own : other;
      if (!kept || rule.removalWins || IsSameEntry(*kept, *before, rule.runTime)) return 1;
      if (own) claims->Claim(own, before);
      return MoveField(kept, own ? mine : theirs, merged);
    }
    if (own->IsEqual(*before)) return MoveField(other, theirs, merged);
    // Both changed it: field by field (a plain field stays this run's).
    if (!other->IsEqual(*before) && own->IsObject() && before->IsObject() && other->IsObject() &&
        !MergeFields(own->AsObject(), *before->AsObject(), *other->AsObject()))
      return 0;
    claims->Claim(own, before);
    return MoveField(own, mine, merged);
  };
  const bool mineFirst = IsReordered(my, was);
  const KeyedEntries& frame = mineFirst ? my : their;
  const KeyedEntries& other = mineFirst ? their : my;
  // The other side's own entries, by the frame entry they follow (the
  // empty key: the head).
  std::unordered_map<std::string, std::vector<std::string>> following;
  std::string anchor;
  for (const auto& entry : other.order) {
    if (frame.Find(entry.first)) {
      anchor = entry.first;
    } else {
      following[anchor].push_back(entry.first);
    }
  }
  auto addFollowing = [&](const std::string& key) {
    const auto found = following.find(key);
    if (found == following.end()) return 1;
    for (const std::string& next : found->second) {
      if (!add(next)) return 0;
    }
    return 1;
  };
  // Keys are never empty (each starts with its kind).
  if (!addFollowing(std::string())) return 0;
  for (const auto& entry : frame.order) {
    if (!add(entry.first) || !addFollowing(entry.first)) return 0;
  }
  if (rule.idField) RenumberRepeats(merged, rule.idField);
  if (rule.mark && !merged->SetField(rule.mark, std::max(mark, LargestMark(rule.mark, {merged}))))
    return 0;
  return 1;
}

// The places a run visited since `base`, oldest first: its entries from
// the first one that is new or out of the base's order on.
std::vector<std::string> VisitedSince(const KeyedEntries& run, const KeyedEntries& base) {
  std::unordered_map<std::string_view, size_t> position;
  for (size_t i = 0; i < base.order.size(); ++i) position.emplace(base.order[i].first, i);
  std::vector<std::string> visited;
  size_t last = 0;
  for (const auto& [key, field] : run.order) {
    const auto found = position.find(key);
    if (visited.empty() && found != position.end() && found->second >= last) {
      last = found->second;
    } else {
      visited.push_back(key);
    }
  }
  return visited;
}

// The navigation history of both runs: the places neither run visited nor
// dropped since `base` keep their order, then come the other run's visits
// and this run's (the newest), and the oldest go past the limit.
int MergeHistory(KEL_ConfigObj* mine, KEL_ConfigObj* base, KEL_ConfigObj* theirs,
                 KEL_ConfigObj* merged) {
  const KeyedEntries my(mine, &HistoryKey);
  const KeyedEntries was(base, &HistoryKey);
  const KeyedEntries their(theirs, &HistoryKey);
  const std::vector<std::string> myVisits = VisitedSince(my, was);
  const std::vector<std::string> theirVisits = VisitedSince(their, was);
  const std::unordered_set<std::string> mineVisited(myVisits.begin(), myVisits.end());
  std::unordered_set<std::string> visited(mineVisited);
  visited.insert(theirVisits.begin(), theirVisits.end());
  for (const auto& [key, field] : was.order) {
    KEL_Field* kept = their.Find(key);
    if (visited.count(key) || !kept || !my.Find(key)) continue;
    if (!MoveField(kept, theirs, merged)) return 0;
  }
  for (const std::string& key : theirVisits) {
    if (!mineVisited.count(key) && !MoveField(their.Find(key), theirs, merged)) return 0;
  }
  for (const std::string& key : myVisits) {
    if (!MoveField(my.Find(key), mine, merged)) return 0;
  }
  while (merged->GetFieldCount() > KEL_HISTORY_MAX) merged->GetFieldList()->DeleteHeadItem();
  return 1;
}

// After a merge: every name in a list and every key anywhere is one
// entry's again. What the other run saved (and the key bindings) keeps its
// name and key; an entry whose name or key came from this run's change and
// is taken gets the next free name ("Work (2)") or loses its key, with a
// report. *sections gets the lists changed; *commands the saved commands
// (by id) whose name or key changed.
void KeepUnique(KEL_ConfigObj* merged, const MergeClaims& claims, uint32_t* sections,
                std::vector<uint32_t>* commands) {
  std::unordered_set<std::string> keys;
  if (const KEL_ConfigObj* bindings = merged->GetChildObj("Shortcuts")) {
    for (KEL_Field* f = bindings->GetFieldList()->GetHead(); f; f = f->GetNextField())
      keys.insert(NameKey(*f));
  }
  // Each list's names as the first pass leaves them: what the other run's
  // entries (and this run's unchanged ones) hold, separators included, so
  // that a name this run gave never takes one held further down.
  std::unordered_set<std::string> names[std::size(kMergedLists)];
  for (const bool claimed : {false, true}) {
    for (size_t index = 0; index < std::size(kMergedLists); ++index) {
      const MergedList& rule = kMergedLists[index];
      KEL_ConfigObj* list = rule.unique ? merged->GetChildObj(rule.name) : nullptr;
      if (!list) continue;
      std::vector<std::string> separatorNames;
      for (KEL_Field* f = list->GetFieldList()->GetHead(); f; f = f->GetNextField()) {
        if (!f->IsObject()) continue;
        const bool named = claims.named.count(f) != 0;
        const bool keyed = claims.keyed.count(f) != 0;
        // The second pass looks at this run's claims only.
        if (claimed && !named && !keyed) continue;
        KEL_ConfigObj* entry = f->AsObject();
        uint32_t type = KEL_BOOKMARK_LOCATION;
        const bool separator = rule.idField && entry->GetField("Type", &type) &&
                               type == KEL_BOOKMARK_SEPARATOR;
        bool changed = false;
        if (separator && !claimed && !named) {
          separatorNames.push_back(EntryText(entry, "Name"));
        } else if (!separator && named == claimed) {
          const std::string name = EntryText(entry, "Name");
          std::string free = name;
          for (uint32_t n = 2; !names[index].insert(free).second; ++n)
            free = name + " (" + std::to_string(n) + ")";
          if (free != name) {
            KEL_REPORT(KEL_LEVEL_WARNING, "Name already in use, renamed - %s to %s", name.c_str(),
                       free.c_str());
            entry->SetField("Name", free.c_str());
            if (!rule.idField) entry->SetName(free);
            changed = true;
          }
        }
        if (keyed == claimed) {
          const std::string key = EntryText(entry, "Shortcut");
          if (!key.empty() && !keys.insert(key).second) {
            KEL_QuorConfigUser::ReportKeyCleared(key.c_str(), EntryText(entry, "Name").c_str());
            entry->SetField("Shortcut", "");
            changed = true;
          }
        }
        if (!changed) continue;
        *sections |= SectionOf(rule.name);
        uint32_t id = 0;
        if (!rule.idField && entry->GetField("Id", &id)) commands->push_back(id);
      }
      names[index].insert(separatorNames.begin(), separatorNames.end());
    }
  }
}

// Moves into `merged` the stored form that `mine` is written in when the
// file on disk is `theirs`, changed by another run since this object held
// `base`: each top-level setting of `mine` that differs from `base` is
// kept, every other one is taken from `theirs` where it has it; the lists
// above are merged entry by entry and the default profile option by
// option. The order and the set of fields stay those of `mine`, so the
// file's layout never changes. *sections gets the Deserialize sections
// whose stored form `merged` holds differently from `mine`; *commands the
// saved commands whose name or key the merge changed (KeepUnique). Both
// `mine` and `theirs` are left with what was not taken.
int MergeStored(KEL_ConfigObj* mine, KEL_ConfigObj* base, KEL_ConfigObj* theirs,
                KEL_ConfigObj* merged, uint32_t* sections, std::vector<uint32_t>* commands) {
  *sections = 0;
  MergeClaims claims;
  while (KEL_Field* field = mine->GetFieldList()->GetHead()) {
    const std::string name = field->GetName() ? field->GetName() : "";
    KEL_Field* before = nullptr;
    KEL_Field* now = nullptr;
    const bool known = !name.empty() && base->GetFieldByName(name.c_str(), &before);
    const bool unchanged = known && before->IsEqual(*field);
    const bool stored = !name.empty() && theirs->GetFieldByName(name.c_str(), &now);
    const MergedList* rule = FindMergedList(name.c_str());
    const bool objects = known && stored && field->IsObject() && before->IsObject() &&
                         now->IsObject();
    if (objects && !unchanged && (rule || IsMergedByField(name.c_str()))) {
      // This run changed the list or the settings object: merged with what
      // the other run holds (which may be the same).
      auto list = std::make_unique<KEL_ConfigObj>(name.c_str());
      KEL_ConfigObj* own = field->AsObject();
      // Asked first: the merge moves entries out of both.
      const bool theirsChanged = !before->IsEqual(*now);
      int ok = 0;
      if (!rule) {
        ok = MergeFields(own, *before->AsObject(), *now->AsObject()) && list->CopyFrom(*own);
      } else if (rule->key == &HistoryKey) {
        ok = MergeHistory(own, before->AsObject(), now->AsObject(), list.get());
      } else {
        ok = MergeList(own, before->AsObject(), now->AsObject(), *rule, list.get(), &claims);
      }
      if (!ok) return 0;
      if (theirsChanged) *sections |= SectionOf(name.c_str());
      mine->GetFieldList()->DeleteListItem(field);
      if (!merged->AddField(list.get())) return 0;
      list.release();
    } else if (unchanged && stored) {
      if (!now->IsEqual(*field)) *sections |= SectionOf(name.c_str());
      mine->GetFieldList()->DeleteListItem(field);
      if (!MoveField(now, theirs, merged)) return 0;
    } else if (!MoveField(field, mine, merged)) {
      return 0;
    }
  }
  KeepUnique(merged, claims, sections, commands);
  return 1;
}

void CutText(std::string* text, size_t width) {
  if (text->size() < width) return;
  size_t cut = width - 1;
  while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
  text->resize(cut);
}

void ReadText(const KEL_ConfigObj* object, const char* key, std::string* member, size_t width) {
  std::string text;
  if (!object->GetField(key, &text)) return;
  CutText(&text, width);
  *member = std::move(text);
}

// A field's value read as a decimal number (numbers as stored, texts parsed).
long FieldNumber(const KEL_Field* field) {
  if (field->IsNumber()) return static_cast<long>(static_cast<int64_t>(field->GetRawInt()));
  return std::strtol(field->GetText().c_str(), nullptr, 10);
}

// Makes the folder when it is missing; `what` words the failure, which is
// reported as "<what> - <path>".
int EnsureDirectory(const std::string& path, const char* what) {
  if (KEL_IsPathExists(path.c_str())) return 1;
  if (KEL_CreateDirectory(path.c_str())) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s - %s", what, path.c_str());
  return 0;
}

// Creates `path` and its missing parents (0700: they are the user's own).
int EnsureDirectoryTree(const std::string& path) {
  if (KEL_IsPathExists(path.c_str())) return 1;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create directory - %s", part.c_str());
      return 0;
    }
    if (slash == std::string::npos) return 1;
  }
}

struct NamedFlag {
  const char* name;
  int value;
};

constexpr NamedFlag kAdvancedOptions[] = {
    {KEL_ADVOPT_SHOW_MAIN_TOOLBAR, 1},
    {KEL_ADVOPT_SHOW_NAVIGATION_BAR, 1},
    {KEL_ADVOPT_SHOW_DIRECTORY_BUTTONS, 1},
    {KEL_ADVOPT_CONFIRM_DELETE, 1},
    {KEL_ADVOPT_MINIMIZE_TO_TRAY, 0},
    {KEL_ADVOPT_START_MINIMIZED, 0},
    {KEL_ADVOPT_TASKS_IN_TITLE, 0},
    {KEL_ADVOPT_TASKS_IN_STATUS_BAR, 1},
    {KEL_ADVOPT_CLOSE_COMPLETED, 1},
    {KEL_ADVOPT_CHECK_UPDATES, 1},
    {KEL_ADVOPT_INTERNAL_IMAGE_VIEWER, 1},
    {KEL_ADVOPT_COPY_ATTRIBUTES, 0},
    // A copy keeps its source's times, as copies on this system do.
    {KEL_ADVOPT_COPY_TIMESTAMPS, 1},
    {KEL_ADVOPT_COPY_SYSTEM_FILES, 0},
    {KEL_ADVOPT_FOLLOW_LINKS, 0},
    {KEL_ADVOPT_SHOW_USER_NAMES, 0},
    // Extensions are part of a name here: shown unless the user hides them.
    {KEL_ADVOPT_HIDE_EXTENSIONS, 0},
    {KEL_ADVOPT_RENAME_WITH_EXTENSIONS, 0},
    {KEL_ADVOPT_SHOW_HIDDEN_FILES, 0},
    {KEL_ADVOPT_SHOW_SCAN_ERRORS, 0},
    {KEL_ADVOPT_SHOW_UNKNOWN_EXIF, 0},
    {KEL_ADVOPT_ABORT_ON_CRITICAL, 0},
    {KEL_ADVOPT_SCRAMBLE_LOG_NAMES, 0},
};
constexpr size_t kAdvancedOptionCount = sizeof(kAdvancedOptions) / sizeof(kAdvancedOptions[0]);

struct ExifTag {
  const char* name;
  uint32_t tag;
};

constexpr ExifTag kExifTags[] = {
    {"Image Width", 40962},        {"Image Height", 40963},
    {"Date Time Saved", 306},      {"Date Time Original", 36867},
    {"Date Time Digitized", 36868}, {"Exposure Time", 33434},
    {"Exposure Bias", 37380},      {"Exposure Program", 34850},
    {"Exposure Mode", 41986},      {"F-Number", 33437},
    {"Max Aperture Value", 37381}, {"Metering Mode", 37383},
    {"Flash", 37385},              {"Light Source", 37384},
    {"Focal Length", 37386},       {"Focal Length 35mm", 41989},
    {"Color Space", 40961},        {"White Balance", 41987},
    {"Scene Type", 41729},         {"Scene Capture Type", 41990},
    {"Contrast", 41992},           {"Saturation", 41993},
    {"Sharpness", 41994},          {"Gain Control", 41991},
    {"Digital Zoom Ratio", 41988}, {"Subject Distance", 41996},
    {"Camera Vendor", 271},        {"Camera Model", 272},
    {"EXIF Version", 36864},       {"Software", 305},
    {"Orientation", 274},          {"X Resolution", 282},
    {"Y Resolution", 283},         {"Resolution Units", 296},
    {"Compression", 259},          {"User Comment", 37510},
};

struct DefaultFileType {
  const char* extension;
  const char* displayName;
  const char* bgColor;
  const char* fgColor;
  int bold;
};

constexpr DefaultFileType kDefaultFileTypes[] = {
    {"TXT", "Text File", "#D8D8D8", "#000000", 0},
    {"BMP", "Bitmap Image", "#FFFFFF", "#000000", 0},
    {"JPG", "JPEG Image", "#FFFFFF", "#000000", 0},
    {"PDF", "PDF Document", "#C8FFC8", "#000000", 0},
    {"EXE", "Program File", "#FFFF7F", "#000000", 1},
    {"DLL", "DLL Library", "#FFFFFF", "#000000", 0},
    {"HTM", "HTML File", "#AFCEFF", "#000000", 0},
    {"HTML", "HTML File", "#AFCEFF", "#000000", 0},
};

struct DefaultColumn {
  const char* name;
  uint32_t type;
  uint32_t width;
  int enabled;
};

constexpr DefaultColumn kDefaultColumns[] = {
    {"Size", 0, 100, 1},          {"Attributes", 5, 100, 0},    {"Created", 1, 140, 1},
    {"Last Modified", 2, 140, 1}, {"Last Accessed", 3, 140, 0}, {"Type", 4, 100, 1},
};

}  // namespace

// --- plain fields -------------------------------------------------------------
//
// The plain fields in file order; Serialize writes and Deserialize reads
// them through one list so the two can never disagree.

template <class Visitor>
void KEL_QuorConfigUser::VisitPlainFields(Visitor&& visit) {
  visit("FirstStart", m_firstStart);
  visit("DataDirectory", m_dataDir, kPathWidth);
  visit("HttpdDirectory", m_httpdDir, kPathWidth);
  visit("TemplatesDirectory", m_templatesDir, kPathWidth);
  visit("MaxLogMessage", m_maxLogMessage);
  visit("ErrorMode", m_errorMode);
  visit("SaveLogFile", m_saveLogFile);
  visit("MaxLogSize", m_maxLogSize);
  visit("LogFileName", m_logFileName, kTextWidth);
  visit("ViewMode", m_viewMode);
  visit("LMultiView", m_lMultiView);
  visit("RMultiView", m_rMultiView);
  visit("SMultiView", m_sMultiView);
  visit("ConnectMode", m_connectMode);
  visit("ProxyServer", m_proxyServer, kTextWidth);
  visit("ProxyPort", m_proxyPort);
  visit("GuiGeometry", m_guiGeometry, kTextWidth);
  visit("SplitterSizes", m_splitterSizes, kTextWidth);
  visit("ViewSizes", m_viewSizes, kTextWidth);
  visit("LayoutId", m_layoutId);
  visit("MaxTaskCount", m_maxTaskCount);
  visit("MaxTotalErrors", m_maxTotalErrors);
  visit("MaxConsErrors", m_maxConsErrors);
  visit("SaveProcessLogs", m_saveProcessLogs);
  visit("ProcessLogsDirectory", m_processLogsDir, kPathWidth);
  visit("EnableEmail", m_enableEmail);
  visit("EmailServer", m_emailServer, kTextWidth);
  visit("EmailServerPort", m_emailServerPort);
  visit("EmailAccount", m_emailAccount, kTextWidth);
  visit("EmailPassword", m_emailPassword, kTextWidth);
  visit("EmailAddress", m_emailAddress, kTextWidth);
  visit("EnableOdbc", m_enableOdbc);
  visit("OdbcDataSource", m_odbcDataSource, kTextWidth);
  visit("OdbcUser", m_odbcUser, kTextWidth);
  visit("OdbcPassword", m_odbcPassword, kTextWidth);
  visit("MonitorFileSize", m_monitorFileSize);
  visit("MonitorUserName", m_monitorUserName);
  visit("ServerUserName", m_serverUserName, kTextWidth);
  visit("ServerPassword", m_serverPassword, kTextWidth);
  visit("ServerControlPort", m_serverControlPort);
  visit("ServerDataPort", m_serverDataPort);
  visit("ServerConnectPort", m_serverConnectPort);
  visit("ServerConnectHost", m_serverConnectHost, kTextWidth);
  visit("ServerConnectUser", m_serverConnectUser, kTextWidth);
  visit("ServerConnectPassword", m_serverConnectPassword, kTextWidth);
}

namespace {

// Adds each plain field to an object; `ok` turns 0 at the first failure.
struct FieldWriter {
  KEL_ConfigObj* object;
  int ok = 1;
  void operator()(const char* key, const std::string& value, size_t) {
    ok = ok && object->AddField(key, value);
  }
  void operator()(const char* key, uint32_t value) { ok = ok && object->AddField(key, value); }
  void operator()(const char* key, uint16_t value) { ok = ok && object->AddField(key, value); }
  void operator()(const char* key, int value) { ok = ok && object->AddField(key, int32_t{value}); }
};

// Reads each plain field that the object holds; texts are cut to their
// width.
struct FieldReader {
  const KEL_ConfigObj* object;
  void operator()(const char* key, std::string& value, size_t width) {
    ReadText(object, key, &value, width);
  }
  void operator()(const char* key, uint32_t& value) { object->GetField(key, &value); }
  void operator()(const char* key, uint16_t& value) { object->GetField(key, &value); }
  void operator()(const char* key, int& value) {
    int32_t stored = 0;
    if (object->GetField(key, &stored)) value = stored;
  }
};

}  // namespace

// --- construction -------------------------------------------------------------

KEL_QuorConfigUser::KEL_QuorConfigUser(KEL_QuorConfig* config)
    : m_config(config),
      m_productType(config ? config->GetProductType() : KEL_QUOR_PRODUCT_UNKNOWN),
      m_serverConnectHost("localhost") {
  m_valid = 1;
}

KEL_QuorConfigUser::~KEL_QuorConfigUser() {
  m_bookmarks.ClearAll();
  m_shortcuts.ClearAll();
}

void KEL_QuorConfigUser::SetVolumeListFunction(KEL_VolumeListFunction function) {
  g_volumeListFunction.store(function);
}

void KEL_QuorConfigUser::SetFileLockWait(uint32_t milliseconds) {
  g_lockWaitMs.store(milliseconds ? milliseconds : kDefaultLockWaitMs);
}

const char* KEL_QuorConfigUser::GetProductName() const {
  switch (m_productType) {
    case KEL_QUOR_PRODUCT_SERVER:
      return "Quorix Server";
    case KEL_QUOR_PRODUCT_CLIENT:
      return "Quorix Client";
    default:
      return "Quorix";
  }
}

const char* KEL_QuorConfigUser::GetProductShortName() const {
  switch (m_productType) {
    case KEL_QUOR_PRODUCT_SERVER:
      return "quorixsrv";
    case KEL_QUOR_PRODUCT_CLIENT:
      return "quorixcln";
    default:
      return "quorix";
  }
}

std::string KEL_QuorConfigUser::GetProductPluginsDirectory() const {
  const std::string root = m_config ? m_config->GetRootDir() : "";
  return root + "/plugins";
}

// --- Init ----------------------------------------------------------------------

int KEL_QuorConfigUser::Init(const char* suffix) {
  m_changed = 0;
  char userName[256] = {};
  if (!KEL_GetUserName(userName, sizeof(userName))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get user name.");
    return 0;
  }
  std::string configDir;
  if (std::strcmp(userName, "SYSTEM") == 0) {
    configDir = std::string(m_config ? m_config->GetRootDir() : "") + "/config";
    if (!EnsureDirectory(configDir, "Cannot create product config directory")) return 0;
  } else {
    // Paths up to 4095 bytes: a configuration folder may lie deep.
    const std::string appConf = KEL_GetUserAppConfDirString();
    if (appConf.empty() || appConf.size() >= kPathWidth) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get user app-config directory");
      return 0;
    }
    // A fresh account may have no configuration folder yet, nor its parents.
    if (!EnsureDirectoryTree(appConf)) return 0;
    const std::string maker = std::string(appConf) + "/" + kPlatformName;
    if (!EnsureDirectory(maker, "Cannot create directory")) return 0;
    configDir = maker + "/" + GetProductName();
    if (!EnsureDirectory(configDir, "Cannot create directory")) return 0;
  }
  m_pluginsDir = configDir + "/plugins";
  if (!EnsureDirectory(m_pluginsDir, "Cannot create directory")) return 0;
  for (KEL_ConfigUserPart* part : m_parts) {
    if (part) part->OnUserInit();
  }

  m_configFileName = configDir + "/" + GetProductShortName();
  if (suffix && *suffix) m_configFileName += suffix;
  m_configFileName += ".qzn";

  if (!KEL_IsFileExists(m_configFileName.c_str())) {
    // The defaults are nobody's choice: should another run write the file
    // first, the save below keeps what that run wrote.
    m_disk = DiskState{};
    m_disk.known = true;
    m_base.reset();
    if (!InitDefConfig()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot init default user configuration.");
      return 0;
    }
    m_changed = 1;
  }
  m_dataDir = configDir + "/data";
  if (!EnsureDirectory(m_dataDir, "Cannot create directory")) return 0;
  const std::string root = m_config ? m_config->GetRootDir() : "";
  m_httpdDir = root + "/httpd";
  m_templatesDir = root + "/templates";
  m_tasksDir = m_dataDir + "/tasks";
  m_logFileName = configDir + "/" + kLogFileName;
  if (m_changed && !SaveConfig()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot init default config file - %s", m_configFileName.c_str());
    return 0;
  }
  return 1;
}

// --- load, save, copy ----------------------------------------------------------

int KEL_QuorConfigUser::KeepDamagedFile() {
  m_damagedBackup.clear();
  struct stat st {};
  if (m_configFileName.empty() || ::lstat(m_configFileName.c_str(), &st) != 0) return 0;
  // Moved aside, not copied: a file that cannot be read cannot be copied
  // either, while a rename needs only the folder. A name already taken is
  // never replaced.
  int err = 0;
  for (int n = 0; n < 1000; ++n) {
    const std::string target =
        m_configFileName + ".damaged" + (n ? "." + std::to_string(n) : std::string());
    if (KEL_MoveFileEx(m_configFileName.c_str(), target.c_str(), 0)) {
      // It may hold passwords: the node moved is made private through its
      // own descriptor. A link moved aside stays a link; the file it names
      // (a dotfiles checkout, say) keeps its mode.
      const int node = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      struct stat moved {};
      if (node >= 0 && ::fstat(node, &moved) == 0 && S_ISREG(moved.st_mode))
        ::chmod(("/proc/self/fd/" + std::to_string(node)).c_str(), 0600);
      if (node >= 0) ::close(node);
      m_damagedBackup = target;
      KEL_REPORT(KEL_LEVEL_WARNING, "Damaged user configuration kept as - %s", target.c_str());
      return 1;
    }
    err = KEL_GetLastOsError();
    if (err != EEXIST) break;
  }
  // The file stays where it is and nothing may be saved over it: this run
  // goes on with the defaults only.
  m_saveBlocked = 1;
  KEL_REPORT(KEL_LEVEL_ERROR,
             "Cannot move the unreadable user configuration aside - %s (%s); running on "
             "defaults, settings will not be saved",
             m_configFileName.c_str(), std::strerror(err));
  return 0;
}

// --- sharing the file with other runs --------------------------------------------

KEL_QuorConfigUser::DiskState KEL_QuorConfigUser::StatFile(const std::string& path) {
  DiskState state;
  state.known = true;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.size = static_cast<uint64_t>(st.st_size);
  state.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  state.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return state;
}

void KEL_QuorConfigUser::RememberDisk(std::unique_ptr<KEL_ConfigObj> base) {
  m_disk = StatFile(m_configFileName);
  m_base = std::move(base);
}

int KEL_QuorConfigUser::LockFile() {
  if (m_lockDepth > 0) {
    ++m_lockDepth;
    return 1;
  }
  // Beside the file, in the user's private folder; never through a link.
  const std::string path = m_configFileName + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot lock the user configuration - %s (%s)", path.c_str(),
               std::strerror(errno));
    return 0;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockWaitMs.load());
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if ((err != EWOULDBLOCK && err != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot lock the user configuration - %s (%s)", path.c_str(),
                 err == EWOULDBLOCK ? "another run of the program keeps it locked"
                                    : std::strerror(err));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_lockFd = fd;
  m_lockDepth = 1;
  return 1;
}

void KEL_QuorConfigUser::UnlockFile() {
  if (m_lockDepth == 0 || --m_lockDepth > 0) return;
  ::close(m_lockFd);  // releases the lock
  m_lockFd = -1;
}

int KEL_QuorConfigUser::LoadConfig() {
  // The lists lock first, always: the task thread may save while it holds
  // it.
  std::lock_guard<std::recursive_mutex> guard(m_listsLock);
  // Reading needs no lock (a save replaces the file whole); without it the
  // load goes on, so a run that keeps the lock never makes this one take
  // the file for damaged. Only a save must wait for it.
  const int locked = LockFile();
  struct Unlock {
    KEL_QuorConfigUser* user;
    int locked;
    ~Unlock() {
      if (locked) user->UnlockFile();
    }
  } unlock{this, locked};
  // What is read is the file as it is now: a save made while loading (a
  // version step) writes over exactly that.
  m_disk = StatFile(m_configFileName);
  m_base.reset();
  auto object = std::make_unique<KEL_ConfigObj>(kConfigObjectName);
  if (!object->Load(m_configFileName.c_str()) || !Deserialize(object.get(), KEL_UCFG_ALL)) {
    // The caller resets to defaults and saves next: keep what the file held.
    KeepDamagedFile();
    m_disk = StatFile(m_configFileName);
    return 0;
  }
  // The file as read is the base (a setting the load repaired differs from
  // it and so counts as this run's own change); a save made while loading
  // has set both already.
  if (!m_base) RememberDisk(std::move(object));
  return 1;
}

int KEL_QuorConfigUser::SaveConfig() {
  // A clone has no file; a file that could be neither read nor moved aside
  // is never overwritten (reported once, when the load failed).
  if (m_configFileName.empty() || m_saveBlocked) return 1;
  std::lock_guard<std::recursive_mutex> guard(m_listsLock);
  if (!LockFile()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save user configuration - %s", m_configFileName.c_str());
    return 0;
  }
  struct Unlock {
    KEL_QuorConfigUser* user;
    ~Unlock() { user->UnlockFile(); }
  } unlock{this};
  auto mine = std::make_unique<KEL_ConfigObj>(kConfigObjectName);
  if (!Serialize(mine.get())) return 0;
  std::unique_ptr<KEL_ConfigObj> merged;
  uint32_t sections = 0;
  std::vector<uint32_t> renamedCommands;
  const DiskState now = StatFile(m_configFileName);
  if (m_disk.known && now.exists && !(now == m_disk)) {
    // Another run saved since this object loaded or saved: keep its
    // changes to everything this object did not change.
    KEL_ConfigObj theirs(kConfigObjectName);
    if (theirs.Load(m_configFileName.c_str())) {
      merged = std::make_unique<KEL_ConfigObj>(kConfigObjectName);
      if (!m_base) {
        // Nothing here came from the file: all of it is taken from there.
        if (!merged->CopyFrom(theirs)) return 0;
        sections = KEL_UCFG_ALL;
      } else if (!MergeStored(mine.get(), m_base.get(), &theirs, merged.get(), &sections,
                              &renamedCommands)) {
        return 0;
      }
      KEL_REPORT(KEL_LEVEL_INFO, "User configuration changed by another run, changes merged - %s",
                 m_configFileName.c_str());
    }
  }
  if (!merged) {
    if (!mine->Save(m_configFileName.c_str())) return 0;
    RememberDisk(std::move(mine));
    return 1;
  }
  if (!merged->Save(m_configFileName.c_str())) return 0;
  if (!TakeMerged(sections, std::move(merged))) return 0;
  // A command the merge renamed or took the key of has it in its own file
  // too.
  if (!renamedCommands.empty() && m_parts[KEL_USER_PART_COMMANDS])
    m_parts[KEL_USER_PART_COMMANDS]->TakeMergedNames(renamedCommands);
  return 1;
}

int KEL_QuorConfigUser::ReadChangedFile(KEL_ConfigObj* object) {
  if (!object || m_configFileName.empty()) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_listsLock);
  const DiskState now = StatFile(m_configFileName);
  if (!m_disk.known || !now.exists || now == m_disk) return 0;
  return object->Load(m_configFileName.c_str()) ? 1 : 0;
}

void KEL_QuorConfigUser::ReportKeyCleared(const char* key, const char* name) {
  KEL_REPORT(KEL_LEVEL_WARNING, "Keyboard shortcut already in use, cleared - %s (%s)",
             key ? key : "", name ? name : "");
}

int KEL_QuorConfigUser::TakeMerged(uint32_t sections, std::unique_ptr<KEL_ConfigObj> merged) {
  // Only the lists the merge changed are read again: a list read anew
  // loses what its entries hold outside the file.
  //
  // The file as written is the base; a save made while reading (a repair
  // or a version step) writes over exactly that and sets its own.
  m_disk = StatFile(m_configFileName);
  m_base.reset();
  if (!Deserialize(merged.get(), sections)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot read back the merged user configuration - %s",
               m_configFileName.c_str());
    return 0;
  }
  if (!m_base) RememberDisk(std::move(merged));
  return 1;
}

const char* KEL_QuorConfigUser::GetPlatformTag() { return kPlatformName; }

int KEL_QuorConfigUser::Serialize(KEL_ConfigObj* object) {
  if (!object) return 0;
  // The command store and the job list are also used by the task thread.
  std::lock_guard<std::recursive_mutex> guard(m_listsLock);
  int ok = object->AddField("Platform", kPlatformName) &&
           object->AddField("ProductType", m_productType) &&
           object->AddField("Version", KEL_QUOR_PRODUCT_VERSION);
  FieldWriter writer{object};
  if (ok) VisitPlainFields(writer);
  ok = ok && writer.ok;
  if (!ok) return 0;

  KEL_ConfigObj* profile = object->AddChildObj("DefaultProfile");
  if (!profile) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create profile list");
    return 0;
  }
  if (!m_profile.Serialize(profile)) return 0;
  if (!SaveBookmarks(object)) return 0;
  if (!m_columns.Serialize(object)) return 0;
  if (!m_fileTypes.Serialize(object)) return 0;

  if (!SavePart(KEL_USER_PART_COMMANDS, object)) return 0;
  KEL_ConfigObj* disks = object->AddChildObj("DiskList");
  if (!disks) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add disk list config object");
    return 0;
  }
  if (!m_disks.Serialize(disks)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize disk list");
    return 0;
  }
  KEL_ConfigObj* shortcuts = object->AddChildObj("Shortcuts");
  if (!shortcuts || !SerializeShortcuts(shortcuts)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize keyboard shortcuts");
    return 0;
  }
  for (const KEL_ConfigObj* list : {&m_history, &m_advancedOptions, &m_exifTags}) {
    KEL_Field* copy = list->Clone();
    if (!copy) return 0;
    if (!object->AddField(copy)) {
      delete copy;
      return 0;
    }
  }
  if (!SavePart(KEL_USER_PART_PLUGINS, object)) return 0;
  return SavePart(KEL_USER_PART_JOBS, object);
}

int KEL_QuorConfigUser::Deserialize(const KEL_ConfigObj* object, uint32_t sections) {
  // Nothing may walk the command store or the job list while they are
  // rebuilt.
  std::lock_guard<std::recursive_mutex> guard(m_listsLock);
  m_changed = 0;
  if (!object) return 0;
  ReadText(object, "Version", &m_savedVersion, kTextWidth);
  // Every earlier version reads as it is: no conversion step is needed.
  const int versionChanged = m_savedVersion != KEL_QUOR_PRODUCT_VERSION;

  FieldReader reader{object};
  VisitPlainFields(reader);

  m_profile.InitDefConfig();
  if (const KEL_ConfigObj* profile = object->GetChildObj("DefaultProfile")) {
    m_profile.Deserialize(profile);
  }
  if ((sections & KEL_UCFG_BOOKMARKS) && !LoadBookmarks(object)) return 0;
  if ((sections & KEL_UCFG_COLUMNS) && !m_columns.Deserialize(object)) {
    InitDefaultDetailedColumns();
    m_changed = 1;
  }
  if ((sections & KEL_UCFG_FILE_TYPES) && !m_fileTypes.Deserialize(object)) {
    InitDefaultFileTypes();
    m_changed = 1;
  }
  if ((sections & KEL_UCFG_COMMANDS) && !LoadPart(KEL_USER_PART_COMMANDS, object)) return 0;
  if (sections & KEL_UCFG_DISK_HISTORY) {
    const KEL_ConfigObj* disks = object->GetChildObj("DiskList");
    if (disks && !m_disks.Deserialize(disks)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize disk list");
      m_disks.ClearAll();
    }
  }
  if (sections & KEL_UCFG_SHORTCUTS) {
    const KEL_ConfigObj* shortcuts = object->GetChildObj("Shortcuts");
    if (shortcuts && !DeserializeShortcuts(shortcuts)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot load keyboard shortcuts.");
      KEL_REPORT(KEL_LEVEL_ERROR, "Reseting to default keyboard shortcuts.");
    }
    if (m_shortcuts.GetCount() < KEL_DEFAULT_SHORTCUT_COUNT) {
      ValidateShortcuts(m_shortcuts.GetCount() == 0 ? 1 : 0);
      m_changed = 1;
    }
  }
  if (sections & KEL_UCFG_HISTORY) {
    const KEL_ConfigObj* history = object->GetChildObj("History");
    if (history) {
      m_history.CopyFrom(*history);
    } else {
      m_history.Clear();
    }
  }
  if (sections & KEL_UCFG_ADVANCED_OPTIONS) {
    const KEL_ConfigObj* options = object->GetChildObj("AdvancedOptions");
    if (options && options->GetFieldCount() == kAdvancedOptionCount) {
      m_advancedOptions.CopyFrom(*options);
    } else {
      InitDefaultAdvancedOptions();
    }
  }
  if (sections & KEL_UCFG_EXIF_TAGS) {
    const KEL_ConfigObj* tags = object->GetChildObj("ExifTags");
    if (tags && tags->GetFieldCount() > 0) {
      m_exifTags.CopyFrom(*tags);
    } else {
      InitDefaultExifTags();
    }
  }
  if ((sections & KEL_UCFG_PLUGINS) && !LoadPart(KEL_USER_PART_PLUGINS, object)) return 0;
  if ((sections & KEL_UCFG_JOBS) && !LoadPart(KEL_USER_PART_JOBS, object)) return 0;
  if (versionChanged) {
    if (!ValidateVersionChange()) return 0;
    m_changed = 1;
  }
  m_tasksDir = m_dataDir + "/tasks";
  if (m_processLogsDir.empty()) {
    char documents[kPathWidth] = {};
    if (KEL_GetUserDir(documents, sizeof(documents))) m_processLogsDir = documents;
  }
  if (m_changed && !SaveConfig()) return 0;
  return 1;
}

int KEL_QuorConfigUser::InitDefConfig() {
  m_history.Clear();
  m_guiGeometry.clear();
  m_splitterSizes.clear();
  m_viewSizes.clear();
  m_layoutId = 0;
  m_viewMode = 1;
  m_maxTaskCount = 10;
  m_saveProcessLogs = 0;
  m_processLogsDir.clear();
  m_profile.InitDefConfig();

  ClearBookmarks();
  AddBookmark("Computer Home", "\\", nullptr);
  char documents[kPathWidth] = {};
  if (KEL_GetUserDir(documents, sizeof(documents))) {
    // The documents folder where the user has one, else the home folder,
    // named for what it opens.
    const bool isHome = KEL_GetHomeDirString() == documents;
    AddBookmark(isHome ? "Home Folder" : "Documents", documents, nullptr);
  }
  InitDefaultDetailedColumns();
  InitDefaultFileTypes();

  std::vector<tagKEL_DISK_VOLUME> volumes;
  KEL_VolumeListFunction listVolumes = g_volumeListFunction.load();
  if (!(listVolumes ? listVolumes(&volumes) : KEL_GetDiskVolumeList(&volumes))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to get disk volume list");
    return 1;
  }
  for (const tagKEL_DISK_VOLUME& volume : volumes) {
    if (volume.kind != KEL_VOLUME_LOCAL) continue;
    const std::string name = std::string("Disk ") + volume.rootPath;
    AddBookmark(name.c_str(), volume.rootPath, nullptr);
  }
  m_disks.ClearAll();
  if (!ValidateShortcuts(1)) return 0;
  if (!InitDefaultAdvancedOptions()) return 0;
  if (!InitDefaultExifTags()) return 0;
  return 1;
}

KEL_QuorConfigUser* KEL_QuorConfigUser::Clone() {
  std::unique_ptr<KEL_QuorConfigUser> copy(new (std::nothrow) KEL_QuorConfigUser(m_config));
  if (!copy || !copy->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_QuorConfigUser");
    return nullptr;
  }
  // The copy owns lists of the same kinds, so editing it never reaches the
  // live ones.
  for (uint32_t id = 0; id < KEL_USER_PART_COUNT; ++id) {
    if (!m_parts[id]) continue;
    copy->m_ownedParts[id] = m_parts[id]->NewPart(copy.get());
    if (!copy->m_ownedParts[id]) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_QuorConfigUser");
      return nullptr;
    }
    copy->m_parts[id] = copy->m_ownedParts[id].get();
  }
  if (!copy->SetConfig(this)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_QuorConfigUser");
    return nullptr;
  }
  return copy.release();
}

int KEL_QuorConfigUser::SetConfig(KEL_QuorConfigUser* other) {
  if (!other) return 0;
  KEL_ConfigObj object("UserConfig");
  if (!other->Serialize(&object)) return 0;
  for (uint32_t id = 0; id < KEL_USER_PART_COUNT; ++id) {
    if (m_parts[id] && other->m_parts[id]) m_parts[id]->CopyUnstored(*other->m_parts[id]);
  }
  return Deserialize(&object, KEL_UCFG_ALL);
}

// --- attached parts --------------------------------------------------------------

void KEL_QuorConfigUser::SetPart(KEL_UserPartId id, KEL_ConfigUserPart* part) {
  if (id >= KEL_USER_PART_COUNT) return;
  std::lock_guard<std::recursive_mutex> guard(m_listsLock);
  m_parts[id] = part;
  if (m_ownedParts[id].get() != part) m_ownedParts[id].reset();
}

KEL_ConfigUserPart* KEL_QuorConfigUser::GetPart(KEL_UserPartId id) const {
  return id < KEL_USER_PART_COUNT ? m_parts[id] : nullptr;
}

int KEL_QuorConfigUser::SavePart(KEL_UserPartId id, KEL_ConfigObj* object) const {
  if (m_parts[id]) return m_parts[id]->SavePart(object);
  // Not attached: written back as read (an empty child when none was read).
  KEL_Field* copy = m_keptParts[id] ? m_keptParts[id]->Clone() : new (std::nothrow) KEL_ConfigObj(kPartNames[id]);
  if (!copy || !object->AddField(copy)) {
    delete copy;
    return 0;
  }
  return 1;
}

int KEL_QuorConfigUser::LoadPart(KEL_UserPartId id, const KEL_ConfigObj* object) {
  if (m_parts[id]) {
    int changed = 0;
    if (!m_parts[id]->LoadPart(object, &changed)) return 0;
    if (changed) m_changed = 1;
    return 1;
  }
  m_keptParts[id].reset();
  const KEL_ConfigObj* stored = object->GetChildObj(kPartNames[id]);
  if (!stored) return 1;
  m_keptParts[id].reset(static_cast<KEL_ConfigObj*>(stored->Clone()));
  return m_keptParts[id] ? 1 : 0;
}

int KEL_QuorConfigUser::ValidateVersionChange() {
  for (KEL_ConfigUserPart* part : m_parts) {
    if (part && !part->OnVersionChange()) return 0;
  }
  return 1;
}

// --- advanced options ----------------------------------------------------------

int KEL_QuorConfigUser::GetAdvancedOption(const char* name) const {
  if (!name || !*name) return 0;
  KEL_Field* field = nullptr;
  if (!m_advancedOptions.GetFieldByName(name, &field) || field->IsObject()) return 0;
  return FieldNumber(field) != 0 ? 1 : 0;
}

int KEL_QuorConfigUser::SetAdvancedOption(const char* name, int value) {
  if (!name || !*name) return 0;
  KEL_Field* field = nullptr;
  if (!m_advancedOptions.GetFieldByName(name, &field) || field->IsObject()) return 0;
  field->SetText(std::to_string(value));
  return 1;
}

int KEL_QuorConfigUser::InitDefaultAdvancedOptions() {
  m_advancedOptions.Clear();
  for (const NamedFlag& option : kAdvancedOptions) {
    if (!m_advancedOptions.AddField(option.name, std::to_string(option.value))) return 0;
  }
  return 1;
}

// --- file types and columns ------------------------------------------------------

int KEL_QuorConfigUser::InitDefaultFileTypes() {
  m_fileTypes.ClearAll();
  for (const DefaultFileType& d : kDefaultFileTypes) {
    if (!m_fileTypes.AddFileType(d.extension, d.displayName, d.bgColor, d.fgColor, d.bold))
      return 0;
  }
  return 1;
}

int KEL_QuorConfigUser::InitDefaultDetailedColumns() {
  m_columns.ClearAll();
  for (const DefaultColumn& d : kDefaultColumns) {
    if (!m_columns.AddField(d.name, d.type, d.width, d.enabled)) return 0;
  }
  return 1;
}

// --- EXIF tags -----------------------------------------------------------------

const char* KEL_QuorConfigUser::GetExifTagDescription(uint32_t tag) const {
  // Walked from the head: a walk by index is quadratic in long lists.
  for (auto* field = m_exifTags.GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (field->IsObject() || !field->GetName()) continue;
    if (FieldNumber(field) == static_cast<long>(tag)) return field->GetName();
  }
  return "Unknown";
}

int KEL_QuorConfigUser::InitDefaultExifTags() {
  m_exifTags.Clear();
  for (const ExifTag& tag : kExifTags) {
    if (!m_exifTags.AddField(tag.name, std::to_string(tag.tag))) return 0;
  }
  return 1;
}

// --- bookmarks -----------------------------------------------------------------

int KEL_QuorConfigUser::AppendBookmark(std::unique_ptr<KEL_QuorBookmark> bookmark) {
  BookmarkList::Node* node = nullptr;
  if (!m_bookmarks.AddItemWithId(bookmark.get(), bookmark->GetId(), &node)) return 0;
  if (*bookmark->GetName()) node->SetName(bookmark->GetName());
  bookmark.release();
  return 1;
}

int KEL_QuorConfigUser::AddBookmark(const char* name, const char* address, const char* shortcut) {
  const char* safeName = name ? name : "";
  if (GetBookmark(safeName, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate bookmark name - %s", safeName);
    return 0;
  }
  std::unique_ptr<KEL_QuorBookmark> bookmark(new (std::nothrow) KEL_QuorBookmark());
  if (!bookmark || !bookmark->SetName(safeName) || !bookmark->SetAddress(address ? address : "") ||
      (shortcut && *shortcut && !bookmark->SetShortcut(shortcut))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create bookmark - %s", safeName);
    return 0;
  }
  bookmark->SetId(NextFreeBookmarkId());
  if (!AppendBookmark(std::move(bookmark))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create bookmark - %s", safeName);
    return 0;
  }
  ++m_nextBookmarkId;
  return 1;
}

uint32_t KEL_QuorConfigUser::NextFreeBookmarkId() {
  // After a stored id of 0xFFFFFFFF the next id wraps to 0, which may be in
  // use: two bookmarks with one id would delete and find each other.
  for (uint32_t tries = 0; tries <= m_bookmarks.GetCount(); ++tries) {
    if (m_nextBookmarkId != KEL_NO_ID && !m_bookmarks.GetNodeById(m_nextBookmarkId)) break;
    ++m_nextBookmarkId;
  }
  return m_nextBookmarkId;
}

int KEL_QuorConfigUser::AddBookmarkSeparator() {
  std::unique_ptr<KEL_QuorBookmark> bookmark(new (std::nothrow) KEL_QuorBookmark());
  if (!bookmark) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create bookmark separator");
    return 0;
  }
  bookmark->MakeSeparator();
  bookmark->SetId(NextFreeBookmarkId());
  // A separator's node carries no name, so it never blocks a bookmark name.
  if (!m_bookmarks.AddItemWithId(bookmark.get(), bookmark->GetId())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create bookmark separator");
    return 0;
  }
  bookmark.release();
  ++m_nextBookmarkId;
  return 1;
}

int KEL_QuorConfigUser::GetBookmark(const char* name, KEL_QuorBookmark** bookmark) const {
  return m_bookmarks.GetItemByName(name, bookmark);
}

int KEL_QuorConfigUser::GetBookmark(uint32_t id, KEL_QuorBookmark** bookmark) const {
  for (BookmarkList::Node* node = m_bookmarks.GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetId() == id) {
      if (bookmark) *bookmark = node->GetItem();
      return 1;
    }
  }
  return 0;
}

int KEL_QuorConfigUser::GetBookmarkByKey(const char* key, KEL_QuorBookmark** bookmark) const {
  if (!key || !*key) return 0;
  for (BookmarkList::Node* node = m_bookmarks.GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetShortcut(), key) == 0) {
      if (bookmark) *bookmark = node->GetItem();
      return 1;
    }
  }
  return 0;
}

int KEL_QuorConfigUser::DeleteBookmark(uint32_t id) {
  for (BookmarkList::Node* node = m_bookmarks.GetHead(); node; node = node->GetNext()) {
    KEL_QuorBookmark* bookmark = node->GetItem();
    if (bookmark->GetId() == id) {
      m_bookmarks.DeleteListItem(node);
      delete bookmark;
      return 1;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid bookmark id - %ld", static_cast<long>(id));
  return 0;
}

int KEL_QuorConfigUser::ClearBookmarks() {
  m_nextBookmarkId = 0;
  m_bookmarks.ClearAll();
  m_bookmarks.RemoveAll();
  return 1;
}

int KEL_QuorConfigUser::LoadBookmarks(const KEL_ConfigObj* object) {
  ClearBookmarks();
  const KEL_ConfigObj* list = object->GetChildObj("Bookmarks");
  if (!list) return 1;
  uint32_t largest = 0;
  // A bookmark stored without its id gets the one every reader derives.
  const std::vector<uint32_t> ids = KEL_StoredEntryIds(list, "Id");
  size_t index = 0;
  // Walked from the head: a walk by index is quadratic in long lists.
  for (auto* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    std::unique_ptr<KEL_QuorBookmark> bookmark(new (std::nothrow) KEL_QuorBookmark());
    if (!bookmark) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Bookmark");
      return 0;
    }
    if (!bookmark->Deserialize(field->AsObject())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to deserialize Bookmark");
      return 0;
    }
    bookmark->SetId(ids[index++]);
    const uint32_t id = bookmark->GetId();
    if (!AppendBookmark(std::move(bookmark))) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Bookmark");
      return 0;
    }
    if (id > largest) largest = id;
    m_nextBookmarkId = largest + 1;
  }
  return 1;
}

int KEL_QuorConfigUser::SaveBookmarks(KEL_ConfigObj* object) const {
  KEL_ConfigObj* list = object->AddChildObj("Bookmarks");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Bookmark list");
    return 0;
  }
  for (BookmarkList::Node* node = m_bookmarks.GetHead(); node; node = node->GetNext()) {
    char name[32];
    std::snprintf(name, sizeof(name), "%ld", static_cast<long>(node->GetItem()->GetId()));
    KEL_ConfigObj* child = list->AddChildObj(name);
    if (!child || !node->GetItem()->Serialize(child)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Bookmark");
      return 0;
    }
  }
  return 1;
}

// --- keyboard shortcuts --------------------------------------------------------

int KEL_QuorConfigUser::AddShortcut(uint32_t cmdId, const char* key, int testDuplicates) {
  const char* safeKey = key ? key : "";
  std::unique_ptr<KEL_KeyCommand> command(new (std::nothrow) KEL_KeyCommand());
  if (!command) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create keyboard command.");
    return 0;
  }
  command->SetCmdId(cmdId);
  command->SetKey(safeKey);
  // Compared as stored (cut to its width): two long keys that differ only
  // past the cut are one key.
  if (testDuplicates && m_shortcuts.GetNodeByName(command->GetKey())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate shortcut key sequence - %s", command->GetKey());
    return 0;
  }
  if (!m_shortcuts.AddItem(command.get(), command->GetKey())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create keyboard command.");
    return 0;
  }
  command.release();
  return 1;
}

int KEL_QuorConfigUser::ValidateShortcut(uint32_t cmdId, const char* key, int reset) {
  if (!reset && IsKeyboardShortcutExists(cmdId)) return 1;
  return AddShortcut(cmdId, key, 0);
}

int KEL_QuorConfigUser::ValidateShortcuts(int reset) {
  if (reset) ClearShortcuts();
  size_t count = 0;
  const tagKEL_KEY_BINDING* bindings = KEL_KeyCommand::GetDefaultBindings(&count);
  for (size_t i = 0; i < count; ++i) ValidateShortcut(bindings[i].cmdId, bindings[i].key, reset);
  return 1;
}

int KEL_QuorConfigUser::IsKeyboardShortcutExists(uint32_t cmdId) const {
  for (ShortcutList::Node* node = m_shortcuts.GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetCmdId() == cmdId) return 1;
  }
  return 0;
}

int KEL_QuorConfigUser::IsShortcutInUse(const char* key) const {
  if (!key || !*key) return 0;
  for (ShortcutList::Node* node = m_shortcuts.GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetKey(), key) == 0) return 1;
  }
  if (GetBookmarkByKey(key, nullptr)) return 1;
  for (KEL_ConfigUserPart* part : m_parts) {
    if (part && part->IsKeyInUse(key)) return 1;
  }
  return 0;
}

int KEL_QuorConfigUser::ClearShortcuts() {
  m_shortcuts.ClearAll();
  m_shortcuts.RemoveAll();
  return 1;
}

int KEL_QuorConfigUser::SerializeShortcuts(KEL_ConfigObj* object) const {
  if (!object) return 0;
  object->Clear();
  for (ShortcutList::Node* node = m_shortcuts.GetHead(); node; node = node->GetNext()) {
    if (!object->AddField(node->GetItem()->GetKey(), node->GetItem()->GetCmdId())) return 0;
  }
  return 1;
}

int KEL_QuorConfigUser::DeserializeShortcuts(const KEL_ConfigObj* object) {
  ClearShortcuts();
  if (!object) return 0;
  // Walked from the head: a walk by index is quadratic in long lists.
  for (auto* field = object->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (field->IsObject()) continue;
    const long cmdId = FieldNumber(field);
    if (!AddShortcut(static_cast<uint32_t>(cmdId), field->GetName(), 1)) return 0;
  }
  return m_shortcuts.GetCount() > 0 ? 1 : 0;
}

// --- plug-in folders ------------------------------------------------------------

int KEL_QuorConfigUser::GetUserPluginsDirectory(std::string* dir, int create) const {
  if (!dir) return 0;
  char documents[kPathWidth] = {};
  if (!KEL_GetUserDir(documents, sizeof(documents))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get user directory");
    return 0;
  }
  const std::string productDir = std::string(documents) + "/" + GetProductName();
  const std::string pluginsDir = productDir + "/plugins";
  if (create && (!EnsureDirectory(productDir, "Cannot create product directory") ||
                 !EnsureDirectory(pluginsDir, "Cannot create plugins directory")))
    return 0;
  *dir = pluginsDir;
  return 1;
}

// --- XML exchange ----------------------------------------------------------------
//
// Passwords are left out of the exchange on purpose: an exported file is
// meant to be passed around, the configuration file is private to the user.

int KEL_QuorConfigUser::ExportXml(KEL_XmlExporter* exporter) {
  if (!exporter) return 0;
  exporter->AddString(0, "<config>");
  exporter->AddString(0, "%s", "");
  exporter->AddString(1, "<product>%s</product>", KEL_XmlEscape(GetProductName()).c_str());
  exporter->AddString(1, "<version>%s</version>", KEL_QUOR_PRODUCT_VERSION);
  ExportEmailConfig(exporter);
  ExportOdbcConfig(exporter);
  exporter->AddString(0, "%s", "");
  exporter->AddString(0, "</config>");
  return 1;
}

int KEL_QuorConfigUser::ExportEmailConfig(KEL_XmlExporter* exporter) {
  if (!exporter) return 0;
  exporter->AddString(0, "%s", "");
  exporter->AddString(1, "<email>");
  exporter->AddString(2, "<enable>%s</enable>", m_enableEmail ? "yes" : "no");
  exporter->AddString(2, "<server>%s</server>", KEL_XmlEscape(m_emailServer).c_str());
  exporter->AddString(2, "<port>%ld</port>", static_cast<long>(m_emailServerPort));
  exporter->AddString(2, "<user>%s</user>", KEL_XmlEscape(m_emailAccount).c_str());
  exporter->AddString(2, "<address>%s</address>", KEL_XmlEscape(m_emailAddress).c_str());
  exporter->AddString(1, "</email>");
  return 1;
}

int KEL_QuorConfigUser::ExportOdbcConfig(KEL_XmlExporter* exporter) {
  if (!exporter) return 0;
  exporter->AddString(0, "%s", "");
  exporter->AddString(1, "<database>");
  exporter->AddString(2, "<enable>%s</enable>", m_enableOdbc ? "yes" : "no");
  exporter->AddString(2, "<datasource>%s</datasource>", KEL_XmlEscape(m_odbcDataSource).c_str());
  exporter->AddString(2, "<username>%s</username>", KEL_XmlEscape(m_odbcUser).c_str());
  exporter->AddString(1, "</database>");
  return 1;
}

namespace {

// The element's text when the child exists and has a value.
const char* ChildValue(const KEL_XmlElement* parent, const char* name) {
  const KEL_XmlElement* child = parent->GetElement(name);
  return child ? child->GetValue() : nullptr;
}

void ImportText(const KEL_XmlElement* parent, const char* name, std::string* member) {
  const char* value = ChildValue(parent, name);
  if (!value) return;
  std::string text(value);
  CutText(&text, kTextWidth);
  *member = std::move(text);
}

void ImportSwitch(const KEL_XmlElement* parent, const char* name, int* member) {
  const char* value = ChildValue(parent, name);
  if (value) *member = std::strcmp(value, "yes") == 0 ? 1 : 0;
}

}  // namespace

int KEL_QuorConfigUser::ImportXml(const KEL_XmlElement* element) {
  const KEL_XmlElement* config = element ? element->GetElement("CONFIG") : nullptr;
  if (!config) {
    KEL_REPORT(KEL_LEVEL_ERROR, "XML configuration data is invalid.\n");
    return 0;
  }
  if (const KEL_XmlElement* email = config->GetElement("EMAIL")) ImportEmailConfig(email);
  if (const KEL_XmlElement* database = config->GetElement("DATABASE")) {
    ImportOdbcConfig(database);
  }
  return 1;
}

int KEL_QuorConfigUser::ImportEmailConfig(const KEL_XmlElement* email) {
  if (!email) return 0;
  ImportSwitch(email, "ENABLE", &m_enableEmail);
  ImportText(email, "SERVER", &m_emailServer);
  if (const char* port = ChildValue(email, "PORT")) {
    // Only a whole decimal port number; strtoul would take "abc" as 0 and
    // "-1" as 4294967295.
    uint32_t value = 0;
    size_t digits = 0;
    for (; port[digits] >= '0' && port[digits] <= '9' && value <= 65535; ++digits)
      value = value * 10 + static_cast<uint32_t>(port[digits] - '0');
    if (digits > 0 && port[digits] == '\0' && value >= 1 && value <= 65535) {
      m_emailServerPort = value;
    } else {
      KEL_REPORT(KEL_LEVEL_WARNING, "Invalid e-mail server port - %.32s", port);
    }
  }
  ImportText(email, "USER", &m_emailAccount);
  ImportText(email, "PASSWORD", &m_emailPassword);
  ImportText(email, "ADDRESS", &m_emailAddress);
  return 1;
}

int KEL_QuorConfigUser::ImportOdbcConfig(const KEL_XmlElement* database) {
  if (!database) return 0;
  ImportSwitch(database, "ENABLE", &m_enableOdbc);
  ImportText(database, "DATASOURCE", &m_odbcDataSource);
  ImportText(database, "USERNAME", &m_odbcUser);
  ImportText(database, "PASSWORD", &m_odbcPassword);
  return 1;
}

// --- stored entry numbers ----------------------------------------------------------

std::vector<uint32_t> KEL_StoredEntryIds(const KEL_ConfigObj* list, const char* idField) {
  std::vector<uint32_t> ids;
  if (!list) return ids;
  uint32_t top = 0;
  bool any = false;
  for (auto* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    uint32_t id = 0;
    if (field->IsObject() && field->AsObject()->GetField(idField, &id) && id != KEL_NO_ID &&
        (!any || id > top)) {
      top = id;
      any = true;
    }
  }
  for (auto* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    uint32_t id = 0;
    if (!field->AsObject()->GetField(idField, &id)) {
      id = any ? top + 1 : 0;
      if (id == KEL_NO_ID) ++id;
      top = id;
      any = true;
    }
    ids.push_back(id);
  }
  return ids;
}
