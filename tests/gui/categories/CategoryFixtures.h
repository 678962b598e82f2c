#pragma once
// Reports the category worker tests share: a classification report made
// from real files of a fixture tree through a small plug-in, whose records
// can then be dated and given owners; and a duplicate report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/pipeline/KEL_FileTask.h"
#include "gui/categories/KEL_CategoryTable.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace cattest {

// name -> (files, bytes)
using Cats = std::map<std::string, std::pair<uint32_t, uint64_t>>;

inline Cats Table(KEL_CategoryTable* table) {
  Cats out;
  for (const tagKEL_CLS_CATEGORY* c : table->Sorted()) {
    EXPECT_EQ(out.count(c->name), 0u) << c->name;
    out[c->name] = {c->count, c->space};
  }
  return out;
}

// A file goes to its first matching class: text files to Text (in
// Docs/Plain), data files to Data (in Docs), every other file to Any (in All).
inline const char* kPluginXml = R"(<?xml version='1.0'?>
<plugin name='Category Fixture'>
<version>1.0</version>
<quorix>1.0.0</quorix>
	<class name='Text'><rules><extension>TXT</extension></rules></class>
	<class name='Data'><rules><extension>DAT</extension></rules></class>
	<class name='Any'><rules><size op='GE'>Bytes(0)</size></rules></class>
	<group name='Docs'>
		<group name='Plain'><class>Text</class></group>
		<class>Data</class>
	</group>
	<group name='All'><class>Any</class></group>
</plugin>
)";

class ClsTree {
 public:
  ClsTree() {
    const std::string xml = dir_.WriteFile("plugin/fixture.xml", kPluginXml);
    EXPECT_EQ(plugin_.Load(xml.c_str()), 1);
    EXPECT_EQ(plugin_.InitRules(nullptr, nullptr), 1);
    report_.GetResultsModule()->SetModuleName("Category Fixture");
  }
  KEL_ClsReport* report() { return &report_; }
  const qrxtest::TempDir& dir() const { return dir_; }

  // A real file of `size` bytes (sparse), classified and added.
  void Add(const std::string& relative, uint64_t size) {
    const std::string path = dir_.WriteFile("tree/" + relative, "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    KEL_FileTask task;
    ASSERT_TRUE(ruletest::FillTask(&task, path));
    task.UpdateUserName();
    KEL_List<KEL_ClsClass*> classes;
    ASSERT_EQ(plugin_.DoClassify(&task, nullptr, &classes), 1);
    ASSERT_GT(classes.GetCount(), 0u) << relative;
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      ASSERT_EQ(report_.GetResultsModule()->AddFile(&operation_, &plugin_, node->GetItem(),
                                                     report_.GetMemPool(), report_.GetPathHash(),
                                                     report_.GetUserList(), &task),
                1);
  }

  // Calls `visit` on every kept record with that file name, in every class.
  template <class Visit>
  void ForRecords(const std::string& name, Visit visit) {
    int seen = 0;
    ForAll([&](KEL_ClsResultsClass*, tagKEL_QUOR_FILE_EX* e) {
      if (name == e->name) {
        visit(e);
        ++seen;
      }
    });
    ASSERT_GT(seen, 0) << name;
  }
  template <class Visit>
  void ForAll(Visit visit) {
    for (auto* c = report_.GetResultsModule()->GetClassList()->GetHead(); c; c = c->GetNext())
      for (auto* f = c->GetItem()->GetFilePool()->GetHead(); f; f = f->GetNext())
        visit(c->GetItem(), f->GetItem());
  }
  void Date(const std::string& name, const tagKEL_DATE_TIME& date) {
    ForRecords(name, [&](tagKEL_QUOR_FILE_EX* e) {
      e->times.created = date;
      e->times.modified = date;
      e->times.accessed = date;
    });
  }
  void Own(const std::string& name, uint32_t ownerId) {
    ForRecords(name, [&](tagKEL_QUOR_FILE_EX* e) { e->ownerId = ownerId; });
  }
  uint32_t Owner(const char* name) {
    KEL_UserInfo* user = nullptr;
    EXPECT_EQ(report_.GetUserList()->AddUser(name, &user), 1);
    return user->GetUserId();
  }

 private:
  qrxtest::TempDir dir_;
  KEL_ClsModule plugin_{nullptr};
  KEL_ClsOperation operation_{nullptr};
  KEL_ClsReport report_{nullptr, nullptr};
};

// The local date `days` before the test clock's now (negative: after).
inline tagKEL_DATE_TIME DaysAgo(int64_t now, int days) {
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  KEL_EpochToLocal(now - static_cast<int64_t>(days) * 86400, &date, &time);
  return tagKEL_DATE_TIME{date.year, date.month, date.day, time.hour, time.minute, time.second};
}

struct DupRow {
  int set;
  const char* name;
  uint64_t size;
  int daysAgo;
  uint32_t owner;  // index into the report's owners; 99: an id no owner has
};

}  // namespace cattest
