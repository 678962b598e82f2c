#pragma once
// The destination folders an organiser run has made or found present, so
// that each is checked once per run, and the making of missing ones below
// an action folder; and the destination files the run has taken, so that
// no run writes one destination twice (two inputs whose folders share a
// last name map onto the same destinations: the second file must not
// replace the first, which a move has already removed from its source).
//
// The destination folders reached are held open for the run's workers
// (HoldFolder): a file into a folder already known costs one check that
// the folder's path still leads to it, no chain opened again.
//
// Threads: every worker of a run calls ValidateDestPath, HoldFolder and
// ClaimDest at once; the sets are guarded by the mutex. Clear runs between
// runs.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/pipeline/KEL_InputPins.h"
#include "core/pipeline/KEL_PinnedFile.h"

class KEL_FileTask;
class KEL_HsmOperation;
class KEL_ProcessLog;

// A destination level that is not the folder found there before (mounted
// over, or since a preview replaced by another folder): its files are
// refused ("Destination Directory Changed, Not Processed").
inline constexpr uint32_t KEL_HSM_DEST_CHANGED = KEL_PINNED_ERR_MOUNT;

// The destination folders a preview found present (path as the actions
// name it -> its device and inode then).
using KEL_HsmSeenDests = std::map<std::string, tagKEL_INPUT_ID>;

// The folder `operation`'s action puts the task's file in (as the action
// names it: the action folder and the mapped folder below it); empty for
// an action without a destination.
std::string KEL_HsmDestFolderOf(const KEL_HsmOperation* operation, const KEL_FileTask* task);
// Notes in `seen` the action folder `actionDir` (links in its path
// followed, as the run holds it) and every level from it down to `folder`
// that is a folder now (none past a missing level or a link).
void KEL_HsmNoteDestLevels(const std::string& actionDir, const std::string& folder,
                           KEL_HsmSeenDests* seen);

// A destination folder held open, with its (device, inode) and how it was
// reached: below the held action folder `action` by the path `rel`, no link
// on the way; or, when it is not below one, the user's path `path` (links
// in it followed). Read-only once made, shared by the workers.
struct KEL_HsmHeldDest {
  KEL_PinnedDir dir;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::shared_ptr<const KEL_HsmHeldDest> action;
  std::string rel;
  std::string path;
  // 1 while the folder's path leads to the held folder: from the action
  // folder without following a link (a level moved away and a link put in
  // its place, even one back to the same folder, does not), or by the
  // user's own path. The action folder itself is held for the run.
  int LeadsTo() const;
};
using KEL_HsmHeldDestRef = std::shared_ptr<const KEL_HsmHeldDest>;

class KEL_HsmDestDirs {
 public:
  // `log` (borrowed, may be none) gets the failures.
  explicit KEL_HsmDestDirs(KEL_ProcessLog* log) : m_log(log) {}
  KEL_HsmDestDirs(const KEL_HsmDestDirs&) = delete;
  KEL_HsmDestDirs& operator=(const KEL_HsmDestDirs&) = delete;

  // Makes the folder of `dest` and every missing folder between it and
  // `actionDir` (one at a time, as a folder that another worker makes at
  // the same moment counts as made). 1 and *code 1; 0 with the failed
  // call's code after logging "Cannot Create Directory (%s)" under the copy
  // operation type, the folder as object.
  // Each level below the action folder is made with mkdirat and opened
  // with O_NOFOLLOW from the one above (a level that is a link fails,
  // logged "Cannot Create Directory (It Is A Link)").
  int ValidateDestPath(const char* dest, const char* actionDir, uint32_t* code);
  // Opens the folder of `dest` as ValidateDestPath reaches it (making the
  // missing levels and logging a failure when `make` is 1): from the action
  // folder, no link below it followed. 0 with the failed call's code.
  int PinDestFolder(const char* dest, const char* actionDir, int make, KEL_PinnedDir* out,
                    uint32_t* code);
  // The folder of `dest` held for the run: the one this run reached before
  // (ValidateDestPath, an earlier HoldFolder) while its path still leads to
  // it, else opened again as PinDestFolder opens it (nothing made). Null
  // with *code (KEL_PINNED_ERR_NOT_FOLDER when the path leads elsewhere).
  KEL_HsmHeldDestRef HoldFolder(const char* dest, const char* actionDir, uint32_t* code);
  // Takes `dest` for the file `source` in this run. A destination is its
  // folder's (device, inode) and its name, so a folder named two ways (a
  // link to it) holds one set of names; make the folder first
  // (ValidateDestPath). 1 when it was free or already the same file's (a
  // retried file); 0 when another file of this run has it.
  int ClaimDest(const std::string& dest, const char* source);
  // ClaimDest for the name `name` in the held destination folder `folder`
  // (while its path leads to it: the same destination ClaimDest names).
  int ClaimDestIn(const KEL_HsmHeldDest& folder, const char* name, const char* source);
  // Takes the first numbered form of `dest` (as KEL_NumberedDestName forms
  // it) that no file of this run has and nothing on disk holds, for
  // `source`. 0 when none is left.
  int ClaimNumbered(const std::string& dest, const char* source, std::string* out);
  // The files (device, inode) of which this run moves or removes a name.
  // Another name of such a file gets a new change time from that alone:
  // NoteNameTaken is called before the name goes, WasNameTaken by the check
  // of another name.
  void NoteNameTaken(uint64_t device, uint64_t inode);
  int WasNameTaken(uint64_t device, uint64_t inode);
  void Clear();
  size_t GetCount();
  // The destination folders a preview saw: from then on each is reached
  // only while it is that folder (else KEL_HSM_DEST_CHANGED). Set before
  // the workers start; Clear keeps it.
  void SetSeen(KEL_HsmSeenDests seen) { m_seen = std::move(seen); }

 private:
  // The action folder `base` held for the run (made first when `make` and
  // missing, links in its path followed: it is the user's). Null with *error.
  KEL_HsmHeldDestRef HoldAction(const std::string& base, int make, uint32_t* error);
  // Opens the folder of `dest` (see PinDestFolder) into a held entry.
  KEL_HsmHeldDestRef OpenHeld(const char* dest, const char* actionDir, int make, uint32_t* code);
  void Keep(const std::string& key, const KEL_HsmHeldDestRef& held);
  // 1 when the preview saw another folder at `path` than `device`, `inode`.
  int SeenOther(const std::string& path, uint64_t device, uint64_t inode) const;

  KEL_ProcessLog* m_log;
  std::mutex m_mutex;  // guards everything below
  // Held action folders (by path) and destination folders (action folder
  // and folder path); the latter bounded, the first held dropped first.
  std::unordered_map<std::string, KEL_HsmHeldDestRef> m_actions;
  std::unordered_map<std::string, KEL_HsmHeldDestRef> m_held;
  std::deque<std::string> m_heldOrder;
  std::unordered_set<std::string> m_dirs;
  std::unordered_map<std::string, std::string> m_files;  // claim key -> source
  std::set<std::pair<uint64_t, uint64_t>> m_namesTaken;  // device, inode
  KEL_HsmSeenDests m_seen;  // read-only while the workers run
};
