// The search result pool and the search report: where results live, reading
// while a writer adds, the MaxResult limit, and the native report file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/mem/KEL_MemPool1.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"

namespace {

// Derives the name from the index, so a test can tell from the name alone whether it was given the
// right result.
std::string Name(uint32_t i) { return "n" + std::to_string(i); }

// Directory id and size both equal the index and the second is 5, so a reader can recompute each
// expected value. The pool must be empty, because names start again at n0. A failed ASSERT leaves
// this helper but not the calling test.
void Fill(KEL_SearchFilePool* pool, KEL_MemPool* mem, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const tagKEL_DATE_TIME t{2026, 1, 2, 3, 4, 5};
    ASSERT_EQ(pool->AddResult(mem, Name(i).c_str(), nullptr, i, i, &t), 1);
  }
}

// Every result, header field and input of a report as text.
std::string Dump(KEL_SearchReport& r) {
  std::string out = std::string(r.GetDate()) + "|" + r.GetTime() + "|" + r.GetHostName() + "|" +
                    r.GetUserName() + "|" + r.GetReportTitle() + "|" + r.GetCommandName() + "|" +
                    r.GetLabel() + "|" + r.GetComment() + "|" + r.GetInputDescription() + "|" +
                    r.GetInputSignature() + "|" + std::to_string(r.GetTotalFiles()) + "|" +
                    std::to_string(r.GetTotalSpace()) + "|" +
                    std::to_string(r.GetResultSpace()) + "|" +
                    std::to_string(r.GetProcessTime()) + "\n";
  for (auto* n = r.GetInputs()->GetHead(); n; n = n->GetNext())
    out += "input " + std::to_string(n->GetItem()) + " " + n->GetName() + "\n";
  // Brackets make leading blanks visible and keep an owner called "none" apart from a missing one.
  // Directories are printed as paths, so two reports compare equal even if they number their
  // directories differently.
  for (uint32_t i = 0; i < r.GetResultCount(); ++i) {
    tagKEL_FILE_FIND_RESULT x{};
    EXPECT_EQ(r.GetResult(i, &x), 1);
    const char* dir = r.GetPathHash()->GetPath(x.dirId);
    out += std::string("[") + x.name + "] owner=" + (x.owner ? std::string("[") + x.owner + "]" : "none") +
           " dir=" + (dir ? dir : "?") + " size=" + std::to_string(x.size) + " " +
           std::to_string(x.modified.year) + "-" + std::to_string(x.modified.month) + "-" +
           std::to_string(x.modified.day) + " " + std::to_string(x.modified.hour) + ":" +
           std::to_string(x.modified.minute) + ":" + std::to_string(x.modified.second) + "\n";
  }
  return out;
}

}  // namespace

// Result i goes to list i % 256, and a page of a list holds 256 results. Result 256 is thus the
// second entry of list 0, and 65,536 results fill one page in each of the 256 lists, so the next
// one opens a second page in list 0.
TEST(SearchFilePool, ResultsLandInTheirListPageAndSlot) {
  KEL_MemPool1 mem;
  ASSERT_EQ(mem.Init(), 1);
  KEL_SearchFilePool pool;
  Fill(&pool, &mem, 257);
  // 257 results: list 0 holds results 0 and 256; every list one page.
  for (uint32_t list = 0; list < 256; ++list) EXPECT_EQ(pool.GetPageCount(list), 1u);
  tagKEL_FILE_FIND_RESULT r{};
  ASSERT_EQ(pool.GetResult(256, &r), 1);
  EXPECT_STREQ(r.name, "n256");

  // Fill numbers from 0 again, so the old results must be gone first; the pool is emptied before
  // the memory its results were added with is reset.
  pool.Reset();
  mem.Reset();
  Fill(&pool, &mem, 65537);
  // Result 65,536 starts page 1 of list 0; every other list has one page.
  EXPECT_EQ(pool.GetPageCount(0), 2u);
  EXPECT_EQ(pool.GetPageCount(1), 1u);
  EXPECT_EQ(pool.GetPageCount(255), 1u);
  // These are the edges of the layout: 0 and 255 are the first entries of the first and last list,
  // 256 the second entry of list 0, 65535 the last entry of page 0 in list 255, and 65536 the
  // first of page 1.
  for (uint32_t i : {0u, 255u, 256u, 65535u, 65536u}) {
    ASSERT_EQ(pool.GetResult(i, &r), 1);
    EXPECT_EQ(std::string(r.name), Name(i));
    EXPECT_EQ(r.dirId, i);
  }

  qrxtest::ReportCapture capture;
  // Valid indexes run from 0 to 65536, so the count itself is the first one refused.
  EXPECT_EQ(pool.GetResult(65537, &r), 0);
  EXPECT_TRUE(capture.Has("Invalid result index - 65537", 5));
  // ClearAll keeps the count while the results are gone.
  pool.ClearAll();
  // Index 3 is still below the count, so it passes the range check and fails later, at the missing
  // list, with a different message. A count above zero does not prove that the results can still
  // be read.
  EXPECT_EQ(pool.GetResultCount(), 65537u);
  EXPECT_EQ(pool.GetResult(3, &r), 0);
  EXPECT_TRUE(capture.Has(
      "KEL_SearchFilePool::GetResult: Invalid hash list object for result index 3", 5));
}

// One thread adds while another reads whatever the count already covers. A result must be complete
// before the count includes it; otherwise the reader would find a missing name or a wrong field
// and raise bad.
TEST(SearchFilePool, AReaderNeverSeesAnIncompleteResult) {
  KEL_MemPool1 mem;
  ASSERT_EQ(mem.Init(), 1);
  KEL_SearchFilePool pool;
  constexpr uint32_t kTotal = 100000;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> bad{0};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    uint32_t checked = 0;  // every result below this was read whole
    // done is tested before the count. Once it is true the writer has finished, so the count is
    // final and the loop runs on until the last results are checked.
    while (!done.load() || checked < pool.GetResultCount()) {
      // Works on a snapshot; results added meanwhile wait for the next pass. As checked then moves
      // up to that snapshot, each index is read once, which is why reads must equal kTotal.
      const uint32_t count = pool.GetResultCount();
      for (uint32_t i = checked; i < count; ++i) {
        tagKEL_FILE_FIND_RESULT r{};
        if (!pool.GetResult(i, &r) || !r.name || Name(i) != r.name || r.size != i ||
            r.dirId != i || r.modified.second != 5)
          ++bad;
        ++reads;
      }
      checked = count;
    }
  });
  Fill(&pool, &mem, kTotal);
  // Reached even if an ASSERT in Fill fails, so the reader ends and can be joined.
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_EQ(reads.load(), kTotal);
}

class SearchReportTest : public ::testing::Test {
 protected:
  // tmp_ must stay declared before dir_, whose initializer calls it.
  qrxtest::TempDir tmp_;
  std::string dir_ = tmp_.path();
};

TEST_F(SearchReportTest, AddsTasksUpToMaxResult) {
  KEL_SearchOperation op(nullptr);
  op.SetMaxResult(3);
  KEL_SearchReport report(nullptr, nullptr);
  ASSERT_EQ(report.IsValid(), 1);
  const std::string other = dir_ + "/sub";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const char* dirs[] = {dir_.c_str(), other.c_str(), dir_.c_str(), other.c_str()};
  for (uint32_t i = 0; i < 4; ++i) {
    const std::string name = "file " + std::to_string(i);
    const std::string full = std::string(dirs[i]) + "/" + name;
    // The file really exists and belongs to the user running the test. The task is given no owner,
    // yet the result must carry that user's name.
    std::ofstream(full) << "x";
    KEL_FileTask task;
    task.SetFullName(full.c_str());
    task.SetFileName(name.c_str());
    task.SetDirName(dirs[i]);
    task.SetSize(100 + i);
    tagKEL_FILE_DATE date{};
    date.modified = {2025, 12, 31, 23, 59, 58};
    task.SetFileDate(&date);
    qrxtest::ReportCapture capture;
    // Results 0 to 2 are accepted and the fourth is turned away with a 0 and no logged message, so
    // a caller must not treat 0 as an error by itself.
    EXPECT_EQ(report.AddResult(&op, &task), i < 3 ? 1 : 0);
    EXPECT_EQ(capture.count(), 0u);  // the limit is no error
  }
  EXPECT_EQ(report.GetResultCount(), 3u);
  // The sum is 303; the refused file's 103 bytes must not be counted.
  EXPECT_EQ(report.GetResultSpace(), 100u + 101u + 102u);
  char user[256] = "";
  ASSERT_EQ(KEL_GetUserName(user, sizeof user), 1);
  // Directory ids from 0 in the order directories first hold a result.
  const uint32_t expectedDir[] = {0, 1, 0};
  // The third file lies in the first directory again and reuses id 0 instead of getting a new one.
  for (uint32_t i = 0; i < 3; ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    ASSERT_EQ(report.GetResult(i, &r), 1);
    EXPECT_EQ(r.dirId, expectedDir[i]);
    ASSERT_NE(r.owner, nullptr);
    EXPECT_STREQ(r.owner, user);
    EXPECT_EQ(r.modified.second, 58);
  }
  EXPECT_STREQ(report.GetPathHash()->GetPath(1), other.c_str());
}

TEST_F(SearchReportTest, NativeFileRoundTripsAwkwardNamesOwnersAndInputs) {
  KEL_SearchReport report(nullptr, nullptr);
  report.SetDate("2026/03/04");
  report.SetTime("05:06:07");
  report.SetHostName("host");
  report.SetUserName("me");
  report.SetReportTitle("Title with 'quotes'");
  report.SetCommandName("cmd");
  report.SetLabel("label");
  report.SetComment("a comment");
  report.SetInputDescription("/data;/x.txt");
  report.SetInputSignature("0123456789ABCDEF0123456789ABCDEF");
  report.AddTotalFiles();
  report.AddTotalSpace(12345);
  report.SetProcessTime(999);
  ASSERT_EQ(report.GetInputs()->AddItem(0, "/data dir"), 1);
  ASSERT_EQ(report.GetInputs()->AddItem(1, "/x.txt"), 1);
  // Asking for an id registers the path. The second path starts with a blank and contains a line
  // break and a backslash, so directories face the same escaping as names.
  const uint32_t d0 = report.GetPathHash()->GetPathId("/data dir");
  const uint32_t d1 = report.GetPathHash()->GetPathId(" /odd\ndir\\");
  struct Row {
    const char* name;
    const char* owner;
  };
  // The saved form puts owners and names into lines of text, so blanks, line breaks, quotes,
  // backslashes and bytes that are not valid UTF-8 must all survive unchanged.
  const Row rows[] = {{"with blanks in it.txt", nullptr},
                      {"it's here", "o'wner x"},
                      {"  leading blanks", " spaced"},
                      {"line\nbreak\r\\end", "user\\name"},
                      {"dash owner", "-"},
                      {"\xc3\xa9t\xc3\xa9 \xff", "\xe7\x94\xa8"}};
  uint32_t i = 0;
  for (const Row& row : rows) {
    const tagKEL_DATE_TIME t{2024, 2, 29, 1, 2, static_cast<int16_t>(i)};
    // Rows go straight into the pool because AddResult on the report takes a task and could not
    // supply such owners. Each row has its own values: row 4 gets directory d0, size 4000 and
    // second 4.
    ASSERT_EQ(report.GetFilePool()->AddResult(report.GetMemPool(), row.name, row.owner,
                                              i % 2 ? d1 : d0, 1000 * i, &t),
              1);
    ++i;
  }
  const std::string path = dir_ + "/search.qzr";
  ASSERT_EQ(report.Save(path.c_str(), nullptr), 1);
  EXPECT_EQ(report.IsSaved(), 1);

  KEL_SearchReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(loaded.IsPersistent(), 1);
  // An owner named "-" cannot be told from none.
  std::string expected = Dump(report);
  const std::string dash = "owner=[-]";
  // Adjusts the one row whose owner is "-", so that everything else still has to match exactly.
  expected.replace(expected.find(dash), dash.size(), "owner=none");
  EXPECT_EQ(Dump(loaded), expected);
  const KEL_ConfigObj* summary = loaded.GetResults();
  std::string results;
  ASSERT_EQ(summary->GetField("Results", &results), 1);
  EXPECT_EQ(results, "6");

  // ClearData keeps the count while the results are gone.
  loaded.ClearData();
  EXPECT_EQ(loaded.GetResultCount(), 6u);
  qrxtest::ReportCapture capture;
  tagKEL_FILE_FIND_RESULT r{};
  EXPECT_EQ(loaded.GetResult(0, &r), 0);

  // A report without results saves and loads as one.
  KEL_SearchReport empty(nullptr, nullptr);
  const std::string emptyPath = dir_ + "/empty.qzr";
  ASSERT_EQ(empty.Save(emptyPath.c_str(), nullptr), 1);
  KEL_SearchReport emptyBack(nullptr, nullptr);
  ASSERT_EQ(emptyBack.Load(emptyPath.c_str()), 1);
  EXPECT_EQ(emptyBack.GetResultCount(), 0u);
}

TEST_F(SearchReportTest, LoadRefusesOtherTypesAndDamagedFiles) {
  qrxtest::ReportCapture capture;
  const std::string other = dir_ + "/other.qzr";
  {
    // Builds a readable file with the usual extension but another FileType, so the refusal has to
    // come from the stored type. The store is closed before Load opens the file.
    KEL_StringStor store;
    ASSERT_EQ(store.Create(other.c_str()), 1);
    KEL_ConfigObj state("HashState");
    ASSERT_EQ(state.AddField("FileType", static_cast<int32_t>(202)), 1);
    ASSERT_EQ(state.Serialize(&store), 1);
    ASSERT_EQ(store.Close(), 1);
  }
  KEL_SearchReport report(nullptr, nullptr);
  EXPECT_EQ(report.Load(other.c_str()), 0);
  EXPECT_TRUE(capture.Has("Unable to load results file (Invalid File Type).", 5));

  // A good file cut short, or with a damaged record, fails without a crash:
  // its end line no longer matches.
  KEL_SearchReport good(nullptr, nullptr);
  good.SetDate("2026/01/01");
  const tagKEL_DATE_TIME t{2026, 1, 1, 0, 0, 0};
  const uint32_t d = good.GetPathHash()->GetPathId("/d");
  for (uint32_t i = 0; i < 3; ++i)
    ASSERT_EQ(good.GetFilePool()->AddResult(good.GetMemPool(), Name(i).c_str(), "o", d, i, &t), 1);
  const std::string path = dir_ + "/good.qzr";
  ASSERT_EQ(good.Save(path.c_str(), nullptr), 1);
  const std::string text = qrxtest::ReadFile(path);
  // The first variant loses its last 4 bytes. The second needs rfind because the header and all
  // three records hold the same date: the last occurrence starts the record of n2, which is
  // rewritten with month 13.
  const std::vector<std::string> damaged = {
      text.substr(0, text.size() - 4),                                   // cut short
      text.substr(0, text.rfind("2026/01/01")) + "2026/13/01 00:00:00 o\nn2\n",  // month 13
  };
  for (const std::string& bytes : damaged) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // Load reads them; trunc removes the previous content.
    std::ofstream(path, std::ios::trunc) << bytes;
    capture.Clear();
    KEL_SearchReport back(nullptr, nullptr);
    EXPECT_EQ(back.Load(path.c_str()), 0);
    EXPECT_TRUE(capture.Has("Report File Is Damaged", 5));
  }
  capture.Clear();
  // A file that cannot be opened gets its own message, with the path, so it can be told from a
  // damaged one.
  EXPECT_EQ(report.Load((dir_ + "/missing.qzr").c_str()), 0);
  EXPECT_TRUE(capture.Has("Error loading results file - " + dir_ + "/missing.qzr", 5));
}
