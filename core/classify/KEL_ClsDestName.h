#pragma once
// Where classified files go: class-folder names below a destination, the
// "_cls(N)" unique names, links made at the first free name, and the commit
// of a written copy to the first free name. Shared by the classification
// run's workers and by the result window's file processor, so both name and
// place files alike.
//
// Nothing here replaces a file: a link's own creation and the commit's
// rename refuse a taken name and the next number is tried.
//
// Threads: any worker thread; the functions keep no state of their own.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"

class KEL_WriteThread;

// How a caller logs a per-file failure: message, object (path), code,
// fatal (the run ends).
using KEL_ClsFailReport =
    std::function<void(const char* message, const char* object, uint32_t code, int fatal)>;
// How a caller makes (or finds) a class folder below its destination: 1, or
// 0 with *error set after it logged the failure itself.
using KEL_ClsMakeFolder = std::function<int(const char* folder, uint32_t* error)>;

inline constexpr uint32_t KEL_CLS_MAX_UNIQUE = 999999;

// Candidate name number `n` of `fileName` in `folder` (0: the plain name).
// Links carry ".lnk" after the whole name ("a.txt.lnk", "a.txt_cls(1).lnk");
// copies take the number before the extension ("a_cls(1).txt", "a_cls(1)").
std::string KEL_ClsCandidate(const std::string& folder, const char* fileName, int lnk, uint32_t n);

// The first candidate of a copy of `fileName` in `folder` that no entry
// holds now (the commit still refuses it if one appears meanwhile).
std::string KEL_ClsFirstFreeName(const std::string& folder, const char* fileName);
// The same, the entries looked at in the folder open as `dirFd` (the
// folder `folder` names for messages), never by the folder's path.
std::string KEL_ClsFirstFreeNameAt(int dirFd, const std::string& folder, const char* fileName);

// A group or class name as one folder name: "/" and control bytes become
// "_"; "", "." and ".." become underscores.
std::string KEL_ClsFolderName(const char* name);

// The class folder `destination` + `groupPath` ("/A/B", already one folder
// name per level) + "/" + the class's folder name, normalised. A folder
// that would not lie below the destination is logged "Cannot Create
// Destination Directory" (fatal when `escapeFatal`); one `makeFolder`
// refuses is logged fatal with its code. 1 with *folder set.
int KEL_ClsBuildClassFolder(const std::string& destination, const std::string& groupPath,
                            const char* className, int escapeFatal,
                            const KEL_ClsMakeFolder& makeFolder, const KEL_ClsFailReport& report,
                            std::string* folder);

// Makes a link in `folder` at the first free name: kind 1 a link "<name>.lnk"
// to `target`; kind 2 the link file `target` copied as a link under the
// file's own name. 1 with *made set; 0 after the report ("Error Creating
// Link File" or "Cannot Copy Link File", fatal unless the name is too long
// for the file system; "Error Generating Unique File Name", 100, fatal).
int KEL_ClsMakeLink(const std::string& folder, const char* fileName, int kind, const char* target,
                    const KEL_ClsFailReport& report, std::string* made);

// Commits the copy `writer` holds pending to *dest without replacing; a
// name taken since it was chosen moves on to the next free "_cls(N)" name
// of `fileName` in `folder` (*dest updated). On failure the pending file is
// discarded and logged ("Error Generating Unique File Name" or "Cannot
// Create File"). 1 or 0.
int KEL_ClsCommitUnique(KEL_WriteThread* writer, const std::string& folder, const char* fileName,
                        const KEL_ClsFailReport& report, std::string* dest);

// Sets the metadata `bits` of the file `writer`'s last copy read onto the
// copy it holds pending, through descriptors of both (the source's own,
// `sourceFd` when the writer holds none: never a /proc name, whose
// attributes would be the link's). A move (`lost` given) keeps all it can,
// *lost getting what it could not keep, and fails only on a mode it could
// not keep; a copy fails on any bit. 1, or 0 with *error.
int KEL_ClsCopyMetaData(KEL_WriteThread* writer, int sourceFd, uint32_t bits, uint32_t* lost,
                        uint32_t* error);

// Test hook: called with the committed name just before a copy's commit
// (a test puts a file there to take the name meanwhile). None by default.
void KEL_ClsSetBeforeCommitHook(void (*hook)(const char* name));

// A class folder held open for a run, with its identity and its path below
// the held destination root.
struct KEL_ClsHeldFolder {
  KEL_PinnedDir dir;
  KEL_NodeId id;
  std::string rel;  // below the root, no leading "/"
};
using KEL_ClsHeldFolderRef = std::shared_ptr<const KEL_ClsHeldFolder>;

// 1 when a destination level failed with `error` because the level
// `failed` is a link (read for the log's words only, never to act on).
int KEL_IsLinkLevel(uint32_t error, const std::string& failed);

// The destination of a classification run or of the result window's
// processor, held: the root opened once, every level below it made
// (mkdirat) and opened (openat, no link followed) from the level above,
// each recorded by (device, inode) the first time it is reached. A level
// reached again must still be the folder recorded: one put in its place
// (a link, another folder of the same name) is refused with
// KEL_PINNED_ERR_CHANGED, and nothing is made or written below it.
//
// Threads: any worker; the records are guarded by a mutex of their own.
class KEL_ClsDestDirs {
 public:
  KEL_ClsDestDirs() = default;
  KEL_ClsDestDirs(const KEL_ClsDestDirs&) = delete;
  KEL_ClsDestDirs& operator=(const KEL_ClsDestDirs&) = delete;

  // Holds the folder `root` (links in its own path followed: it is what
  // the user chose; it must exist). Forgets every record first.
  int HoldRoot(const std::string& root, uint32_t* error);
  int IsHeld() const { return m_root.IsOpen(); }
  const std::string& GetRoot() const { return m_rootPath; }
  void Clear();

  // Opens the folder `path` (the root or below it), making the levels that
  // are missing. 0 with *error (KEL_PINNED_ERR_CHANGED for a level that is
  // not the folder recorded, the mapped ENOTDIR for a link or a file in a
  // level's place) and *failed the level that failed.
  int Open(const std::string& path, KEL_PinnedDir* out, KEL_NodeId* id, uint32_t* error,
           std::string* failed);
  // Open for the workers of a run: a folder reached lately is handed out
  // as held (no look-up at all; a bounded number stay held, the oldest let
  // go first). Null with *error and *failed.
  KEL_ClsHeldFolderRef Hold(const std::string& path, uint32_t* error, std::string* failed);
  // 1 while the path of `folder` still leads from the held root to it with
  // no link on the way (checked right before a file goes in).
  int Unchanged(const KEL_ClsHeldFolder& folder) const;

 private:
  KEL_PinnedDir m_root;
  std::string m_rootPath;  // no trailing "/" (but "/" itself)
  mutable std::mutex m_mutex;  // guards everything below
  std::unordered_map<std::string, KEL_NodeId> m_levels;  // by path below the root
  std::unordered_map<std::string, KEL_ClsHeldFolderRef> m_held;
  std::deque<std::string> m_heldOrder;
};
