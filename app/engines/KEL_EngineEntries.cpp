// The engines' entries in this program (see KEL_EngineEntry.h). Each is
// defined beside its engine's launch steps; an engine adds one line here.
#include "gui/engines/KEL_EngineEntry.h"

#define KEL_ENGINE_ENTRY(entry)        \
  extern const KEL_EngineEntry entry; \
  ok = KEL_RegisterEngineEntry(&entry) && ok

int KEL_RegisterEngineEntries() {
  int ok = 1;
  KEL_ENGINE_ENTRY(KEL_SearchEntry);
  KEL_ENGINE_ENTRY(KEL_OrganizeEntry);
  KEL_ENGINE_ENTRY(KEL_ClassifyEntry);
  KEL_ENGINE_ENTRY(KEL_AnalyzeEntry);
  KEL_ENGINE_ENTRY(KEL_DuplicatesEntry);
  KEL_ENGINE_ENTRY(KEL_HashEntry);
  KEL_ENGINE_ENTRY(KEL_CopyEntry);
  KEL_ENGINE_ENTRY(KEL_DeleteEntry);
  KEL_ENGINE_ENTRY(KEL_SyncEntry);
  KEL_ENGINE_ENTRY(KEL_MonitorEntry);
  KEL_ENGINE_ENTRY(KEL_CleanUpEntry);
  KEL_ENGINE_ENTRY(KEL_SignaturesEntry);
  return ok;
}

#undef KEL_ENGINE_ENTRY
