// The window's part of the product update: the "Update" link on the status
// bar once the start-up check found a newer version.
#include <QLabel>
#include <QStatusBar>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_UpdateCheck.h"

void KEL_QuorixGui::ShowUpdateLink(const QString& productName, const QString& version) {
  if (m_updateLink) return;
  m_updateLink = new QLabel(statusBar());
  m_updateLink->setMinimumWidth(60);
  m_updateLink->setAlignment(Qt::AlignCenter);
  m_updateLink->setTextFormat(Qt::RichText);
  m_updateLink->setText("<a href='#update'>Update</a>");
  m_updateLink->setToolTip(
      QString("%1 v%2 is Available for Download").arg(productName.toHtmlEscaped(), version));
  connect(m_updateLink, &QLabel::linkActivated, m_updateCheck.get(), &KEL_UpdateCheck::UpdateClicked);
  statusBar()->addPermanentWidget(m_updateLink);
}
