#include "platform/dir/KEL_StatAhead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dir/KEL_StatHelpers.h"

namespace {

// A helper that ran out of folders looks for the next one this long
// before it sleeps, and the walking thread waits this long for a chunk
// before it sleeps: a folder's files take about that long, and waking a
// sleeping thread costs more than the look.
constexpr auto kStatAheadSpin = std::chrono::microseconds(200);
constexpr auto kChunkSpin = std::chrono::microseconds(50);

// Spins (yielding now and then) until `ready` or `budget` has passed.
template <class Ready>
bool SpinFor(std::chrono::microseconds budget, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + budget;
  for (unsigned round = 0;; ++round) {
    if (ready()) return true;
    if ((round & 63) == 63) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::yield();
    }
  }
}

}  // namespace

// One folder's reads: its items cut into chunks, claimed in order by the
// helpers and the walking thread alike.
struct KEL_StatAhead::Folder::State {
  int dirFd = -1;
  bool birthTime = false;
  Item* items = nullptr;
  size_t count = 0;
  size_t chunkSize = 1;
  size_t chunks = 0;
  std::atomic<size_t> next{0};
  std::unique_ptr<std::atomic<uint8_t>[]> done;
  std::atomic<bool> waiting{false};  // the walking thread sleeps on a chunk
  uint32_t busy = 0;                 // helpers inside (under the shared mutex)
  bool finishing = false;            // the Folder goes (under the shared mutex)

  void ReadChunk(size_t chunk) {
    const size_t end = std::min(count, (chunk + 1) * chunkSize);
    for (size_t i = chunk * chunkSize; i < end; ++i) {
      Item& item = items[i];
      int err = 0;
      item.err = kel_dir::StatEntry(dirFd, item.name, item.name, birthTime ? 1 : 0, &item.info,
                                    &err)
                     ? 0
                     : (err ? err : EIO);
    }
    done[chunk].store(1);
  }
};

struct KEL_StatAhead::Shared {
  unsigned maxHelpers = 0;
  std::mutex mutex;
  std::condition_variable work;      // helpers wait for a folder
  std::condition_variable finished;  // the walking thread waits for a read
  std::vector<Folder::State*> open;  // folders with chunks to claim, newest last
  std::atomic<size_t> openCount{0};  // open.size(), for a look without the mutex
  std::vector<std::thread> helpers;
  uint32_t sleepers = 0;  // helpers asleep on `work` (under the mutex)
  std::atomic<bool> quit{false};

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (!quit && open.empty()) {
        lock.unlock();
        SpinFor(kStatAheadSpin, [this] { return openCount.load() != 0 || quit.load(); });
        lock.lock();
        ++sleepers;
        work.wait(lock, [this] { return quit || !open.empty(); });
        --sleepers;
      }
      if (quit) return;
      // The newest folder is the deepest: its files are handed on first.
      Folder::State* state = open.back();
      ++state->busy;
      lock.unlock();
      for (;;) {
        const size_t chunk = state->next.fetch_add(1);
        if (chunk >= state->chunks) break;
        state->ReadChunk(chunk);
        if (state->waiting.load()) {
          std::lock_guard<std::mutex> wake(mutex);
          finished.notify_all();
        }
      }
      lock.lock();
      Forget(state);
      if (--state->busy == 0 && state->finishing) finished.notify_all();
    }
  }

  // Under the mutex.
  void Forget(Folder::State* state) {
    auto it = std::find(open.begin(), open.end(), state);
    if (it != open.end()) open.erase(it);
    openCount.store(open.size());
  }
};

KEL_StatAhead::KEL_StatAhead(unsigned helpers) : m_shared(std::make_unique<Shared>()) {
  m_shared->maxHelpers = helpers;
}

KEL_StatAhead::~KEL_StatAhead() {
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->quit = true;
  }
  m_shared->work.notify_all();
  for (std::thread& helper : m_shared->helpers) helper.join();
}

KEL_StatAhead::Folder::Folder(KEL_StatAhead* ahead, int dirFd, bool birthTime, Item* items,
                              size_t count)
    : m_ahead(ahead), m_state(std::make_unique<State>()) {
  State& state = *m_state;
  state.dirFd = dirFd;
  state.birthTime = birthTime;
  state.items = items;
  state.count = count;
  Shared& shared = *ahead->m_shared;
  const size_t readers = shared.maxHelpers + 1;
  state.chunkSize = std::clamp<size_t>(count / (2 * readers), 4, 64);
  state.chunks = (count + state.chunkSize - 1) / state.chunkSize;
  state.done = std::make_unique<std::atomic<uint8_t>[]>(state.chunks);
  for (size_t i = 0; i < state.chunks; ++i) state.done[i].store(0, std::memory_order_relaxed);
  if (shared.maxHelpers == 0 || state.chunks < 2) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.open.push_back(&state);
    shared.openCount.store(shared.open.size());
    // Helpers start with the first folder they can help with.
    while (shared.helpers.size() < shared.maxHelpers) {
      try {
        shared.helpers.emplace_back([&shared] { shared.Run(); });
      } catch (const std::system_error&) {
        break;  // no thread: the walking thread reads them itself
      }
    }
    wake = shared.sleepers != 0;
  }
  // Helpers looking for work see the folder without being woken.
  if (wake) shared.work.notify_all();
}

KEL_StatAhead::Folder::~Folder() {
  State& state = *m_state;
  // Nothing unclaimed is read any more; reads under way end first: they
  // use the items and the folder's descriptor.
  state.next.store(state.chunks);
  Shared& shared = *m_ahead->m_shared;
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.Forget(&state);
  state.finishing = true;
  shared.finished.wait(lock, [&state] { return state.busy == 0; });
}

void KEL_StatAhead::Folder::Wait(size_t index) {
  State& state = *m_state;
  const size_t chunk = index / state.chunkSize;
  while (!state.done[chunk].load()) {
    size_t unclaimed = state.next.load();
    if (unclaimed <= chunk) {
      // No helper has come to it yet: this thread reads it (and the ones
      // before it that are still unclaimed), leaving later ones to them.
      if (state.next.compare_exchange_weak(unclaimed, unclaimed + 1))
        state.ReadChunk(unclaimed);
      continue;
    }
    // A helper is reading it.
    if (SpinFor(kChunkSpin, [&state, chunk] { return state.done[chunk].load() != 0; })) break;
    Shared& shared = *m_ahead->m_shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    state.waiting.store(true);
    shared.finished.wait(lock, [&state, chunk] { return state.done[chunk].load() != 0; });
    state.waiting.store(false);
  }
}
