#include "gui/diskspace/KEL_SizeResultOps.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

template <class T>
T LessFloor(T value, T amount) {
  return value > amount ? value - amount : 0;
}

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
  if (path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return 1;
  return 0;
}

int KEL_SizeRemoveItems(KEL_SizeReport* report, KEL_SizeTree* current,
                        const std::vector<std::string>& names, KEL_SizeRemovedTotals* removed) {
  KEL_SizeRemovedTotals sum;
  int all = current ? 1 : 0;
  if (current) {
    for (const std::string& name : names) {
      tagKEL_SIZE_LIST_ITEM* item = nullptr;
      if (!current->GetItem(name.c_str(), &item) || !item) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access item - %s", name.c_str());
        all = 0;
        break;
      }
      // Read before the item goes: a folder's node is destroyed with it.
      if (item->subtree) {
        sum.files += item->subtree->GetTotalFiles();
        sum.space += item->subtree->GetTotalSpace();
        sum.filterFiles += item->subtree->GetFilterFiles();
        sum.filterSpace += item->subtree->GetFilterSpace();
      } else {
        sum.files += 1;
        sum.space += item->size;
        if (item->filterMark) {
          sum.filterFiles += 1;
          sum.filterSpace += item->size;
        }
      }
      // Takes the full totals off `current` itself.
      current->DeleteItem(name.c_str());
    }
    for (KEL_SizeTree* node = current; node; node = node->GetParentTree()) {
      if (node != current) {
        node->SetTotalFiles(LessFloor(node->GetTotalFiles(), sum.files));
        node->SetTotalSpace(LessFloor(node->GetTotalSpace(), sum.space));
      }
      node->SetFilterFiles(LessFloor(node->GetFilterFiles(), sum.filterFiles));
      node->SetFilterSpace(LessFloor(node->GetFilterSpace(), sum.filterSpace));
      KEL_SizeTree* parent = node->GetParentTree();
      tagKEL_SIZE_LIST_ITEM* own = nullptr;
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
