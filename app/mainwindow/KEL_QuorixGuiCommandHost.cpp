// The window as the host of the saved-command editors: the parent of their
// dialogs, the Commands side panels and the runner of a saved command.
#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/panels/KEL_MultiView.h"
#include "app/panels/KEL_MultiViewFactory.h"

QWidget* KEL_QuorixGui::EditorParent() { return this; }

void KEL_QuorixGui::RefreshCommandPanels() {
  for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
    if (panel && panel->GetViewType() == KEL_MVIEW_COMMANDS) panel->RefreshContent();
  }
}

KEL_QuorixManager* KEL_QuorixGui::CommandRunner() { return m_launcher.get(); }
