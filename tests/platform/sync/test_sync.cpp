/*
 * Checks the sync wrappers from the outside: first that events, semaphores, mutexes and threads
 * answer a wait the same way, then the rules peculiar to each. Small adapters put an object into a
 * known state behind one interface, so a single table of cases can drive them all. The later tests
 * use the wrappers directly, with helper threads supplying the second party and atomics carrying
 * results back. Captured reports are compared with the expected warnings and errors. Objects
 * shared with a thread are declared before it or outside its scope, because the thread may use
 * them until it has been waited for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Mutex.h"
#include "platform/sync/KEL_Semaphore.h"
#include "platform/sync/KEL_Thread.h"
#include "platform/sync/KEL_ThreadObj.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

// One object in a known state: Wait forwards to the object's wait, Signal
// makes it signalled from another thread's point of view.
class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual int Wait(uint32_t ms) = 0;
  virtual void Signal() = 0;
};

// Needs no helper thread, because an event can be created in either state. With manual 0 the first
// successful Wait also consumes the signal, so an adapter is good for one signalled case only.
class EventWaitable : public Waitable {
 public:
  EventWaitable(int manual, bool signalled) : m_event(manual, signalled ? 1 : 0) {}
  int Wait(uint32_t ms) override { return m_event.Wait(ms); }
  void Signal() override { m_event.Set(); }

 private:
  KEL_Event m_event;
};

class SemaphoreWaitable : public Waitable {
 public:
  // A count of 1 lets one Wait through and 0 makes it block. The maximum of 3 leaves room for the
  // Release in Signal from either start.
  explicit SemaphoreWaitable(bool signalled) : m_semaphore(signalled ? 1 : 0, 3) {}
  int Wait(uint32_t ms) override { return m_semaphore.Wait(ms); }
  void Signal() override { m_semaphore.Release(); }

 private:
  KEL_Semaphore m_semaphore;
};

// Not signalled: another thread holds the mutex until Signal.
class MutexWaitable : public Waitable {
 public:
  // Signalled simply means unlocked, so no thread is needed then. Otherwise a helper takes the
  // lock and the constructor waits for `locked`; without that a Wait(0) could win the mutex before
  // the helper had it.
  explicit MutexWaitable(bool signalled) {
    if (signalled) return;
    std::promise<void> locked;
    m_holder = std::thread([this, &locked] {
      m_mutex.Lock(KEL_INFINITE);
      locked.set_value();
      // Signal cannot unlock by itself, since the mutex belongs to the thread that locked it. It
      // fulfils this promise instead, and the holder does the unlocking.
      m_release.get_future().wait();
      m_mutex.Unlock();
    });
    locked.get_future().wait();
  }
  // A case that ends in a timeout never signals, so the holder still waits on m_release here.
  // Joining it without Signal first would hang.
  ~MutexWaitable() override {
    if (m_holder.joinable()) {
      Signal();
      m_holder.join();
    }
  }
  int Wait(uint32_t ms) override { return m_mutex.Lock(ms); }
  void Signal() override {
    // A promise takes one value and throws on a second. The exchange lets both the test's
    // signaller and the destructor call Signal, with only the first one getting through.
    if (!m_released.exchange(true)) m_release.set_value();
  }

 private:
  KEL_Mutex m_mutex;
  std::promise<void> m_release;
  std::atomic<bool> m_released{false};
  std::thread m_holder;
};

// Not signalled: the thread runs until Signal; signalled: it has ended.
class ThreadWaitable : public Waitable {
 public:
  // For the signalled case m_go starts set, so the body returns at once. The constructor then
  // spins until the thread has ended, because a Wait(0) made too early would time out.
  explicit ThreadWaitable(bool signalled)
      : m_go(1, signalled ? 1 : 0), m_thread(&ThreadWaitable::Body, this) {
    m_thread.Start();
    if (signalled) {
      while (m_thread.IsRunning()) std::this_thread::yield();
    }
  }
  // The body waits without limit. If m_go were not set here, the destructor of m_thread would wait
  // for a thread that cannot end.
  ~ThreadWaitable() override { m_go.Set(); }
  int Wait(uint32_t ms) override { return m_thread.Wait(ms); }
  void Signal() override { m_go.Set(); }

 private:
  static uint32_t Body(void* self) {
    static_cast<ThreadWaitable*>(self)->m_go.Wait(KEL_INFINITE);
    return 0;
  }
  // Manual and declared before m_thread: it stays set for a body that comes to its wait late, and
  // it still exists while the thread is being waited for.
  KEL_Event m_go;
  KEL_Thread m_thread;  // destroyed first, after m_go was set
};

// Pairs a name for the trace with a factory. A new object for each case keeps a consumed signal or
// a locked mutex from reaching the next one.
struct Kind {
  const char* name;
  std::function<std::unique_ptr<Waitable>(bool signalled)> make;
};

}  // namespace

// Runs seven cases on each of five kinds, 35 waits in all. The infinite wait on an unsignalled
// object is paired with a later signal, since it could not return otherwise; the 10000 ms case
// shows that a signal also ends a bounded wait early.
TEST(SyncWait, EveryObjectGivesOneWhenSignalledAndFifteenOnTimeout) {
  const std::vector<Kind> kinds = {
      {"manual event", [](bool s) { return std::make_unique<EventWaitable>(1, s); }},
      {"auto event", [](bool s) { return std::make_unique<EventWaitable>(0, s); }},
      {"semaphore", [](bool s) { return std::make_unique<SemaphoreWaitable>(s); }},
      {"mutex", [](bool s) { return std::make_unique<MutexWaitable>(s); }},
      {"thread", [](bool s) { return std::make_unique<ThreadWaitable>(s); }},
  };
  struct Case {
    bool signalled;
    uint32_t ms;
    bool signalLater;  // another thread signals 30 ms into the wait
    int expected;
  };
  const Case cases[] = {
      {true, 0, false, KEL_WAIT_SIGNALLED},       {true, 50, false, KEL_WAIT_SIGNALLED},
      {true, KEL_INFINITE, false, KEL_WAIT_SIGNALLED},
      {false, 0, false, KEL_WAIT_TIMEOUT},        {false, 50, false, KEL_WAIT_TIMEOUT},
      {false, KEL_INFINITE, true, KEL_WAIT_SIGNALLED},
      {false, 10000, true, KEL_WAIT_SIGNALLED},
  };
  for (const Kind& kind : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + (c.signalled ? " signalled" : " not signalled") +
                   " ms=" + std::to_string(c.ms));
      auto object = kind.make(c.signalled);
      std::thread signaller;
      if (c.signalLater) {
        signaller = std::thread([&object] {
          KEL_Sleep(30);
          object->Signal();
        });
      }
      uint64_t before = KEL_GetTickCount64();
      EXPECT_EQ(object->Wait(c.ms), c.expected);
      uint64_t spent = KEL_GetTickCount64() - before;
      if (c.expected == KEL_WAIT_TIMEOUT) {
        // Both readings are whole milliseconds, so a full wait can look up to one shorter than it
        // was: for 50 ms a reading of 49 passes and 48 fails. There is no upper bound, as a busy
        // machine may wake the thread late.
        EXPECT_GE(spent + 1, c.ms) << "returned before its time";
      }
      // The signaller holds a reference to `object`, so it must be over before this round's object
      // is destroyed. Destroying a joinable std::thread would also end the process.
      if (signaller.joinable()) signaller.join();
    }
  }
}

// Wait(0) serves as a probe that never blocks. On the auto event the probe itself takes the
// signal, so the second one times out, while the manual event answers the same until Reset.
TEST(SyncSemantics, EventsResetAsTheirKindSays) {
  KEL_Event manual(1, 0);
  KEL_Event automatic(0, 0);
  ASSERT_TRUE(manual.IsValid() && automatic.IsValid());
  manual.Set();
  automatic.Set();
  EXPECT_EQ(manual.Wait(0), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(manual.Wait(0), KEL_WAIT_SIGNALLED) << "a manual event stays signalled";
  EXPECT_EQ(manual.GetState(), 1);
  EXPECT_EQ(automatic.Wait(0), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(automatic.Wait(0), KEL_WAIT_TIMEOUT) << "an auto event is consumed by one wait";
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), KEL_WAIT_TIMEOUT);
  EXPECT_EQ(manual.GetState(), 0);
}

// One Set comes about 50 ms into two waits of up to 400 ms; the loser must run into its timeout,
// which also bounds the test. The count stays 1 even if a waiter starts late, because an auto
// event keeps its signal until a wait takes it.
TEST(SyncSemantics, AutoEventReleasesExactlyOneOfTwoWaiters) {
  KEL_Event event(0, 0);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    if (event.Wait(400) == KEL_WAIT_SIGNALLED) ++woken;
  };
  std::thread a(waiter), b(waiter);
  KEL_Sleep(50);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
}

// The count goes 1, 2 after the first release, stays 2 after the refused one, and falls to 1 with
// the wait. Releasing 2 would give 3 and is refused whole rather than filled up to 2; releasing 0
// is refused too.
TEST(SyncSemantics, SemaphoreRefusesAReleaseBeyondItsMaximum) {
  KEL_Semaphore semaphore(1, 2);
  // Starts at a value no count can have, so the 1 read later proves that Release wrote the count
  // from before the call.
  int32_t previous = -1;
  EXPECT_EQ(semaphore.Release(1, &previous), 1);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(semaphore.Release(), 0) << "count 2 is the maximum";
  EXPECT_EQ(semaphore.GetCount(), 2) << "a refused release changes nothing";
  EXPECT_EQ(semaphore.Wait(0), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(semaphore.Release(2), 0) << "1 + 2 is above the maximum";
  EXPECT_EQ(semaphore.Release(0), 0);
  EXPECT_EQ(semaphore.GetCount(), 1);
}

TEST(SyncSemantics, MutexIsRecursiveAndOwnedByItsThread) {
  KEL_Mutex mutex;
  ASSERT_EQ(mutex.Lock(0), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(mutex.Lock(0), KEL_WAIT_SIGNALLED) << "the owner may lock again";
  int otherLock = 0, otherUnlock = 0;
  // Joining in the same statement settles both results before they are read, so plain ints are
  // enough.
  std::thread([&] {
    otherUnlock = mutex.Unlock();
    // The test thread holds the mutex twice at this point. The refused Unlock must not have
    // lowered that, so the attempt runs out after 20 ms.
    otherLock = mutex.Lock(20);
  }).join();
  EXPECT_EQ(otherUnlock, 0) << "only the owner unlocks";
  EXPECT_EQ(otherLock, KEL_WAIT_TIMEOUT);
  EXPECT_EQ(mutex.Unlock(), 1);
  EXPECT_EQ(mutex.Unlock(), 1);
  EXPECT_EQ(mutex.Unlock(), 0) << "not held any more";
  // After two locks and two unlocks the mutex has to be free for another thread. It is given back
  // there, because the test thread could not unlock it.
  std::thread([&] {
    otherLock = mutex.Lock(0);
    mutex.Unlock();
  }).join();
  EXPECT_EQ(otherLock, KEL_WAIT_SIGNALLED);
}

TEST(SyncThread, RunsOnceAndKeepsItsExitCode) {
  // Declared before the thread, so it still exists whenever the body writes through the pointer.
  std::atomic<int> runs{0};
  KEL_Thread thread(
      [](void* arg) -> uint32_t {
        ++*static_cast<std::atomic<int>*>(arg);
        return 42;
      },
      &runs);
  ASSERT_TRUE(thread.IsValid());
  uint32_t code = 0;
  EXPECT_EQ(thread.GetExitCode(&code), 0) << "not started";
  ASSERT_EQ(thread.Start(), 1);
  // The body may still be running or already over at this moment. A second start is refused in
  // both situations, and the run count of 1 confirms it below.
  EXPECT_EQ(thread.Start(), 0) << "a thread starts once";
  ASSERT_EQ(thread.Wait(KEL_INFINITE), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(thread.GetExitCode(&code), 1);
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(thread.IsRunning(), 0);
  EXPECT_EQ(runs.load(), 1);
}

// The body sleeps longer than the destructor waits before it warns. `finished` is read right after
// the inner scope, so it can be true only if the destructor went on waiting after its report. That
// report comes once, however long the rest takes.
TEST(SyncThread, DestructorReportsATimeoutAndStillWaitsForTheThread) {
  qrxtest::ReportCapture capture;
  std::atomic<bool> finished{false};
  {
    KEL_Thread thread(
        [](void* arg) -> uint32_t {
          KEL_Sleep(1300);
          static_cast<std::atomic<bool>*>(arg)->store(true);
          return 0;
        },
        &finished);
    ASSERT_EQ(thread.Start(), 1);
  }
  EXPECT_TRUE(finished.load()) << "the thread must not outlive its object";
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_TRUE(capture.Has("Thread exit timeout.", KEL_LEVEL_WARNING));
  EXPECT_EQ(capture.reports()[0].unit, "KEL_Sync");
}

// Covers two silent endings: a body that returns quickly, and an object that was never started,
// whose destructor has no thread to wait for.
TEST(SyncThread, QuickThreadEndsWithoutReport) {
  qrxtest::ReportCapture capture;
  {
    KEL_Thread thread([](void*) -> uint32_t { return 0; }, nullptr);
    ASSERT_EQ(thread.Start(), 1);
  }
  {
    KEL_Thread never([](void*) -> uint32_t { return 0; }, nullptr);
  }
  EXPECT_EQ(capture.count(), 0u);
}

// Makes the creation of each wrapper fail in turn. The constructor reports the failure and leaves
// an object that can still be called, with every call giving 0.
TEST(SyncCreation, EachWrapperReportsItsPlatformObjectThatCannotBeMade) {
  struct Case {
    const char* message;
    std::function<int()> makeAndUse;  // valid flag + 10 * (first member's result)
  };
  const Case cases[] = {
      {"Cannot create KEL_VirtualEvent",
       [] {
         KEL_Event e(1, 1);
         return e.IsValid() + 10 * e.Wait(0) + e.Set();
       }},
      {"Cannot create KEL_VirtualMutex",
       [] {
         KEL_Mutex m;
         return m.IsValid() + 10 * m.Lock(0) + m.Unlock();
       }},
      {"Cannot create KEL_VirtualSemaphore",
       [] {
         KEL_Semaphore s(1, 2);
         return s.IsValid() + 10 * s.Wait(0) + s.Release();
       }},
      {"Cannot create KEL_VirtualThread",
       [] {
         KEL_Thread t([](void*) -> uint32_t { return 0; }, nullptr);
         return t.IsValid() + 10 * t.Wait(0) + t.Start();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    qrxtest::ReportCapture capture;
    // Armed after the capture exists and disarmed straight after the use, so that neither the
    // capture's set-up nor the checks below run into the fault.
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
    EXPECT_EQ(c.makeAndUse(), 0) << "invalid, and every member fails";
    KEL_FaultDisarmAll();
    // One report for the whole sequence: creation reports, and the calls on the invalid object add
    // nothing.
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.Has(c.message, KEL_LEVEL_ERROR));
  }
  qrxtest::ReportCapture capture;
  // No fault is armed here. The arguments alone make creation fail, 3 of at most 2, with the same
  // message as a failed allocation.
  KEL_Semaphore impossible(3, 2);
  EXPECT_EQ(impossible.IsValid(), 0) << "initial count above the maximum";
  EXPECT_TRUE(capture.Has("Cannot create KEL_VirtualSemaphore"));
}

namespace {

// Counts loops until stopped; a run ends on its own every `selfEndAfter` loops.
class CountingThread : public KEL_ThreadObj {
 public:
  // The default stands for a run that never ends by itself: 2^30 loops of 5 ms take about 62 days.
  explicit CountingThread(int selfEndAfter = 1 << 30) : m_selfEndAfter(selfEndAfter) {}
  // The thread has to be stopped in this destructor. By the time the base class destructor runs,
  // m_loops and this class's ThreadFunc are gone, and a running body would use them.
  ~CountingThread() override { Unlock("CountingThread"); }
  uint32_t ThreadFunc() override {
    SetStatus(1);
    // The wait is both the pace of the loop and its stop check: a timeout means go on, a set stop
    // event ends the run within one wait.
    while (GetStopEvent()->Wait(5) == KEL_WAIT_TIMEOUT) {
      // m_loops is not reset between runs, so the remainder marks the end of each one. With 2, the
      // first run breaks at 2 and the second at 4.
      if (++m_loops % m_selfEndAfter == 0) break;
    }
    SetStatus(2);
    return 0;
  }
  std::atomic<int> m_loops{0};
  const int m_selfEndAfter;
};

}  // namespace

// Lock starts the thread and gives 1 again while it runs; Unlock sets the stop event and waits.
// Status 2 is the body's last step, so finding it right after Unlock shows that the wait was real.
TEST(SyncThreadObj, LockStartsUnlockStopsAndWaits) {
  CountingThread worker;
  ASSERT_TRUE(worker.IsValid());
  EXPECT_EQ(worker.Wait(0), 0) << "no thread yet";
  EXPECT_EQ(worker.NeedWindowsCOM(), 0);
  ASSERT_EQ(worker.Lock(), 1);
  EXPECT_EQ(worker.Lock(), 1) << "already running";
  while (worker.m_loops.load() < 3) KEL_Sleep(1);
  EXPECT_EQ(worker.Wait(0), KEL_WAIT_TIMEOUT);
  EXPECT_EQ(worker.Unlock("test"), 1);
  EXPECT_EQ(worker.GetStatus(), 2u) << "Unlock returns after the body ended";
  EXPECT_EQ(worker.GetStopEvent()->GetState(), 1);

  // A second run starts with the stop event cleared.
  int before = worker.m_loops.load();
  // If Lock left the stop event set, the body would leave at its first wait and the loop below
  // would never see three more counts.
  ASSERT_EQ(worker.Lock(), 1);
  while (worker.m_loops.load() < before + 3) KEL_Sleep(1);
  worker.Unlock("test");
}

// No Unlock comes between the runs. Lock must notice that the earlier thread has ended and start a
// new one, instead of answering as for a running thread.
TEST(SyncThreadObj, ARunThatEndedOnItsOwnCanBeStartedAgain) {
  CountingThread worker(2);
  ASSERT_EQ(worker.Lock(), 1);
  ASSERT_EQ(worker.Wait(KEL_INFINITE), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(worker.m_loops.load(), 2);
  ASSERT_EQ(worker.Lock(), 1);
  ASSERT_EQ(worker.Wait(KEL_INFINITE), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(worker.m_loops.load(), 4);
}

namespace {

// Stops itself from inside its body, then keeps running a little: the stop
// only sets the event; the owner collects the thread afterwards.
class SelfStoppingThread : public KEL_ThreadObj {
 public:
  ~SelfStoppingThread() override { Unlock("SelfStoppingThread"); }
  uint32_t ThreadFunc() override {
    // Waiting for itself would never end, so Unlock on the object's own thread gives 0. The result
    // also tells the test that the body has come this far, as it replaces the initial -1.
    m_selfStop = Unlock("SelfStoppingThread::ThreadFunc");
    m_sawStop = GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED;
    KEL_Sleep(20);
    m_written = 42;  // would land in freed memory if the object were let go
    return 7;
  }
  std::atomic<int> m_selfStop{-1};
  std::atomic<bool> m_sawStop{false};
  // Needs no atomic: the owner reads it only after its own Unlock has waited for the thread.
  int m_written = 0;
};

// Lives outside the thread object, so the body can still report through it after deleting that
// object.
struct SelfDeleting {
  KEL_Thread* thread = nullptr;
  std::atomic<bool> deleted{false};
};

}  // namespace

// The worker's own Unlock gives 0, while the owner's gives 1 and outlasts the 20 ms sleep, so 42
// is already written. The second part covers a thread that deletes its KEL_Thread from inside the
// body, where the destructor must not wait.
TEST(SyncThreadObj, AThreadThatStopsItselfIsRefusedAndCollectedByItsOwner) {
  qrxtest::ReportCapture capture;
  {
    SelfStoppingThread worker;
    ASSERT_EQ(worker.Lock(), 1);
    while (worker.m_selfStop.load() < 0) KEL_Sleep(1);
    EXPECT_EQ(worker.m_selfStop.load(), 0);
    EXPECT_EQ(worker.Unlock("test"), 1);
    EXPECT_EQ(worker.m_written, 42) << "the owner's Unlock waited for the body";
    // Read only once the body has ended: it sets this just after its own stop.
    EXPECT_TRUE(worker.m_sawStop.load());
  }
  EXPECT_FALSE(capture.Has("Thread exit timeout."));
  EXPECT_TRUE(capture.HasSubstring("stops its own thread"));

  // A thread that destroys its own thread object is let go at once, without
  // a false timeout, and writes nothing into the freed object.
  SelfDeleting ctx;
  ctx.thread = new KEL_Thread(
      [](void* arg) -> uint32_t {
        auto* c = static_cast<SelfDeleting*>(arg);
        delete c->thread;
        c->deleted = true;
        return 3;
      },
      &ctx);
  ASSERT_EQ(ctx.thread->Start(), 1);
  while (!ctx.deleted.load()) KEL_Sleep(1);
  // `deleted` is set before the body returns. The pause lets the thread finish, so that a late
  // report still falls into the capture.
  KEL_Sleep(20);
  EXPECT_FALSE(capture.Has("Thread exit timeout."));
}
