#pragma once
// One user's data: the user configuration (paths and options) together with
// the lists the user builds up that are stored in its file: the saved
// commands, the installed classification plug-ins and the periodic jobs.
// The lists are attached to the configuration as its parts for as long as
// this object lives, so loading, saving, cloning and SetConfig carry them.
//
// Code that holds only the configuration reaches the lists through
// KEL_CommandList::Of, KEL_ClsModuleList::Of and KEL_JobList::Of.
//
// Lifecycle and threads: as KEL_QuorConfigUser; GetListsLock() guards the
// command store and the job list.

#include "core/classify/KEL_ClsModuleList.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_JobList.h"

class KEL_QuorConfig;

class KEL_QuorUserData : public KEL_QuorConfigUser {
 public:
  // `config` is borrowed and must outlive this object.
  explicit KEL_QuorUserData(KEL_QuorConfig* config);
  ~KEL_QuorUserData() override;
  KEL_QuorUserData(const KEL_QuorUserData&) = delete;
  KEL_QuorUserData& operator=(const KEL_QuorUserData&) = delete;

  KEL_CommandList* GetCommandList() { return &m_commands; }
  KEL_ClsModuleList* GetModuleList() { return &m_modules; }
  KEL_JobList* GetJobList() { return &m_jobs; }
  // The installed header of that plug-in (owned by the list).
  int GetModuleInfo(const char* name, KEL_ClsModuleInfo** header) const {
    return m_modules.GetModule(name, header);
  }
  int IsModuleExists(const char* name) const { return m_modules.GetModule(name, nullptr); }

 private:
  KEL_CommandList m_commands{this};
  KEL_ClsModuleList m_modules{this};
  KEL_JobList m_jobs;
};
