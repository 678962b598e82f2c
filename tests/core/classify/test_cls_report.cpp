// The classification report's native file (round trip, the shapes the
// export limits give, awkward names, the file type check) and the
// reporter thread (starts, failures, outputs that are never destroyed).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/classify/KEL_ClsReporter.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/monitor/KEL_MonReporter.h"
#include "platform/containers/KEL_NodeSource.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "tests/core/classify/ClsReportFixture.h"
#include "tests/support/RunToEnd.h"

namespace {

// Checks the classification report's native file and the reporter threads that write reports. The
// line helpers cut a saved file at its markers: the path block ends at EOH and the results tree
// follows it. The fixture fills a sample report before each of its tests, which save it, load it
// into a fresh report and compare dumps or raw lines. The category tests call FillExpCats
// directly, without starting a thread. The last tests start reporters, wait for them to end, and
// then read the status, the captured messages and the files left on disk.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each pass takes the text up to the next newline, so empty lines are kept, while text after the
  // last newline is dropped: "a\nb\nc" gives a and b.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The lines after the path block: the results tree.
std::vector<std::string> TreeLines(const std::string& path) {
  const std::vector<std::string> all = Lines(qrxtest::ReadFile(path));
  // Looks for EOU first and for EOH from there on, so a line reading EOH in the part before EOU
  // cannot be taken for the end of the path block.
  size_t i = 0;
  while (i < all.size() && all[i] != "EOU") ++i;
  while (i < all.size() && all[i] != "EOH") ++i;
  // Without both markers in this order there is no tree. Returning here also keeps back() below
  // from being called on an empty vector.
  if (i >= all.size()) return {};
  // The end line (count and checksum) closes the file; it is not the tree.
  const bool sealed = all.back().compare(0, 4, "End ") == 0;
  // i stands on EOH, so the tree begins at i + 1. For EOU, SOH, EOH, x, End ... it is 2, and the
  // range holds just x. The range cannot turn negative: if EOH is the last line, that line does
  // not start with "End " and nothing is taken off.
  return std::vector<std::string>(all.begin() + i + 1, all.end() - (sealed ? 1 : 0));
}

// The lines of the path block, "SOH" to "EOH".
std::vector<std::string> PathBlock(const std::string& path) {
  const std::vector<std::string> all = Lines(qrxtest::ReadFile(path));
  std::vector<std::string> out;
  size_t i = 0;
  while (i < all.size() && all[i] != "EOU") ++i;
  // Starts one past EOU and stores a line before testing it, so both SOH and EOH are part of the
  // result and an empty block reads {SOH, EOH}. Without EOU, i is already at the end and the
  // result stays empty.
  for (++i; i < all.size(); ++i) {
    out.push_back(all[i]);
    if (all[i] == "EOH") break;
  }
  return out;
}

// The whole text has to match, so a message with another type number or path id does not count.
bool HasReport(const qrxtest::ReportCapture& capture, const std::string& text) {
  for (const auto& r : capture.reports())
    if (r.text == text) return true;
  return false;
}

// SetUp fills a new report for each test, so a test may change report_ freely, as the failing
// export does by adding a file to it.
class ClsReportFile : public ::testing::Test {
 protected:
  void SetUp() override { builder_.Fill(&report_); }
  std::string Path(const char* name) const { return out_ / name; }

  clsfix::Builder builder_;
  qrxtest::TempDir out_;
  KEL_ClsReport report_{nullptr, nullptr};
};

}  // namespace

TEST_F(ClsReportFile, SavesAndLoadsBackEqualWithAwkwardNames) {
  const std::string path = Path("report.qzr");
  // A null reporter brings no export limits, which is why the loaded report can equal the original
  // in full.
  ASSERT_EQ(report_.Save(path.c_str(), nullptr), 1);
  EXPECT_EQ(report_.IsSaved(), 1);

  KEL_ClsReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(clsfix::Dump(loaded), clsfix::Dump(report_));
  EXPECT_STREQ(loaded.GetReportTitle(), "Quorix File Classification Report");
  EXPECT_EQ(loaded.GetInputs()->GetCount(), 2u);
  EXPECT_EQ(loaded.GetInputs()->GetTail()->GetItem(), 1u);  // the file input

  // Ids of classes and groups are the ones written.
  const auto* a = report_.GetResultsModule()->GetClassList()->GetHead();
  const auto* b = loaded.GetResultsModule()->GetClassList()->GetHead();
  // Walks both lists in step and stops when either ends. The two null checks after the loop are
  // what prove that the lists are equally long.
  for (; a && b; a = a->GetNext(), b = b->GetNext())
    EXPECT_EQ(a->GetItem()->GetClassId(), b->GetItem()->GetClassId());
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);

  // The awkward names came back byte for byte, kept files in reverse.
  KEL_ClsResultsClass* odd = nullptr;
  ASSERT_EQ(loaded.GetResultsModule()->GetClass(clsfix::kOddClass.c_str(), &odd), 1);
  std::vector<std::string> names;
  for (auto* f = odd->GetFilePool()->GetHead(); f; f = f->GetNext())
    names.push_back(f->GetItem()->name);
  std::vector<std::string> expected(clsfix::kOddFiles.begin(), clsfix::kOddFiles.end());
  EXPECT_EQ(names, expected);  // written newest first, read back reversed
  KEL_ClsResultsGroup* group = nullptr;
  EXPECT_EQ(loaded.GetResultsModule()->GetGroup(clsfix::kOddGroup.c_str(), &group), 1);
  // A kept file holds a folder number, not a text. Looking it up in the loaded report's own table
  // checks that the ids and the table still belong together.
  EXPECT_STREQ(loaded.GetPathHash()->GetPath(odd->GetFilePool()->GetHead()->GetItem()->dirId),
               clsfix::kOddDir.c_str());
}

TEST_F(ClsReportFile, ExportLimitsShapeTheFile) {
  struct Case {
    uint32_t levels, filesPerClass;
    std::vector<std::string> tree;  // empty: checked below
  };
  // The tree's first line is the file count and the space in decimal with a blank between them; 5
  // files of 142 bytes would read "5 142".
  const std::string root = std::to_string(report_.GetResultsModule()->GetTotalFiles()) + " " +
                           std::to_string(report_.GetResultsModule()->GetTotalSpace());
  // Levels 1: the root, no class list, the top-level groups each with two 0
  // lines, no paths.
  {
    // The reporter serves here as a carrier of the limits passed to Save; no thread is started.
    KEL_ClsReporter reporter;
    reporter.SetExportLevels(1);
    const std::string path = Path("levels1.qzr");
    ASSERT_EQ(report_.Save(path.c_str(), &reporter), 1);
    EXPECT_EQ(PathBlock(path), (std::vector<std::string>{"SOH", "EOH"}));
    const std::vector<std::string> tree = TreeLines(path);
    // An assertion, because the indexes below would run past the end of a shorter vector.
    ASSERT_GE(tree.size(), 3u);
    EXPECT_EQ(tree[0], root);
    EXPECT_EQ(tree[1], "0");
    const uint32_t groups = report_.GetResultsModule()->GetGroupList()->GetCount();
    EXPECT_EQ(tree[2], std::to_string(groups));
    // Three leading lines (root, class count, group count) are followed by three lines per group.
    // With two groups that makes 9 lines: the second group's own line is at index 6, its zeros at
    // 7 and 8.
    ASSERT_EQ(tree.size(), 3u + groups * 3u);
    for (uint32_t g = 0; g < groups; ++g) {
      EXPECT_EQ(tree[3 + g * 3 + 1], "0");
      EXPECT_EQ(tree[3 + g * 3 + 2], "0");
    }
    KEL_ClsReport loaded(nullptr, nullptr);
    ASSERT_EQ(loaded.Load(path.c_str()), 1);
    EXPECT_EQ(loaded.GetResultsModule()->GetClassList()->GetCount(), 0u);
    EXPECT_EQ(loaded.GetResultsModule()->GetGroupList()->GetCount(), groups);
  }
  // Files per class 0: every class with its numbers and no kept files, no
  // paths.
  {
    KEL_ClsReporter reporter;
    reporter.SetFilesPerClass(0);
    const std::string path = Path("nofiles.qzr");
    ASSERT_EQ(report_.Save(path.c_str(), &reporter), 1);
    EXPECT_EQ(PathBlock(path), (std::vector<std::string>{"SOH", "EOH"}));
    KEL_ClsReport loaded(nullptr, nullptr);
    ASSERT_EQ(loaded.Load(path.c_str()), 1);
    EXPECT_EQ(clsfix::Dump(loaded, false), clsfix::Dump(report_, false));
    // The file count comes from the class's stored numbers, not from its kept files, so it must be
    // above 0 although the pool is empty.
    for (auto* c = loaded.GetResultsModule()->GetClassList()->GetHead(); c; c = c->GetNext()) {
      EXPECT_EQ(c->GetItem()->GetFilePool()->GetCount(), 0u);
      EXPECT_GT(c->GetItem()->GetFileCount(), 0u);
    }
    EXPECT_EQ(loaded.GetPathHash()->GetPathCount(), 0u);
  }
}

TEST_F(ClsReportFile, AClassKeepingMoreFilesThanWrittenWritesItsLargest) {
  KEL_ClsReport report(nullptr, nullptr);
  KEL_ClsResultsClass* big = nullptr;
  ASSERT_EQ(report.GetResultsModule()->AddClass("Big", &big), 1);
  const uint32_t dirId = report.GetPathHash()->GetPathId("/data");
  // 50 sizes in a scrambled order: (i * 37) % 50 visits every value once.
  for (uint32_t i = 0; i < 50; ++i) {
    // 37 and 50 share no factor, so the remainders do not repeat within 50 steps: i = 0, 1, 2
    // gives 0, 37, 24 and the sizes 100, 137, 124. Together they cover 100 to 149.
    const uint32_t size = 100 + (i * 37) % 50;
    ASSERT_EQ(big->GetFilePool()->AddFile(report.GetMemPool(), dirId,
                                          ("f" + std::to_string(size)).c_str(), size, 0, 0, 0,
                                          nullptr),
              1);
  }
  // The pool was filled directly, so the counts are set by hand. The class's 50 must come back
  // after loading even though ten files are written.
  big->SetFileCount(50);
  report.GetResultsModule()->SetTotalFiles(50);
  KEL_ClsReporter reporter;
  reporter.SetFilesPerClass(10);
  const std::string path = Path("top10.qzr");
  ASSERT_EQ(report.Save(path.c_str(), &reporter), 1);
  // The class stays sorted by size.
  EXPECT_EQ(big->GetFilePool()->GetHead()->GetItem()->size, 149u);

  KEL_ClsReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  KEL_ClsResultsClass* back = nullptr;
  ASSERT_EQ(loaded.GetResultsModule()->GetClass("Big", &back), 1);
  std::vector<uint64_t> sizes;
  for (auto* f = back->GetFilePool()->GetHead(); f; f = f->GetNext())
    sizes.push_back(f->GetItem()->size);
  // The ten largest of 100 to 149 are 140 to 149. They are written largest first and loading
  // reverses a class's files, hence the rising order.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{140, 141, 142, 143, 144, 145, 146, 147, 148, 149}));
  EXPECT_EQ(back->GetFileCount(), 50u);
}

TEST_F(ClsReportFile, AnotherReportTypeOrADamagedFileIsRefused) {
  qrxtest::ReportCapture capture;
  {
    // Puts together a file that closes properly but carries FileType 201, so the message to expect
    // is the one about the type and not the one about damage.
    KEL_StringStor store;
    const std::string path = Path("dup.qzr");
    ASSERT_EQ(store.Create(path.c_str()), 1);
    KEL_ConfigObj state("DupState");
    state.AddField("FileType", static_cast<int32_t>(201));
    ASSERT_EQ(state.Serialize(&store), 1);
    ASSERT_EQ(store.Close(), 1);
    KEL_ClsReport loaded(nullptr, nullptr);
    EXPECT_EQ(loaded.Load(path.c_str()), 0);
    EXPECT_TRUE(HasReport(capture, "Unable to load results file (Invalid File Type)."));
  }
  // A file cut short (its end line no longer whole) is refused as damaged.
  const std::string path = Path("full.qzr");
  ASSERT_EQ(report_.Save(path.c_str(), nullptr), 1);
  std::string text = qrxtest::ReadFile(path);
  const std::string cut = Path("cut.qzr");
  const std::string damaged = text.substr(0, text.size() - 10);
  FILE* f = std::fopen(cut.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Writes the bytes unchanged in binary mode, so the ten missing ones are the sole difference
  // from the saved file.
  std::fwrite(damaged.data(), 1, damaged.size(), f);
  std::fclose(f);
  KEL_ClsReport loaded(nullptr, nullptr);
  EXPECT_EQ(loaded.Load(cut.c_str()), 0);
  EXPECT_TRUE(HasReport(capture, "Report File Is Damaged"));
}

TEST_F(ClsReportFile, TitleAndHeaderTextsKeepToTheirWidth) {
  KEL_ClsOperation operation(nullptr);
  operation.SetReportTitle(std::string(300, 'T').c_str());
  KEL_ClsReport report(nullptr, nullptr);
  EXPECT_STREQ(report.GetReportTitle(), "File Classification Report");
  // The report takes its title from the operation, which has already cut the 300 characters to
  // 255.
  report.UpdateResults(&operation, 0, 0);
  EXPECT_EQ(std::string(report.GetReportTitle()), std::string(255, 'T'));
  // A cut never splits a UTF-8 character.
  std::string label(254, 'x');
  // The label now has 254 + 2 = 256 bytes. A plain cut at 255 would keep the first half of the
  // two-byte character, so the cut has to fall back to 254.
  label += "\xC3\xA9";
  report.SetLabel(label.c_str());
  EXPECT_EQ(std::string(report.GetLabel()), std::string(254, 'x'));
  // The summary rows, in order.
  const char* names[] = {"Date", "Time", "Total Files", "Total Space", "Performance",
                         "Process Time"};
  ASSERT_EQ(report.GetResults()->GetFieldCount(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    KEL_Field* field = nullptr;
    ASSERT_EQ(report.GetResults()->GetFieldByIndex(i, &field), 1);
    EXPECT_STREQ(field->GetName(), names[i]);
  }
  EXPECT_EQ(report.IsCurrent(), 1);
  EXPECT_EQ(report.IsLocal(), 1);
  // Adding a letter to the present host name gives one that differs from it on whatever machine
  // the test runs.
  report.SetHostName((std::string(report.GetHostName()) + "X").c_str());
  EXPECT_EQ(report.IsLocal(), 0);
  report.SetDate("2001/01/01");
  EXPECT_EQ(report.IsCurrent(), 0);
}

TEST(ClsExportCats, CaptionsAndChoices) {
  // Twelve entries are two more than an unfiltered choice takes, so the cut to ten becomes
  // visible.
  std::vector<tagKEL_CLS_CATEGORY> cats(12);
  std::vector<tagKEL_CLS_CATEGORY*> ptrs;
  for (size_t i = 0; i < cats.size(); ++i) {
    cats[i] = {};
    // The spaces fall from 1000 to 989 by position, so the entries already stand largest first and
    // the expected choices are simply the leading indexes.
    cats[i].space = 1000 - i;
    cats[i].selected = i == 4 ? 1 : 0;
    ptrs.push_back(&cats[i]);
  }
  struct Case {
    int filter;
    uint32_t count;
    const char* caption;
    std::vector<size_t> chosen;
  };
  const Case cases[] = {
      {0, 3, "3 File Categories", {0, 1, 2}},
      {0, 1, "1 File Category", {0}},
      {0, 10, "10 File Categories", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0, 12, "Top 10 File Categories", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0, 0, "0 File Categories", {}},
      {1, 12, "1 Selected File Category", {4}},
      {1, 3, "0 Selected File Categories", {}},
  };
  for (const Case& c : cases) {
    KEL_List<tagKEL_CLS_CATEGORY*> out;
    char caption[256];
    KEL_ClsReporter reporter;
    // With the filter off, the first ten entries at most are chosen, and the caption says "Top 10"
    // when there are more. With it on, the selected flag decides among the first count entries:
    // entry 4 is found among 12 but lies outside the first 3, which gives "0 Selected File
    // Categories".
    reporter.SetFilterActive(c.filter);
    EXPECT_EQ(reporter.FillExpCats(ptrs.data(), c.count, &out, caption, sizeof caption), 1);
    EXPECT_STREQ(caption, c.caption);
    // The chosen pointers lead into cats, so subtracting its start gives each one's index.
    std::vector<size_t> got;
    for (auto* n = out.GetHead(); n; n = n->GetNext())
      got.push_back(static_cast<size_t>(n->GetItem() - cats.data()));
    EXPECT_EQ(got, c.chosen) << c.caption;
  }
}

// A list that takes no more nodes: the choice cannot be listed whole, and
// every reporter that lists categories says so.
TEST(ClsExportCats, EveryReporterTellsWhenTheListRefusesACategory) {
  class Refusing : public KEL_NodeSource {
   public:
    virtual ~Refusing() = default;
    void* AllocNode(size_t) override { return nullptr; }
    // Nothing to give back, since AllocNode hands out no node.
    void FreeNode(void*) override {}
  };
  std::vector<tagKEL_CLS_CATEGORY> cats(3);
  std::vector<tagKEL_CLS_CATEGORY*> ptrs;
  for (tagKEL_CLS_CATEGORY& cat : cats) {
    cat = {};
    cat.selected = 1;
    ptrs.push_back(&cat);
  }
  using Fill = std::function<int(KEL_List<tagKEL_CLS_CATEGORY*>*, char*, int filter)>;
  // The four reporters have different types, so this generic lambda wraps each call in one
  // function type. It keeps the reporter's address and a reference to ptrs, so both must outlive
  // the rows.
  auto with = [&ptrs](auto* reporter) -> Fill {
    return [&ptrs, reporter](KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, int filter) {
      reporter->SetFilterActive(filter);
      // 256 is the size of the caption array in the loop below; the two have to change together.
      return reporter->FillExpCats(ptrs.data(), 3, out, caption, 256);
    };
  };
  KEL_ClsReporter cls;
  KEL_SizeReporter size;
  KEL_DupReporter dup;
  KEL_MonReporter mon;
  const std::pair<const char*, Fill> rows[] = {
      {"classification", with(&cls)}, {"disk space", with(&size)},
      {"duplicates", with(&dup)},     {"monitor", with(&mon)},
  };
  for (const auto& [name, fill] : rows) {
    for (int filter : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (filter ? ", selected" : ", top"));
      char caption[256];
      KEL_List<tagKEL_CLS_CATEGORY*> whole;
      EXPECT_EQ(fill(&whole, caption, filter), 1);
      // All three categories are selected, so the count is 3 with the filter off and with it on.
      EXPECT_EQ(whole.GetCount(), 3u);
      // Declared before the list that uses it, so it is destroyed after that list.
      Refusing refusing;
      KEL_List<tagKEL_CLS_CATEGORY*> full;
      ASSERT_EQ(full.SetNodeSource(&refusing), 1);
      EXPECT_EQ(fill(&full, caption, filter), 0);
    }
  }
}

TEST_F(ClsReportFile, ReporterStatesAndMessages) {
  qrxtest::ReportCapture capture;
  // Success: 100 and the completed text; a finished reporter takes no
  // second start.
  {
    KEL_ClsReporter reporter;
    // The status numbers read here are 10 before a start, 1 after success and 0 after a failure.
    EXPECT_EQ(reporter.GetProcessStatus(), 10u);
    const std::string path = Path("report.txt");
    ASSERT_EQ(reporter.StartExport(&report_, KEL_CLS_EXPORT_TEXT, path.c_str()), 1);
    EXPECT_STREQ(reporter.GetOperationName(), "Export");
    ASSERT_TRUE(qrxtest::WaitForEnd(&reporter));
    EXPECT_EQ(reporter.GetProcessStatus(), 1u);
    EXPECT_EQ(reporter.GetProgress(), 100u);
    EXPECT_EQ(reporter.GetStatusString(), "Operation Successfully Completed");
    EXPECT_EQ(reporter.GetRepStatus(), 1u);
    EXPECT_FALSE(qrxtest::ReadFile(path).empty());
    EXPECT_EQ(reporter.StartExport(&report_, KEL_CLS_EXPORT_TEXT, path.c_str()), 0);
    EXPECT_EQ(reporter.StartProcess(nullptr, &report_, 1, KEL_CLS_DB_LOAD), 0);
    EXPECT_TRUE(
        HasReport(capture, "KEL_ClsReporter::StartExport: export manager is already running."));
    // The refused starts must not disturb the result of the finished run.
    EXPECT_EQ(reporter.GetProcessStatus(), 1u);
  }
  // Type 5 and mode 12 fail.
  {
    KEL_ClsReporter reporter;
    // A start that returns 1 means that the run began, not that it worked: type 5 is accepted here
    // and fails in the worker, so the outcome is read after WaitForEnd.
    ASSERT_EQ(reporter.StartExport(&report_, 5, Path("five").c_str()), 1);
    ASSERT_TRUE(qrxtest::WaitForEnd(&reporter));
    EXPECT_EQ(reporter.GetProcessStatus(), 0u);
    EXPECT_EQ(reporter.GetStatusString(), "Operation Failed");
    EXPECT_TRUE(HasReport(capture, "KEL_ClsReporter: invalid report type - 5"));
    EXPECT_FALSE(std::filesystem::exists(Path("five")));
  }
  {
    // The run fails at once, so its start text is read where the worker
    // reports the failure, before the final text replaces it.
    struct StatusAtReport {
      KEL_ClsReporter* reporter;
      std::string status;
      static void Callback(void* context, int, const char*, int, const char* text) {
        // The error callback is a plain function, so the object reaches it through the context
        // pointer.
        auto* self = static_cast<StatusAtReport*>(context);
        if (std::string(text).find("invalid report type") != std::string::npos)
          self->status = self->reporter->GetStatusString();
      }
    };
    KEL_ClsReporter reporter;
    StatusAtReport seen{&reporter, {}};
    void* oldContext = nullptr;
    const KEL_ErrorCallback old =
        KEL_SetErrorCallback(&StatusAtReport::Callback, &seen, &oldContext);
    KEL_SqlManager* none = nullptr;
    // The results are kept in variables and asserted after the old callback is back. An assertion
    // that returned before that would leave the callback pointing at seen, which ends with this
    // scope.
    const int started = reporter.StartProcess(none, &report_, 1, 12);
    const bool done = started && qrxtest::WaitForEnd(&reporter);
    KEL_SetErrorCallback(old, oldContext);
    ASSERT_EQ(started, 1);
    ASSERT_TRUE(done);
    EXPECT_STREQ(reporter.GetOperationName(), "Export");
    EXPECT_EQ(seen.status, "Exporting Report, Please Wait ...");
    EXPECT_EQ(reporter.GetProcessStatus(), 0u);
    EXPECT_EQ(reporter.GetStatusString(), "Operation Failed");
  }
}

TEST_F(ClsReportFile, AFailedExportOrSaveLeavesAnExistingFileAlone) {
  // A kept file whose folder is not in the path table fails the export.
  KEL_ClsResultsClass* cls = nullptr;
  ASSERT_EQ(report_.GetResultsModule()->GetClass("Data", &cls), 1);
  // AddFile takes the folder id without checking it against the path table, so the problem comes
  // up later, when an export looks for the folder's text.
  ASSERT_EQ(cls->GetFilePool()->AddFile(report_.GetMemPool(), 9999, "lost.dat", 1, 0, 0, 0,
                                        nullptr),
            1);
  qrxtest::ReportCapture capture;
  for (uint32_t type : {KEL_CLS_EXPORT_HTML, KEL_CLS_EXPORT_TEXT, KEL_CLS_EXPORT_CSV}) {
    // Each type gets a file name of its own, so the three targets stand side by side for the count
    // below.
    const std::string path = out_.WriteFile("existing" + std::to_string(type), "keep me\n");
    KEL_ClsReporter reporter;
    ASSERT_EQ(reporter.StartExport(&report_, type, path.c_str()), 1);
    ASSERT_TRUE(qrxtest::WaitForEnd(&reporter));
    EXPECT_EQ(reporter.GetProcessStatus(), 0u);
    EXPECT_EQ(qrxtest::ReadFile(path), "keep me\n");
  }
  EXPECT_TRUE(HasReport(capture, "Invalid path id - 9999 for file - lost.dat"));
  // Only the target files remain: no temporary files beside them.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(out_.path())) {
    (void)e;
    ++entries;
  }
  // One target per export type. The count is taken before saved.qzr is written, so a higher number
  // would mean a leftover temporary file.
  EXPECT_EQ(entries, 3u);

  // A native save into a folder that does not exist fails without a trace;
  // one over an existing file replaces it only when complete.
  const std::string existing = out_.WriteFile("saved.qzr", "old\n");
  KEL_ClsReporter reporter;
  // The report still holds the entry with folder id 9999. The native export accepts it, unlike the
  // three types tried above.
  ASSERT_EQ(reporter.StartExport(&report_, KEL_CLS_EXPORT_NATIVE, existing.c_str()), 1);
  ASSERT_TRUE(qrxtest::WaitForEnd(&reporter));
  EXPECT_EQ(reporter.GetProcessStatus(), 1u);
  KEL_ClsReport loaded(nullptr, nullptr);
  EXPECT_EQ(loaded.Load(existing.c_str()), 1);
  KEL_ClsReporter missing;
  // Starting succeeds even though the folder does not exist; the worker meets the failure, so it
  // shows in the status.
  ASSERT_EQ(missing.StartExport(&report_, KEL_CLS_EXPORT_NATIVE, Path("no/such/x.qzr").c_str()),
            1);
  ASSERT_TRUE(qrxtest::WaitForEnd(&missing));
  EXPECT_EQ(missing.GetProcessStatus(), 0u);
}
