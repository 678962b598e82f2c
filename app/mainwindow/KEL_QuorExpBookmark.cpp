#include "app/mainwindow/KEL_QuorExpBookmark.h"

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_LocationController.h"

KEL_QuorExpBookmark::KEL_QuorExpBookmark(KEL_QuorixGui* window, const char* name,
                                         const char* address)
    : QAction(QString::fromUtf8(name ? name : ""), window),
      m_name(name ? name : ""),
      m_address(address ? address : ""),
      m_window(window) {
  connect(this, &QAction::triggered, this,
          static_cast<void (KEL_QuorExpBookmark::*)(bool)>(&KEL_QuorExpBookmark::actionTriggered));
  m_valid = 1;
}

void KEL_QuorExpBookmark::actionTriggered(bool /*checked*/) { actionTriggered(); }

void KEL_QuorExpBookmark::actionTriggered() {
  if (m_window) m_window->GetLocationController()->OpenBookmarkLocation(GetBookmarkAddress());
}
