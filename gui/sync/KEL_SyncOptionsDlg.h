#pragma once
// "Advanced Synchronization Options": the settings of a synchronisation
// beyond its two folders, on the options-dialog frame. Pages by mask, in
// the order General (0x01), Rules (0x08), Performance (0x02), Exclude
// (0x04), Options (0x10). The input dialog opens every page; the preview
// window only Performance (mask 0x02), on the running engine's operation.
//
// Protocol: construct, FillDialog(op), exec(); only after Accepted
// UpdateOperation(op) (the Rules page edits the rule list in place). OK
// accepts without checks. GUI thread only.
#include "gui/options/KEL_OptionsDlg.h"
#include "gui/sync/KEL_SyncOptionPages.h"
#include "gui/sync/KEL_SyncOptionsRoute.h"

class KEL_AppContext;
class KEL_SyncOperation;

class KEL_SyncOptionsDlg : public KEL_OptionsDlgT<KEL_SyncOperation> {
 public:
  KEL_SyncOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_SyncOperation* operation,
                     unsigned long tabMask);
  ~KEL_SyncOptionsDlg() override = default;
};
