// The organiser preview report: records, selection counters and the
// "HsmState" file with what its loader refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/report/KEL_StateSeal.h"
#include "core/pipeline/KEL_FileTask.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;
using qrxtest::TempDir;

// Each name strains the text layout: records are written one to a line with blanks between the
// fields and the name at the end, so inner, leading and trailing blanks and a newline must all
// survive the trip through the file.
const std::vector<std::string> kNames = {
    "plain.txt", "with blanks in it.txt", "  leading blanks", "*", "new\nline", "trailing blank ",
};

// Supplies two operations, "first" at index 0 and "second" at index 1, which both the saving and
// the loading reports use. A state file names a record's operation by id, so Load() needs this
// same list to turn ids back into operations.
class HsmReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KEL_HsmOperation* op = nullptr;
    ASSERT_EQ(ops_.AddOperation("first", &op), 1);
    ASSERT_EQ(ops_.AddOperation("second", &op), 1);
  }

  // Feeds AddAction() a scan task as the walk would; `op` is an index into ops_. The scan root is
  // "/in" for every record, so scanRootLength is 3 whatever `dir` says. The task dies on return,
  // so what the tests read later comes from the report alone.
  void Add(KEL_HsmReport* report, const char* dir, const std::string& name, uint64_t size,
           size_t op, int direct = 0, int link = 0) {
    KEL_FileTask task(KEL_FileTaskKind::kScan);
    task.SetDirName(dir);
    task.SetFileName(name.c_str());
    task.SetSize(size);
    task.SetAttributes(0x20);
    task.SetScanRoot("/in");
    task.SetDirectScan(direct);
    task.SetLinkFile(link);
    ASSERT_EQ(report->AddAction(&task, ops_.GetOperation(op)), 1);
  }

  // A plain copy of one record, comparable across two reports. The folder is held as its path, so
  // equal rows prove that the ids resolve to the same folders, not just that the numbers match.
  struct Row {
    std::string op, dir, name;
    uint32_t state, selected, root;
    int direct, link;
    uint32_t attributes;
    uint64_t size;
    // Defaulted, so a field added to Row joins the comparison by itself.
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Rows(const KEL_HsmReport& report) {
    std::vector<Row> rows;
    for (const tagKEL_HSM_PREVIEW_LIST* r = report.GetFirstAction(); r;
         r = KEL_HsmReport::GetNextAction(r)) {
      // The values follow Row's declaration order, so a field moved there must move here too.
      // `dir` starts empty and is filled from the path table below.
      Row row{r->operation->GetName(), "", r->name, r->state, r->selected.load(),
              r->scanRootLength, r->directScan, r->link, r->attributes, r->size};
      report.GetPath(r->dirId, &row.dir);
      rows.push_back(row);
    }
    return rows;
  }

  // The saved file edited and sealed again with its record count, as a tool
  // that writes a wrong file would: what the loader checks beyond the seal.
  std::string Edited(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = qrxtest::ReadFile(path);
    // Searched from the back, because the seal is the last line and a name earlier in the file
    // could hold the same text.
    const size_t end = text.rfind("End ");
    EXPECT_NE(end, std::string::npos);
    const uint64_t count = std::stoull(text.substr(end + 4));
    // The old seal line goes, as KEL_SealStateFile() writes a new one for the edited content.
    text.resize(end);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT does not end the function, and replace() at npos would throw.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const std::string out = path + ".edited";
    FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // Sealed with the old count even when the edit removed a record, so the seal holds and the
    // refusal has to come from the loader's own checks.
    EXPECT_EQ(KEL_SealStateFile(out.c_str(), count), 1);
    return out;
  }

  // Declaration order matters: user_ takes the address of product_ and ops_ that of user_, and
  // destruction runs the other way round.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_HsmOperationList ops_{&user_};
  TempDir dir_;
};

}  // namespace

TEST_F(HsmReportTest, StateFileRoundTripsRecordsNamesAndSelection) {
  KEL_HsmReport saved(&product_, &user_);
  ASSERT_EQ(saved.IsValid(), 1);
  uint64_t size = 1;
  for (const std::string& name : kNames) {
    // Sizes are powers of 7, from 7 up to 117649, and each name is used in two folders: 12 records
    // in all. The second folder has a leading blank and a newline, which puts the path table to
    // the same test as the names.
    Add(&saved, "/in/a b", name, size *= 7, 0);
    Add(&saved, " /in/x\ny", name, size, 1, 1, 1);
  }
  EXPECT_EQ(saved.GetActionCount(), 2 * kNames.size());
  EXPECT_EQ(saved.GetPathHash()->GetPathCount(), 2u);  // one id per folder
  // The GUI's toggle keeps the counters in step; a repeated toggle is no change.
  const uint64_t selectedSpace = saved.GetSelectedSpace();
  tagKEL_HSM_PREVIEW_LIST* second = KEL_HsmReport::GetNextAction(saved.GetFirstAction());
  EXPECT_EQ(saved.SetSelected(second, 0), 1);
  EXPECT_EQ(saved.SetSelected(second, 0), 0);
  EXPECT_EQ(saved.GetSelectedFiles(), 2 * kNames.size() - 1);
  EXPECT_EQ(saved.GetSelectedSpace(), selectedSpace - second->size);
  saved.AddTotalFile(1000);
  saved.AddProcessFile(400);
  saved.UpdateResults(1, 1500, 12.5);
  const std::string path = dir_ / "hsm.state";
  ASSERT_EQ(saved.Save(path.c_str()), 1);

  KEL_HsmReport loaded(&product_, &user_);
  ASSERT_EQ(loaded.Load(path.c_str(), &ops_), 1);
  // Covers the deselected record as well, since Row carries `selected`.
  EXPECT_EQ(Rows(loaded), Rows(saved));
  EXPECT_EQ(loaded.GetActionCount(), saved.GetActionCount());
  EXPECT_EQ(loaded.GetTotalFiles(), 1u);
  EXPECT_EQ(loaded.GetTotalSpace(), 1000u);
  EXPECT_EQ(loaded.GetProcessFiles(), 1u);
  EXPECT_EQ(loaded.GetProcessSpace(), 400u);
  EXPECT_EQ(loaded.GetSelectedFiles(), saved.GetSelectedFiles());
  EXPECT_EQ(loaded.GetSelectedSpace(), saved.GetSelectedSpace());
  EXPECT_EQ(loaded.GetProcessStatus(), 1u);
  std::string value;
  EXPECT_TRUE(loaded.GetResults()->GetField("Performance", &value));
  EXPECT_EQ(value, "12.5 Files/Sec");

  // Unselecting everything keeps counters of 0 through the file: they are
  // read, not recomputed.
  for (tagKEL_HSM_PREVIEW_LIST* r = loaded.GetFirstAction(); r; r = KEL_HsmReport::GetNextAction(r))
    loaded.SetSelected(r, 0);
  EXPECT_EQ(loaded.GetSelectedFiles(), 0u);
  EXPECT_EQ(loaded.GetSelectedSpace(), 0u);
  ASSERT_EQ(loaded.Save(path.c_str()), 1);
  KEL_HsmReport again(&product_, &user_);
  ASSERT_EQ(again.Load(path.c_str(), &ops_), 1);
  EXPECT_EQ(again.GetSelectedFiles(), 0u);
  EXPECT_EQ(again.GetSelectedSpace(), 0u);
  EXPECT_EQ(again.GetFirstAction()->selected.load(), 0u);

  // A preview without records: a count line "0" and an empty list.
  KEL_HsmReport empty(&product_, &user_);
  const std::string emptyPath = dir_ / "empty.state";
  ASSERT_EQ(empty.Save(emptyPath.c_str()), 1);
  EXPECT_NE(qrxtest::ReadFile(emptyPath).find("SOH\nEOH\n0\n"), std::string::npos);
  // `again` still holds the 12 records of the previous load, so this also shows that Load()
  // replaces the content instead of adding to it.
  ASSERT_EQ(again.Load(emptyPath.c_str(), &ops_), 1);
  EXPECT_EQ(again.GetFirstAction(), nullptr);
  EXPECT_EQ(again.GetActionCount(), 0u);
}

TEST_F(HsmReportTest, DamagedStateFilesAreRefused) {
  KEL_HsmReport saved(&product_, &user_);
  Add(&saved, "/in", "a", 1, 0);
  Add(&saved, "/in", "b", 2, 1);
  const std::string path = dir_ / "hsm.state";
  ASSERT_EQ(saved.Save(path.c_str()), 1);
  const std::string text = qrxtest::ReadFile(path);
  // In b's line the first number is the operation id (1, "second"), the fourth the folder id (0,
  // shared with a), the fifth the length of "/in" and 32 the attributes 0x20. The last five
  // numbers before the name are the identity fields.
  const std::string lineB = "1 1 1 0 3 0 32 0 -1 0 2 0 0 0 0 0 b";
  ASSERT_NE(text.find(lineB), std::string::npos) << text;

  struct Case {
    const char* what;
    std::string from, to;
    // Records left in the report after the refusal: a failed load does not roll back, so a's
    // record stays when b's line is bad, while a failure before the record list leaves 0.
    size_t kept;
    const char* stage;    // the load step that failed
    const char* message;  // the step's own report, if any
  };
  const Case cases[] = {
      {"another report type", "206", "201", 0, "DS",
       "Unable to load results file (Invalid File Type)."},
      {"an unknown operation id", lineB, "7 1 1 0 3 0 32 0 -1 0 2 0 0 0 0 0 b", 1, "DA",
       "KEL_HsmPreviewListDeserialize: Invalid HSM operation id - 7"},
      {"an unknown folder id", lineB, "1 1 1 5 3 0 32 0 -1 0 2 0 0 0 0 0 b", 1, "DA", nullptr},
      {"an announced record missing", "\n" + lineB, "", 1, "DA", nullptr},
      {"a field missing", lineB, "1 1 1 0 3 0 32 0 -1 2 0 0 0 0 0 b", 1, "DA", nullptr},
      {"an identity field missing", lineB, "1 1 1 0 3 0 32 0 -1 0 2 0 0 0 0 b", 1, "DA", nullptr},
      {"an identity flag neither 0 nor 1", lineB, "1 1 1 0 3 0 32 0 -1 0 2 2 0 0 0 0 b", 1, "DA",
       nullptr},
      {"a broken path table", "EOH\n", "", 0, "PD", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string edited = Edited(path, k.from, k.to);
    // A new capture for each case, so that a report from an earlier one cannot satisfy the checks.
    ReportCapture reports;
    KEL_HsmReport loaded(&product_, &user_);
    EXPECT_EQ(loaded.Load(edited.c_str(), &ops_), 0);
    EXPECT_TRUE(reports.Has(std::string("Error (") + k.stage + ") loading results file - " + edited));
    if (k.message) {
      EXPECT_TRUE(reports.Has(k.message));
    }
    EXPECT_EQ(loaded.GetActionCount(), k.kept);
  }
  ReportCapture reports;
  KEL_HsmReport loaded(&product_, &user_);
  const std::string missing = dir_ / "missing.state";
  EXPECT_EQ(loaded.Load(missing.c_str(), &ops_), 0);
  EXPECT_TRUE(reports.Has("Error (SO) loading results file - " + missing));
}
