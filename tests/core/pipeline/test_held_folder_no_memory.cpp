// A folder that cannot get its shared count (memory runs out) is not held:
// the caller keeps its descriptor, open, and the held count is unchanged.
// It replaces the global operator new, so it is a test program of its own
// (every *_no_memory.cpp is): no other case runs on these operators.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "core/pipeline/KEL_HeldFolder.h"

#if defined(__SANITIZE_THREAD__)
#define QRX_OWN_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QRX_OWN_OPERATOR_NEW 0
#endif
#endif
#ifndef QRX_OWN_OPERATOR_NEW
#define QRX_OWN_OPERATOR_NEW 1
#endif

#if QRX_OWN_OPERATOR_NEW
namespace {
// Counts down the allocations of this thread; the one reaching zero fails.
thread_local int t_failAfter = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (t_failAfter >= 0 && t_failAfter-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The forms a sanitizer's run-time would otherwise supply are replaced too,
// so what one of them allocates is never freed by the other.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(HeldFolderNoMemory, ACountThatCannotBeMadeLeavesTheDescriptorWithTheCaller) {
  // The first allocation is the folder, the second its shared count; fail
  // the one or the other.
  for (int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t before = KEL_HeldFolder::GetHeldCount();
    t_failAfter = failing;
    KEL_HeldFolderRef folder = KEL_HeldFolder::Adopt(fd);
    t_failAfter = -1;
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), before);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
    ::close(fd);
  }
}
#endif
