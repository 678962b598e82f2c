/*
 * Checks the process log, a bounded list of operation records, with the clock fixed so that dates
 * and times in the expected text are constant. Records enter through AddError, either as a ready
 * KEL_ProcessOp or as type, name and printf-style format, and are read back as text lines, a saved
 * report, one buffer or a KEL_ConfigObj tree. The tests set the limit and the name masking in the
 * user options before they build a log. The last two append from several threads and read the list
 * after joining them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/time/KEL_Clock.h"
#include "platform/file/KEL_StringStor.h"
#include "tests/support/TestEnv.h"

namespace {

class ProcessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KEL_SetTestClockLocal(2024, 3, 9, 14, 5, 6);
    user_.InitDefaultAdvancedOptions();
  }
  // The test clock is set through a free function, not a fixture member, so it must be cleared
  // here or later tests would inherit the fixed time.
  void TearDown() override { KEL_ClearTestClock(); }

  // Walks the list from oldest to newest without taking a lock itself, so no thread may be
  // appending meanwhile. ToText(0) gives each record without a line end.
  std::vector<std::string> Lines(KEL_ProcessLog* log) {
    std::vector<std::string> lines;
    for (auto* node = log->GetOperationList()->GetHead(); node; node = node->GetNext()) {
      lines.push_back(node->GetItem()->ToText(0));
    }
    return lines;
  }

  // product_ must stay declared before user_, which is built with its address.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

TEST(ProcessOp, TypeTextsAndMasking) {
  // Code 9 has the text ERR of its own; 13 and 0xFFFFFFFF lie outside the known codes and fall
  // back to the same text.
  const std::vector<std::pair<uint32_t, const char*>> types = {
      {0, "CLS"},  {1, "SIZE"}, {2, "DUP"},   {3, "HASH"}, {4, "SIG"},   {5, "COPY"}, {6, "MOVE"},
      {7, "DEL"},  {8, "HSM"},  {9, "ERR"},   {10, "SYNC"}, {11, "SCAN"}, {12, "UCMD"},
      {13, "ERR"}, {0xFFFFFFFFu, "ERR"}};
  for (const auto& [type, text] : types) EXPECT_STREQ(text, KEL_ProcessOp::GetTypeDescr(type));

  struct Mask {
    const char* name;
    const char* stored;
  };
  // Masking turns ASCII letters into X and keeps digits, separators and the bytes of a multi-byte
  // character, so "caf\xC3\xA9 z" keeps its accented letter and stays valid UTF-8.
  for (const Mask& m : {Mask{"2024", "2024"}, Mask{"Ab-1", "XX-1"},
                        Mask{"/Data/report2.txt", "/XXXX/XXXXXX2.XXX"},
                        Mask{"caf\xC3\xA9 z", "XXX\xC3\xA9 X"}}) {
    KEL_ProcessOp op(5);
    op.SetName(m.name, 1);
    EXPECT_STREQ(m.stored, op.GetName());
    op.SetName(m.name, 0);
    EXPECT_STREQ(m.name, op.GetName());
  }
}

TEST_F(ProcessLogTest, RecordsAsTextWithTypeNameDescriptionDateAndTime) {
  KEL_ProcessLog log(&user_);
  EXPECT_EQ(2000u, log.GetMaxOperation());
  EXPECT_EQ(0, log.IsMaskingNames());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
  // An empty or null format is accepted with 1 but adds no record, which the count of 0 below
  // confirms.
  EXPECT_EQ(1, log.AddError(7, "/srv/a.txt", ""));
#pragma GCC diagnostic pop
  EXPECT_EQ(1, log.AddError(7, "/srv/a.txt", nullptr));
  EXPECT_EQ(0u, log.GetOperationCount());
  ASSERT_EQ(1, log.AddError(5, "/srv/a.txt", "Cannot copy - %s (%d)", "/srv/a.txt", 13));
  // The heap object is handed over to the log; the test does not delete it.
  ASSERT_EQ(1, log.AddError(new KEL_ProcessOp(9)));
  EXPECT_EQ(2u, log.GetErrorCount());
  EXPECT_EQ((std::vector<std::string>{"COPY 09/03/2024 14:05:06 Cannot copy - /srv/a.txt (13) "
                                      "/srv/a.txt",
                                      "ERR 09/03/2024 14:05:06  "}),
            Lines(&log));
  char line[128];
  KEL_ProcessOp bare(9);
  // 3 for ERR, 10 for the date, 8 for the time, 4 separating spaces and the line end make 26. The
  // spaces around the empty description and name are written too.
  EXPECT_EQ(26u, bare.Serialize(line, sizeof(line), 1));
  EXPECT_STREQ("ERR 09/03/2024 14:05:06  \n", line);

  qrxtest::TempDir dir;
  const std::string path = dir / "process.log";
  ASSERT_EQ(1, log.SaveTextReport(path.c_str()));
  EXPECT_EQ(Lines(&log)[0] + "\n" + Lines(&log)[1] + "\n", qrxtest::ReadFile(path));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  {
    // A name with line breaks (and a backslash) stays one line and reads
    // back exactly through the line store's reader.
    KEL_ProcessLog forged(&user_);
    const std::string name = "/srv/x\nERR 09/03/2024 14:05:06 forged /etc\r\\y";
    ASSERT_EQ(1, forged.AddError(5, name.c_str(), "%s", "Cannot copy\nline"));
    const std::string one = dir / "forged.log";
    ASSERT_EQ(1, forged.SaveTextReport(one.c_str()));
    const std::string text = qrxtest::ReadFile(one);
    // The one line break left is the record's own end; those in the name and description are
    // escaped.
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n'));
    const std::string prefix = "COPY 09/03/2024 14:05:06 Cannot copy\\nline";
    ASSERT_EQ(0u, text.rfind(prefix, 0)) << text;
    std::string back;
    // The size less one leaves out the final line end, and reading starts right behind the
    // description, at the space before the name.
    ASSERT_EQ(1, KEL_StringStor::ReadName(text.data(), text.size() - 1, prefix.size(), &back));
    EXPECT_EQ(name, back);
  }
  {
    qrxtest::ReportCapture capture;
    const std::string bad = dir / "missing/process.log";
    EXPECT_EQ(0, log.SaveTextReport(bad.c_str()));
    EXPECT_TRUE(capture.Has("Cannot create debug report file - " + bad, 5));
  }

  // The buffer form: every entry without line end, one after the other.
  EXPECT_EQ(strlen("/srv/a.txt") + strlen("Cannot copy - /srv/a.txt (13)") + 30u + 30u,
            log.CalcDataLength());
  // CalcDataLength allows 30 bytes per entry on top of name and description: 10 + 29 + 30 + 30 =
  // 99.
  std::vector<char> buffer(log.CalcDataLength());
  ASSERT_EQ(1, log.FillBuffer(buffer.data(), buffer.size()));
  // Read as a C string, so FillBuffer must terminate it. The two lines take 65 + 25 = 90 of the 99
  // bytes.
  EXPECT_EQ(Lines(&log)[0] + Lines(&log)[1], std::string(buffer.data()));
  {
    qrxtest::ReportCapture capture;
    // 98 bytes would hold the text, yet the call is refused: the check is against the calculated
    // length.
    EXPECT_EQ(0, log.FillBuffer(buffer.data(), buffer.size() - 1));
    EXPECT_TRUE(capture.Has("Not enough space to copy operation log", 5));
  }
  ASSERT_EQ(1, log.Clear());
  EXPECT_EQ(0u, log.GetOperationCount());
}

TEST_F(ProcessLogTest, MaskingFollowsTheOptionWhenTheLogIsBuilt) {
  ASSERT_EQ(1, user_.SetAdvancedOption("Scramble File Names in Error Logs", 1));
  KEL_ProcessLog log(&user_);
  // Switching the option off now must not matter, because the log took its setting when it was
  // built.
  ASSERT_EQ(1, user_.SetAdvancedOption("Scramble File Names in Error Logs", 0));
  ASSERT_EQ(1, log.AddError(0, "/Data/report2.txt", "Cannot read"));
  EXPECT_STREQ("/XXXX/XXXXXX2.XXX", log.GetOperationList()->GetHead()->GetItem()->GetName());
}

TEST_F(ProcessLogTest, BothAppendPathsKeepTheNewestWithinTheMaximum) {
  user_.SetMaxTotalErrors(1);
  KEL_ProcessLog byEntry(&user_);
  KEL_ProcessLog byText(&user_);
  // The limit is twice the setting: 1 gives 2 here, and 50 gives 100 in the last test. With three
  // appends, e0 must go.
  ASSERT_EQ(2u, byText.GetMaxOperation());
  for (int i = 0; i < 3; ++i) {
    auto* op = new KEL_ProcessOp(1);
    op->SetDescription(("e" + std::to_string(i)).c_str());
    byEntry.AddError(op);
    byText.AddError(1, nullptr, "e%d", i);
  }
  for (KEL_ProcessLog* log : {&byEntry, &byText}) {
    ASSERT_EQ(2u, log->GetOperationCount());
    EXPECT_STREQ("e1", log->GetOperationList()->GetHead()->GetItem()->GetDescription());
    EXPECT_STREQ("e2", log->GetOperationList()->GetTail()->GetItem()->GetDescription());
  }
}

TEST_F(ProcessLogTest, StoredFormRoundTripAndPartialLoad) {
  KEL_ProcessLog log(&user_);
  log.AddError(11, "/srv/dir", "Access denied - %s", "/srv/dir");
  log.AddError(new KEL_ProcessOp(3));
  KEL_ConfigObj stored("ProcessLog");
  ASSERT_EQ(1, log.Serialize(&stored));
  ASSERT_EQ(2u, stored.GetFieldCount());
  const KEL_ConfigObj* second = stored.GetChildObj("1");
  ASSERT_NE(nullptr, second);
  // Empty texts are left out of the stored record, while the date is written regardless.
  EXPECT_EQ(0, second->IsFieldExists("Name"));
  EXPECT_EQ(0, second->IsFieldExists("Descr"));
  EXPECT_EQ(1, second->IsFieldExists("Date"));

  KEL_ProcessLog copy(&user_);
  // This record must vanish, as loading replaces the contents.
  copy.AddError(1, "x", "old");
  ASSERT_EQ(1, copy.Deserialize(&stored));
  EXPECT_EQ(Lines(&log), Lines(&copy));

  // Record 0 is still complete and gets loaded; record 1 then fails for want of its time, so the
  // call returns 0 with one record kept.
  stored.GetChildObj("1")->DeleteField("Time");
  EXPECT_EQ(0, copy.Deserialize(&stored));
  EXPECT_EQ(1u, copy.GetOperationCount());
}

TEST_F(ProcessLogTest, ConcurrentAppendsLoseNothing) {
  // Far above the 4000 appends, so no trimming can hide or explain a missing record.
  user_.SetMaxTotalErrors(100000);
  KEL_ProcessLog log(&user_);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kPerThread; ++i) {
        log.AddError(2, "/srv/file", "t%d-%d", t, i);
        if (i % 50 == 0) (void)log.GetOperationCount();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(static_cast<uint32_t>(kThreads * kPerThread), log.GetOperationCount());
  std::set<std::string> seen;
  for (auto* node = log.GetOperationList()->GetHead(); node; node = node->GetNext()) {
    seen.insert(node->GetItem()->GetDescription());
  }
  // Each text is unique by thread and index, so a duplicated or garbled record would show up here
  // even when the count is right.
  EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), seen.size());
}

TEST_F(ProcessLogTest, ConcurrentAppendsStayWithinTheMaximum) {
  user_.SetMaxTotalErrors(50);
  KEL_ProcessLog log(&user_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log] {
      for (int i = 0; i < 1000; ++i) log.AddError(2, nullptr, "failure %d", i);
    });
  }
  for (auto& thread : threads) thread.join();
  // 4000 appends compete for 100 places. Ending at exactly 100 means that racing threads neither
  // overfill the list nor trim it too far.
  EXPECT_EQ(100u, log.GetOperationCount());
}
