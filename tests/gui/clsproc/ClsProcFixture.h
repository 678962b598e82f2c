#pragma once
// A classification report of a real fixture tree (made through a small
// plug-in, as a run makes one), selections over it, and a processor run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace clsproc {

// Text files to "Text" (group Docs/Plain Text), ".bin" files to "Big Data é"
// (group Docs), every other file to "Any" (group All).
inline const char* kPluginXml = R"(<?xml version='1.0'?>
<plugin name='Processor Fixture'>
<version>1.0</version>
<quorix>1.0.0</quorix>
	<class name='Text'><rules><extension>TXT</extension></rules></class>
	<class name='Big Data é'><rules><extension>BIN</extension></rules></class>
	<class name='Any'><rules><size op='GE'>Bytes(0)</size></rules></class>
	<group name='Docs'>
		<group name='Plain Text'><class>Text</class></group>
		<class>Big Data é</class>
	</group>
	<group name='All'><class>Any</class></group>
</plugin>
)";

// Content of a fixture file: a byte pattern that differs per file.
inline std::string Pattern(uint64_t size, unsigned seed) {
  std::string out(size, '\0');
  uint32_t x = 2166136261u ^ seed;
  for (uint64_t i = 0; i < size; ++i) {
    x = x * 16777619u + 0x9E3779B9u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

struct FixtureFile {
  const char* relative;
  uint64_t size;
  const char* groupPath;  // destination folder below the chosen one
};

// The fixture tree: blanks and non-ASCII bytes in names, an empty file,
// files just below, at and well above the large-copy size.
inline const std::vector<FixtureFile>& Files() {
  static const std::vector<FixtureFile> files = {
      {"docs/a b.txt", 100, "Docs/Plain Text/Text"},
      {"docs/\xc3\xbcn\xc3\xaf \xff.txt", 3, "Docs/Plain Text/Text"},
      {"empty.txt", 0, "Docs/Plain Text/Text"},
      {"data/d1.bin", 1048575, "Docs/Big Data \xc3\xa9"},
      {"data/d2.bin", 1048576, "Docs/Big Data \xc3\xa9"},
      {"data/sub/d3.bin", 5 * 262144 + 1, "Docs/Big Data \xc3\xa9"},
      {"misc/other.dat", 5000, "All/Any"},
  };
  return files;
}

inline std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class ClsReportTree {
 public:
  ClsReportTree() {
    const std::string xml = dir_.WriteFile("plugin/fixture.xml", kPluginXml);
    EXPECT_EQ(plugin_.Load(xml.c_str()), 1);
    EXPECT_EQ(plugin_.InitRules(nullptr, nullptr), 1);
    report_.GetResultsModule()->SetModuleName("Processor Fixture");
    // As a run leaves it: the scanned folder is the report's input.
    ::mkdir((dir_ / "tree").c_str(), 0755);
    report_.GetInputs()->AddItem(KEL_INPUT_DIRECTORY, (dir_ / "tree").c_str());
    unsigned seed = 1;
    for (const FixtureFile& f : Files()) Add(f.relative, Pattern(f.size, seed++));
  }

  // A real file with `content`, classified and added to the report.
  void Add(const std::string& relative, const std::string& content) {
    const std::string path = dir_.WriteFile("tree/" + relative, content);
    contents_[path] = content;
    Classify(path);
  }
  // A file made by the caller (with its own mode, owner, times or
  // attributes), classified and added to the report as it is; with
  // `identity`, with the identity a run's walk records.
  void Classify(const std::string& path, bool identity = false) {
    KEL_FileTask task;
    ASSERT_TRUE(ruletest::FillTask(&task, path));
    KEL_FileIdentity seen;
    if (identity) {
      ASSERT_EQ(KEL_FileIdentityOfPath(path.c_str(), &seen, nullptr), 1) << path;
      task.SetScanIdentity(seen);
    }
    KEL_List<KEL_ClsClass*> classes;
    ASSERT_EQ(plugin_.DoClassify(&task, nullptr, &classes), 1);
    ASSERT_GT(classes.GetCount(), 0u) << path;
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      ASSERT_EQ(report_.GetResultsModule()->AddFile(&scan_, &plugin_, node->GetItem(),
                                                     report_.GetMemPool(), report_.GetPathHash(),
                                                     report_.GetUserList(), &task),
                1);
  }

  KEL_ClsReport* report() { return &report_; }
  KEL_ClsResultsModule* results() { return report_.GetResultsModule(); }
  const qrxtest::TempDir& dir() const { return dir_; }
  std::string Tree(const std::string& relative) const { return dir_ / ("tree/" + relative); }
  const std::map<std::string, std::string>& Contents() const { return contents_; }

  KEL_ClsResultsGroup* Group(const char* name) {
    KEL_ClsResultsGroup* g = nullptr;
    EXPECT_EQ(results()->GetGroup(name, &g), 1) << name;
    return g;
  }
  KEL_ClsResultsGroup* SubGroup(const char* parent, const char* name) {
    KEL_ClsResultsGroup* g = nullptr;
    EXPECT_EQ(Group(parent)->GetGroup(name, &g), 1) << name;
    return g;
  }
  KEL_ClsResultsClass* Class(const char* name) {
    KEL_ClsResultsClass* c = nullptr;
    EXPECT_EQ(results()->GetClass(name, &c), 1) << name;
    return c;
  }
  KEL_ClsResultsGroup* GroupOf(KEL_ClsResultsClass* cls) {
    KEL_ClsResultsGroup* g = nullptr;
    EXPECT_EQ(results()->GetFirstClassGroup(cls, &g), 1);
    return g;
  }
  // Kept files of every class, by name.
  std::multiset<std::string> Listed() {
    std::multiset<std::string> out;
    for (auto* c = results()->GetClassList()->GetHead(); c; c = c->GetNext())
      for (auto* f = c->GetItem()->GetFilePool()->GetHead(); f; f = f->GetNext())
        out.insert(f->GetItem()->name);
    return out;
  }

 private:
  qrxtest::TempDir dir_;
  KEL_ClsModule plugin_{nullptr};
  KEL_ClsOperation scan_{nullptr};
  KEL_ClsReport report_{nullptr, nullptr};
  std::map<std::string, std::string> contents_;
};

// Selection helpers (as the window fills them).
inline void SelectGroups(tagKEL_CLS_SELECT* s, std::vector<KEL_ClsResultsGroup*> groups) {
  s->mode = 3;
  for (auto* g : groups) {
    s->groups.AddItem(g);
    s->fileCount += static_cast<int32_t>(g->GetFileCount());
    s->totalSpace += g->GetTotalSize();
  }
}
inline void SelectClasses(tagKEL_CLS_SELECT* s, KEL_ClsResultsGroup* group,
                          std::vector<KEL_ClsResultsClass*> classes) {
  s->mode = 2;
  s->groups.AddItem(group);
  for (auto* c : classes) {
    s->classes.AddItem(c);
    s->fileCount += static_cast<int32_t>(c->GetFileCount());
    s->totalSpace += c->GetTotalSize();
  }
}
// Mode 1: the files of `cls` whose names are given (all when none).
inline void SelectFiles(tagKEL_CLS_SELECT* s, ClsReportTree* tree, KEL_ClsResultsClass* cls,
                        std::vector<std::string> names = {}) {
  s->mode = 1;
  s->groups.AddItem(tree->GroupOf(cls));
  s->classes.AddItem(cls);
  for (auto* f = cls->GetFilePool()->GetHead(); f; f = f->GetNext()) {
    bool take = names.empty();
    for (const auto& n : names) take = take || n == f->GetItem()->name;
    if (!take) continue;
    s->files.AddItem(f);
    ++s->fileCount;
    s->totalSpace += f->GetItem()->size;
  }
}

inline void SetUpOperation(KEL_ClsOperation* op, uint32_t mode, const std::string& dest,
                           uint32_t workers) {
  op->SetProcessMode(mode);
  op->SetActionValue(dest.c_str());
  op->GetProcessOptions()->SetStreamCount(workers);
  op->GetProcessOptions()->SetFileDelay(0);
  op->GetProcessOptions()->SetBlockDelay(0);
  op->GetProcessOptions()->SetCopyMetaData(0);
  op->GetProcessOptions()->SetDoWipe(0);
}

// Starts the processor, waits for its thread and ends the run as the
// dialog does (StopProcess(0)).
inline void RunToEnd(KEL_ClsPreviewProc* proc) {
  ASSERT_EQ(proc->StartProcess(), 1);
  ASSERT_TRUE(qrxtest::WaitForEnd(proc)) << "the run did not end";
  ASSERT_EQ(proc->StopProcess(0), 1);
}

inline std::vector<std::string> LogLines(KEL_ClsPreviewProc* proc) {
  std::vector<std::string> out;
  for (const KEL_ProcessOp& op : proc->GetProcessLog()->CopyOperationList())
    out.push_back(std::to_string(op.GetType()) + " " + op.GetDescription() + " | " + op.GetName());
  return out;
}

// Every entry below `root` (relative paths, folders with a trailing "/").
inline std::vector<std::string> Walk(const std::string& root, const std::string& prefix = "") {
  std::vector<std::string> out;
  for (const std::string& name : qrxtest::ListDir(root + (prefix.empty() ? "" : "/" + prefix))) {
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st {};
    ::lstat((root + "/" + rel).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      out.push_back(rel + "/");
      for (const auto& sub : Walk(root, rel)) out.push_back(sub);
    } else {
      out.push_back(rel);
    }
  }
  return out;
}

// Writes `content` at `path`, making its folders.
inline void WriteAt(const std::string& path, const std::string& content) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

inline bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
inline std::string LinkTarget(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

}  // namespace clsproc
