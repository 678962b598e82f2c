#pragma once
// The user's periodic jobs, in the order they were added; each node's id is
// its job's id and the list owns the jobs. Stored inside the user
// configuration (an attached part) as the child "Jobs", one child per job
// named by its id.
//
// No lock of its own: every access holds the user configuration's lists
// lock (KEL_QuorConfigUser::GetListsLock).

#include <cstddef>
#include <cstdint>

#include <memory>

#include "core/config/KEL_ConfigUserPart.h"
#include "core/tasks/KEL_Job.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;

class KEL_JobList : public KEL_List<KEL_Job *>, public KEL_ConfigUserPart {
public:
  KEL_JobList() = default;
  ~KEL_JobList() override;
  KEL_JobList(const KEL_JobList &) = delete;
  KEL_JobList &operator=(const KEL_JobList &) = delete;

  // The list attached to `user`, or none.
  static KEL_JobList *Of(const KEL_QuorConfigUser *user);

  // The part protocol of the user configuration: the child "Jobs" ("Cannot
  // serialize job list"); a stored list that cannot be read leaves the list
  // empty ("Cannot deserialize job list") and the load goes on. A job
  // running now that is read again (by its command) stays marked running.
  int SavePart(KEL_ConfigObj *parent) const override;
  int LoadPart(const KEL_ConfigObj *parent, int *changed) override;
  std::unique_ptr<KEL_ConfigUserPart>
  NewPart(KEL_QuorConfigUser *user) const override;

  // Deletes every job and node; the next job id returns to 0. 1.
  int ClearAll();
  // Appends a new job with the next job id (handed out in *job when asked).
  // 0 after "Cannot create job object".
  int AddJobA(KEL_Job **job);
  // Deletes the job with that id; 0 after "Invalid job id - %ld".
  int DeleteJob(uint32_t id);
  int GetJobA(uint32_t id, KEL_Job **job) const;
  // The first job, in list order, for that command name (exact).
  int GetJobByCommandName(const char *name, KEL_Job **job) const;

  // Adds to `parent` one child per job, in list order, named "%ld" of its
  // id. 0 when a child cannot be made (reported) or a job fails.
  int Serialize(KEL_ConfigObj *parent) const;
  // Replaces the list with the jobs stored as children of `object` (one
  // stored without its id gets KEL_StoredEntryIds's); the next job id ends
  // above every stored id. 0 when a job cannot be made
  // (reported) or read.
  int Deserialize(const KEL_ConfigObj *object);

  // *count = enabled jobs; "%ld Periodic Job%s" or "No Periodic Jobs". 1.
  int BuildStatusString(unsigned long *count, char *buffer,
                        size_t length) const;

  uint32_t GetNextJobId() const { return m_nextJobId; }

private:
  uint32_t m_nextJobId = 0;
};
