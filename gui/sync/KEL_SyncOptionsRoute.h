#pragma once
// The one way the synchronisation windows open the settings of an
// operation beyond its two folders: the pages of `tabMask`, filled from the
// operation, run modally, written back only when accepted.
#include <cstdint>

class KEL_AppContext;
class KEL_SyncOperation;
class QWidget;

// Pages of the synchronisation options.
enum : uint32_t {
  KEL_SYNC_TAB_GENERAL = 0x01,
  KEL_SYNC_TAB_PERF = 0x02,
  KEL_SYNC_TAB_EXCLUDE = 0x04,
  KEL_SYNC_TAB_RULES = 0x08,
  KEL_SYNC_TAB_OPTIONS = 0x10,
  KEL_SYNC_TAB_ALL = 0x1F,
};

// 1 when the dialog was accepted (the operation changed), else 0.
int KEL_RunSyncOptions(QWidget* parent, KEL_AppContext& context, KEL_SyncOperation* operation,
                       uint32_t tabMask);
