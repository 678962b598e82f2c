// The count of folders a run could not read stays with the search,
// classification and disk-space reports through the native report file and
// the report database (the test MariaDB): loaded back, the report still
// shows "Skipped Directories (Access Denied)"; a report that skipped nothing
// loads back without the row, and a load never keeps the count of the
// report that was in the object before.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/core/reportdb/ReportDbRig.h"

namespace {

const char kRow[] = "Skipped Directories (Access Denied)";

// The summary row's text, or "(none)".
std::string SkippedRow(const KEL_ConfigObj* summary) {
  std::string text;
  return summary->GetField(kRow, &text) ? text : "(none)";
}

void FillSearch(KEL_SearchReport* report, const char* time) {
  report->SetDate("2026/01/06");
  report->SetTime(time);
  report->SetReportTitle("found");
  report->SetInputDescription("/in");
  ASSERT_EQ(report->GetInputs()->AddItem(0, "/in"), 1);
  const uint32_t dir = report->GetPathHash()->GetPathId("/in/sub");
  const tagKEL_DATE_TIME t{2025, 7, 31, 22, 33, 0};
  ASSERT_EQ(report->GetFilePool()->AddResult(report->GetMemPool(), "a.txt", "me", dir, 10, &t), 1);
  report->AddTotalFiles();
  report->AddTotalSpace(10);
}

class SkippedDirs : public dbrig::Rig {
 protected:
  uint32_t LastId() {
    uint32_t st = 0;
    uint64_t id = 0;
    if (m_.CreateStatement(&st) && m_.Execute(st, "SELECT MAX(id) FROM reports") &&
        m_.Fetch(st) == 1)
      m_.GetUInt64(st, 1, &id);
    m_.DeleteStatement(st);
    return static_cast<uint32_t>(id);
  }
};

// One report type. roundTrip fills a new report with `skipped` (and a time
// that keeps its database row apart), saves it to `file` and the database,
// loads both back into reports that held another count and gives
// "<count> <row>" of each: the file's, then the database's.
struct Kind {
  const char* name;
  std::function<std::pair<std::string, std::string>(const std::string& file, uint32_t skipped,
                                                    const char* time)>
      roundTrip;
};

template <class Report>
std::string Seen(const Report& report) {
  return std::to_string(report.GetSkippedDirs()) + " " + SkippedRow(report.GetResults());
}

}  // namespace

TEST_F(SkippedDirs, TheCountStaysThroughTheReportFileAndTheDatabase) {
  // Saves a filled report with the count to the file and the database and
  // loads both back into reports that held another count.
  auto roundTrip = [this]<class Report>(Report& report, const std::string& file, uint32_t skipped,
                                        const auto& loadDb) {
    report.SetSkippedDirs(skipped);
    EXPECT_EQ(report.Save(file.c_str(), nullptr), 1);
    EXPECT_EQ(report.Save(&m_, nullptr), 1);
    Report fromFile(nullptr, nullptr), fromDb(nullptr, nullptr);
    fromFile.SetSkippedDirs(99);
    fromDb.SetSkippedDirs(99);
    EXPECT_EQ(fromFile.Load(file.c_str()), 1);
    EXPECT_EQ(loadDb(fromDb, LastId()), 1);
    return std::make_pair(Seen(fromFile), Seen(fromDb));
  };
  const Kind kinds[] = {
      {"search",
       [&](const std::string& file, uint32_t skipped, const char* time) {
         KEL_SearchReport report(&product_, &user_);
         FillSearch(&report, time);
         return roundTrip(report, file, skipped,
                          [this](KEL_SearchReport& r, uint32_t id) { return r.Load(&m_, nullptr, id); });
       }},
      {"classification",
       [&](const std::string& file, uint32_t skipped, const char* time) {
         clsfix::Builder builder;
         KEL_ClsReport report(&product_, &user_);
         builder.Fill(&report);
         report.SetTime(time);
         return roundTrip(report, file, skipped,
                          [this](KEL_ClsReport& r, uint32_t id) { return r.Load(&m_, nullptr, id, 0); });
       }},
      {"disk space",
       [&](const std::string& file, uint32_t skipped, const char* time) {
         KEL_SizeReport report(&product_, &user_);
         sizefix::Fill(&report, sizefix::Files());
         report.SetTime(time);
         return roundTrip(report, file, skipped,
                          [this](KEL_SizeReport& r, uint32_t id) { return r.Load(&m_, nullptr, id); });
       }},
  };
  qrxtest::TempDir dir;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string file = dir / (std::string(kind.name) + ".qrx");
    const auto skipped = kind.roundTrip(file, 3, "10:00:01");
    EXPECT_EQ(skipped.first, "3 3");
    EXPECT_EQ(skipped.second, "3 3");
    const auto none = kind.roundTrip(file, 0, "10:00:02");
    EXPECT_EQ(none.first, "0 (none)");
    EXPECT_EQ(none.second, "0 (none)");
  }
}
