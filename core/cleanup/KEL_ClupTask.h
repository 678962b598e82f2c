#pragma once
// One kind of leftover the disk cleaner can remove (see KEL_ClupManager):
// where to look is the derived class's; the base keeps what a scan found,
// the files as (directory id, name) records over a path table of their
// folders, and the selection made between scan and cleanup.
//
// Threads: during a run only the cleanup worker changes a task; the GUI
// changes the selected flag between runs only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/report/KEL_QuorPathHash.h"
#include "platform/base/KEL_Object.h"

class KEL_ClupManager;
class KEL_Event;
class KEL_StringStor;

// One file a scan found.
struct tagKEL_CLUP_FILE {
  uint64_t size = 0;
  std::string name;          // the file's own name, without a folder
  uint32_t dirId = 0;        // its folder in the task's path table
  uint32_t attributes = 0;   // as the directory walk reported them
  uint64_t device = 0;       // the file the scan saw (0, 0: not recorded,
  uint64_t inode = 0;        //   as in state files of older versions)
  int64_t mtimeSec = 0;      // its modification time as the scan read it,
  int64_t mtimeNsec = 0;     //   when `timed` (not in older state files)
  bool timed = false;
};

class KEL_ClupTask : public KEL_Object {
 public:
  explicit KEL_ClupTask(const char* name, uint32_t level);
  ~KEL_ClupTask() override = default;
  KEL_ClupTask(const KEL_ClupTask&) = delete;
  KEL_ClupTask& operator=(const KEL_ClupTask&) = delete;

  // Drops every found file and the path table.
  virtual void Destroy();
  // Walks the task's place and records what it finds; 0 when the walk had
  // to stop (no memory). Called on the cleanup worker's thread.
  virtual int Scan(KEL_ClupManager* manager, KEL_Event* stop) = 0;
  // The task's lines of the cleanup state file (after its name line).
  virtual int Serialize(KEL_StringStor* store) const = 0;
  virtual int Deserialize(KEL_StringStor* store) = 0;

  const char* GetName() const { return m_name.c_str(); }
  uint32_t GetLevel() const { return m_level; }
  int GetSelected() const { return m_selected; }
  void SetSelected(int value) { m_selected = value ? 1 : 0; }
  uint32_t GetFoundFiles() const { return static_cast<uint32_t>(m_files.size()); }
  uint64_t GetFoundSpace() const { return m_foundSpace; }
  const std::vector<tagKEL_CLUP_FILE>& GetFiles() const { return m_files; }
  const KEL_QuorPathHash& GetPathTable() const { return m_paths; }
  // The folder under which every found file lies (empty for none).
  virtual const char* GetRootDirectory() const = 0;
  // The root folder's device and inode as the scan found it; 0 when not
  // recorded (no scan yet, a state file of an older version). A cleanup
  // refuses a root that leads elsewhere now.
  int GetRootIdentity(uint64_t* device, uint64_t* inode) const {
    *device = m_rootDevice;
    *inode = m_rootInode;
    return m_rootDevice || m_rootInode ? 1 : 0;
  }

 protected:
  // Records a file found in `dir`; its size counts in the found space when
  // `frees` (the run can free it). 0 when memory runs out.
  int AddFile(const char* dir, const char* name, uint64_t size, uint32_t attributes,
              uint64_t device = 0, uint64_t inode = 0, const int64_t* mtime = nullptr,
              int frees = 1);
  // The found space a state file recorded (what the scan could free),
  // when it is no more than the records' sizes.
  void KeepRecordedSpace(uint64_t space) {
    if (space < m_foundSpace) m_foundSpace = space;
  }
  // Records the root folder's identity before a scan walks it.
  void RecordRootIdentity();
  // The path table and the file records ("%lu" count, one line each;
  // `mtime` is seconds and nanoseconds, null when not read).
  int SerializeFiles(KEL_StringStor* store) const;
  // Reads them back; every folder must lie under the task's root and every
  // record's folder id must be known. 0 on a damaged block.
  int DeserializeFiles(KEL_StringStor* store);

  uint32_t m_level;
  int m_selected = 0;

 private:
  std::string m_name;
  uint64_t m_foundSpace = 0;
  uint64_t m_rootDevice = 0;
  uint64_t m_rootInode = 0;
  KEL_QuorPathHash m_paths;
  std::vector<tagKEL_CLUP_FILE> m_files;
};
