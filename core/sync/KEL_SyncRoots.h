#pragma once
// The two root folders of one synchronisation run, held open for the run.
//
// A root is taken as the user named it: a link in its path (the root itself
// a link too) is followed once, when the run opens it, and the run then
// works on the real folder for every action (the walks, the copies, the
// deletions), never on the link's text again. Roots where one lies inside
// the other are refused (a mirror would copy or delete the other side's own
// files), decided by the folders' identity, so a link or a bind mount that
// gives a folder of one tree another name counts; so are roots where a
// mount at any depth below one shows a folder of the other tree (or one
// holding it).
//
// Every folder an action names lies below one of the roots; PinFolder opens
// it from the held root one level at a time without following a link
// (KEL_PinnedDir::OpenBelow), so a folder swapped for a link after the scan
// leads nowhere (a run that enters folder links follows a link below the
// root; what it reaches must still be the scanned file). Paths recorded under the roots' names as the user gave
// them (state files of earlier versions) are mapped onto the same roots.
//
// Threads: Open and Reopen on the manager's thread before the workers
// start; PinFolder and the accessors from any thread afterwards (the held
// descriptors are only read).

#include <cstdint>
#include <string>

#include "core/pipeline/KEL_PinnedFile.h"
#include "core/sync/KEL_FolderPlace.h"

// Error codes of a run's roots (texts by KEL_QuorGetErrorDescr).
inline constexpr uint32_t KEL_ERROR_SYNC_ROOTS_OVERLAP = 140;     // "Source And Destination Overlap"
inline constexpr uint32_t KEL_ERROR_SYNC_STATE_OTHER_PAIR = 141;  // "State File Belongs To Another Pair"
inline constexpr uint32_t KEL_ERROR_SYNC_ROOT_DOTDOT = 143;       // a root with a ".." component

// Logged for an action whose folder is no longer the one the scan listed
// (a disk mounted over it, another folder put in its place).
inline constexpr const char* KEL_SYNC_FOLDER_CHANGED_TEXT =
    "Destination Directory Changed, Not Processed";

class KEL_ProcessLog;

// What KEL_SyncRoots::Open does with a destination folder that does not
// exist (its parent folder does).
enum : int {
  KEL_SYNC_DEST_EXISTING = 0,  // refused: "File Not Found"
  KEL_SYNC_DEST_MAKE = 1,      // made (its last level only)
  KEL_SYNC_DEST_PLAN = 2,      // left to be made by the run that processes
};

// Logs a refusal of Open (or of a state file) into the run's log (may be
// none): the failed root, or both roots for an overlap.
void KEL_LogSyncRootError(KEL_ProcessLog* log, uint32_t code, const std::string& path);

class KEL_SyncRoots {
 public:
  // Resolves and opens both roots. 0 with *code and *path naming the root
  // that failed: a missing one ("File Not Found"), one with a ".." component
  // (KEL_ERROR_SYNC_ROOT_DOTDOT: the text's reading and the kernel's may be
  // different folders, so neither is taken), or
  // KEL_ERROR_SYNC_ROOTS_OVERLAP with *path "<source> - <destination>".
  // `dest` may not exist yet where its parent folder does (only the last
  // level, never a chain of them) and would not lie inside the source:
  // with KEL_SYNC_DEST_MAKE it is made from the held parent and opened from
  // it without following a link, after the source is held (MadeDest() then
  // says so); with KEL_SYNC_DEST_PLAN nothing is made and the destination
  // stays pending (a preview: Dest() names the folder the run will make,
  // no descriptor is held and DestId() is zero). KEL_SYNC_DEST_EXISTING
  // refuses a missing one.
  int Open(const char* source, const char* dest, uint32_t* code, std::string* path,
           int makeDest = KEL_SYNC_DEST_EXISTING);
  int MadeDest() const { return m_madeDest; }
  int DestPending() const { return m_destPending; }
  void Close();

  // The real folders (no link in them, no trailing "/").
  const std::string& Source() const { return m_real[0]; }
  const std::string& Dest() const { return m_real[1]; }
  // The roots as the operation names them, normalised.
  const std::string& NamedSource() const { return m_named[0]; }
  const std::string& NamedDest() const { return m_named[1]; }
  // The held folder of the root `side` (0 source, 1 destination).
  const KEL_PinnedDir& Held(int side) const { return m_dir[side ? 1 : 0]; }
  // (device, inode) of each held root.
  const KEL_FileIdentity& SourceId() const { return m_id[0]; }
  const KEL_FileIdentity& DestId() const { return m_id[1]; }
  // Where each held root is (see KEL_FolderPlace), read by Open.
  const KEL_FolderPlace& Place(int side) const { return m_place[side ? 1 : 0]; }

  // After a state file was loaded: 1 when the roots it recorded are these
  // (real paths and folders), else the actions are refused as changed.
  void SetChanged(int changed) { m_changed = changed; }
  int IsChanged() const { return m_changed; }

  // Opens the folder `path` (a root or a folder below one). With
  // `followLinks` (a run that enters folder links) a link below the root is
  // followed on the way down as the walk followed it; the root is still
  // the held one. 0 with *error: KEL_PINNED_ERR_OUTSIDE for a path under no
  // root, KEL_PINNED_ERR_CHANGED when the roots changed since the scan.
  int PinFolder(const std::string& path, int followLinks, int noMounts, KEL_PinnedDir* out,
                uint32_t* error) const;
  // The relative path of `path` below the root `side` (0 source, 1
  // destination) under its real or its given name; 0 when outside.
  int Relative(int side, const std::string& path, std::string* rel) const;

  // 1 when the folder path `inner` is `outer` or lies below it.
  static bool IsWithin(const std::string& inner, const std::string& outer);
  // `path` without trailing "/" (but for "/").
  static std::string Trim(std::string path);

  // "/proc/self/fd/<n>/<name>": the entry `name` of the pinned folder as a
  // path, for calls that take paths (the folder is not looked up again).
  static std::string Through(const KEL_PinnedDir& dir, const char* name);

 private:
  std::string m_named[2];
  std::string m_real[2];
  KEL_PinnedDir m_dir[2];
  KEL_FileIdentity m_id[2];
  KEL_FolderPlace m_place[2];
  int m_changed = 0;
  int m_madeDest = 0;
  int m_destPending = 0;
  // Makes and opens the missing destination `named` (its last level) as
  // side 1, or with `make` 0 only checks that it could be made there and
  // leaves it pending. 0 with *code.
  int MakeDest(const std::string& named, int make, uint32_t* code);
};
