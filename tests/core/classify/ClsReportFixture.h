/*
 * Builds a classification report with known content and turns any report into text, so that a save
 * and load can be tested by comparing two strings. Builder writes small files to a temporary
 * directory, classifies them with the plug-in it loaded from there, and adds each match to the
 * report. Fill does this for a fixed set of files, adds the odd entries directly, and then updates
 * the report's figures. Dump walks the finished report and sorts most of its parts, using the
 * small text helpers for names, file records and nested groups.
 */
#pragma once
// A classification report filled from real file tasks with a fixture
// plug-in (Notes in two subgroups of Docs, Data in Docs, Pics in Media,
// Loose in no group), plus a group and class whose names hold quotes,
// backslashes, slashes, line breaks, leading blanks and non-ASCII bytes, and
// a canonical dump of everything a save and load must keep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace clsfix {

// The declaration follows the opening parenthesis directly because XML allows nothing before it,
// not even a line break.
inline const char* kPluginXml = R"(<?xml version='1.0'?>
<plugin name='Report Fixture'>
<version>1.0</version>
<quorix>1.0.0</quorix>
	<class name='Notes'><rules><extension>TXT</extension></rules></class>
	<class name='Data'><rules><extension>DAT</extension></rules></class>
	<class name='Loose'><rules><extension>BIN</extension></rules></class>
	<class name='Pics'><rules><extension>JPG</extension></rules></class>
	<group name='Docs'>
		<group name='Plain'><class>Notes</class></group>
		<group name='Rich'><class>Notes</class></group>
		<class>Data</class>
	</group>
	<group name='Media'><class>Pics</class></group>
</plugin>
)";

// Names that a line record or an SQL text would damage.
inline const std::string kOddGroup = "  Odd \\ 'grp' \"q\" / x\ny";
// A hex escape in C++ takes in every hex digit that follows, so the character after \xA9 must not
// be a digit or a letter from a to f. Here it is a blank, and in the directory name below a t or
// the end.
inline const std::string kOddClass = " Odd \"cls\" / \xC3\xA9 \\ 'c'";
// This directory is never created on disk; AddOdd only registers its path with the report.
inline const std::string kOddDir = "/odd dir/ with\\slash/\xC3\xA9t\xC3\xA9";
inline const std::vector<std::string> kOddFiles = {"  lead blanks", "line\nbreak\rcr",
                                                   "back\\slash", "O'Brien \"x\" \xC3\xA9"};

// Gives each seed its own set of times: seed 3 yields a created day of 4, a modified hour of 3 and
// an accessed second of 3. The remainders keep day, hour and second in range, with days up to 28
// valid in every month. The seed must not be negative, or the day could fall below 1.
inline tagKEL_FILE_DATE Times(int seed) {
  tagKEL_FILE_DATE t{};
  t.created = {2020, 1, static_cast<int16_t>(1 + seed % 28), 1, 2, 3};
  t.modified = {2021, 2, 3, static_cast<int16_t>(seed % 24), 5, 6};
  t.accessed = {2022, 12, 31, 23, 59, static_cast<int16_t>(seed % 60)};
  return t;
}

class Builder {
 public:
  // EXPECT is used because the fatal ASSERT macros contain a return statement that a constructor
  // does not accept. For the same reason the helpers below that use ASSERT return void.
  Builder() {
    const std::string xml = dir_.WriteFile("fixture.xml", kPluginXml);
    EXPECT_EQ(plugin_.Load(xml.c_str()), 1);
  }
  const qrxtest::TempDir& dir() const { return dir_; }

  // Classifies the file and adds it to the report under each of its
  // classes.
  void Add(KEL_ClsReport* report, const std::string& relative, size_t size) {
    // The file is really written with size bytes, so the size in the report comes from the file
    // system.
    const std::string path = dir_.WriteFile(relative, std::string(size, 'x'));
    KEL_FileTask task;
    ASSERT_TRUE(ruletest::FillTask(&task, path));
    // Done before AddFile, which receives both this task and the report's user list.
    task.UpdateUserName();
    KEL_List<KEL_ClsClass*> classes;
    ASSERT_EQ(plugin_.DoClassify(&task, nullptr, &classes), 1);
    // A file with several classes is added once for each of them, and one without a class adds
    // nothing.
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      ASSERT_EQ(report->GetResultsModule()->AddFile(&operation_, &plugin_, node->GetItem(),
                                                    report->GetMemPool(), report->GetPathHash(),
                                                    report->GetUserList(), &task),
                1);
  }

  // The whole fixture report.
  void Fill(KEL_ClsReport* report) {
    // Nine files of different sizes, 322 bytes in all, so that mixed-up records show in the dump.
    Add(report, "a.txt", 10);
    Add(report, "sub/b.txt", 20);
    Add(report, "c.dat", 100);
    Add(report, "d.bin", 5);
    Add(report, "e.jpg", 7);
    Add(report, "  lead blanks.txt", 30);
    Add(report, "odd/line\nbreak.dat", 40);
    Add(report, "back\\slash.jpg", 50);
    Add(report, "O'Brien.txt", 60);
    // Comes before UpdateResults, so the root totals it raises are in place when the report is
    // updated.
    AddOdd(report);
    KEL_List<uint32_t> dirs, files;
    dirs.AddItem(0, dir_.path().c_str());
    files.AddItem(1, (dir_ / "a.txt").c_str());
    operation_.SetInputs(&dirs, &files);
    operation_.SetCommandName("fixture command");
    if (!*report->GetResultsModule()->GetModuleName())
      report->GetResultsModule()->SetModuleName("Report Fixture");
    ASSERT_EQ(report->UpdateResults(&operation_, 1500, 12.5), 1);
    report->SetComment("a comment");
  }

  // A top-level group and a class with awkward names whose kept files
  // also carry awkward names, counted in the root.
  static void AddOdd(KEL_ClsReport* report) {
    // Goes around the plug-in and writes the records directly, so the counts and sizes must be set
    // by hand at every level. Being static, it can also add the odd entries to a report without a
    // Builder.
    KEL_ClsResultsModule* results = report->GetResultsModule();
    KEL_ClsResultsGroup* group = nullptr;
    KEL_ClsResultsClass* cls = nullptr;
    ASSERT_EQ(results->AddGroup(kOddGroup.c_str(), &group), 1);
    ASSERT_EQ(results->AddClass(kOddClass.c_str(), &cls), 1);
    ASSERT_EQ(group->AddClass(cls), 1);
    const uint32_t dirId = report->GetPathHash()->GetPathId(kOddDir.c_str());
    KEL_UserInfo* owner = nullptr;
    ASSERT_EQ(report->GetUserList()->AddUser("o'wn\\er \xC3\xA9", &owner), 1);
    uint64_t space = 0;
    // The sizes 1000 to 1003 add up to 4006 for the four names, and the index also seeds the
    // times.
    for (size_t i = 0; i < kOddFiles.size(); ++i) {
      const tagKEL_FILE_DATE t = Times(static_cast<int>(i));
      const uint64_t size = 1000 + i;
      ASSERT_EQ(cls->GetFilePool()->AddFile(report->GetMemPool(), dirId, kOddFiles[i].c_str(),
                                            static_cast<uint32_t>(size), 0, 0x20,
                                            owner->GetUserId(), &t),
                1);
      space += size;
    }
    cls->SetFileCount(static_cast<uint32_t>(kOddFiles.size()));
    cls->SetTotalSize(space);
    group->SetFileCount(static_cast<uint32_t>(kOddFiles.size()));
    group->SetTotalSize(space);
    // The root may already count classified files, so its totals are raised; the class and group
    // made above get theirs set outright.
    results->SetTotalFiles(results->GetTotalFiles() + static_cast<uint32_t>(kOddFiles.size()));
    results->SetTotalSpace(results->GetTotalSpace() + space);
  }

 private:
  qrxtest::TempDir dir_;
  KEL_ClsModule plugin_{nullptr};
  KEL_ClsOperation operation_{nullptr};
};

// The brackets make leading and trailing blanks visible, and control bytes become hex text so that
// a name with a line break stays on one line: a line feed turns into \x0a. The loop needs unsigned
// char, because with a signed one the bytes of non-ASCII letters would be negative and be taken
// for control bytes.
inline std::string Quote(const std::string& text) {
  std::string out = "[";
  for (unsigned char c : text) {
    if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "]";
}

inline std::string FileLine(const tagKEL_QUOR_FILE_EX* e) {
  char text[256];
  const tagKEL_DATE_TIME* t[3] = {&e->times.created, &e->times.modified, &e->times.accessed};
  // The times are gathered in a string of their own because the buffer is used again for the
  // numbers below. The name is appended outside the buffer, so a long one is not cut.
  std::string times;
  for (const tagKEL_DATE_TIME* d : t) {
    std::snprintf(text, sizeof text, " %d-%d-%d %d:%d:%d", d->year, d->month, d->day, d->hour,
                  d->minute, d->second);
    times += text;
  }
  std::snprintf(text, sizeof text, "dir %u size %llu attrs %u owner %u", e->dirId,
                static_cast<unsigned long long>(e->size), e->attributes, e->ownerId);
  return std::string(text) + times + " " + Quote(e->name);
}

inline void DumpGroup(const KEL_ClsResultsGroup* g, const std::string& indent,
                      std::vector<std::string>* out) {
  out->push_back(indent + "group " + Quote(g->GetGroupName()) + " " +
                 std::to_string(g->GetFileCount()) + " " + std::to_string(g->GetTotalSize()));
  // The set sorts the class names and merges repeated ones.
  std::set<std::string> refs;
  for (auto* c = g->GetClassList()->GetHead(); c; c = c->GetNext())
    refs.insert(Quote(c->GetItem()->GetClassNameA()));
  for (const std::string& r : refs) out->push_back(indent + "  refers " + r);
  std::vector<std::string> subs;
  for (auto* s = g->GetGroupList()->GetHead(); s; s = s->GetNext()) {
    // Each subgroup is first rendered into one string, so sorting moves it together with
    // everything nested in it. The joined text already ends in a line break and the caller adds
    // another, so blank lines in the dump are normal.
    std::vector<std::string> lines;
    DumpGroup(s->GetItem(), indent + "  ", &lines);
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    subs.push_back(joined);
  }
  std::sort(subs.begin(), subs.end());
  for (const std::string& s : subs) out->push_back(s);
}

// Everything a save keeps, in an order that does not depend on list order
// (a load lists kept files in reverse).
inline std::string Dump(const KEL_ClsReport& r, bool withFiles = true) {
  // Without files the paths and file records are left out, while the counts and sizes of classes
  // and groups stay.
  std::vector<std::string> out;
  out.push_back("header " + Quote(r.GetDate()) + Quote(r.GetTime()) + Quote(r.GetHostName()) +
                Quote(r.GetUserNameA()) + Quote(r.GetReportTitle()) + Quote(r.GetCommandName()) +
                Quote(r.GetLabel()) + Quote(r.GetComment()) + Quote(r.GetInputSignature()) +
                Quote(r.GetInputDescription()) + Quote(r.GetPluginName()));
  out.push_back("totals " + std::to_string(r.GetTotalFiles()) + " " +
                std::to_string(r.GetTotalSpace()) + " " + std::to_string(r.GetProcessTime()) +
                " " + std::to_string(r.GetFilesPerSec()) + " users " +
                std::to_string(r.GetShowUsers()));
  const KEL_ClsResultsModule* m = r.GetResultsModule();
  out.push_back("root " + std::to_string(m->GetTotalFiles()) + " " +
                std::to_string(m->GetTotalSpace()) + " " + Quote(m->GetModuleName()));
  // Owners are written in list order, unlike the paths, classes and groups, so a change in the
  // order of users changes the dump.
  for (auto* u = r.GetUserList()->GetHead(); u; u = u->GetNext())
    out.push_back("owner " + std::to_string(u->GetItem()->GetUserId()) + " " +
                  std::to_string(u->GetItem()->GetTotalFiles()) + " " +
                  std::to_string(u->GetItem()->GetTotalSpace()) + " " +
                  Quote(u->GetItem()->GetUserName()));
  if (withFiles) {
    std::vector<std::string> paths;
    r.GetPathHash()->ForEach([&](uint32_t id, const char* path) {
      // The id is part of the line because file records name their directory by it, so a load must
      // bring back the same ids.
      paths.push_back("path " + std::to_string(id) + " " + Quote(path));
      return 1;
    });
    std::sort(paths.begin(), paths.end());
    out.insert(out.end(), paths.begin(), paths.end());
  }
  std::vector<std::string> classes;
  for (auto* c = m->GetClassList()->GetHead(); c; c = c->GetNext()) {
    const KEL_ClsResultsClass* cls = c->GetItem();
    // The class and its sorted file lines form one string, so the sort below keeps the files under
    // their class.
    std::string text = "class " + Quote(cls->GetClassNameA()) + " " +
                       std::to_string(cls->GetFileCount()) + " " +
                       std::to_string(cls->GetTotalSize());
    if (withFiles) {
      std::vector<std::string> files;
      for (auto* f = cls->GetFilePool()->GetHead(); f; f = f->GetNext())
        files.push_back(FileLine(f->GetItem()));
      std::sort(files.begin(), files.end());
      for (const std::string& f : files) text += "\n  " + f;
    }
    classes.push_back(text);
  }
  std::sort(classes.begin(), classes.end());
  out.insert(out.end(), classes.begin(), classes.end());
  std::vector<std::string> groups;
  for (auto* g = m->GetGroupList()->GetHead(); g; g = g->GetNext()) {
    std::vector<std::string> lines;
    DumpGroup(g->GetItem(), "", &lines);
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    groups.push_back(joined);
  }
  std::sort(groups.begin(), groups.end());
  out.insert(out.end(), groups.begin(), groups.end());
  std::string text;
  for (const std::string& l : out) text += l + "\n";
  return text;
}

}  // namespace clsfix
