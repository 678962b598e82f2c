/*
 * Shows the copy dialog with the operation's current options and, on acceptance, takes the options
 * and the destination back.
 */
#include "gui/search/KEL_SearchCopyAsk.h"

#include "core/fileops/KEL_CopyOperation.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"

int KEL_AskCopyDestination(QWidget* parent, KEL_ContextView context, KEL_CopyOperation* operation,
                           unsigned long fileCount, const char* title, unsigned long tabMask,
                           std::string* destination) {
  KEL_QuorixCopyDlg dialog(parent, context, operation, 0, fileCount, nullptr, title, title, tabMask);
  dialog.FillDialog(operation->GetProcessOptions());
  // Leaving here on a cancel keeps the dialog's choices from being read into the operation or
  // `destination`.
  if (dialog.exec() != QDialog::Accepted) return 0;
  char buffer[4096] = "";
  dialog.GetData(operation->GetProcessOptions(), buffer, sizeof buffer);
  if (destination) *destination = buffer;
  return 1;
}
