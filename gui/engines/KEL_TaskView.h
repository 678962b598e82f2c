#pragma once
// The windows the shipped engines' entries show a task in (an entry's
// taskView names the one its viewTask opens); the program's launcher
// decides which of them a task of a shipped type shows, in order.

// The windows a task can be viewed in.
enum KEL_TaskView : int {
  KEL_VIEW_PROGRESS = 0,  // the process dialog
  KEL_VIEW_SEARCH,
  KEL_VIEW_CLASSIFY,
  KEL_VIEW_ANALYZE,
  KEL_VIEW_DUPLICATES,
  KEL_VIEW_HASH,
  KEL_VIEW_SYNC_PREVIEW,
  KEL_VIEW_MONITOR,
  KEL_VIEW_ORGANIZE_PREVIEW,
  KEL_VIEW_SIG_CHANGES,
  KEL_VIEW_CLEANUP,
  KEL_VIEW_COUNT
};
