// The disk-space report: the native report file round-trips everything a
// run records (header, inputs, condition results, owners, tree), limits
// from the reporter shorten listings but never totals, damaged files are
// refused with their messages, and the header helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/support/TestEnv.h"

namespace {

using sizefix::Dump;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Every folder of `loaded` has the totals of the folder of that name in
// `original`, and lists at most `perLevel` items.
void CheckTrueTotals(KEL_SizeTree* original, const KEL_SizeTree* loaded, uint32_t perLevel) {
  EXPECT_LE(loaded->GetItemList()->count, perLevel);
  for (auto* it = loaded->GetItemList()->first; it; it = it->next) {
    if (!it->subtree) continue;
    KEL_SizeTree* same = nullptr;
    const std::string path = it->subtree->FullName();
    ASSERT_EQ(original->GetDirectory(path.c_str(), &same), 1) << path;
    EXPECT_EQ(it->subtree->GetTotalFiles(), same->GetTotalFiles()) << path;
    EXPECT_EQ(it->subtree->GetTotalSpace(), same->GetTotalSpace()) << path;
    EXPECT_EQ(it->subtree->GetFileCount(), same->GetFileCount()) << path;
    EXPECT_EQ(it->size, same->GetTotalSpace()) << path;
    CheckTrueTotals(original, it->subtree, perLevel);
  }
}

TEST(SizeReportFile, RoundTripsAndKeepsTrueTotalsUnderLimits) {
  qrxtest::TempDir dir;
  KEL_SizeReport report(nullptr, nullptr);
  ASSERT_EQ(report.IsValid(), 1);
  EXPECT_STREQ(report.GetReportTitle(), "Disk Space Analysis Report");
  sizefix::Fill(&report, sizefix::Files());
  const std::string path = dir / "size.qrx";
  ASSERT_EQ(report.Save(path.c_str(), nullptr), 1);
  EXPECT_EQ(report.IsSaved(), 1);
  EXPECT_EQ(report.IsPersistent(), 1);
  const std::string text = qrxtest::ReadFile(path);
  EXPECT_NE(text.find("\nT ROOT\n"), std::string::npos);

  KEL_SizeReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(Dump(loaded), Dump(report));
  EXPECT_EQ(loaded.GetActionCount(), 2u);
  std::string total;
  ASSERT_EQ(loaded.GetResults()->GetField("Total Files", &total), 1);
  EXPECT_EQ(total, std::to_string(sizefix::Files().size()));
  // Saved again, the loaded report writes the same file.
  ASSERT_EQ(loaded.Save((dir / "again.qrx").c_str(), nullptr), 1);
  EXPECT_EQ(qrxtest::ReadFile(dir / "again.qrx"), text);

  // Ten items per level: /var/many lists its ten largest, every folder
  // keeps its true totals.
  KEL_SizeReporter reporter;
  reporter.SetFilesPerDir(10);
  ASSERT_EQ(report.Save((dir / "ten.qrx").c_str(), &reporter), 1);
  KEL_SizeReport ten(nullptr, nullptr);
  ASSERT_EQ(ten.Load((dir / "ten.qrx").c_str()), 1);
  KEL_SizeTree* many = nullptr;
  ASSERT_EQ(ten.GetDirectory("/var/many", &many), 1);
  EXPECT_EQ(many->GetItemList()->count, 10u);
  EXPECT_EQ(many->GetTotalFiles(), 16u);
  CheckTrueTotals(report.GetSizeTree(), ten.GetSizeTree(), 10);
  // Export levels 1: the first level keeps its totals and lists nothing.
  reporter.SetFilesPerDir(KEL_SIZE_NO_LIMIT);
  reporter.SetExportLevels(0);
  ASSERT_EQ(report.Save((dir / "l0.qrx").c_str(), &reporter), 1);
  KEL_SizeReport shallow(nullptr, nullptr);
  ASSERT_EQ(shallow.Load((dir / "l0.qrx").c_str()), 1);
  const KEL_SizeTree* top = shallow.GetSizeTree()->GetItemList()->first->subtree;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetItemList()->count, 0u);
  EXPECT_EQ(top->GetTotalSpace(), report.GetTotalSpace());

  // An empty report is saved and loaded as one.
  KEL_SizeReport empty(nullptr, nullptr);
  ASSERT_EQ(empty.Save((dir / "empty.qrx").c_str(), nullptr), 1);
  KEL_SizeReport emptyLoaded(nullptr, nullptr);
  ASSERT_EQ(emptyLoaded.Load((dir / "empty.qrx").c_str()), 1);
  EXPECT_EQ(emptyLoaded.GetTotalFiles(), 0u);
}

TEST(SizeReportFile, DamagedFilesAreRefusedWithTheirMessages) {
  qrxtest::TempDir dir;
  KEL_SizeReport report(nullptr, nullptr);
  sizefix::Fill(&report, sizefix::Files());
  const std::string good = dir / "good.qrx";
  ASSERT_EQ(report.Save(good.c_str(), nullptr), 1);
  const std::string text = qrxtest::ReadFile(good);

  struct Case {
    const char* name;
    std::string content;  // empty: no file at all
    std::string message;  // "%s" is the path
  };
  const std::string loadError = "Error loading results file - %s";
  // A file of this version changed anywhere no longer matches its end line.
  const std::string damaged = "Report File Is Damaged";
  const std::vector<Case> cases = {
      {"lower.qrx", Replace(text, "\nT ROOT\n", "\nt root\n"), damaged},
      {"type201.qrx", Replace(text, "i 202 FileType", "i 201 FileType"),
       "Unable to load results file (Invalid File Type)."},
      {"missing.qrx", "", loadError},
      {"cut.qrx", text.substr(0, text.size() - 40), damaged},
      {"result.qrx", Replace(text, "\n0 1 100 7 2 ", "\n0 1 x 7 2 "), damaged},
  };
  for (const Case& c : cases) {
    const std::string path = c.content.empty() ? dir / c.name : dir.WriteFile(c.name, c.content);
    qrxtest::ReportCapture capture;
    KEL_SizeReport loaded(nullptr, nullptr);
    EXPECT_EQ(loaded.Load(path.c_str()), 0) << c.name;
    std::string message = c.message;
    if (message.find("%s") != std::string::npos) message = Replace(message, "%s", path);
    EXPECT_TRUE(capture.Has(message, 5)) << c.name;
    EXPECT_EQ(loaded.IsLoaded(), 0) << c.name;
  }

  // A save that cannot complete leaves the file at the target as it was.
  KEL_SizeReport other(nullptr, nullptr);
  EXPECT_EQ(other.Save((dir / "no/such/folder/x.qrx").c_str(), nullptr), 0);
  EXPECT_EQ(other.IsSaved(), 0);
}

TEST(SizeReportFile, HeaderFromARunAndItsHelpers) {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  ASSERT_EQ(user.GetAdvancedOptions()->AddField("Process and Show Files' User Names",
                                                static_cast<int32_t>(1)),
            1);
  KEL_SizeOperation operation(&user);
  operation.SetCommandName("Nightly");
  KEL_List<uint32_t> dirs;
  ASSERT_EQ(dirs.AddItem(0, "/srv"), 1);
  ASSERT_EQ(operation.SetInputs(&dirs, nullptr), 1);
  KEL_SizeReport report(&product, &user);
  ASSERT_EQ(report.UpdateResults(&operation, 3, 4096, 2500, 1.25), 1);
  EXPECT_STREQ(report.GetReportTitle(), "Quorix Disk Space Analysis Report");
  EXPECT_STREQ(report.GetCommandName(), "Nightly");
  EXPECT_STREQ(report.GetLabel(), "Nightly");
  EXPECT_EQ(report.GetShowUsers(), 1);
  ASSERT_NE(report.GetInputs()->GetHead(), nullptr);
  EXPECT_STREQ(report.GetInputs()->GetHead()->GetName(), "/srv");
  std::string value;
  ASSERT_EQ(report.GetResults()->GetField("Performance", &value), 1);
  EXPECT_EQ(value, "1.2 Files/Sec");
  ASSERT_EQ(report.GetResults()->GetField("Process Time", &value), 1);
  EXPECT_EQ(value, "00:00:02.500");
  EXPECT_EQ(report.IsCurrent(), 1);
  EXPECT_EQ(report.IsLocal(), 1);
  report.SetDate("2000/01/01");
  EXPECT_EQ(report.IsCurrent(), 0);
  std::string host = report.GetHostName();
  for (char& c : host) c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  report.SetHostName(host.c_str());
  EXPECT_EQ(report.IsLocal(), 0);

  // Show prints the largest first with its share of the node.
  KEL_SizeReport small(nullptr, nullptr);
  ASSERT_EQ(sizefix::AddFile(&small, {"/data", "big", 300, ""}), 1);
  ASSERT_EQ(sizefix::AddFile(&small, {"/data", "small", 100, ""}), 1);
  KEL_SizeTree* data = nullptr;
  ASSERT_EQ(small.GetDirectory("/data", &data), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(data->Show(), 1);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("big"), std::string::npos) << shown;
  EXPECT_LT(shown.find("big"), shown.find("small")) << shown;
  EXPECT_NE(shown.find("75.00%"), std::string::npos) << shown;
}

}  // namespace
