#pragma once
// A disk-space results window over a size report built from file tasks,
// as a disk-space run builds it, and helpers to select and open rows.

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QStringList>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/pipeline/KEL_FileTask.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/diskspace/KEL_SizeViewModel.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/gui/ResultsWindow.h"

namespace sizewin {

// Adds one file to the report as the analysis does (folders made on the way).
inline void AddFile(KEL_SizeReport* report, const std::string& dir, const std::string& name, uint64_t size,
                    const char* owner = "ann") {
  KEL_FileTask task;
  tagKEL_QUOR_DIR_INFO info{};
  std::snprintf(info.path, sizeof info.path, "/");
  info.attributes = 0x10;
  task.SetDirInfo(&info);
  task.SetFileName(name.c_str());
  task.SetDirName(dir.c_str());
  task.SetSize(size);
  tagKEL_FILE_DATE times{};
  times.modified = {2026, 12, 1, 10, 0, 0};
  times.accessed = times.modified;
  times.created = times.modified;
  task.SetFileDate(&times);
  task.SetUserName(owner);
  ASSERT_EQ(report->AddFile(nullptr, &task), 1) << dir << "/" << name;
}

inline KEL_SizeTree* Dir(KEL_SizeReport* report, const char* path) {
  KEL_SizeTree* node = nullptr;
  EXPECT_EQ(report->GetDirectory(path, &node), 1) << path;
  return node;
}

class Window : public qrxtest::ResultsWindowFixture<Window> {
 public:
  Window() { report.SetCommandName("fixture run"); }
  ~Window() { dlg.reset(); }

  // Makes the window over what the report holds now.
  KEL_QuorixSizeDlg& Make(int standalone = 1) {
    dlg = std::make_unique<KEL_QuorixSizeDlg>(nullptr, nullptr, context, &report, standalone);
    return *dlg;
  }

  const KEL_SizeViewModel::Row* RowOf(const QString& name) const { return dlg->GetModel()->GetRow(Row(name)); }
  std::string Path() const { return dlg->GetCurrentDir() ? dlg->GetCurrentDir()->FullName() : "-"; }

  KEL_SizeReport report{nullptr, nullptr};
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  std::unique_ptr<KEL_QuorixSizeDlg> dlg;
};

// The usual tree: /data/t with files, a subfolder "docs" (with "deep"),
// a folder named "a:" and a zero-length file.
inline void AddUsualTree(KEL_SizeReport* report) {
  AddFile(report, "/data/t", "big.log", 3000000);
  AddFile(report, "/data/t", "a.txt", 1000, "bob");
  AddFile(report, "/data/t", "B.TXT", 24);
  AddFile(report, "/data/t", "empty.dat", 0);
  AddFile(report, "/data/t/docs", "r1.log", 500);
  AddFile(report, "/data/t/docs", "r2.bin", 2000000);
  AddFile(report, "/data/t/docs/deep", "x.log", 10);
  AddFile(report, "/data/t/a:", "z.txt", 7);
}

}  // namespace sizewin
