/*
 * Hands each built-in engine's descriptor to the engine registry, then has the report types
 * registered, and folds the results into one flag. A failed registration does not stop the ones
 * after it, so after a return of 0 other engines can still be registered.
 */
#include "core/engines/KEL_BuiltinEngines.h"

#include "core/engines/KEL_SqlReportTypes.h"

// Engines add one #include of their manager's header here ...
#include "core/classify/KEL_ClsManager.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/hash/KEL_HashManager.h"

int KEL_RegisterEngines() {
  int ok = 1;
  // ... and one line here:
  //   ok = KEL_RegisterEngine(&KEL_<Name>EngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_DupEngineDescriptor) && ok;
  // The call stands to the left of &&, so it runs even when ok is already 0. With the operands
  // swapped, the first failure would skip every later registration, while the final 0 would look
  // the same.
  ok = KEL_RegisterEngine(&KEL_DupProcEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_MonEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_ClsEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_SyncEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_SearchEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_HashEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_DelEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_ClupEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_CopyEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_SigEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_HsmEngineDescriptor) && ok;
  ok = KEL_RegisterEngine(&KEL_SizeEngineDescriptor) && ok;
  // The report types they store in the report database.
  ok = KEL_RegisterSqlReportTypes() && ok;
  return ok;
}
