/*
 * Turns one bookmark into a menu action: a null name or address becomes empty text, and triggering
 * passes the stored address to the location controller.
 */
#include "app/mainwindow/KEL_QuorExpBookmark.h"

#include "app/navigator/KEL_LocationController.h"

KEL_QuorExpBookmark::KEL_QuorExpBookmark(QObject* parent, KEL_LocationController& location,
                                         const char* name, const char* address)
    : QAction(QString::fromUtf8(name ? name : ""), parent),
      m_name(name ? name : ""),
      m_address(address ? address : ""),
      m_location(location) {
  // The slot is overloaded, so the cast picks the bool version, which calls the other.
  connect(this, &QAction::triggered, this,
          static_cast<void (KEL_QuorExpBookmark::*)(bool)>(&KEL_QuorExpBookmark::actionTriggered));
  m_valid = 1;
}

void KEL_QuorExpBookmark::actionTriggered(bool /*checked*/) { actionTriggered(); }

void KEL_QuorExpBookmark::actionTriggered() {
  m_location.OpenBookmarkLocation(GetBookmarkAddress());
}
