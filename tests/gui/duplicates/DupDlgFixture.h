#pragma once
// A real duplicate report for the duplicate dialogs: the finder runs over a
// small tree of files with known modification times and the tests open its
// sets.
//   set "three": three/a (2001), three/b (2003), three/c (2002), 3000 bytes
//   set "two":   two/x (2010), two/y (2011), 500 bytes
// all below the tree's root, or below a folder `below` of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/tasks/KEL_Operation.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace duptest {

inline int64_t Year(int year) {
  // 1 June of `year`, noon UTC: far from any day or year end in every zone.
  static const int64_t kJune2001 = 991396800;
  return kJune2001 + static_cast<int64_t>(year - 2001) * 365 * 86400;
}

// One file of a tree: its name below the tree, the byte it is filled with,
// its size and the year of its modification time.
struct DupTreeFile {
  std::string name;
  char fill;
  size_t size;
  int year;
};

// One set of three copies whose long paths differ only in a middle folder:
// the oldest (the original) in "archive", the two that go in "north branch"
// and "south branch".
inline const char* const kMiddleFolderName = "Quarterly balance final.pdf";
inline std::vector<DupTreeFile> MiddleFolderFiles() {
  std::vector<DupTreeFile> files;
  const std::pair<const char*, int> copies[] = {
      {"archive", 2001}, {"north branch", 2003}, {"south branch", 2002}};
  for (const auto& [folder, year] : copies)
    files.push_back({std::string(folder) + "/" + kMiddleFolderName, 'q', 4000, year});
  return files;
}

// Three sets of three copies in long folders, the oldest of each kept: one
// whose copies differ in their first folder, one in a middle folder, one in
// their last folder. Each set's folder in which its copies differ, one per
// copy (the kept one first), and its file name.
struct DifferingCopies {
  const char* where;
  std::vector<std::string> folders;
  std::string name;
};
inline std::vector<DifferingCopies> DifferingFolderSets() {
  return {{"first", {"Northern region", "Southern region", "Western region"}, "annual report for the shareholders.pdf"},
          {"middle", {"alpha", "beta", "gamma"}, "consolidated balance sheet final version.pdf"},
          {"last", {"2019", "2020", "2021"}, "quarterly ledger of the holding company.pdf"}};
}
inline std::vector<DupTreeFile> DifferingFolderFiles() {
  const std::string projects = "Customer projects 2019-2024/";
  const std::string below = "Finance department shared drive/Audited statements and appendices/";
  std::vector<DupTreeFile> files;
  char fill = 'f';
  size_t size = 4100;
  for (const DifferingCopies& set : DifferingFolderSets()) {
    int year = 2001;
    for (const std::string& folder : set.folders) {
      std::string path;
      if (std::string(set.where) == "first") path = folder + "/" + projects + below;
      if (std::string(set.where) == "middle") path = "mid/" + projects + folder + "/" + below;
      if (std::string(set.where) == "last") path = "last/" + projects + below + folder + "/";
      files.push_back({path + set.name, fill, size, year++});
    }
    ++fill;
    size += 100;
  }
  return files;
}

class DupReportTree {
 public:
  explicit DupReportTree(const std::string& below = "")
      : DupReportTree(below,
                      {{"three/a", 't', 3000, 2001}, {"three/b", 't', 3000, 2003},
                       {"three/c", 't', 3000, 2002}, {"two/x", 'w', 500, 2010},
                       {"two/y", 'w', 500, 2011}, {"single/u", 'u', 700, 2005}},
                      2) {}
  // The files `files` below `below`, forming `sets` sets.
  DupReportTree(const std::string& below, const std::vector<DupTreeFile>& files, size_t sets)
      : below_(below.empty() ? "" : below + "/") {
    for (const DupTreeFile& f : files) {
      const std::string path = dir_.WriteFile("tree/" + below_ + f.name, std::string(f.size, f.fill));
      const struct timespec times[2] = {{Year(f.year), 0}, {Year(f.year), 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    engine_ = std::make_unique<KEL_DupManager>(nullptr, &user_);
    KEL_List<uint32_t> inputs;
    const std::string root = dir_ / "tree";
    inputs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    EXPECT_EQ(engine_->Init(nullptr, &operation_, &inputs, nullptr), 1);
    EXPECT_EQ(engine_->StartProcess(), 1);
    qrxtest::WaitForEnd(engine_.get(), 60000);
    engine_->StopProcess(0);
    EXPECT_EQ(report()->GetSetList().size(), sets);
  }

  KEL_DupReport* report() { return engine_->GetDupReport(); }
  KEL_QuorConfigUser* user() { return &user_; }
  // The program's context the dialogs are built over; user() is its user.
  KEL_AppContext& context() { return context_; }
  std::string Path(const std::string& relative) const { return dir_ / ("tree/" + below_ + relative); }
  std::string Root() const { return dir_ / "tree"; }
  const qrxtest::TempDir& dir() const { return dir_; }

  // The set holding the file `relative`.
  KEL_DupSet* SetOf(const std::string& relative) {
    for (const auto& set : report()->GetSetList())
      for (const auto& file : set->GetFileList())
        if (FullName(file.get()) == Path(relative)) return set.get();
    ADD_FAILURE() << "no set holds " << relative;
    return nullptr;
  }
  KEL_DupFile* File(const std::string& relative) {
    for (const auto& set : report()->GetSetList())
      for (const auto& file : set->GetFileList())
        if (FullName(file.get()) == Path(relative)) return file.get();
    ADD_FAILURE() << "no file " << relative;
    return nullptr;
  }
  std::string FullName(const KEL_DupFile* file) {
    return std::string(report()->GetPathHash()->GetPath(file->GetPathId())) + "/" + file->GetName();
  }
  // The set's files by name ("a", "b" ...) in set order.
  std::vector<std::string> Names(const KEL_DupSet* set) {
    std::vector<std::string> names;
    for (const auto& file : set->GetFileList()) names.push_back(file->GetName());
    return names;
  }
  // The set's selected flags as "a b" (selected names in set order).
  std::string Selected(const KEL_DupSet* set) {
    std::string out;
    for (const auto& file : set->GetFileList()) {
      if (!file->GetSelected()) continue;
      if (!out.empty()) out += " ";
      out += file->GetName();
    }
    return out;
  }
  // Makes `set` a set without an original, nothing selected, files oldest
  // first.
  void DropOriginal(KEL_DupSet* set) {
    set->SortFiles(KEL_DUP_SORT_OLDEST);
    set->SetOriginalFile(nullptr);
    set->SetOriginalFileId(KEL_DUP_NO_ID);
    set->UnselectAll();
  }

 private:
  std::string below_;
  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_DupOperation operation_{&user_};
  std::unique_ptr<KEL_DupManager> engine_;
};

// The removal preview over a tree whose every set deletes its newest
// copies (the oldest kept): filled, not shown.
struct DeletePreview {
  DeletePreview(const std::string& below, const std::vector<DupTreeFile>& files, size_t sets)
      : tree(below, files, sets) {
    for (const auto& set : tree.report()->GetSetList()) {
      set->SelectNewestDuplicates();
      set->SetActionType(KEL_DUP_ACTION_DELETE);
    }
    tree.report()->UpdateSelectedCounters();
    EXPECT_EQ(processor.Init(tree.report(), nullptr), 1);
    dialog = std::make_unique<KEL_DupPreviewDlg>(nullptr, tree.context(), &processor);
    dialog->FillDialog();
  }

  DupReportTree tree;
  KEL_DupActionProc processor{nullptr, tree.user()};
  std::unique_ptr<KEL_DupPreviewDlg> dialog;
};

}  // namespace duptest
