/*
 * Puts together the options dialog by testing one mask bit per page; the tabs appear in the order
 * of these tests, not of the bit values. OK accepts directly, and writing back is left to the
 * caller.
 */
#include "gui/sync/KEL_SyncOptionsDlg.h"

#include <QTabWidget>

#include "core/sync/KEL_SyncOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"

KEL_SyncOptionsDlg::KEL_SyncOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_SyncOperation* operation,
                                       unsigned long tabMask)
    : KEL_OptionsDlgT<KEL_SyncOperation>(parent, "Advanced Synchronization Options", QSize(440, 232)) {
  QTabWidget* tabs = GetTabs();
  if (tabMask & KEL_SYNC_TAB_GENERAL)
    AddPage(new KEL_SyncOptionsTabG(tabs, context), "&General", ":/images/quor_options_16px.png");
  // This page is built on the operation's own rule list, so it needs the operation already here.
  // With a null operation, mask 0x0A yields the Performance page alone.
  if ((tabMask & KEL_SYNC_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, context,
                                operation->GetSearchRules(), "Synchronize Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  if (tabMask & KEL_SYNC_TAB_PERF)
    AddPage(new KEL_OptionsTabP(tabs, context), "&Performance", ":/images/quor_perf_16px.png");
  if (tabMask & KEL_SYNC_TAB_EXCLUDE)
    AddPage(new KEL_OptionsTabE(tabs, context), "E&xclude", ":/images/quor_exclude_16px.png");
  if (tabMask & KEL_SYNC_TAB_OPTIONS)
    AddPage(new KEL_SyncOptionsTabA(tabs, context), "Op&tions", ":/images/advanced_options_16px.png");
  AddButtons(KEL_ButtonText::kOk, nullptr, 60, KEL_OK_ACCEPTS);
}
