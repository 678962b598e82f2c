#pragma once
// Helpers that read the status of a folder's files for a walk while the
// walk goes on (KEL_ParseDirAt with one): the walk lists a folder, gives the
// names of its regular files to the helpers and walks the subfolders
// meanwhile; by the time it hands the files on, most of their statuses have
// been read side by side. The walk keeps its order: it hands each file on
// only once that file's status is there, reading it itself when no helper
// has taken it yet, so no entry waits on an idle helper.
//
// A walk gives its helpers one folder at a time per walking thread; the
// helpers read relative to the folder's descriptor, which the walk keeps
// open until the folder's files are all read or given up.
//
// Thread safety: one walking thread uses a KEL_StatAhead at a time; its
// helper threads start with the first folder given and end with it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dir/KEL_FileInfo.h"

class KEL_StatAhead {
 public:
  // Up to `helpers` threads besides the walking one (0: the walking thread
  // reads every status itself, still after the subfolders).
  explicit KEL_StatAhead(unsigned helpers);
  ~KEL_StatAhead();
  KEL_StatAhead(const KEL_StatAhead&) = delete;
  KEL_StatAhead& operator=(const KEL_StatAhead&) = delete;

  // One status to read: `name` of the folder, with the birth time when
  // asked; the result in `info`, or the errno in `err`.
  struct Item {
    const char* name = nullptr;
    tagKEL_FILE_INFO info{};
    int err = 0;
  };

  // The statuses of one folder's files, read in order of `items`.
  class Folder {
   public:
    // Starts the reads of `count` items (their names set) of the folder
    // open as `dirFd`. The items and the descriptor stay as they are until
    // the Folder goes.
    Folder(KEL_StatAhead* ahead, int dirFd, bool birthTime, Item* items, size_t count);
    // Reads nothing more and waits for the reads under way.
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // Waits until item `index` has been read, reading it on this thread
    // when no helper has taken it yet; items are asked for in order.
    void Wait(size_t index);

   private:
    friend class KEL_StatAhead;
    struct State;
    KEL_StatAhead* m_ahead;
    std::unique_ptr<State> m_state;
  };

 private:
  struct Shared;
  std::unique_ptr<Shared> m_shared;
};
