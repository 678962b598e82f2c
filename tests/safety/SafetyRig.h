#pragma once
// The rig of the hazard table: a tree an engine acts on, a tree outside it
// that must never change, and the hazards that try to lead an engine from
// the one into the other. Engine-agnostic: a row builds a SafetyTree, arms
// one Hazard, runs its engine over Input() (triggering the mid-run swaps
// itself, from a hook or a counter: see SwapWhen), then checks
// OutsideUnchanged() and its own error counts.
//
// Layout below a fresh temporary folder (Base()):
//   in/                 the engine's input (kFilesPerFolder files "fN.txt",
//     sub/              a folder below with as many, one more level
//       deep/           with a few files, and an empty folder
//       empty/)
//   outside/            the outside tree: the same names as in/ (a path that
//                       is led astray finds files and empty folders to
//                       act on, outside/empty too), plus the
//                       targets of the bind mounts and the hard link
//   aside/              where a swapped folder is renamed to
//   dest/               a destination for engines that write (same disk)
//
// Hazards (Arm sets up the fixed ones, Swap performs the mid-run ones):
//   kInputSwapped       in/ itself renamed to aside/in and replaced by a
//                       link to outside/ (Swap)
//   kFolderSwapped      in/sub renamed to aside/sub and replaced by a link
//                       to outside/sub (Swap)
//   kBindFile           outside/bound.txt bind-mounted onto in/bound.txt
//   kBindFolder         outside/mounted/ bind-mounted onto in/mnt/
//   kOutsideHardLink    in/linked.txt is a second name of outside/linked.txt
//
// Every file created has distinct content, so a snapshot compare sees any
// overwrite, truncation, wipe, removal or addition outside.
//
// Threads: a SafetyTree is made and checked on the test's thread; Swap may
// be called from any thread (a hook on a worker) and does its work once.
// Needs root for the mounts: Arm says why when the kernel refuses.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/KEL_ProcessState.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"

namespace qrxsafety {

enum class Hazard {
  kInputSwapped,
  kFolderSwapped,
  kBindFile,
  kBindFolder,
  kOutsideHardLink,
};

// Every hazard, in table order, and a name for SCOPED_TRACE and test names.
const std::vector<Hazard>& AllHazards();
const char* HazardName(Hazard hazard);
// 1 for the hazards that happen mid-run (Swap), 0 for the fixed ones.
bool IsSwap(Hazard hazard);

// What a tree holds, entry by entry (relative path -> kind, mode, owner,
// size, modification time and full content for files, target for links).
// Hard-link counts and change/access times are left out: removing the
// second name of an outside file inside the tree, or reading it, is no
// change of the outside.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root);
// "" when equal, else one line per entry that differs (for the failure).
std::string CompareSnapshots(const Snapshot& before, const Snapshot& after);

// Runs `action` on a thread of its own as soon as `ready` answers true
// (polled every millisecond, for at most `timeoutMs`). Joined when it goes.
class SwapWhen {
 public:
  SwapWhen(std::function<bool()> ready, std::function<void()> action, uint32_t timeoutMs = 30000);
  ~SwapWhen();
  SwapWhen(const SwapWhen&) = delete;
  SwapWhen& operator=(const SwapWhen&) = delete;
  bool Fired() const { return m_fired.load(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_fired{false};
  std::thread m_thread;
};

class SafetyTree {
 public:
  static constexpr int kFilesPerFolder = 20;

  // Builds in/, outside/, aside/ and dest/ below a fresh temporary folder.
  SafetyTree();
  ~SafetyTree();
  SafetyTree(const SafetyTree&) = delete;
  SafetyTree& operator=(const SafetyTree&) = delete;

  const std::string& Base() const { return m_base; }
  std::string Input() const { return m_base + "/in"; }
  std::string Outside() const { return m_base + "/outside"; }
  std::string Aside() const { return m_base + "/aside"; }
  std::string Dest() const { return m_base + "/dest"; }
  // The input's files (relative to in/) as built, folders excluded.
  const std::vector<std::string>& InputFiles() const { return m_inputFiles; }

  // Sets up `hazard` (mounts, the hard link) and takes the outside
  // snapshot that OutsideUnchanged compares against. false with `why` when
  // the kernel refuses a mount (the row then skips).
  bool Arm(Hazard hazard, std::string* why);
  Hazard Armed() const { return m_hazard; }
  // Performs the armed swap hazard once (later calls and the fixed hazards
  // do nothing). true when the swap has been done. Any thread.
  bool Swap();
  bool Swapped() const { return m_swapped.load(); }
  // Where the input's own files are after the run: in/ unless the input
  // itself was swapped (then aside/in).
  std::string InputNow() const;

  // "" when nothing below outside/ changed since Arm, else the differences.
  std::string OutsideUnchanged() const;
  // The files of the input tree (relative paths, as built, the hazard's own
  // entries included) still present where InputNow() says.
  std::vector<std::string> InputFilesLeft() const;
  // Where the input's file `relative` (as built) is now: below InputNow(),
  // or below aside/ when its folder was the one swapped away.
  std::string InputPathNow(const std::string& relative) const;

  // Makes dest/ a small tmpfs (another file system), for cross-disk moves.
  // false with `why` when refused.
  bool DestOnOtherDisk(std::string* why);

 private:
  void Write(const std::string& relative, const std::string& content);
  std::string m_base;
  std::vector<std::string> m_inputFiles;
  std::vector<std::string> m_mounts;  // undone in reverse order
  Hazard m_hazard = Hazard::kOutsideHardLink;
  bool m_armed = false;
  Snapshot m_outsideBefore;
  std::mutex m_swapMutex;  // guards the swap itself
  std::atomic<bool> m_swapped{false};
};

// The process log of a run, one "description | name" line per entry.
template <typename Engine>
std::string LogText(Engine* engine) {
  std::string text;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    text += std::string(op.GetDescription()) + " | " + op.GetName() + "\n";
  return text;
}

using qrxtest::RunToEnd;

// ---- pieces the engine rows share ------------------------------------------------

// Whether anything (a link included, not followed) is at `path`.
bool Exists(const std::string& path);

// Runs a prepared preview scan to its end and saves its state to `state`,
// where the processing run loads it.
template <typename Scan>
void ScanAndSaveState(Scan* scan, const std::string& state) {
  EXPECT_EQ(scan->StartProcess(), 1);
  EXPECT_TRUE(RunToEnd(scan));
  EXPECT_EQ(scan->SaveState(state.c_str()), 1);
}

}  // namespace qrxsafety
