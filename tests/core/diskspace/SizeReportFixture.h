/*
 * Builds a disk-space report one file at a time and turns a report into text that can be compared
 * as a whole. Fill passes each FileSpec through AddFile, adds up the totals itself and then sets
 * the header, inputs and action results. Dump writes header, inputs, results and users in list
 * order and ends with DumpTree, which walks the folders recursively and sorts each level by name.
 * Two reports hold the same data, as far as these helpers look, when their dumps are equal
 * strings.
 */
#pragma once
// A disk-space report filled from real file tasks: owners, inputs, a folder
// of fifteen files (for items-per-level limits), names with quotes,
// backslashes, leading blanks and line breaks, and condition results whose
// action value holds "/"; plus a canonical dump of what a save and load must
// keep (items in name order, since the database gives folders before files).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_UserInfo.h"

namespace sizefix {

// The owner is a bare pointer, so the text behind it must outlive the spec; the string literals
// used here do. An empty string stands for a file without an owner name.
struct FileSpec {
  std::string dir;
  std::string name;
  uint64_t size;
  const char* owner;
};

// Gives 22 files: six with awkward names or sizes, fifteen in /var/many and one below it. The size
// 1ull << 33 does not fit in 32 bits, so a counter or column that is too narrow changes the dump.
inline std::vector<FileSpec> Files() {
  std::vector<FileSpec> files = {
      {"/", "top", 10, "ann"},
      {"/home/ann", "it's \"quoted\"", 5, "o'brien"},
      {"/home/ann", "back\\slash", 7, "bob"},
      {"/home/ann/  lead", "line\nbreak", 3, ""},
      {"/home/back\\dir/deep", "z", 1ull << 33, "bob"},
      {"/var/it's", "log", 100, "ann"},
  };
  // % binds tighter than +, so sizes run from 1000 to 1010: i = 1 gives 37 % 11 = 4, hence 1004.
  // Fifteen files share eleven values, so there are ties (f0 and f11 are both 1000) for code that
  // orders by size.
  for (int i = 0; i < 15; ++i)
    files.push_back({"/var/many", "f" + std::to_string(i), static_cast<uint64_t>(1000 + i * 37 % 11), "ann"});
  files.push_back({"/var/many/sub", "s", 5, "bob"});
  return files;
}

// Returns what the report's AddFile returns; the callers take 1 as success. The folder record must
// be set on the task before the call, because missing parent folders are made from it.
inline int AddFile(KEL_SizeReport* report, const FileSpec& f) {
  KEL_FileTask task;
  tagKEL_QUOR_DIR_INFO dir{};
  // Folders made on the way take the owner of this path: "/" is root's
  // everywhere.
  std::snprintf(dir.path, sizeof dir.path, "/");
  dir.attributes = 0x10;
  // Folder dates differ from the file dates below, so a mix-up of the two shows in the dump. The
  // access time stays zero from the {} above.
  dir.times.created = tagKEL_DATE_TIME{2023, 12, 31, 23, 59, 58};
  dir.times.modified = tagKEL_DATE_TIME{2025, 3, 4, 5, 6, 7};
  task.SetDirInfo(&dir);
  task.SetFileName(f.name.c_str());
  task.SetDirName(f.dir.c_str());
  task.SetSize(f.size);
  task.SetAttributes(0x21);
  tagKEL_FILE_DATE times{};
  times.created = tagKEL_DATE_TIME{2024, 1, 2, 3, 4, 5};
  // The second comes from the size, so files differ in their times too: size 100 gives 40, size
  // 1ull << 33 gives 32. The cast is needed because braces do not allow narrowing from uint64_t.
  times.modified = tagKEL_DATE_TIME{2024, 6, 7, 8, 9, static_cast<int16_t>(f.size % 60)};
  times.accessed = tagKEL_DATE_TIME{2026, 2, 28, 0, 0, 1};
  task.SetFileDate(&times);
  task.SetUserName(f.owner);
  return report->AddFile(nullptr, &task);
}

// Fills `report` with `files`, the header, two inputs and two results.
inline void Fill(KEL_SizeReport* report, const std::vector<FileSpec>& files) {
  // The ASSERT macros need a void function and leave only Fill when they fail; the caller goes on
  // with a half-filled report unless it checks for a fatal failure.
  uint32_t count = 0;
  uint64_t space = 0;
  for (const FileSpec& f : files) {
    ASSERT_EQ(AddFile(report, f), 1) << f.name;
    ++count;
    space += f.size;
  }
  // These totals come from the list of specs, not from the tree. Dump prints both, so the header
  // and the tree counters are compared independently.
  report->SetTotalFiles(count);
  report->SetTotalSpace(space);
  report->SetDate("2026/05/06");
  report->SetTime("07:08:09");
  report->SetHostName("host'1");
  report->SetUserName("me");
  report->SetReportTitle("Size 'quoted' \\ title");
  report->SetLabel("lbl");
  report->SetCommandName("cmd");
  report->SetComment("a comment");
  report->SetInputDescription("/home, /var");
  report->SetInputSignature("ABCDEF");
  report->SetProcessTime(1234);
  // 17.5 has an exact binary form, so storing it as a double cannot alter the printed digits.
  report->SetFilesPerSec(17.5);
  report->SetShowUsers(1);
  ASSERT_EQ(report->GetInputs()->AddItem(0, "/home"), 1);
  ASSERT_EQ(report->GetInputs()->AddItem(1, "/var/it's"), 1);
  const char* values[] = {"/usr/bin/notify --to 'a b'", "ann@example.org"};
  const char* folders[] = {"/home/back\\dir", "/var/it's"};
  for (int i = 0; i < 2; ++i) {
    auto* result = new KEL_SizeActionResult;
    // The two results differ in status (0, 1), value (100, 101) and action type (2, 3), so swapped
    // or merged rows show in the dump.
    result->SetProcessStatus(static_cast<uint32_t>(i));
    result->SetCondType(1);
    result->SetCondValue(100u + static_cast<uint32_t>(i));
    result->SetCondUnits(7);
    result->SetActionType(static_cast<uint32_t>(2 + i));
    result->SetActionValue(values[i]);
    result->SetDirName(folders[i]);
    ASSERT_EQ(report->AddActionResult(result), 1);
  }
}

inline std::string Date(const tagKEL_DATE_TIME& t) {
  char out[64];
  std::snprintf(out, sizeof out, "%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return out;
}

// The brackets make leading blanks in a name visible. Attributes are printed in decimal, so the
// 0x21 set by AddFile reads a33.
inline std::string Item(const tagKEL_SIZE_LIST_ITEM* it) {
  return "[" + std::string(it->name) + "] " + std::to_string(it->size) + " a" +
         std::to_string(it->attributes) + " u" + std::to_string(it->ownerId) + " " +
         Date(it->times.created) + " " + Date(it->times.modified) + " " + Date(it->times.accessed);
}

// The node's counters and, in name order, its items; folders recursively.
// Tree ids are left out: a database load numbers folders anew.
inline std::string DumpTree(const KEL_SizeTree* node, const std::string& indent) {
  // The counters are read from the node and not recomputed from its items, so a load that restores
  // the items but not the sums is noticed.
  std::string out = indent + "files " + std::to_string(node->GetFileCount()) + "/" +
                    std::to_string(node->GetTotalFiles()) + " space " +
                    std::to_string(node->GetTotalSpace()) + " actions " +
                    std::to_string(node->GetActionCount()) + " items " +
                    std::to_string(node->GetItemList()->count) + "\n";
  // Pointers are sorted in a copy; the report's own list keeps its order.
  std::vector<const tagKEL_SIZE_LIST_ITEM*> items;
  for (auto* it = node->GetItemList()->first; it; it = it->next) items.push_back(it);
  // Names compare byte by byte, so f10 comes before f2. Names must be unique within a folder for a
  // stable dump, as std::sort may put equal ones in either order.
  std::sort(items.begin(), items.end(),
            [](auto* a, auto* b) { return std::string(a->name) < std::string(b->name); });
  for (auto* it : items) {
    // A name with a line break splits its line here, which does no harm since both dumps split
    // alike.
    out += indent + (it->subtree ? "D " : "F ") + Item(it) + "\n";
    if (it->subtree) out += DumpTree(it->subtree, indent + "  ");
  }
  return out;
}

inline std::string Dump(const KEL_SizeReport& r) {
  std::string out = std::string(r.GetDate()) + "|" + r.GetTime() + "|" + r.GetHostName() + "|" +
                    r.GetUserName() + "|" + r.GetReportTitle() + "|" + r.GetCommandName() + "|" +
                    r.GetLabel() + "|" + r.GetComment() + "|" + r.GetInputDescription() + "|" +
                    r.GetInputSignature() + "|" + std::to_string(r.GetTotalFiles()) + "|" +
                    std::to_string(r.GetTotalSpace()) + "|" + std::to_string(r.GetProcessTime()) +
                    "|" + std::to_string(r.GetFilesPerSec()) + "|" +
                    std::to_string(r.GetShowUsers()) + "\n";
  for (auto* n = r.GetInputs()->GetHead(); n; n = n->GetNext())
    out += "input " + std::to_string(n->GetItem()) + " " + n->GetName() + "\n";
  for (auto* n = r.GetActionsResultList()->GetHead(); n; n = n->GetNext()) {
    const KEL_SizeActionResult* a = n->GetItem();
    out += "result " + std::to_string(a->GetProcessStatus()) + " " +
           std::to_string(a->GetCondType()) + " " + std::to_string(a->GetCondValue()) + " " +
           std::to_string(a->GetCondUnits()) + " " + std::to_string(a->GetActionType()) + " [" +
           a->GetActionValue() + "] [" + a->GetDirName() + "]\n";
  }
  // Unlike tree ids, user ids are printed, here and as the owner in each item, so renumbered users
  // make the dumps differ.
  for (auto* n = r.GetUserList()->GetHead(); n; n = n->GetNext()) {
    const KEL_UserInfo* u = n->GetItem();
    out += "user " + std::to_string(u->GetUserId()) + " [" + u->GetUserName() + "] " +
           std::to_string(u->GetTotalFiles()) + " " + std::to_string(u->GetTotalSpace()) + "\n";
  }
  return out + DumpTree(r.GetSizeTree(), "");
}

}  // namespace sizefix
