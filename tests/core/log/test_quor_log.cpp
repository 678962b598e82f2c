/*
 * Checks the message log: a list of records with running ids, filled by AddMessage, by
 * PushMessage, or by the global error callback through AddReport. Added messages are bounded by a
 * maximum that drops the oldest, and those of level 5 are counted as errors; pushed ones form a
 * queue outside both rules, emptied by PopMessage. Ids start at 0 and run on through drops, pops
 * and Clear, so a reader can poll for what is newer than the last id it saw. The tests also cover
 * threads, failing allocations and writes, and the text and stored forms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/log/KEL_QuorLog.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

// The fixed default date and time let tests compare whole output lines. snprintf cuts an overlong
// value to its field and terminates it.
tagKEL_ERROR_DESCR Record(uint32_t level, const char* text, const char* date = "05/03/2024",
                          const char* time = "07:08:09") {
  tagKEL_ERROR_DESCR r{};
  r.level = level;
  std::snprintf(r.date, sizeof r.date, "%s", date);
  std::snprintf(r.time, sizeof r.time, "%s", time);
  std::snprintf(r.text, sizeof r.text, "%s", text);
  return r;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void Add(KEL_QuorLog& log, uint32_t level, const char* text) {
  tagKEL_ERROR_DESCR r = Record(level, text);
  ASSERT_EQ(log.AddMessage(&r), 1);
}

std::vector<std::pair<uint32_t, std::string>> IdsAndTexts(const KEL_QuorLog& log) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const KEL_QuorLogEntry& e : log.GetMessageList()) out.emplace_back(e.id, e.record.text);
  return out;
}

// Hands every report to the log, as the main window's error callback does.
void FeedLog(void* context, int level, const char*, int, const char* text) {
  // The context is the log given at registration; the two unnamed parameters are not passed on.
  static_cast<KEL_QuorLog*>(context)->AddReport(static_cast<uint32_t>(level), text);
}

// Routes error reports into a log for the life of this object. Declare it after the log, so that
// it is destroyed first and no report can reach a dead log.
class CallbackToLog {
 public:
  // The member initialisers have run before this body, so they do not overwrite the callback and
  // context saved here.
  explicit CallbackToLog(KEL_QuorLog* log) { old_ = KEL_SetErrorCallback(FeedLog, log, &oldContext_); }
  ~CallbackToLog() { KEL_SetErrorCallback(old_, oldContext_); }

 private:
  KEL_ErrorCallback old_ = nullptr;
  void* oldContext_ = nullptr;
};

TEST(QuorLog, BoundDropsOldestAndIdsRunOnThroughClear) {
  KEL_QuorLog log(3, 0);
  EXPECT_EQ(log.GetLastMessageId(), KEL_LOG_NONE);
  // The five messages get ids 0 to 4; with room for three, ids 0 and 1 are dropped.
  for (const char* t : {"1", "2", "3", "4", "5"}) Add(log, 3, t);
  EXPECT_EQ(IdsAndTexts(log), (std::vector<std::pair<uint32_t, std::string>>{
                                  {2, "3"}, {3, "4"}, {4, "5"}}));
  EXPECT_EQ(log.GetLastMessageId(), 4u);
  tagKEL_ERROR_DESCR r{};
  // Positions count from the oldest message kept, unlike ids: position 2 is id 4, and position 3
  // is past the end.
  ASSERT_EQ(log.GetMessageByPos(2, &r), 1);
  EXPECT_STREQ(r.text, "5");
  EXPECT_EQ(log.GetMessageByPos(3, &r), 0);

  // Error count: level 5 only, back to 0 on Clear; ids keep counting.
  KEL_QuorLog errors(10, 0);
  Add(errors, 5, "a");
  Add(errors, 4, "b");
  Add(errors, 5, "c");
  EXPECT_EQ(errors.GetErrorCount(), 2u);
  EXPECT_EQ(errors.Clear(), 1);
  EXPECT_EQ(errors.GetErrorCount(), 0u);
  EXPECT_EQ(errors.GetMessageCount(), 0u);
  // Clear empties the list but not the id counter, so the next message gets 3 and a polling reader
  // does not miss it.
  EXPECT_EQ(errors.GetLastMessageId(), 2u);
  Add(errors, 3, "d");
  EXPECT_EQ(IdsAndTexts(errors), (std::vector<std::pair<uint32_t, std::string>>{{3, "d"}}));

  // A maximum of 0 keeps one message; lowering the maximum trims on the
  // next add.
  KEL_QuorLog one(0, 0);
  EXPECT_EQ(one.GetMaxDebugMessage(), 1u);
  Add(one, 3, "x");
  Add(one, 3, "y");
  EXPECT_EQ(IdsAndTexts(one), (std::vector<std::pair<uint32_t, std::string>>{{1, "y"}}));
  // The log still holds "3", "4" and "5". The add of "6" then removes two at once, not just one,
  // to get down to the new maximum.
  log.SetMaxDebugMessage(2);
  Add(log, 3, "6");
  EXPECT_EQ(IdsAndTexts(log), (std::vector<std::pair<uint32_t, std::string>>{
                                  {4, "5"}, {5, "6"}}));
}

TEST(QuorLog, GetNextMessageFiltersByIdAndLevel) {
  KEL_QuorLog log(10, 0);
  const uint32_t levels[] = {3, 5, 2, 4, 5};
  // Each text is the message's own id, which lets the loop below check text and id against the
  // same number.
  for (uint32_t i = 0; i < 5; ++i) Add(log, levels[i], std::to_string(i).c_str());

  // The search starts after the given id, and a level must match exactly, not as a minimum: after
  // id 1, level 5 passes over ids 2 and 3 and finds 4.
  struct {
    uint32_t after, level;
    int found;
    uint32_t id;
  } cases[] = {
      {KEL_LOG_NONE, KEL_LOG_ANY_LEVEL, 0, 0},  // not special: no id is greater
      {2, KEL_LOG_ANY_LEVEL, 1, 3},
      {0, 5, 1, 1},
      {1, 5, 1, 4},
      {4, 5, 0, 0},
      {0, 7, 0, 0},
  };
  for (const auto& c : cases) {
    tagKEL_ERROR_DESCR r{};
    uint32_t id = 99;
    ASSERT_EQ(log.GetNextMessage(c.after, c.level, &r, &id), c.found) << c.after << "/" << c.level;
    // On a miss only the return value is checked, not the outputs.
    if (c.found) {
      EXPECT_EQ(id, c.id);
      EXPECT_EQ(r.text, std::to_string(c.id));
    }
  }
}

TEST(QuorLog, EightThreadsAddingThroughTheErrorCallbackKeepTheLogConsistent) {
  constexpr uint32_t kThreads = 8, kPerThread = 500, kMax = 100;
  KEL_QuorLog log(kMax, 0);
  CallbackToLog feed(&log);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> readerSeen{0};
  // A console that polls for new messages while they arrive.
  std::thread reader([&] {
    uint32_t last = KEL_LOG_NONE;
    tagKEL_ERROR_DESCR r{};
    while (!done.load()) {
      uint32_t id = 0;
      // KEL_LOG_NONE would find nothing, so the first poll asks after id 0. Id 0 itself is
      // therefore not delivered to this reader.
      uint32_t after = last == KEL_LOG_NONE ? 0 : last;
      if (log.GetNextMessage(after, KEL_LOG_ANY_LEVEL, &r, &id)) {
        // Ids may jump when messages are dropped between polls, but must not repeat or go back.
        if (last != KEL_LOG_NONE && id <= last) ADD_FAILURE() << "id went back " << id;
        last = id;
        readerSeen.fetch_add(1);
      }
      (void)log.GetMessageList();
      (void)log.GetDataLength();
    }
  });
  std::vector<std::thread> writers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        // The writers do not touch the log directly; the report travels through the callback. Odd
        // i are errors, which makes exactly half of all messages.
        KEL_REPORT(i % 2 ? KEL_LEVEL_ERROR : KEL_LEVEL_WARNING, "t%u %u", t, i);
      }
    });
  }
  for (auto& w : writers) w.join();
  // Set after the writers are joined, so the reader polls for as long as messages arrive.
  done = true;
  reader.join();

  const uint32_t total = kThreads * kPerThread;
  EXPECT_EQ(log.GetMessageCount(), kMax);
  EXPECT_EQ(log.GetLastMessageId(), total - 1);
  // Dropping a message does not lower the error count: it is 2000 here, though only 100 messages
  // remain.
  EXPECT_EQ(log.GetErrorCount(), total / 2);
  EXPECT_GT(readerSeen.load(), 0u);
  // The newest kMax ids, without gaps; each thread's messages in its order.
  std::vector<KEL_QuorLogEntry> list = log.GetMessageList();
  std::map<unsigned, unsigned> lastOfThread;
  for (size_t i = 0; i < list.size(); ++i) {
    // With 4000 messages and room for 100, the list must run from id 3900 to 3999.
    EXPECT_EQ(list[i].id, total - kMax + i);
    unsigned t = 0, n = 0;
    ASSERT_EQ(std::sscanf(list[i].record.text, "t%u %u", &t, &n), 2) << list[i].record.text;
    auto it = lastOfThread.find(t);
    // A thread may have no message among the last 100, so only those found are compared, each with
    // the one before it from the same thread.
    if (it != lastOfThread.end()) {
      EXPECT_GT(n, it->second);
    }
    lastOfThread[t] = n;
  }
}

TEST(QuorLog, PushedMessagesArePoppedOnceAcrossThreads) {
  constexpr int kPushers = 4, kPoppers = 4, kPerPusher = 1000;
  KEL_QuorLog log(5, 0);  // the maximum does not apply to pushed messages
  std::atomic<int> popped{0};
  // One vector per popper, so results are stored without a lock.
  std::vector<std::vector<int>> seen(kPoppers);
  std::vector<std::thread> threads;
  for (int p = 0; p < kPushers; ++p) {
    threads.emplace_back([&log, p] {
      for (int i = 0; i < kPerPusher; ++i) {
        // Every message carries its own number from 0 to 3999, which makes a lost or doubled one
        // visible after sorting.
        EXPECT_EQ(log.PushMessage(3, "%d", p * kPerPusher + i), 1);
      }
    });
  }
  for (int c = 0; c < kPoppers; ++c) {
    threads.emplace_back([&, c] {
      tagKEL_ERROR_DESCR r{};
      // The shared count ends the loop. An empty log is no reason to stop, since pushers may still
      // be running.
      while (popped.load() < kPushers * kPerPusher) {
        if (log.PopMessage(&r)) {
          seen[c].push_back(std::atoi(r.text));
          popped.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<int> all;
  for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kPushers * kPerPusher));
  for (int i = 0; i < kPushers * kPerPusher; ++i) ASSERT_EQ(all[i], i);
  EXPECT_EQ(log.GetMessageCount(), 0u);
  EXPECT_EQ(log.GetErrorCount(), 0u);
  // Popping everything does not reset the ids.
  EXPECT_EQ(log.GetLastMessageId(), static_cast<uint32_t>(kPushers * kPerPusher - 1));
}

TEST(QuorLog, PushAndPopEdges) {
  qrxtest::ReportCapture reports;
  KEL_SetTestClockLocal(2024, 3, 5, 7, 8, 9);
  KEL_QuorLog log(2, 0);
  tagKEL_ERROR_DESCR r{};
  EXPECT_EQ(log.PopMessage(&r), 0);

  // Stamped with the current date and time; no bound, no error count.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(log.PushMessage(5, "push %d", i), 1);
  // Three messages stay although the maximum is 2, and level 5 does not raise the error count when
  // pushed.
  EXPECT_EQ(log.GetMessageCount(), 3u);
  EXPECT_EQ(log.GetErrorCount(), 0u);
  // Messages leave in the order they were pushed, oldest first.
  ASSERT_EQ(log.PopMessage(&r), 1);
  EXPECT_EQ(r.level, 5u);
  EXPECT_STREQ(r.date, "05/03/2024");
  EXPECT_STREQ(r.time, "07:08:09");
  EXPECT_STREQ(r.text, "push 0");

  EXPECT_EQ(log.PushMessage("", 3, "x"), 0);
  // The cast gives the argument the type of a message name, so the form taking a name is called
  // with null.
  EXPECT_EQ(log.PushMessage(static_cast<const char*>(nullptr), 3, "x"), 0);
  // Each refused name gives one report.
  EXPECT_EQ(reports.count(), 2u);
  EXPECT_TRUE(reports.Has("KEL_QuorLog::PushMessage: invalid message name", 5));
  EXPECT_EQ(log.PushMessage("named", 3, "y"), 1);

  // A long text is cut to 255 bytes without splitting a character.
  std::string longText = std::string(254, 'a') + "\xc3\xa4" + "tail";
  ASSERT_EQ(log.PushMessage(3, "%s", longText.c_str()), 1);
  ASSERT_EQ(log.GetMessageByPos(log.GetMessageCount() - 1, &r), 1);
  EXPECT_EQ(std::string(r.text), std::string(254, 'a'));
  // Shortening a text is not reported: the count is still that of the two refused names.
  EXPECT_EQ(reports.count(), 2u);
}

TEST(QuorLog, FailedAddIsReportedOnceIntoTheLogItself) {
  KEL_QuorLog log(10, 0);
  Add(log, 3, "before");
  CallbackToLog feed(&log);
  // The first record allocation fails; its report reaches the log through
  // the callback, which must not find the log locked.
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
  tagKEL_ERROR_DESCR r = Record(4, "lost");
  EXPECT_EQ(log.AddMessage(&r), 0);
  KEL_FaultDisarmAll();
  // The lost record used up no id, so the report about it gets id 1. It comes in at level 5 and is
  // counted as an error.
  EXPECT_EQ(IdsAndTexts(log), (std::vector<std::pair<uint32_t, std::string>>{
                                  {0, "before"}, {1, "Cannot alloc 284 bytes of memory"}}));
  EXPECT_EQ(log.GetErrorCount(), 1u);

  // Every allocation failing: the nested add fails quietly, no recursion.
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM, 0);
  EXPECT_EQ(log.AddMessage(&r), 0);
  KEL_FaultDisarmAll();
  // Neither the record nor the report about its failure could be stored, so the log is unchanged.
  EXPECT_EQ(log.GetMessageCount(), 2u);
}

TEST(QuorLog, TextOutputsWriteTheirLines) {
  qrxtest::TempDir dir;
  KEL_QuorLog log(10, 0);
  Add(log, 2, "debug line");
  Add(log, 3, "info line");
  Add(log, 4, "warn line");
  Add(log, 5, "error line");
  // Level 9 has no label of its own and is printed as UNN.
  Add(log, 9, "odd level");

  testing::internal::CaptureStdout();
  // Show leaves out the level 2 line, while the saved report below contains it.
  EXPECT_EQ(log.Show(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " I  05/03/2024 07:08:09 info line\n"
            " W  05/03/2024 07:08:09 warn line\n"
            "ERR 05/03/2024 07:08:09 error line\n"
            "UNN 05/03/2024 07:08:09 odd level\n");

  const std::string path = dir / "log.txt";
  ASSERT_EQ(log.SaveTextReport(path.c_str()), 1);
  EXPECT_EQ(qrxtest::ReadFile(path),
            " D  05/03/2024 07:08:09 debug line\n"
            " I  05/03/2024 07:08:09 info line\n"
            " W  05/03/2024 07:08:09 warn line\n"
            "ERR 05/03/2024 07:08:09 error line\n"
            "UNN 05/03/2024 07:08:09 odd level\n");

  // Each message counts its text plus 3 bytes: 47 + 15 = 62. The text written needs only one line
  // end per message and a terminator, 53 bytes.
  EXPECT_EQ(log.GetDataLength(), 10u + 9 + 9 + 10 + 9 + 5 * 3);
  std::string buffer(log.GetDataLength(), '#');
  qrxtest::ReportCapture reports;
  // One byte short of the calculated length is refused before anything is written, as the
  // untouched filler shows.
  EXPECT_EQ(log.FillBuffer(buffer.data(), buffer.size() - 1), 0);
  EXPECT_EQ(buffer, std::string(buffer.size(), '#'));
  EXPECT_TRUE(reports.Has("Not enough space to copy debug log", 5));
  ASSERT_EQ(log.FillBuffer(buffer.data(), buffer.size()), 1);
  // The buffer form holds the texts alone, without level, date or time.
  EXPECT_STREQ(buffer.c_str(), "debug line\ninfo line\nwarn line\nerror line\nodd level\n");

  // Failures: the file cannot be made; a line cannot be written.
  reports.Clear();
  const std::string missing = dir / "no/such/log.txt";
  EXPECT_EQ(log.SaveTextReport(missing.c_str()), 0);
  EXPECT_TRUE(reports.Has("Cannot create debug report file - " + missing, 5));
  // The third write fails as if the disk were full, so the save breaks off after it has begun
  // writing.
  KEL_FaultArm(KEL_FAULT_WRITE, 3, ENOSPC);
  EXPECT_EQ(log.SaveTextReport(path.c_str()), 0);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(reports.Has("Cannot save debug log - " + path, 5));
  // The failed save leaves the file saved before whole.
  EXPECT_EQ(qrxtest::ReadFile(path),
            " D  05/03/2024 07:08:09 debug line\n"
            " I  05/03/2024 07:08:09 info line\n"
            " W  05/03/2024 07:08:09 warn line\n"
            "ERR 05/03/2024 07:08:09 error line\n"
            "UNN 05/03/2024 07:08:09 odd level\n");
}

TEST(QuorLog, SerializeWritesTheNewestCountPlusOne) {
  KEL_QuorLog log(10, 0);
  for (int i = 0; i < 5; ++i) Add(log, 3, ("m" + std::to_string(i)).c_str());
  // A count of 3 stores the four newest, m1 to m4. Counts beyond the contents, and KEL_LOG_NONE,
  // store everything.
  struct {
    uint32_t count;
    std::vector<std::string> texts;
  } cases[] = {
      {0, {"m4"}},
      {1, {"m3", "m4"}},
      {3, {"m1", "m2", "m3", "m4"}},
      {4, {"m0", "m1", "m2", "m3", "m4"}},
      {7, {"m0", "m1", "m2", "m3", "m4"}},
      {KEL_LOG_NONE, {"m0", "m1", "m2", "m3", "m4"}},
  };
  for (const auto& c : cases) {
    KEL_ConfigObj object("Report");
    ASSERT_EQ(log.Serialize(&object, c.count), 1);
    ASSERT_EQ(object.GetFieldCount(), c.texts.size()) << c.count;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      std::string value;
      // Field names count from 0 in each stored object and are not message ids: with count 1,
      // field 0 holds m3.
      ASSERT_EQ(object.GetField(std::to_string(i).c_str(), &value), 1);
      EXPECT_EQ(value, "3 05/03/2024 07:08:09 " + c.texts[i]);
    }
  }
}

TEST(QuorLog, DeserializeParsesTokensSkipsEmptyTextsAndRoundTrips) {
  KEL_QuorLog log(10, 0);
  // Must be gone after the load, which replaces the contents.
  Add(log, 3, "old");
  KEL_ConfigObj object("Report");
  object.AddField("0", "4 01/02/2024 10:00:00   disk full");
  // Has level, date and time but no text, so it is skipped without failing the load. Its level 5
  // is not counted either.
  object.AddField("1", "5 01/02/2024 10:00:01");
  // Blanks and tabs before the text are dropped; the double space inside it and the trailing one
  // are kept.
  object.AddField("2", "5 01/02/2024 10:00:02 \t  gone  wrong ");
  ASSERT_EQ(log.Deserialize(&object), 1);
  std::vector<KEL_QuorLogEntry> list = log.GetMessageList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].record.level, 4u);
  EXPECT_STREQ(list[0].record.date, "01/02/2024");
  EXPECT_STREQ(list[0].record.time, "10:00:00");
  EXPECT_STREQ(list[0].record.text, "disk full");
  EXPECT_STREQ(list[1].record.text, "gone  wrong ");
  EXPECT_EQ(log.GetErrorCount(), 1u);

  // A field without its time stops the load; what was read stays.
  object.AddField("3", "3 01/02/2024");
  object.AddField("4", "3 01/02/2024 10:00:04 never read");
  // Fields 0 to 2 load as before and field 3 ends the load, so the complete field 4 is not
  // reached.
  EXPECT_EQ(log.Deserialize(&object), 0);
  EXPECT_EQ(log.GetMessageCount(), 2u);

  // Stored as a file and read back.
  qrxtest::TempDir dir;
  const std::string path = dir / "log.qzn";
  ASSERT_EQ(log.SaveQznReport(path.c_str()), 1);
  KEL_ConfigObj loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  KEL_QuorLog copy(10, 0);
  ASSERT_EQ(copy.Deserialize(&loaded), 1);
  std::vector<KEL_QuorLogEntry> back = copy.GetMessageList();
  // The partial load gave the log the same two records again, so the list taken earlier still
  // describes what was saved.
  ASSERT_EQ(back.size(), list.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].record.level, list[i].record.level);
    EXPECT_STREQ(back[i].record.date, list[i].record.date);
    EXPECT_STREQ(back[i].record.time, list[i].record.time);
    EXPECT_STREQ(back[i].record.text, list[i].record.text);
  }
}

}  // namespace
