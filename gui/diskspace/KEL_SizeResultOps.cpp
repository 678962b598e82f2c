/*
 * Works out the path of a row's item, judges whether opening a file may start a program, and takes
 * named items out of a folder of the size tree. The removal adds up what goes while the items
 * still exist, then walks from the folder to the root subtracting those sums, and last corrects
 * the report. The functions keep no state of their own: their results land in the tree, the report
 * and the caller's output arguments.
 */
#include "gui/diskspace/KEL_SizeResultOps.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

// The totals are unsigned, so a plain subtraction could wrap to a huge number: LessFloor(5, 3)
// gives 2, but LessFloor(3, 5) gives 0.
template <class T>
T LessFloor(T value, T amount) {
  return value > amount ? value - amount : 0;
}

// The length test comes first so that a suffix longer than the text cannot put the compared
// pointer before its start.
bool EndsWithNoCase(const char* text, const char* suffix) {
  const size_t length = std::strlen(text);
  const size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && ::strcasecmp(text + length - suffixLength, suffix) == 0;
}

}  // namespace

int KEL_SizeItemPath(const KEL_SizeTree* current, const char* name, std::string* path) {
  path->clear();
  if (!current || !name || !*name) return 0;
  if (!current->GetParentTree()) {
    *path = name;
    return 1;
  }
  int ok = 0;
  *path = KEL_NormalizePathString(current->FullName() + "/" + name, 1, &ok);
  if (!ok) path->clear();
  return ok ? 1 : 0;
}

int KEL_SizeIsProgramFile(const char* path, const char* name) {
  if (name) {
    const char* extension = KEL_GetExtension(name);
    if (extension && (::strcasecmp(extension, "exe") == 0 || ::strcasecmp(extension, "com") == 0 ||
                      ::strcasecmp(extension, "bat") == 0))
      return 1;
    // A launcher names a program to run in its own text.
    if (EndsWithNoCase(name, ".desktop")) return 1;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to an executable counts. The regular-file test keeps
  // folders out, whose execute bits mean search. Any one of the three bits is enough, whoever owns
  // the file.
  if (path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return 1;
  return 0;
}

int KEL_SizeRemoveItems(KEL_SizeReport* report, KEL_SizeTree* current,
                        const std::vector<std::string>& names, KEL_SizeRemovedTotals* removed) {
  KEL_SizeRemovedTotals sum;
  int all = current ? 1 : 0;
  if (current) {
    // Linear in the folder's items and the names: a folder of tens of
    // thousands of rows may lose half of them at once. A first walk finds
    // which names are there; the walk of removal stops at the first that
    // is not, as a removal name by name would.
    std::unordered_set<std::string_view> absent(names.begin(), names.end());
    for (const tagKEL_SIZE_LIST_ITEM* item = current->GetItemList()->first; item && !absent.empty();
         item = item->next)
      absent.erase(std::string_view(item->name));
    std::unordered_set<std::string_view> wanted;
    wanted.reserve(names.size());
    // With items a, b, c and names a, x, b, the first walk leaves only x in absent. This loop then
    // takes a, reports x and stops, so b stays in the folder.
    for (const std::string& name : names) {
      if (absent.count(name)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access item - %s", name.c_str());
        all = 0;
        break;
      }
      wanted.insert(name);
    }
    current->DeleteItems([&](const tagKEL_SIZE_LIST_ITEM& item) {
      // Erasing on a match lets a name take one item at most, and a name listed twice counts once.
      if (wanted.erase(std::string_view(item.name)) == 0) return false;
      // Read before the item goes: a folder's node is destroyed with it.
      if (item.subtree) {
        sum.files += item.subtree->GetTotalFiles();
        sum.space += item.subtree->GetTotalSpace();
        sum.filterFiles += item.subtree->GetFilterFiles();
        sum.filterSpace += item.subtree->GetFilterSpace();
      } else {
        sum.files += 1;
        sum.space += item.size;
        if (item.filterMark) {
          sum.filterFiles += 1;
          sum.filterSpace += item.size;
        }
      }
      return true;
    });
    for (KEL_SizeTree* node = current; node; node = node->GetParentTree()) {
      if (node != current) {
        node->SetTotalFiles(LessFloor(node->GetTotalFiles(), sum.files));
        node->SetTotalSpace(LessFloor(node->GetTotalSpace(), sum.space));
      }
      node->SetFilterFiles(LessFloor(node->GetFilterFiles(), sum.filterFiles));
      node->SetFilterSpace(LessFloor(node->GetFilterSpace(), sum.filterSpace));
      KEL_SizeTree* parent = node->GetParentTree();
      tagKEL_SIZE_LIST_ITEM* own = nullptr;
      // A folder's size is also held by its item in the parent's list, and the two must fall
      // together.
      if (parent && node->GetName() && parent->GetItem(node->GetName(), &own) && own)
        own->size = LessFloor(own->size, sum.space);
    }
    if (report) {
      report->SetTotalFiles(LessFloor(report->GetTotalFiles(), sum.files));
      report->SetTotalSpace(LessFloor(report->GetTotalSpace(), sum.space));
    }
  }
  if (removed) *removed = sum;
  return all;
}
