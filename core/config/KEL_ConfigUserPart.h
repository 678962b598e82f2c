#pragma once
// A list the user builds up that lives above the configuration (the saved
// commands, the installed classification plug-ins, the periodic jobs) but is
// stored inside the user's configuration file, at a fixed place among its
// children. The list's owner attaches it to the user configuration
// (KEL_QuorConfigUser::SetPart); the configuration then writes and reads it
// there and copies it into its clones, without knowing the list's type.
//
// Calls come with the user configuration's lists lock held
// (KEL_QuorConfigUser::GetListsLock) where the configuration takes it
// (saving, loading, copying).

#include <cstdint>
#include <memory>
#include <vector>

class KEL_ConfigObj;
class KEL_QuorConfigUser;

// The places of the parts; each names one child of the stored object.
enum KEL_UserPartId : uint32_t {
  KEL_USER_PART_COMMANDS = 0,  // "CommandList"
  KEL_USER_PART_PLUGINS,       // "ModuleList"
  KEL_USER_PART_JOBS,          // "Jobs"
  KEL_USER_PART_COUNT,
};

class KEL_ConfigUserPart {
 public:
  virtual ~KEL_ConfigUserPart() = default;

  // Adds this part's child to `parent` (the whole stored configuration).
  // 0 after a report.
  virtual int SavePart(KEL_ConfigObj* parent) const = 0;
  // Reads this part from `parent` (the whole stored configuration). Sets
  // *changed when it had to repair itself, so the configuration is saved
  // again. 0 aborts the load (after a report).
  virtual int LoadPart(const KEL_ConfigObj* parent, int* changed) = 0;
  // The stored configuration was written by another product version.
  virtual int OnVersionChange() { return 1; }
  // The user configuration has found its folders (Init).
  virtual void OnUserInit() {}
  // 1 when `key` is bound to an entry of this part.
  virtual int IsKeyInUse(const char* /*key*/) const { return 0; }
  // An empty part of the same kind for `user` (a clone's own list).
  virtual std::unique_ptr<KEL_ConfigUserPart> NewPart(KEL_QuorConfigUser* user) const = 0;
  // Takes over what `other` (a part of the same kind) holds outside the
  // stored file.
  virtual void CopyUnstored(const KEL_ConfigUserPart& /*other*/) {}
  // A save that merged another run's changes gave these entries (by their
  // own number) a free name or cleared their key, as another entry held
  // it: what the part keeps outside the stored file follows.
  virtual void TakeMergedNames(const std::vector<uint32_t>& /*ids*/) {}
};

// The own numbers of the entries (the child objects of `list`, in order)
// stored under `idField`; an entry stored without one gets the next
// number above every stored one, in order, so every reader derives the
// same.
std::vector<uint32_t> KEL_StoredEntryIds(const KEL_ConfigObj* list, const char* idField);

// The field of the saved commands' list that holds the next command id,
// a mark that only grows (no id is ever handed out twice, by any run).
inline constexpr const char* KEL_COMMAND_ID_MARK = "NextCommandId";
