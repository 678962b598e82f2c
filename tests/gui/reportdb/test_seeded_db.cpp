// The seeded report database itself: what the host and owner analyses see
// of the stored runs, so the window tests can rely on it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/classify/KEL_ClsSqlSummary.h"
#include "tests/gui/reportdb/SeededReportDb.h"

namespace {

using seeddb::SeededDb;

std::string Hosts(const KEL_SqlReportListEx* list) {
  std::string out;
  for (const auto& h : list->GetHosts()) {
    out += std::string(h->GetHostName()) + "(";
    for (const auto& in : h->GetInputs())
      out += std::string(in->GetInputSignature()) + ":" + std::to_string(in->GetReports().size());
    out += ")";
  }
  return out;
}

TEST_F(SeededDb, AnalysesSeeHostsInputsLabelsAndOwnersOfTheRuns) {
  Seed(StandardPlan());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(stored.size(), StandardPlan().size());
  for (const auto& s : stored) {
    EXPECT_GT(s.files, 0u) << s.host << s.input << s.date;
    // Duplicate reports list the owners of the duplicates only.
    if (s.type != 201) {
      EXPECT_EQ(s.owners.size(), 3u) << s.type << " " << s.host << s.input << s.date;
    }
  }

  KEL_SqlAnalyzer* hosts = Analyze(0);
  ASSERT_EQ(hosts->GetOpList().size(), 3u);
  EXPECT_EQ(hosts->GetOpList()[0].first, 203u);
  // Hosts and inputs in the order of their newest reports.
  EXPECT_EQ(Hosts(ListOf(hosts, 202)), "gamma(/a:2)beta(/b:2/a:2)alpha(/b:2/a:2)");
  EXPECT_EQ(Hosts(ListOf(hosts, 203)), "alpha(/a:2)beta(/b:1)");
  EXPECT_EQ(Hosts(ListOf(hosts, 201)), "alpha(/b:1/a:1)");
  std::set<std::string> labels;
  for (const auto& l : ListOf(hosts, 202)->GetLabelList()) labels.insert(l->label);
  EXPECT_EQ(labels, (std::set<std::string>{"daily", "weekly", ""}));
  // The newest report of an input comes first and carries the run's totals.
  const KEL_SqlReportInput* a = ListOf(hosts, 202)->GetHosts()[2]->GetInputs()[1].get();
  const auto want = ReportsOf(202, "alpha", "/a");
  ASSERT_EQ(a->GetReports().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(a->GetReports()[i]->GetReportId(), want[i]->id);
    EXPECT_EQ(a->GetReports()[i]->GetTotalSpace(), want[i]->space);
  }
  EXPECT_EQ(KEL_ClsSqlSummary::Of(ListOf(hosts, 203)).size(), 1u);
  EXPECT_EQ(std::string(KEL_ClsSqlSummary::Of(ListOf(hosts, 203))[0]->GetPluginName()),
            seeddb::kDefaultPlugin);

  KEL_SqlAnalyzer* users = Analyze(1);
  std::set<std::string> owners;
  for (const auto& u : ListOf(users, 202)->GetUsers()) owners.insert(u->GetUserName());
  EXPECT_EQ(owners, (std::set<std::string>{"root", "daemon", "bin"}));
  EXPECT_EQ(users->GetMaxUserCount(), 3u);
}

}  // namespace
