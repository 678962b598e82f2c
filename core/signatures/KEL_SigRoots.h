#pragma once
// The folders a signing (or hash run) started from, held open, and the
// files below them reached without following any link on the way.
//
// A root is opened as the user named it (links in the root's own path are
// the user's choice). Every file below it is reached from that descriptor:
// its folder is opened in one step that refuses a link anywhere on the way
// (openat2 RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH, or one component at a
// time where the kernel has no openat2), then the file itself is opened,
// read or looked at relative to that folder with no link followed. So a
// folder inside the tree swapped for a link (to an identical copy, or out
// of the tree) is noticed instead of read through.
//
// Threads: Add / Open* / Close before the workers start; then each worker
// uses its own KEL_SigRoots::Folder (a cache of the last folder opened).

#include <cstdint>
#include <string>
#include <vector>

class KEL_FileTask;

class KEL_SigRoots {
 public:
  struct Root {
    std::string path;       // as recorded: no trailing "/" (but for "/")
    uint64_t device = 0;    // of the folder when it was signed (0: unknown)
    uint64_t inode = 0;
    bool link = false;      // named through a link of its own when signed
    int fd = -1;            // open folder, or -1 (then openError says why)
    int openError = 0;      // errno of the failed open; ELOOP: the root
                            // itself is a link now where a folder was
  };

  // What a worker found on the way to a file's folder.
  enum Way { kNoRoot = 0, kOpen = 1, kLinkOnWay = 2, kGone = 3 };

  // One worker's last opened folder.
  class Folder {
   public:
    Folder() = default;
    ~Folder() { Close(); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept { *this = static_cast<Folder&&>(other); }
    Folder& operator=(Folder&& other) noexcept;
    void Close();

   private:
    friend class KEL_SigRoots;
    std::string m_path;
    int m_fd = -1;
    bool m_own = false;
    Way m_way = kNoRoot;
  };

  KEL_SigRoots() = default;
  ~KEL_SigRoots() { Close(); }
  KEL_SigRoots(const KEL_SigRoots&) = delete;
  KEL_SigRoots& operator=(const KEL_SigRoots&) = delete;

  // Signing: opens `path` (following links in it) and records its identity.
  // 0 with errno when it cannot be opened.
  int AddAndOpen(const char* path);
  // An input folder as the user gave it: normalized, then AddAndOpen. 0
  // (reported) when it cannot be opened.
  int AddInputFolder(const char* dir);
  // Verifying: a root recorded at signing. Open is called later.
  void AddRecorded(const std::string& path, uint64_t device, uint64_t inode, bool link);
  // Opens the recorded roots. A root whose last name is a link now where a
  // folder was signed, or that cannot be opened, is kept closed with the
  // reason; `changed` gets the roots that are another folder now (other
  // device or inode).
  void OpenRecorded(std::vector<std::string>* changed);
  void Close();
  void Clear() {
    Close();
    m_roots.clear();
  }

  const std::vector<Root>& GetRoots() const { return m_roots; }
  size_t GetCount() const { return m_roots.size(); }

  // The folder of `fullName` (an absolute file name) opened from its root
  // with no link followed, cached in `folder`. kOpen: *dirFd and *name are
  // set for the *at calls (name points into fullName). kNoRoot: the file is
  // under no root (named on its own): *dirFd is AT_FDCWD and *name the full
  // name.
  // kLinkOnWay: a link stands on the way (or the root itself became one).
  // kGone: a folder on the way is missing or is no folder.
  Way Resolve(Folder* folder, const char* fullName, int* dirFd, const char** name) const;
  // Resolve for a task's file. When the walk holds its folder open (and
  // reached it from the root with no link followed), that folder and the
  // entry's name are used and nothing is opened, unless the file's root is
  // closed (kLinkOnWay or kGone, as Resolve says).
  Way ResolveTask(Folder* folder, const KEL_FileTask* task, int* dirFd, const char** name) const;

  // The recorded form "<device>:<inode>:<d or l>:<path>" ("l": the name
  // was a link) and back.
  static std::string Encode(const Root& root);
  static int Decode(const std::string& text, Root* root);

 private:
  const Root* Find(const char* fullName, size_t dirLength) const;
  std::vector<Root> m_roots;
};
