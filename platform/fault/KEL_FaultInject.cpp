/*
 * Counts calls per fault kind and turns a chosen run of them into errno values. KEL_FaultArm fills
 * the kind's slot and raises a global flag; KEL_FaultHit reads that flag first, then the slot, and
 * counts a call only while its kind is armed.
 */
#include "platform/fault/KEL_FaultInject.h"

#include <atomic>

namespace {
struct Slot {
  std::atomic<bool> armed{false};
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> nth{0};
  std::atomic<uint32_t> count{0};
  std::atomic<int> err{0};
};
Slot g_slots[KEL_FAULT_KIND_COUNT];
std::atomic<bool> g_anyArmed{false};

bool Valid(KEL_FaultKind kind) { return kind >= 0 && kind < KEL_FAULT_KIND_COUNT; }
}  // namespace

void KEL_FaultArm(KEL_FaultKind kind, uint32_t nth, int err, uint32_t count) {
  if (!Valid(kind)) return;
  Slot& s = g_slots[kind];
  // Off while the fields change and on again last, so a check that sees this arming also sees its
  // figures.
  s.armed.store(false);
  s.calls.store(0);
  s.nth.store(nth == 0 ? 1 : nth);
  s.count.store(count);
  s.err.store(err);
  s.armed.store(true);
  g_anyArmed.store(true);
}

void KEL_FaultDisarm(KEL_FaultKind kind) {
  if (Valid(kind)) g_slots[kind].armed.store(false);
}

void KEL_FaultDisarmAll() {
  for (auto& s : g_slots) s.armed.store(false);
  g_anyArmed.store(false);
}

uint32_t KEL_FaultCalls(KEL_FaultKind kind) {
  return Valid(kind) ? g_slots[kind].calls.load() : 0;
}

int KEL_FaultAnyArmed() { return g_anyArmed.load(std::memory_order_relaxed) ? 1 : 0; }

int KEL_FaultHit(KEL_FaultKind kind) {
  if (!g_anyArmed.load(std::memory_order_relaxed) || !Valid(kind)) return 0;
  Slot& s = g_slots[kind];
  if (!s.armed.load(std::memory_order_acquire)) return 0;
  uint32_t call = s.calls.fetch_add(1) + 1;
  uint32_t first = s.nth.load();
  uint32_t count = s.count.load();
  if (call < first) return 0;
  // With nth 3 and count 2, calls 3 and 4 fail and call 5 goes through.
  if (count != 0 && call >= first + count) return 0;
  return s.err.load();
}
