#pragma once
// The Status panel: memory and disk rows from the platform's system status,
// "<status> - <label>", refreshed on every second tick of the main window's
// 500 ms timer (once a second, starting with the second tick). No drops.
// GUI thread only.

#include <vector>

#include "app/panels/KEL_MultiViewHandler.h"
#include "platform/disk/KEL_SystemStatus.h"

class KEL_AppContext;

class KEL_MultiViewStatus : public KEL_MultiViewHandler {
  Q_OBJECT

 public:
  KEL_MultiViewStatus(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                      KEL_AppContext& context);

  int InitView() override;
  // Reads the status into the kept records and sets every row's text again
  // from its record; rows are neither added nor removed. 0 when the status
  // could not be read (rows unchanged).
  int RefreshContent() override;
  int PollUpdates() override;
  uint32_t GetViewType() const override;

  const std::vector<tagKEL_SYSTEM_STATUS>& GetRecords() const { return m_records; }

 private:
  // Rows carry their record's index (the records never move).
  static QString RowText(const tagKEL_SYSTEM_STATUS& record);
  static const char* RowIcon(const tagKEL_SYSTEM_STATUS& record);

  unsigned long m_ticks = 0;
  std::vector<tagKEL_SYSTEM_STATUS> m_records;
};
