#pragma once
// What a classification run found: one result class per plug-in class that
// received a file, arranged in a tree of result groups that mirrors the
// plug-in's group tree, with files and bytes at every level (the root counts
// each file once per class it was added to) and, per class, its kept files.
//
// Group paths name a group by its levels from the top, each introduced by
// the character 4 ("\x04Docs\x04Plain"); an empty path means the module's own
// class list.
//
// Ownership: the module owns every result class (its class list, node id =
// class id) and its top-level groups (node id = group id); groups refer to
// classes. Ids are running numbers that never go back, also across
// ClearAll. Deleting a class first drops every group's reference to it.
//
// Threads: several workers call AddFile and AddFiles at once; the results
// lock serialises the whole call, creation of classes and groups included.
// Every other call runs only while no worker adds (after a run, on a loaded
// report, or on one GUI thread).

#include <cstdint>
#include <mutex>
#include <string>

#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ClsClass;
class KEL_ClsClassGroup;
class KEL_ClsModule;
class KEL_ClsOperation;
class KEL_FileTask;
class KEL_MemPool;
class KEL_QuorConfigUser;
class KEL_QuorPathHash;
class KEL_UserList;

class KEL_ClsResultsModule : public KEL_Object, public KEL_ClsResultTotals {
 public:
  using ClassList = KEL_List<KEL_ClsResultsClass*>;
  using GroupList = KEL_List<KEL_ClsResultsGroup*>;

  // `user` is borrowed and may be none.
  explicit KEL_ClsResultsModule(KEL_QuorConfigUser* user);
  ~KEL_ClsResultsModule() override;
  KEL_ClsResultsModule(const KEL_ClsResultsModule&) = delete;
  KEL_ClsResultsModule& operator=(const KEL_ClsResultsModule&) = delete;

  // Adds one file under one plug-in class, under the results lock: finds or
  // creates the result class (placing it in the mirror of every plug-in
  // group that holds the plug-in class), counts the file there (keeping it
  // while the class has fewer than the operation's files-per-class; see
  // KEL_ClsResultsClass::AddFile for a missing pool, path table or owner
  // list), counts it in every group whose subtree holds the class, then in
  // the root. `group` (optional) receives the last top-level group that
  // counted the file, or none. Any thread. 0 when a step fails: the root
  // totals are then unchanged, but a class created on the way stays.
  int AddFile(const KEL_ClsOperation* operation, KEL_ClsModule* plugin,
              const KEL_ClsClass* pluginClass, KEL_MemPool* pool, KEL_QuorPathHash* paths,
              KEL_UserList* users, const KEL_FileTask* task,
              KEL_ClsResultsGroup** group = nullptr);
  // One file under one plug-in class, for AddFiles: the file's facts, so a
  // worker can hand its task back before the results lock is free.
  struct FileClass {
    const KEL_ClsClass* pluginClass;
    KEL_QuorFileFacts file;
  };
  // AddFile for `count` entries in order, under one hold of the results
  // lock (a worker hands a few hundred files over together). The entries
  // added before the first that failed (or had no class): `count` when all
  // were.
  uint32_t AddFiles(const KEL_ClsOperation* operation, KEL_ClsModule* plugin, KEL_MemPool* pool,
                    KEL_QuorPathHash* paths, KEL_UserList* users, const FileClass* entries,
                    uint32_t count);

  // The result class of the plug-in class, made and placed in the mirrored
  // groups when missing. 0 after a report.
  int AddClass(KEL_ClsModule* plugin, const KEL_ClsClass* pluginClass, KEL_ClsResultsClass** out);
  // The result class of that name, made (next id, keeping every file) when
  // missing; it is placed in no group. 0 after a report.
  int AddClass(const char* name, KEL_ClsResultsClass** out);
  // Drops every group's reference to the class, then deletes it. 0 for a
  // null, empty or unknown name.
  int DeleteClass(const char* name);
  // A new top-level group. 0 after "Invalid Group name", "Duplicate class
  // group - %s" or "Cannot create KEL_ClsClassGroup".
  int AddGroup(const char* name, KEL_ClsResultsGroup** out);
  // Takes over `group` as a new top-level group under the next running id.
  // 0 (the group not taken) when memory runs out.
  int AddGroup(KEL_ClsResultsGroup* group);
  // Deletes the top-level group of that name with its subtree. 0 when
  // absent.
  int DeleteGroup(const char* name);

  // Counts one file of `cls` in every top-level group whose subtree holds
  // it; `group` (optional) gets the last one that counted it, or none. 1.
  int UpdateClassGroups(const KEL_ClsResultsClass* cls, uint64_t size,
                        KEL_ClsResultsGroup** group);
  // Appends every group whose own list holds `cls`, depth first with
  // subgroups before their group. 1.
  int GetClassGroups(const KEL_ClsResultsClass* cls, GroupList* list);
  int GetFirstClassGroup(const KEL_ClsResultsClass* cls, KEL_ClsResultsGroup** out);

  int GetClass(const char* name, KEL_ClsResultsClass** out) const;
  int GetClass(uint32_t id, KEL_ClsResultsClass** out) const;
  // Top-level groups only.
  int GetGroup(const char* name, KEL_ClsResultsGroup** out) const;
  int GetGroup(uint32_t id, KEL_ClsResultsGroup** out) const;
  // The first group anywhere of that name (depth first, a group before its
  // subgroups), else the class of that name. Both outputs start as none.
  int GetResult(const char* name, KEL_ClsResultsGroup** group, KEL_ClsResultsClass** cls);

  // Space and files of a group path, or of a class in that group (or, with
  // an empty path, in the module). Outputs start at 0; 0 when a level or
  // the class is missing. The filtered totals are never used.
  int GetResults(const char* groupPath, const char* className, uint64_t* space,
                 uint32_t* files) const;
  // Empties `out`, resolves path and class as GetResults does, then adds
  // the owners of the kept files there (a group: every class of every
  // subgroup, then its own; a class referred to twice counts twice).
  int GetUsers(const char* groupPath, const char* className, const KEL_UserList* reportUsers,
               KEL_UserList* out) const;

  // Takes one file of `entry`'s size off the root: 0 when the root's file
  // count is 0; the filtered totals only with `filtered` and while they are
  // not 0. 1 otherwise.
  int RemoveFile(int filtered, const tagKEL_QUOR_FILE_EX* entry);
  // Adds another tree: root totals, then classes (by name), then groups (so
  // that every class a group refers to exists). Kept files are not merged.
  int MergeResults(const KEL_ClsResultsModule* other);

  int SortClassListBySize();
  int SortClassListByFiles();
  int SortGroupListBySize(int filtered);
  int SortGroupListByFiles();

  // Deletes every group and class and zeroes every total; running ids stay.
  void ClearAll();
  // Console listings on standard output.
  void ShowClasses() const;
  void ShowGroups();

  ClassList* GetClassList() { return &m_classes; }
  const ClassList* GetClassList() const { return &m_classes; }
  GroupList* GetGroupList() { return &m_groups; }
  const GroupList* GetGroupList() const { return &m_groups; }
  KEL_QuorConfigUser* GetUserConfig() const { return m_user; }
  const char* GetModuleName() const { return m_moduleName.c_str(); }
  void SetModuleName(const char* name) { m_moduleName = name ? name : ""; }

  // The root's totals under their own names.
  uint32_t GetTotalFiles() const { return GetFileCount(); }
  void SetTotalFiles(uint32_t count) { SetFileCount(count); }
  uint64_t GetTotalSpace() const { return GetTotalSize(); }
  void SetTotalSpace(uint64_t space) { SetTotalSize(space); }

 protected:
  // The result group mirroring `pluginGroup`, made with its ancestors when
  // missing.
  int ValidateGroupTree(const KEL_ClsClassGroup* pluginGroup, KEL_ClsResultsGroup** out);
  int MergeClassList(const KEL_ClsResultsModule* other);
  int MergeGroupList(const KEL_ClsResultsModule* other);

 private:
  // AddFile's steps once the result class is found, with the results lock
  // held.
  int AddFileLocked(const KEL_ClsOperation* operation, KEL_ClsResultsClass* cls,
                    KEL_MemPool* pool, KEL_QuorPathHash* paths, KEL_UserList* users,
                    const KEL_QuorFileFacts& file, KEL_ClsResultsGroup** group);
  // Walks a group path and finds the class; see GetResults.
  int Resolve(const char* groupPath, const char* className, const KEL_ClsResultsGroup** group,
              const KEL_ClsResultsClass** cls) const;

  KEL_QuorConfigUser* m_user;  // borrowed
  std::string m_moduleName;
  std::mutex m_lock;  // the results lock: held through AddFile (and the
                      // class and group creation it does)
  ClassList m_classes;
  GroupList m_groups;
};
