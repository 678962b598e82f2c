#include "gui/sync/KEL_SyncOptionsRoute.h"

#include "core/sync/KEL_SyncOperation.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"

int KEL_RunSyncOptions(QWidget* parent, KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                       KEL_SyncOperation* operation, uint32_t tabMask) {
  if (!operation || !(tabMask & KEL_SYNC_TAB_PERF)) return 0;
  // The performance page of the shared process options.
  KEL_ProcessOptionsDlg dialog(parent, config, user, nullptr, "Advanced Synchronization Options",
                               KEL_PO_TAB_PERF);
  dialog.FillDialog(operation->GetProcessOptions());
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.GetData(operation->GetProcessOptions());
  return 1;
}
