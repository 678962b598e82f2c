#include "core/tasks/KEL_Job.h"

#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

void KEL_Job::SetText(std::string* member, const char* text) {
  member->assign(text ? text : "");
  if (member->size() > KEL_JOB_TEXT_MAX) {
    size_t cut = KEL_JOB_TEXT_MAX;
    while (cut > 0 && (static_cast<unsigned char>((*member)[cut]) & 0xC0) == 0x80) --cut;
    member->resize(cut);
  }
}

int KEL_Job::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  int ok = object->AddField("JobId", m_jobId) && object->AddField("Enable", int32_t{m_enable}) &&
           object->AddField("Running", int32_t{m_running}) &&
           object->AddField("JobType", m_jobType) &&
           object->AddField("CommandName", m_commandName) &&
           object->AddField("JobUnits", m_jobUnits) &&
           object->AddField("UnitsValue", m_unitsValue) &&
           object->AddField("DayOfWeek", m_dayOfWeek) && object->AddField("Time", m_timeOfDay) &&
           object->AddField("AbsStartTime", m_absStartTime);
  return ok ? 1 : 0;
}

int KEL_Job::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  std::string text;
  object->GetField("JobId", &m_jobId);
  object->GetField("Enable", &m_enable);
  object->GetField("Running", &m_running);
  object->GetField("JobType", &m_jobType);
  if (object->GetField("CommandName", &text)) SetText(&m_commandName, text.c_str());
  object->GetField("JobUnits", &m_jobUnits);
  object->GetField("UnitsValue", &m_unitsValue);
  object->GetField("DayOfWeek", &m_dayOfWeek);
  if (object->GetField("Time", &text)) SetText(&m_timeOfDay, text.c_str());
  object->GetField("AbsStartTime", &m_absStartTime);
  return 1;
}

int KEL_Job::SetContent(const KEL_Job* other) {
  if (!other) return 0;
  KEL_ConfigObj object("Job");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object);
}

KEL_Job* KEL_Job::Clone() const {
  std::unique_ptr<KEL_Job> job(new (std::nothrow) KEL_Job());
  if (!job || !job->SetContent(this)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Job object");
    return nullptr;
  }
  return job.release();
}
