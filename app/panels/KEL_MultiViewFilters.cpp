/*
 * Turns the extension counts held by the current location into panel rows, and a selected row back
 * into a filter on the host's view. RefreshContent stores the extension in the filter row's user
 * data and ItemSelected reads it from there, so a click needs nothing from the location.
 */
#include "app/panels/KEL_MultiViewFilters.h"

#include <QTreeWidget>

#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/panels/KEL_MultiViewFactory.h"
#include "app/panels/KEL_PanelHost.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

QString RowText(unsigned long count, const std::string& name) {
  // A count of 1 with the name "txt" gives "1 - txt File"; 0 and 3 both give "Files".
  return QString("%1 - %2 File%3")
      .arg(count)
      .arg(QString::fromUtf8(name.c_str()))
      .arg(count == 1 ? "" : "s");
}

}  // namespace

KEL_MultiViewFilters::KEL_MultiViewFilters(KEL_PanelHost* host, QTreeWidget* panel,
                                           KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewHandler(host, panel, reader, context) {}

uint32_t KEL_MultiViewFilters::GetViewType() const { return KEL_MVIEW_FILTERS; }

int KEL_MultiViewFilters::InitView() {
  InitListView("File Filters");
  return RefreshContent();
}

int KEL_MultiViewFilters::RefreshContent() {
  m_panel->clear();
  KEL_ExpLocation* location = m_reader ? m_reader->GetLocation() : nullptr;
  // The computer root passes this test even when its path is empty, so it reaches the next line
  // and returns 1 instead of 0.
  if (!location || (!location->IsComputerRoot() && location->GetPath()[0] == 0)) return 0;
  if (location->IsComputerRoot()) return 1;
  // This row gets no user data, so selecting it hands the host an empty extension.
  auto* all = new QTreeWidgetItem(m_panel, QStringList{RowText(location->GetFileCount(), "All")});
  all->setIcon(0, KEL_ImageIcon(":/images/quor_filter_all_16px.png"));
  // Rows carry the extension, not the filter: the filters belong to the
  // listing, which the next location replaces.
  for (size_t i = 0; i < location->GetFilterCount(); ++i) {
    const KEL_ExpFilter* filter = location->GetFilter(i);
    auto* row = new QTreeWidgetItem(
        m_panel, QStringList{RowText(filter->GetCount(),
                                     KEL_BuildShortName(filter->GetExtension(), 10))});
    row->setIcon(0, KEL_ImageIcon(":/images/quor_filter_16px.png"));
    // The label may be shortened, so the filter must come from this full extension and not from
    // the row's text.
    row->setData(0, Qt::UserRole, QString::fromUtf8(filter->GetExtension()));
  }
  return 1;
}

int KEL_MultiViewFilters::ResetLocationContent() {
  m_panel->clear();
  return 1;
}

int KEL_MultiViewFilters::ItemSelected(QTreeWidgetItem* /*item*/, int /*column*/) {
  // The old filter goes first: when no row is selected, the refill below runs without one.
  m_host->ClearViewFilter();
  QTreeWidgetItem* row = m_panel->currentItem();
  if (row && row->isSelected()) {
    m_host->SetViewFilter(row->data(0, Qt::UserRole).toString().toStdString());
  }
  m_host->StopViewFill();
  m_host->RefillView();
  return 1;
}
