#include "core/pipeline/KEL_HeldFolder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace {

constexpr uint64_t kSpareDescriptors = 256;
constexpr uint64_t kMaxHeld = 4096;

std::atomic<uint32_t> g_held{0};
// -1: not worked out yet.
std::atomic<int64_t> g_limit{-1};

uint32_t DefaultLimit() {
  struct rlimit limit {};
  uint64_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    soft = limit.rlim_cur;
  const uint64_t spare = soft > kSpareDescriptors ? soft - kSpareDescriptors : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(spare / 4, kMaxHeld));
}

}  // namespace

KEL_HeldFolder::~KEL_HeldFolder() {
  if (m_fd >= 0) ::close(m_fd);
  g_held.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t KEL_HeldFolder::GetLimit() {
  int64_t limit = g_limit.load(std::memory_order_relaxed);
  if (limit < 0) {
    limit = DefaultLimit();
    g_limit.store(limit, std::memory_order_relaxed);
  }
  return static_cast<uint32_t>(limit);
}

void KEL_HeldFolder::SetLimit(int64_t limit) {
  g_limit.store(limit < 0 ? static_cast<int64_t>(DefaultLimit()) : limit,
                std::memory_order_relaxed);
}

uint32_t KEL_HeldFolder::GetHeldCount() { return g_held.load(std::memory_order_relaxed); }

KEL_HeldFolderRef KEL_HeldFolder::Adopt(int fd, bool viaLink) {
  if (fd < 0) return nullptr;
  const uint32_t limit = GetLimit();
  uint32_t held = g_held.load(std::memory_order_relaxed);
  do {
    if (held >= limit) return nullptr;
  } while (!g_held.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
  std::unique_ptr<KEL_HeldFolder> folder(new (std::nothrow) KEL_HeldFolder(fd, viaLink));
  if (!folder) {
    g_held.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  try {
    // Taken from a unique_ptr, the folder stays ours if the control block
    // cannot be made (from a plain pointer it would be deleted, closing the
    // descriptor the caller is told it keeps).
    return KEL_HeldFolderRef(std::move(folder));
  } catch (...) {
    // The caller keeps its descriptor; the count drops with the folder.
    folder->m_fd = -1;
    return nullptr;
  }
}
