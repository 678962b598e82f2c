/*
 * Keeps the periodic jobs of a user configuration as an owning list keyed by job id, and saves and
 * loads them as the "Jobs" child of the configuration. Loading goes from LoadPart through
 * Deserialize, which empties the list and rebuilds it from the stored entries; saving goes from
 * SavePart through Serialize to each job. Both AddJobA and Deserialize move m_nextJobId past the
 * ids in use, so a new job gets a free one. No method here takes a lock itself, so the caller must
 * already hold the one that guards the jobs.
 */
#include "core/tasks/KEL_JobList.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

KEL_JobList::~KEL_JobList() { KEL_List<KEL_Job *>::ClearAll(); }

KEL_JobList *KEL_JobList::Of(const KEL_QuorConfigUser *user) {
  return user ? dynamic_cast<KEL_JobList *>(user->GetPart(KEL_USER_PART_JOBS))
              : nullptr;
}

int KEL_JobList::SavePart(KEL_ConfigObj *parent) const {
  KEL_ConfigObj *jobs = parent->AddChildObj("Jobs");
  if (!jobs || !Serialize(jobs)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize job list");
    return 0;
  }
  return 1;
}

// A missing "Jobs" child leaves the current list as it is. Entries that cannot be read leave an
// empty list, and the result is still 1.
int KEL_JobList::LoadPart(const KEL_ConfigObj *parent, int *) {
  const KEL_ConfigObj *jobs = parent->GetChildObj("Jobs");
  if (!jobs)
    return 1;
  // A job running now stays marked as running when the list is read again:
  // that is this process's state, never the file's.
  std::vector<std::string> running;
  // The names are copied because Deserialize empties the list before it reads, and job pointers
  // kept from here would not outlast that.
  for (Node *node = GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->IsRunning())
      running.emplace_back(node->GetItem()->GetCommandName());
  }
  if (!Deserialize(jobs)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize job list");
    ClearAll();
  }
  for (const std::string &name : running) {
    KEL_Job *job = nullptr;
    if (GetJobByCommandName(name.c_str(), &job))
      job->SetRunning(1);
  }
  return 1;
}

std::unique_ptr<KEL_ConfigUserPart>
KEL_JobList::NewPart(KEL_QuorConfigUser *) const {
  return std::unique_ptr<KEL_ConfigUserPart>(new (std::nothrow) KEL_JobList());
}

int KEL_JobList::ClearAll() {
  KEL_List<KEL_Job *>::ClearAll();
  RemoveAll();
  m_nextJobId = 0;
  return 1;
}

// The list owns the new job; *out only borrows it and is left unset on failure.
int KEL_JobList::AddJobA(KEL_Job **out) {
  std::unique_ptr<KEL_Job> job(new (std::nothrow) KEL_Job());
  if (!job || !AddItemWithId(job.get(), m_nextJobId)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create job object");
    return 0;
  }
  // The id is used up only once the job is in the list, so a failed add leaves the counter
  // unchanged.
  job->SetJobId(m_nextJobId++);
  if (out)
    *out = job.get();
  job.release();
  return 1;
}

int KEL_JobList::DeleteJob(uint32_t id) {
  Node *node = GetNodeById(id);
  if (!node) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid job id - %ld", static_cast<long>(id));
    return 0;
  }
  // Taken before the node goes, since removing the node does not free the job.
  KEL_Job *job = node->GetItem();
  DeleteListItem(node);
  delete job;
  return 1;
}

int KEL_JobList::GetJobA(uint32_t id, KEL_Job **job) const {
  return GetItemById(id, job);
}

// The first match in list order wins; the comparison is case-sensitive.
int KEL_JobList::GetJobByCommandName(const char *name, KEL_Job **job) const {
  if (!name)
    return 0;
  for (Node *node = GetHead(); node; node = node->GetNext()) {
    if (std::strcmp(node->GetItem()->GetCommandName(), name) == 0) {
      if (job)
        *job = node->GetItem();
      return 1;
    }
  }
  return 0;
}

int KEL_JobList::Serialize(KEL_ConfigObj *parent) const {
  if (!parent)
    return 0;
  for (Node *node = GetHead(); node; node = node->GetNext()) {
    char name[32];
    std::snprintf(name, sizeof(name), "%ld",
                  static_cast<long>(node->GetItem()->GetJobId()));
    KEL_ConfigObj *child = parent->AddChildObj(name);
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_JobList::Serialize: unable to create Job object");
      return 0;
    }
    if (!node->GetItem()->Serialize(child))
      return 0;
  }
  return 1;
}

int KEL_JobList::Deserialize(const KEL_ConfigObj *object) {
  // Comes before the null check, so a null object also leaves an empty list.
  ClearAll();
  if (!object)
    return 0;
  // A job stored without its id gets the one every reader derives.
  const std::vector<uint32_t> ids = KEL_StoredEntryIds(object, "JobId");
  size_t index = 0;
  // Walked from the head: a lookup by index would start over for each entry.
  for (const KEL_Field *field = object->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    if (!field->IsObject())
      continue;
    std::unique_ptr<KEL_Job> job(new (std::nothrow) KEL_Job());
    if (!job) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_JobList::Deserialize: cannot create Job object");
      return 0;
    }
    if (!job->Deserialize(field->AsObject()))
      return 0;
    // ids counts object fields only, so index must not advance for the fields skipped above.
    job->SetJobId(ids[index++]);
    if (!AddItemWithId(job.get(), job->GetJobId())) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_JobList::Deserialize: cannot create Job object");
      return 0;
    }
    // Stored ids 2, 7, 4 take the counter to 3, then 8, where it stays.
    if (job->GetJobId() >= m_nextJobId)
      m_nextJobId = job->GetJobId() + 1;
    job.release();
  }
  return 1;
}

// Counts enabled jobs, whether running or not: 1 gives "1 Periodic Job", 3 gives "3 Periodic
// Jobs".
int KEL_JobList::BuildStatusString(unsigned long *count, char *buffer,
                                   size_t length) const {
  unsigned long enabled = 0;
  for (Node *node = GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetEnable())
      ++enabled;
  }
  if (count)
    *count = enabled;
  if (buffer && length) {
    if (enabled == 0) {
      std::snprintf(buffer, length, "No Periodic Jobs");
    } else {
      std::snprintf(buffer, length, "%ld Periodic Job%s",
                    static_cast<long>(enabled), enabled == 1 ? "" : "s");
    }
  }
  return 1;
}
