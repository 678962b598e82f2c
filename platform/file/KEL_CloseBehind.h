#pragma once
// Closes descriptors of files whose last name is already gone on a thread
// of its own. The last close of such a file gives its blocks back, which
// on some file systems (a discard on every freed extent) takes longer than
// everything else a deletion does; the caller goes on with its next file
// meanwhile.
//
// Only descriptors nothing reads or writes any more belong here: the close
// result is not looked at (a file opened for reading has nothing left to
// report). At most `limit` descriptors wait at a time; Close waits for room
// beyond that, so a slow file system never runs the process out of
// descriptors. Finish (and the destructor) closes every one handed over
// before it returns: once it has, the space is given back as far as the
// kernel does on a close. A thread that cannot be started leaves each
// descriptor closed at once by Close.
//
// Threads: Close from any number of threads; Finish from the owner, once
// no Close call is running.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class KEL_CloseBehind {
 public:
  explicit KEL_CloseBehind(size_t limit = 64);
  ~KEL_CloseBehind();
  KEL_CloseBehind(const KEL_CloseBehind&) = delete;
  KEL_CloseBehind& operator=(const KEL_CloseBehind&) = delete;

  // Takes `fd` (ignored when negative) and closes it soon.
  void Close(int fd);
  // Closes everything handed over and ends the thread; a later Close
  // starts it again.
  void Finish();

 private:
  void Run();

  const size_t m_limit;
  std::mutex m_mutex;
  std::condition_variable m_work;  // a descriptor waits, or the end
  std::condition_variable m_room;  // the queue shrank
  std::vector<int> m_waiting;
  size_t m_closing = 0;  // taken by the thread, not yet closed
  bool m_end = false;
  bool m_started = false;
  std::thread m_thread;
};
