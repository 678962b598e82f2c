// Descriptors closed on a thread of their own: every one handed over is
// closed once Finish returns, whether the callers had to wait for room (a
// small limit) or a long queue was still waiting at Finish (a large one);
// the thread starts again after a Finish.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "platform/file/KEL_CloseBehind.h"

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(CloseBehind, EveryDescriptorHandedOverIsClosedWhenFinishReturns) {
  struct Case {
    size_t limit;
    int perCaller;
  };
  for (const Case& c : {Case{4, 50}, Case{100000, 200}}) {
    SCOPED_TRACE(c.limit);
    KEL_CloseBehind closer(c.limit);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::vector<std::vector<int>> handed(4);
      std::vector<std::thread> callers;
      for (auto& mine : handed) {
        callers.emplace_back([&closer, &mine, &c] {
          // All opened first (a number is not reused before its close),
          // then handed over as fast as they go.
          for (int i = 0; i < c.perCaller; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            mine.push_back(fd);
          }
          for (int fd : mine) closer.Close(fd);
        });
      }
      for (auto& caller : callers) caller.join();
      closer.Finish();
      size_t count = 0;
      for (const auto& mine : handed) {
        count += mine.size();
        for (int fd : mine) EXPECT_FALSE(IsOpen(fd)) << fd;
      }
      EXPECT_EQ(count, 4u * static_cast<size_t>(c.perCaller));
    }
    // Nothing handed over: Finish has nothing to wait for; a negative
    // value is not a descriptor.
    closer.Close(-1);
    closer.Finish();
  }
}

}  // namespace
