/*
 * Shows system status records as rows tied to them by index. InitView creates the rows; later
 * refreshes read the records again and rewrite only the texts, so icons and row order stay as
 * first built. PollUpdates is driven by the timer and uses a tick counter to skip every other
 * call.
 */
#include "app/panels/KEL_MultiViewStatus.h"

#include <QTreeWidget>

#include <cstring>

#include "app/panels/KEL_MultiViewFactory.h"
#include "gui/icons/KEL_ImageIcon.h"

KEL_MultiViewStatus::KEL_MultiViewStatus(KEL_PanelHost* host, QTreeWidget* panel,
                                         KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewHandler(host, panel, reader, context) {}

uint32_t KEL_MultiViewStatus::GetViewType() const { return KEL_MVIEW_STATUS; }

QString KEL_MultiViewStatus::RowText(const tagKEL_SYSTEM_STATUS& record) {
  return QString::fromUtf8(record.status) + " - " + QString::fromUtf8(record.label);
}

const char* KEL_MultiViewStatus::RowIcon(const tagKEL_SYSTEM_STATUS& record) {
  // The tests are case-sensitive and run in order: a label holding both words gets the memory
  // icon, one holding neither the RAM disk icon.
  if (std::strstr(record.label, "Memory")) return ":/images/quor_memory_16px.png";
  if (std::strstr(record.label, "Disk")) return ":/images/quor_hard_disk_16px.png";
  return ":/images/quor_ram_disk_16px.png";
}

int KEL_MultiViewStatus::InitView() {
  InitListView("System Status");
  KEL_GetSystemStatus(&m_records);
  for (size_t i = 0; i < m_records.size(); ++i) {
    auto* row = new QTreeWidgetItem(m_panel, QStringList{RowText(m_records[i])});
    row->setIcon(0, KEL_ImageIcon(RowIcon(m_records[i])));
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
  }
  return 1;
}

int KEL_MultiViewStatus::RefreshContent() {
  if (!KEL_GetSystemStatus(&m_records)) return 0;
  for (int i = 0; i < m_panel->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_panel->topLevelItem(i);
    const qulonglong index = row->data(0, Qt::UserRole).toULongLong();
    // A later read may return fewer records: with 3 of them, a row with index 3 keeps its old
    // text.
    if (index < m_records.size()) row->setText(0, RowText(m_records[index]));
  }
  return 1;
}

int KEL_MultiViewStatus::PollUpdates() {
  // Holds the count before this tick, so 0 and 2 do nothing while 1 and 3 refresh.
  const unsigned long before = m_ticks++;
  if (before % 2 == 1) RefreshContent();
  return 1;
}
