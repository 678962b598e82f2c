#pragma once
// The test MariaDB seeded with reports of real runs, for the hosts and
// owners windows: disk-space runs of three hosts over the inputs /a and /b
// (an older and a newer report per input, labels "daily" and "weekly" and
// unlabelled ones), classification runs with the default plug-in from two
// hosts and duplicate runs from one, every tree with files of three owners
// (root, daemon, bin). Host, label, input and dates are set on each report
// before it is stored; Analyze then runs the host or owner analysis of all
// types as the report browser does and stops it.
//
// Every stored report is kept in `stored` with what the tests need to
// compute the expected sums themselves. The windows are built over
// `context_`, which holds what the rig's configurations hold.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/report/KEL_UserList.h"
#include "core/reportdb/KEL_SqlAnalyzer.h"
#include "core/reportdb/KEL_SqlReportListEx.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/core/reportdb/ReportDbRig.h"
#include "tests/support/RunToEnd.h"

namespace seeddb {

inline constexpr const char* kDefaultPlugin = "Default File Classification Plugin";

struct OwnerTotals {
  uint32_t files = 0;
  uint64_t space = 0;
};

struct Stored {
  uint32_t type;
  uint32_t id;
  std::string host, input, label, date;
  uint32_t files;
  uint64_t space;
  std::map<std::string, OwnerTotals> owners;
};

// One report to store: which engine, host, input, label, date and how many
// extra files the input's tree gets before the run (so an older and a newer
// report of one input differ).
struct Plan {
  uint32_t type;
  const char* host;
  const char* input;
  const char* label;
  const char* date;
  int extra;
};

class SeededDb : public dbrig::Rig {
 protected:
  void SetUp() override {
    dbrig::Rig::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    product_.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
    ASSERT_EQ(user_.Init(), 1);
    ASSERT_EQ(user_.LoadConfig(), 1);
    ASSERT_EQ(user_.SetAdvancedOption("Process and Show Files' User Names", 1), 1);
    SeededContext(&context_);
  }
  void TearDown() override {
    if (analyzer_) analyzer_->StopAll();
    analyzer_.reset();
  }

  // The standard seed (see the file comment).
  static std::vector<Plan> StandardPlan() {
    return {
        // disk space: per host and input an older and a newer report
        {202, "alpha", "/a", "daily", "2026/03/01", 0},
        {202, "alpha", "/a", "weekly", "2026/03/11", 1},
        {202, "alpha", "/b", "", "2026/03/02", 0},
        {202, "alpha", "/b", "daily", "2026/03/12", 2},
        {202, "beta", "/a", "weekly", "2026/03/03", 1},
        {202, "beta", "/a", "", "2026/03/13", 3},
        {202, "beta", "/b", "daily", "2026/03/04", 0},
        {202, "beta", "/b", "daily", "2026/03/14", 1},
        {202, "gamma", "/a", "daily", "2026/03/05", 2},
        {202, "gamma", "/a", "daily", "2026/03/15", 0},
        // classification with the default plug-in from two hosts
        {203, "alpha", "/a", "classify", "2026/04/01", 0},
        {203, "alpha", "/a", "classify", "2026/04/11", 2},
        {203, "beta", "/b", "classify", "2026/04/02", 1},
        // duplicates from one host
        {201, "alpha", "/a", "dups", "2026/05/01", 0},
        {201, "alpha", "/b", "dups", "2026/05/02", 0},
    };
  }

  // `rename` may change owner names in a run's owner list before it is
  // stored (owners whose names only the letter case tells apart).
  void Seed(const std::vector<Plan>& plan,
            const std::function<void(const Plan&, KEL_UserList*)>& rename = nullptr) {
    for (const Plan& p : plan) {
      StoreRun(p, rename);
      if (HasFatalFailure()) return;
    }
  }

  // Runs the host (users = 0) or owner analysis of every type to its end
  // and stops it, as the browser does before it opens a window.
  KEL_SqlAnalyzer* Analyze(int users) {
    analyzer_ = std::make_unique<KEL_SqlAnalyzer>(&product_, &user_, &m_);
    EXPECT_EQ(users ? analyzer_->AnalyzeUsers(KEL_SQL_ANY) : analyzer_->AnalyzeHosts(KEL_SQL_ANY), 1);
    EXPECT_EQ(qrxtest::EndStatus(analyzer_.get()), KEL_STATE_COMPLETED);
    analyzer_->StopAll();
    return analyzer_.get();
  }
  static KEL_SqlReportListEx* ListOf(KEL_SqlAnalyzer* a, uint32_t type) {
    for (const auto& [t, list] : a->GetOpList())
      if (t == type) return list.get();
    return nullptr;
  }

  // The reports of `type` per host and input, newest first (the order of
  // the analysis).
  std::vector<const Stored*> ReportsOf(uint32_t type, const std::string& host,
                                       const std::string& input) const {
    std::vector<const Stored*> out;
    for (const Stored& s : stored)
      if (s.type == type && s.host == host && s.input == input) out.push_back(&s);
    std::sort(out.begin(), out.end(), [](const Stored* x, const Stored* y) { return x->date > y->date; });
    return out;
  }

  // Makes `context` hold what the rig's configurations hold, for the
  // windows built over it: a copy of the product configuration, and a user
  // configuration set up as the rig's user is.
  void SeededContext(KEL_AppContext* context) {
    *context->GetConfig() = product_;
    KEL_QuorConfigUser* user = context->GetConfigUser();
    user->SetProductType(product_.GetProductType());
    ASSERT_EQ(user->Init(), 1);
    ASSERT_EQ(user->LoadConfig(), 1);
    ASSERT_EQ(user->SetAdvancedOption("Process and Show Files' User Names", 1), 1);
  }

  std::vector<Stored> stored;
  std::unique_ptr<KEL_SqlAnalyzer> analyzer_;
  // The program's context of the windows (SeededContext).
  KEL_AppContext context_;

 private:
  // The tree of an input: files of three owners in several categories of
  // the default plug-in (documents, pictures, music, source code, unknown),
  // duplicates included, plus `extra` more text files.
  std::string Tree(const Plan& p) {
    const std::string dir = std::string("t") + std::to_string(counter_++) + p.input;
    struct F {
      const char* name;
      size_t size;
      uid_t owner;
    };
    const std::vector<F> a = {{"docs/report.pdf", 1200, 0}, {"docs/letter.doc", 800, 1},
                              {"pics/cat.jpg", 3000, 1},    {"pics/cat copy.jpg", 3000, 2},
                              {"music/song.mp3", 5000, 2},  {"misc/blob.zzq", 40, 0}};
    const std::vector<F> b = {{"src/main.cpp", 400, 2},     {"src/util.cpp", 250, 0},
                              {"sheets/sum.xls", 900, 1},   {"sheets/sum copy.xls", 900, 1},
                              {"web/index.html", 120, 0}};
    for (const F& f : std::string(p.input) == "/a" ? a : b) {
      const std::string path = tree_.WriteFile(dir + "/" + f.name, std::string(f.size, f.name[0]));
      EXPECT_EQ(chown(path.c_str(), f.owner, f.owner), 0);
    }
    for (int i = 0; i < p.extra; ++i)
      tree_.WriteFile(dir + "/notes/n" + std::to_string(i) + ".txt", std::string(100 + i, 'n'));
    return tree_ / dir;
  }

  template <class Report>
  void Label(const Plan& p, Report* r) {
    r->SetHostName(p.host);
    r->SetLabel(p.label);
    r->SetDate(p.date);
    r->SetTime("08:00:00");
    r->SetInputSignature(p.input);
    r->SetInputDescription(p.input);
  }

  void Keep(const Plan& p, uint32_t files, uint64_t space, const KEL_UserList* users) {
    Stored s{p.type, static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports")), p.host, p.input,
             p.label, p.date, files, space, {}};
    for (auto* n = users->GetHead(); n; n = n->GetNext())
      if (n->GetItem()->GetTotalFiles())
        s.owners[n->GetItem()->GetUserName()] = {n->GetItem()->GetTotalFiles(),
                                                  n->GetItem()->GetTotalSpace()};
    stored.push_back(s);
  }

  void StoreRun(const Plan& p, const std::function<void(const Plan&, KEL_UserList*)>& rename) {
    const std::string root = Tree(p);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    if (p.type == 202) {
      KEL_SizeOperation op(&user_);
      KEL_SizeManager engine(nullptr, &user_);
      ASSERT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 1);
      ASSERT_EQ(engine.StartProcess(), 1);
      qrxtest::EndStatus(&engine);
      engine.StopProcess(0);
      KEL_SizeReport* r = engine.GetSizeReport();
      Label(p, r);
      if (rename) rename(p, r->GetUserList());
      ASSERT_EQ(r->Save(&m_, nullptr), 1);
      Keep(p, r->GetTotalFiles(), r->GetTotalSpace(), r->GetUserList());
    } else if (p.type == 203) {
      KEL_ClsOperation op(&user_);
      op.InitDefaultOptions();
      op.SetPluginName(kDefaultPlugin);
      op.SetProcessMode(0);
      KEL_ClsManager engine(&product_, &user_);
      KEL_List<uint32_t> files;
      ASSERT_EQ(engine.Init(nullptr, &dirs, &files, &op, 1), 1);
      ASSERT_EQ(engine.StartProcess(), 1);
      qrxtest::EndStatus(&engine);
      engine.StopProcess(0);
      KEL_ClsReport* r = engine.GetClsReport();
      Label(p, r);
      if (rename) rename(p, r->GetUserList());
      ASSERT_EQ(r->Save(&m_, nullptr), 1);
      Keep(p, r->GetTotalFiles(), r->GetTotalSpace(), r->GetUserList());
    } else {
      KEL_DupOperation op(&user_);
      KEL_DupManager engine(nullptr, &user_);
      ASSERT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 1);
      ASSERT_EQ(engine.StartProcess(), 1);
      qrxtest::EndStatus(&engine);
      engine.StopProcess(0);
      KEL_DupReport* r = engine.GetDupReport();
      Label(p, r);
      if (rename) rename(p, r->GetUserList());
      ASSERT_EQ(r->Save(&m_), 1);
      Keep(p, r->GetTotalFiles(), r->GetTotalSpace(), r->GetUserList());
    }
  }

  int counter_ = 0;
};

}  // namespace seeddb
