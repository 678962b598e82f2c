#pragma once
// The input folders of a finished scan, held open for later actions on the
// files it found (a report's actions, from a window, a file or the
// database).
//
// Each input folder is opened once and, when the report recorded it, its
// (device, inode) must still be the scanned folder's (its own path may then
// hold links: it is what the user chose); a folder swapped since is not
// opened and nothing below it is reached. An input without a recorded
// identity (a report written before it was) is opened from "/" without
// following a link at any level, so a link anywhere on its path refuses it. A file's folder is then opened from the input
// that holds it one folder at a time without following a link
// (KEL_PinnedDir::OpenBelow), never by its full path. An input file is
// reached through its own folder.
//
// Threads: Add and Open on one thread before use; PinFolder, Contains and
// the getters may then be called from any number of threads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pipeline/KEL_PinnedFile.h"

// The identity a scan records for an input: (device, inode), `known` 0 for
// reports written before it was recorded.
struct tagKEL_INPUT_ID {
  uint64_t device = 0;
  uint64_t inode = 0;
  int known = 0;
};

// "<device> <inode>" as reports store it, and back. Parse gives 0 for a text
// that is not two numbers.
std::string KEL_FormatInputId(const tagKEL_INPUT_ID& id);
int KEL_ParseInputId(const std::string& text, tagKEL_INPUT_ID* id);
// The identity of the folder (or file) `path` now, links in its path
// followed (as a run opens its inputs). 0 when it cannot be read.
int KEL_ReadInputId(const char* path, tagKEL_INPUT_ID* id);

class KEL_InputPins {
 public:
  KEL_InputPins() = default;
  KEL_InputPins(const KEL_InputPins&) = delete;
  KEL_InputPins& operator=(const KEL_InputPins&) = delete;

  void Clear();
  // An input folder (`isFile` 0) or file (1) with its recorded identity.
  void Add(const char* path, int isFile, const tagKEL_INPUT_ID& id);
  // Opens every input. An input that is gone or whose recorded identity
  // differs stays closed (GetSwapped counts them). 1 when at least one
  // input is open.
  int Open();
  uint32_t GetSwapped() const { return m_swapped; }
  // The first input given as a relative path (Open leaves it closed: the
  // folder it was relative to is not known), or "" when there is none.
  const std::string& GetUnresolved() const { return m_unresolved; }
  size_t GetCount() const { return m_inputs.size(); }

  // Opens the folder `folder` (absolute) from the deepest open input that
  // holds it. 0 with *error: KEL_PINNED_ERR_OUTSIDE when no open input holds
  // it, KEL_PINNED_ERR_NOT_FOLDER when a folder on the way is a link now.
  // With `followLinks` (a scan that entered folder links) a link below the
  // input is followed as the scan followed it
  // (KEL_PinnedDir::OpenBelowFollowing).
  int PinFolder(const std::string& folder, KEL_PinnedDir* out, uint32_t* error,
                int followLinks = 0) const;
  // PinFolder (no link followed) in one call from the input
  // (KEL_PinnedOpenBeneath): a path descriptor, which serves every *at
  // call (open, status, unlink, rename, link) but no reading of the folder.
  // The same refusals; a "." or ".." component is KEL_PINNED_ERR_OUTSIDE.
  int PinFolderBeneath(const std::string& folder, KEL_PinnedDir* out, uint32_t* error) const;
  // 1 when the path of `folder` (absolute) below the deepest open input
  // that holds it leads now to the folder (device, inode), or to the open
  // folder `dir`, with no link on the way (KEL_PinnedLeadsTo from the held
  // input): a folder pinned for an earlier file is used for the next one of
  // that folder only while this holds. One moved out of the tree since, or
  // behind a level swapped for a link, does not.
  int LeadsTo(const std::string& folder, uint64_t device, uint64_t inode) const;
  int LeadsTo(const std::string& folder, const KEL_PinnedDir& dir) const;
  // Calls `visit` with the path and held folder of every open input folder
  // (input files left out).
  void ForEachFolder(
      const std::function<void(const std::string& path, const KEL_PinnedDir& dir)>& visit) const;
  // 1 when the open folder `dir` is one of the input folders or lies below
  // one (found by walking up by identity, whatever names lead there).
  int Contains(const KEL_PinnedDir& dir) const;

 private:
  struct Input {
    std::string path;  // no trailing "/" (but for "/")
    int isFile = 0;
    tagKEL_INPUT_ID id;
    KEL_PinnedDir dir;  // the folder, or an input file's own folder
    uint64_t device = 0, inode = 0;  // of `dir` as opened
  };
  // The deepest open input that holds `target` (trimmed), or null.
  const Input* Holder(const std::string& target) const;
  std::vector<Input> m_inputs;
  uint32_t m_swapped = 0;
  std::string m_unresolved;
};
