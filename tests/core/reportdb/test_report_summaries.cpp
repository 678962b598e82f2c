// The report summaries and the analyzer against the real test MariaDB:
// hosts, inputs, labels and owners by their exact texts, owner totals from
// each input's newest report with owners, classification results merged
// per plug-in from each input's oldest report, and the analyzer's lists,
// failures and single run.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/classify/KEL_ClsSqlSummary.h"
#include "core/report/KEL_UserList.h"
#include "core/reportdb/KEL_SqlAnalyzer.h"
#include "core/reportdb/KEL_SqlReportListEx.h"
#include "tests/core/reportdb/ReportDbRig.h"
#include "tests/support/RunToEnd.h"

namespace test_report_summaries {

// Fills a test database with small reports of known dates, hosts, signatures and owners, runs an
// analyzer over them and compares the lists it builds with exact texts. Store and StoreCls write
// the rows, Analyze starts a run and waits for its end, and ListOf picks the list of one report
// type from the result. The rows have to be stored before Analyze is called, because the run reads
// what is in the database at that time. Both tests share the connection m_ and the fixture's one
// analyzer slot.
struct Owner {
  const char* name;
  uint32_t files;
  uint64_t space;
};

class Summaries : public dbrig::Rig {
 protected:
  // A report row of `type` with its owner table (no other content: the
  // summaries of 201 and 202 read nothing else). `date` is DD/MM/YYYY.
  uint32_t Store(uint32_t type, const char* date, const char* host, const char* label,
                 const char* signature, const std::vector<Owner>& owners) {
    m_.ResetState();
    uint32_t id = 0;
    EXPECT_EQ(m_.CreateReport(type, date, "08:00:00", host, "u", "title", label, 1, 1,
                              "/descr", signature, &id),
              1);
    // The owner table's name is built from the new report's id, so the report row has to exist
    // first.
    const std::string table = KEL_SqlManager::BuildTableName(id, "_users");
    EXPECT_EQ(m_.CreateTable(table.c_str(), "UserList"), 1);
    KEL_UserList list;
    for (const Owner& o : owners) {
      KEL_UserInfo* user = nullptr;
      EXPECT_EQ(list.AddUser(o.name, &user), 1);
      user->SetTotalFiles(o.files);
      user->SetTotalSpace(o.space);
    }
    EXPECT_EQ(list.Serialize(&m_, table.c_str()), 1);
    EXPECT_EQ(m_.CloseReport(id), 1);
    return id;
  }

  // A classification report of the fixture plug-in; `extra` files more.
  uint64_t StoreCls(const char* date, const char* time, const char* signature, int extra) {
    // The extra files go in before the fixture's own content, and each adds one to the total.
    // Returning the report's own count lets a test compare sizes without knowing how many files
    // the fixture holds.
    clsfix::Builder builder;
    KEL_ClsReport report(&product_, &user_);
    for (int i = 0; i < extra; ++i)
      builder.Add(&report, "extra/e" + std::to_string(i) + ".txt", 3);
    builder.Fill(&report);
    // Year first here, unlike the DD/MM/YYYY dates given to Store.
    report.SetDate(date);
    report.SetTime(time);
    report.SetHostName("cls-host");
    report.SetInputSignature(signature);
    EXPECT_EQ(report.Save(&m_, nullptr), 1);
    return report.GetTotalFiles();
  }

  // A loaded and analysed list of one type, built on an analyzer's thread.
  void Analyze(uint32_t type, int users, KEL_SqlAnalyzer** out) {
    // Replacing the analyzer destroys the previous one, so a pointer from an earlier call must not
    // be used afterwards. A new object is needed for each run because an analyzer refuses a second
    // start.
    analyzer_ = std::make_unique<KEL_SqlAnalyzer>(&product_, &user_, &m_);
    ASSERT_EQ(users ? analyzer_->AnalyzeUsers(type) : analyzer_->AnalyzeHosts(type), 1);
    // Waits for the thread to end; the lists are read only after that.
    ASSERT_EQ(qrxtest::EndStatus(analyzer_.get()), KEL_STATE_COMPLETED);
    *out = analyzer_.get();
  }
  // Gives null when the analysis kept no list for the type. The list still belongs to the
  // analyzer.
  static KEL_SqlReportListEx* ListOf(KEL_SqlAnalyzer* a, uint32_t type) {
    for (const auto& [t, list] : a->GetOpList())
      if (t == type) return list.get();
    return nullptr;
  }

  std::unique_ptr<KEL_SqlAnalyzer> analyzer_;
};

TEST_F(Summaries, EdgeCasesOfHostsInputsLabelsOwnersAndMerges) {
  // Newest first: alpha (newer), Alpha, beta, alpha (older).
  Store(201, "01/01/2026", "alpha", "nightly", "S1", {{"ann", 2, 20}, {"bob", 1, 5}});
  // The newer report of S1, so its owners count and those of 01/01 do not: bob is missing from the
  // expected text, and zed drops out with 0 files.
  Store(201, "04/01/2026", "alpha", "nightly", "S1", {{"ann", 3, 30}, {"zed", 0, 0}});
  Store(201, "03/01/2026", "Alpha", "", "S2", {{"Unknown", 9, 9}});
  Store(201, "02/01/2026", "beta", "", "", {{"ann", 1, 1}});
  Store(202, "05/01/2026", "gamma", "x", "S9", {{"cy", 1, 1}});
  const uint64_t base = StoreCls("2026/02/01", "08:00:00", "C1", 0);  // oldest of C1
  const uint64_t newer = StoreCls("2026/02/02", "08:00:00", "C1", 2);
  StoreCls("2026/02/03", "08:00:00", "C2", 0);
  // The two extra files make the choice of report visible: the oldest of C1 plus C2 gives 2 *
  // base, while the newest of C1 would give 2 * base + 2.
  ASSERT_EQ(newer, base + 2);

  KEL_SqlAnalyzer* a = nullptr;
  Analyze(KEL_SQL_ANY, 1, &a);
  KEL_SqlReportListEx* dup = ListOf(a, 201);
  KEL_SqlReportListEx* size = ListOf(a, 202);
  KEL_SqlReportListEx* cls = ListOf(a, 203);
  ASSERT_TRUE(dup && size && cls);
  // Four reports of 201, one of 202 and three of 203.
  EXPECT_EQ(a->GetTotalReports(), 8u);

  // These helpers flatten a list into one text in list order, so a wrong order fails as well as a
  // wrong value. Each entry ends with a space, which is why the expected texts do too.
  auto hostNames = [](const KEL_SqlReportListEx* l) {
    std::string out;
    for (const auto& h : l->GetHosts())
      out += std::to_string(h->GetId()) + ":" + h->GetHostName() + "(" +
             std::to_string(h->GetInputs().size()) + ") ";
    return out;
  };
  auto labels = [](const KEL_SqlReportListEx* l) {
    std::string out;
    for (const auto& r : l->GetLabelList())
      out += "[" + r->label + "]x" + std::to_string(r->reportCount) + " ";
    return out;
  };
  auto inputs = [](const KEL_SqlReportListEx* l) {
    std::string out;
    for (const auto& r : l->GetInputList())
      out += "[" + r->inputSignature + "]x" + std::to_string(r->reportCount) + " ";
    return out;
  };
  auto owners = [](const KEL_SqlReportListEx* l) {
    std::string out;
    for (const auto& u : l->GetUsers())
      out += std::string(u->GetUserName()) + "=" + std::to_string(u->GetTotalFiles()) + "/" +
             std::to_string(u->GetTotalSpace()) + " ";
    return out;
  };
  // Host 0 is alpha, the host of the newest report, and S1 is its only input.
  const KEL_SqlReportInput* s1 = dup->GetHosts().at(0)->GetInputs().at(0).get();
  struct Row {
    const char* edge;
    std::string got;
    std::string want;
  };
  // Every text is computed while the table is built, so changing a label's selection further down
  // cannot affect these rows. The owner total is ann's 3/30 from S1 plus 1/1 from beta, giving
  // 4/31.
  const std::vector<Row> table = {
      {"hosts in two letter cases are two hosts; one input per signature", hostNames(dup),
       "0:alpha(1) 1:Alpha(1) 2:beta(1) "},
      {"two reports of one host and input form one input of two reports",
       std::to_string(s1->GetReports().size()) + " newest " +
           std::to_string(s1->GetReports().front()->GetDate()->day),
       "2 newest 4"},
      {"every empty label is a label of its own", labels(dup), "[nightly]x2 []x1 []x1 "},
      {"an empty signature is never matched either", inputs(dup), "[S1]x2 [S2]x1 []x1 "},
      {"owners from the newest report with owners; 0 files and Unknown add none", owners(dup),
       "ann=4/31 "},
      {"no classification reports for 201 and 202",
       std::to_string(KEL_ClsSqlSummary::Of(dup).size()) +
           std::to_string(KEL_ClsSqlSummary::Of(size).size()),
       "00"},
      {"one merged classification report per plug-in, from each input's oldest",
       std::to_string(KEL_ClsSqlSummary::Of(cls).size()) + " " +
           (KEL_ClsSqlSummary::Of(cls).empty()
                ? std::string()
                : std::string(KEL_ClsSqlSummary::Of(cls)[0]->GetPluginName()) + " " +
                      std::to_string(KEL_ClsSqlSummary::Of(cls)[0]->GetTotalFiles())),
       "1 Report Fixture " + std::to_string(2 * base)},
      {"descriptions and icons by type",
       std::string(dup->GetDescription()) + "|" + size->GetDescription() + "|" +
           cls->GetDescription() + "|" + KEL_SqlReportListEx(nullptr, nullptr, 204).GetDescription() +
           "|" + dup->GetIconName() + "|" +
           KEL_SqlReportListEx(nullptr, nullptr, 208).GetIconName(),
       "Duplicate Files|Disk Space Analysis|File Classification|All Command Types|"
       ":/images/quordup_16px.png|:/images/quorix_16px.png"},
  };
  for (const Row& row : table) EXPECT_EQ(row.got, row.want) << row.edge;
  // All three label entries start selected. Clearing one of the two empty labels leaves the other
  // selected, so the count falls by just one.
  EXPECT_EQ(dup->GetSelectedLabels(), 3u);
  dup->GetLabelList()[1]->selected = 0;
  EXPECT_EQ(dup->GetSelectedLabels(), 2u);
  // The largest host count of a single list, not a sum: 201 has three hosts, 202 and 203 one each.
  EXPECT_EQ(a->GetMaxHostCount(), 3u);
}

TEST_F(Summaries, AnalyzerListsFailuresAndOneRunPerObject) {
  // An analyzer that was never started answers with zeros and a neutral name instead of failing.
  KEL_SqlAnalyzer idle(&product_, &user_, &m_);
  EXPECT_EQ(idle.GetMaxHostCount(), 0u);
  EXPECT_EQ(idle.GetMaxUserCount(), 0u);
  EXPECT_EQ(idle.GetInputList(201, nullptr), 0);
  EXPECT_EQ(idle.GetOperationName(), std::string("Operation"));
  EXPECT_EQ(idle.IsStageProgressReported(), 0);

  // Only duplicate reports: the lists of 203 and 202 have no hosts.
  Store(201, "01/03/2026", "h1", "", "D1", {{"ann", 1, 1}});
  // A second host with its own signature, which gives two hosts and two inputs below.
  Store(201, "02/03/2026", "h2", "", "D2", {{"ann", 1, 1}});
  KEL_SqlAnalyzer* a = nullptr;
  Analyze(KEL_SQL_ANY, 0, &a);
  ASSERT_EQ(a->GetOpList().size(), 1u);
  EXPECT_EQ(a->GetOpList()[0].first, 201u);
  EXPECT_EQ(a->GetStatusString(), "Analysis Successfully Completed");
  EXPECT_EQ(a->GetProgress(), 100u);
  const KEL_SqlReportListEx::Inputs* in = nullptr;
  EXPECT_EQ(a->GetInputList(203, &in), 0);
  ASSERT_EQ(a->GetInputList(201, &in), 1);
  EXPECT_EQ(in->size(), 2u);
  EXPECT_EQ(a->GetMaxHostCount(), 2u);
  {
    qrxtest::ReportCapture capture;
    // The earlier run has already completed, yet the same object still refuses to start and
    // reports it as already running.
    EXPECT_EQ(a->AnalyzeUsers(201), 0);
    EXPECT_TRUE(capture.Has("KEL_SqlAnalyzer::StartExport: already running."));
  }

  // Owners: a type whose newest owner rows have no files is dropped.
  Store(202, "01/04/2026", "h1", "", "Z1", {{"ann", 5, 50}});
  // Same host and signature as the row before but newer, so its 0 files count and the older 5
  // files do not.
  Store(202, "02/04/2026", "h1", "", "Z1", {{"ann", 0, 0}});
  Analyze(KEL_SQL_ANY, 1, &a);
  ASSERT_EQ(a->GetOpList().size(), 1u);
  EXPECT_EQ(a->GetOpList()[0].first, 201u);
  // ann owns files under both h1 and h2 but is counted as one user.
  EXPECT_EQ(a->GetMaxUserCount(), 1u);

  // No table "reports": the load fails and so does the analysis.
  ASSERT_EQ(m_.ExecuteQuery("DROP TABLE reports"), 1);
  KEL_SqlAnalyzer failing(&product_, &user_, &m_);
  // The start itself succeeds; the missing table shows only in the end status, once the thread has
  // tried to load.
  ASSERT_EQ(failing.AnalyzeHosts(KEL_SQL_ANY), 1);
  EXPECT_EQ(qrxtest::EndStatus(&failing), KEL_STATE_FAILED);
  EXPECT_EQ(failing.GetStatusString(), "Operation Failed");
  EXPECT_EQ(failing.GetProgress(), 0u);
}

}  // namespace
