/*
 * Keeps the dialog on the stack for one blocking call; a null operation and a cancelled dialog
 * both return 0, before UpdateOperation is reached.
 */
#include "gui/sync/KEL_SyncOptionsRoute.h"

#include "core/sync/KEL_SyncOperation.h"
#include "gui/sync/KEL_SyncOptionsDlg.h"

int KEL_RunSyncOptions(QWidget* parent, KEL_AppContext& context, KEL_SyncOperation* operation,
                       uint32_t tabMask) {
  if (!operation) return 0;
  KEL_SyncOptionsDlg dialog(parent, context, operation, tabMask);
  dialog.FillDialog(operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(operation);
  return 1;
}
