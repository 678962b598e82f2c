/*
 * Checks four services whose state outlives a single call: the report callback, the last error,
 * the test clock and the armed faults. A report travels from KEL_REPORT, or from a function bound
 * to a unit and line, to the callback installed at that moment; ReportCapture collects the reports
 * and hands back to the earlier receiver when it goes out of scope. Since later tests in the
 * process would see leftovers, callbacks are put back, the test clock is cleared and faults are
 * disarmed at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

TEST(Report, CallbackReceivesLevelUnitLineAndFormattedText) {
  qrxtest::ReportCapture capture;
  // Callers often report first and look at errno afterwards, so a known value is set here and must
  // survive both reports.
  errno = EAGAIN;
  KEL_REPORT(5, "KEL_Foo::Bar: %s %ld", "failed", 42L);
  KEL_GetReportFunction("dir/KEL_Unit.cpp", 77)(4, "value %d", 7);
  EXPECT_EQ(errno, EAGAIN) << "reporting must keep the caller's errno";
  auto reports = capture.reports();
  // Fatal, because the checks below index both entries.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].level, 5);
  EXPECT_EQ(reports[0].text, "KEL_Foo::Bar: failed 42");
  EXPECT_EQ(reports[0].unit, "test_report.cpp");
  EXPECT_EQ(reports[1].unit, "KEL_Unit.cpp");
  EXPECT_EQ(reports[1].line, 77);
  EXPECT_EQ(reports[1].text, "value 7");
}

TEST(Report, LongTextIsDeliveredWholeAndNestedCapturesRestore) {
  qrxtest::ReportCapture outer;
  {
    qrxtest::ReportCapture inner;
    // Long enough that formatting into a modest fixed buffer would show as a shorter text.
    std::string big(5000, 'x');
    KEL_REPORT(3, "%s", big.c_str());
    ASSERT_EQ(inner.count(), 1u);
    EXPECT_EQ(inner.texts()[0].size(), 5000u);
  }
  KEL_REPORT(3, "after");
  // The outer capture holds just the later report: the inner one kept the long text to itself.
  EXPECT_EQ(outer.texts(), std::vector<std::string>{"after"});
}

TEST(Report, ConcurrentReportsAreAllDelivered) {
  qrxtest::ReportCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) KEL_REPORT(2, "t%d i%d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(capture.count(), 8u * 200u);
}

namespace {

// Counts entries and exits separately: while the two differ, a call is still inside the callback.
struct CallbackContext {
  std::atomic<int> calls{0};
  std::atomic<int> finished{0};
};

void SlowCallback(void* context, int, const char*, int, const char*) {
  auto* ctx = static_cast<CallbackContext*>(context);
  ctx->calls++;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  ctx->finished++;  // after the sleep: freed memory if uninstalling did not wait
}

// Uninstalls itself before it touches the context, so a wait for all running calls would wait for
// this very call and never return.
void ReplacesItself(void* context, int, const char*, int, const char*) {
  KEL_SetErrorCallback(nullptr, nullptr);
  static_cast<CallbackContext*>(context)->finished++;
}

}  // namespace

// The owner of a callback frees its context right after uninstalling it,
// while other threads are still reporting through it.
TEST(Report, UninstallingWaitsForCallsOfTheOldCallback) {
  // Installed first, so it is the previous callback that each round puts back.
  qrxtest::ReportCapture capture;
  for (int round = 0; round < 20; ++round) {
    auto* ctx = new CallbackContext;
    void* previousContext = nullptr;
    KEL_ErrorCallback previous = KEL_SetErrorCallback(&SlowCallback, ctx, &previousContext);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&stop] {
        while (!stop.load()) KEL_REPORT(2, "busy");
      });
    while (ctx->calls.load() < 8) std::this_thread::yield();
    // The reporting threads are still running here, so calls may be inside SlowCallback; this must
    // return only after they have left it.
    KEL_SetErrorCallback(previous, previousContext);
    EXPECT_EQ(ctx->calls.load(), ctx->finished.load()) << "a call was still running";
    // Freed before the threads are told to stop: a late call through the old callback would then
    // touch freed memory.
    delete ctx;
    stop = true;
    for (auto& th : threads) th.join();
  }
  EXPECT_GT(capture.count(), 0u) << "the reports went back to the capture";

  // A callback that uninstalls itself from inside does not wait for itself.
  CallbackContext self;
  void* previousContext = nullptr;
  KEL_ErrorCallback previous = KEL_SetErrorCallback(&ReplacesItself, &self, &previousContext);
  KEL_REPORT(2, "once");
  KEL_REPORT(2, "twice");
  // The first report removed the callback, so the second never reached it.
  EXPECT_EQ(self.finished.load(), 1);
  KEL_SetErrorCallback(previous, previousContext);
}

TEST(Report, ErrnoMapsOntoSystemCodes) {
  struct Case {
    int err;
    uint32_t code;
  } cases[] = {{ENOENT, 113}, {ENOTDIR, 107}, {EACCES, 109}, {EPERM, 109},
               {ENAMETOOLONG, 114}, {ENOSPC, 106}, {EROFS, 132}, {EBUSY, 111},
               {ELOOP, 135}, {EEXIST, 128}, {ENOTEMPTY, 127}, {EIO, 118}};
  for (const auto& c : cases) {
    EXPECT_EQ(KEL_SetLastErrorFromErrno(c.err), c.code) << c.err;
    // EACCES and EPERM share code 109, so only the system error number kept beside it can tell
    // them apart.
    EXPECT_EQ(KEL_GetLastError(), c.code);
    EXPECT_EQ(KEL_GetLastOsError(), c.err);
  }
  // The last error belongs to the calling thread.
  KEL_SetLastError(109);
  // A new thread starts with no error, and its look leaves this thread's 109 alone.
  std::thread([] { EXPECT_EQ(KEL_GetLastError(), 0u); }).join();
  EXPECT_EQ(KEL_GetLastError(), 109u);
}

TEST(Clock, TestClockFixesNowAndLocalFields) {
  // Half a minute before the end of a leap day: advancing by 30 s must reach 1 March, and not
  // before.
  int64_t epoch = KEL_SetTestClockLocal(2024, 2, 29, 23, 59, 30);
  EXPECT_EQ(KEL_Now(), epoch);
  tagKEL_DATE d{};
  tagKEL_TIME t{};
  KEL_GetCurrentDate(&d);
  KEL_GetCurrentTime(&t);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(d.dayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.second, 30);
  KEL_AdvanceTestClock(30);
  KEL_GetCurrentDate(&d);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 1);
  // Summer time in the tests' zone: local noon is 10:00 UTC.
  int64_t summer = KEL_SetTestClockLocal(2026, 7, 1, 12, 0, 0);
  EXPECT_EQ(summer % 86400, 10 * 3600);
  KEL_ClearTestClock();
  EXPECT_FALSE(KEL_IsTestClockSet());
  // Back on the real clock; the tolerance covers a second that turns between the two readings.
  EXPECT_NEAR(static_cast<double>(KEL_Now()), static_cast<double>(time(nullptr)), 2.0);
}

TEST(FaultInject, FailsTheNthCallsOnly) {
  // Armed from the third call on, for two calls: calls 1 and 2 pass, 3 and 4 give EACCES, 5 and 6
  // pass again.
  KEL_FaultArm(KEL_FAULT_OPEN, 3, EACCES, 2);
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(KEL_FaultHit(KEL_FAULT_OPEN));
  EXPECT_EQ(got, (std::vector<int>{0, 0, EACCES, EACCES, 0, 0}));
  // Arming one operation leaves the others alone.
  EXPECT_EQ(KEL_FaultHit(KEL_FAULT_READ), 0);
  // With a count of 0 the fault does not run out; it lasts until it is disarmed.
  KEL_FaultArm(KEL_FAULT_READ, 1, EIO, 0);
  EXPECT_EQ(KEL_FaultHit(KEL_FAULT_READ), EIO);
  EXPECT_EQ(KEL_FaultHit(KEL_FAULT_READ), EIO);
  KEL_FaultDisarmAll();
  EXPECT_EQ(KEL_FaultHit(KEL_FAULT_READ), 0);
}
