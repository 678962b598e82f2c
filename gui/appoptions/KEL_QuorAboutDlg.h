#pragma once
// The "About" box: the product's icon, name and version, its web site (the
// line is left out when the product configuration names none) and three
// properties: the platform, the build date and time, the build type. Its
// only button is "Close", so it always ends Rejected. GUI thread only.

#include <QDialog>

#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class QLabel;
class QTreeWidget;

class KEL_QuorAboutDlg : public QDialog, public KEL_Object {
 public:
  // The view's members are borrowed (no product configuration: no web site
  // line).
  KEL_QuorAboutDlg(QWidget* parent, KEL_ContextView context);

  // Adds one property row (UTF-8 texts). 1, or 0 after "Cannot create
  // QTreeWidgetItem" when the row cannot be made.
  int AddField(const char* name, const char* value);

  QLabel* GetTextLabel() const { return m_text; }
  QTreeWidget* GetPropertyList() const { return m_list; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 private:
  KEL_ContextView m_context;  // borrowed members
  QLabel* m_icon;
  QLabel* m_text;
  QTreeWidget* m_list;
  KEL_DialogButton* m_close;
};
