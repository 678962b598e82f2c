/*
 * Writes a counters record into a configuration object as named fields and reads it back. Both
 * directions spell the same keys, so a key changed on one side must change on the other or its
 * counter reads back as 0. MatchingSpace is in neither, so it is 0 after a load whatever the saved
 * record held.
 */
#include "core/tasks/KEL_QuorCounters.h"

#include "platform/config/KEL_ConfigObj.h"

int KEL_QuorSerializeCounters(const tagKEL_QUOR_COUNTERS* counters, KEL_ConfigObj* object) {
  if (!counters || !object) return 0;
  // Old fields go first, so an object filled by an earlier save does not keep those counters
  // beside the new ones.
  object->Clear();
  const tagKEL_QUOR_COUNTERS& c = *counters;
  // Order and widths are those of the stored form.
  int ok = object->AddField("TotalFiles", c.TotalFiles) && object->AddField("DupFiles", c.DupFiles) &&
           object->AddField("DupSets", c.DupSets) &&
           object->AddField("SelectedFiles", c.SelectedFiles) &&
           object->AddField("SyncFiles", c.SyncFiles) &&
           object->AddField("TotalClasses", c.TotalClasses) &&
           object->AddField("ErrorFiles", c.ErrorFiles) &&
           object->AddField("MatchingFiles", c.MatchingFiles) &&
           object->AddField("UnknownFiles", c.UnknownFiles) &&
           object->AddField("ActionCount", c.ActionCount) &&
           object->AddField("TotalSpace", c.TotalSpace) &&
           object->AddField("WastedSpace", c.WastedSpace) &&
           object->AddField("FreedSpace", c.FreedSpace) &&
           object->AddField("SelectedSpace", c.SelectedSpace) &&
           object->AddField("SyncSpace", c.SyncSpace) &&
           object->AddField("ProcessedFiles", c.ProcessedFiles) &&
           object->AddField("ProcessedSpace", c.ProcessedSpace);
  // The chain stops at the first field that cannot be added, so after a 0 the object may hold just
  // the leading counters.
  return ok ? 1 : 0;
}

int KEL_QuorDeserializeCounters(tagKEL_QUOR_COUNTERS* counters, const KEL_ConfigObj* object) {
  if (!counters || !object) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  tagKEL_QUOR_COUNTERS& c = *counters;
  // The read results are not tested: the record is already zeroed, so an absent key stays 0, and
  // an empty object still returns 1.
  object->GetField("TotalFiles", &c.TotalFiles);
  object->GetField("DupFiles", &c.DupFiles);
  object->GetField("DupSets", &c.DupSets);
  object->GetField("SelectedFiles", &c.SelectedFiles);
  object->GetField("SyncFiles", &c.SyncFiles);
  object->GetField("TotalClasses", &c.TotalClasses);
  object->GetField("ErrorFiles", &c.ErrorFiles);
  object->GetField("MatchingFiles", &c.MatchingFiles);
  object->GetField("UnknownFiles", &c.UnknownFiles);
  object->GetField("ActionCount", &c.ActionCount);
  object->GetField("TotalSpace", &c.TotalSpace);
  object->GetField("WastedSpace", &c.WastedSpace);
  object->GetField("FreedSpace", &c.FreedSpace);
  object->GetField("SelectedSpace", &c.SelectedSpace);
  object->GetField("SyncSpace", &c.SyncSpace);
  object->GetField("ProcessedFiles", &c.ProcessedFiles);
  object->GetField("ProcessedSpace", &c.ProcessedSpace);
  return 1;
}
