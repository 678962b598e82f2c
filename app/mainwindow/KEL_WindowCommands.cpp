// The main window's own commands and options: view mode, option flags,
// message console, the dialogs of its menus and the first start.
#include "app/mainwindow/KEL_WindowCommands.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <memory>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_MainActions.h"
#include "app/mainwindow/KEL_UpdateCheck.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_WindowTray.h"
#include "app/mainwindow/KEL_WindowWidgets.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixGuiHooks.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "gui/appoptions/KEL_QuorAboutDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/dialogs/KEL_JobsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "gui/reportdb/KEL_SqlReportsDlg.h"
#include "gui/viewer/KEL_EditColumnsDlg.h"
#include "gui/viewer/KEL_FileTypesDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

// Takes an accepted copy over into the live configuration and saves it.
// 0 (reported) when it could not be taken over.
int TakeOver(KEL_QuorConfigUser* live, KEL_QuorConfigUser* copy) {
  // Nothing is written to disk unless the live configuration accepted the copy.
  if (!live->SetConfig(copy)) {
    KEL_REPORT(5, "Cannot update user configuration");
    return 0;
  }
  // A failed save is reported but still returns 1, because the live configuration has already
  // changed in memory and the callers must refresh what they show from it.
  if (!live->SaveConfig()) KEL_REPORT(5, "Cannot save user configuration");
  return 1;
}

}  // namespace

// The flag is held by reference, so each test of it sees the window's current state, not the one
// at construction. The parts stay null until Wire, and most methods use them unchecked, so Wire
// has to come first.
KEL_WindowCommands::KEL_WindowCommands(QWidget& window, KEL_AppContext& context, const int& interfaceBuilt,
                                       KEL_QuorixGuiHooks& hooks, const KEL_WindowWidgets& widgets)
    : m_window(window),
      m_context(context),
      m_interfaceBuilt(interfaceBuilt),
      m_hooks(hooks),
      m_widgets(widgets),
      m_updateCheck(std::make_unique<KEL_UpdateCheck>(context, &window)) {}

// Defined here, where the update check's full type is included; the header only forward-declares
// it, and its unique_ptr needs the complete type to delete it.
KEL_WindowCommands::~KEL_WindowCommands() = default;

// --- view mode ------------------------------------------------------------------

void KEL_WindowCommands::ReadViewMode() {
  m_viewMode = static_cast<int>(m_context.GetConfigUser()->GetViewMode());
}

// The one path for all four modes: it changes the widgets, saves the mode to the user
// configuration, ticks the menu entry and reads the location again.
void KEL_WindowCommands::SetViewModeTo(int mode) {
  // The rows of the running fill are about to go.
  KEL_DirViewController* dirView = m_parts.viewController;
  dirView->StopReadingDirectory();
  m_viewMode = mode;
  const int root = m_parts.reader->GetLocation()->IsComputerRoot();
  if (KEL_QuorixTreeWidget* tree = m_widgets.tree) {
    // Header clicks work in Details outside the computer root: Details in a folder gives true,
    // while Details at the root or List in a folder gives false.
    tree->header()->setSectionsClickable(mode == KEL_VIEW_DETAILS && !root);
  }
  if (KEL_QuorixView* view = m_widgets.view) view->SetViewMode(root, mode);
  dirView->ShowSortIndicator();
  m_context.GetConfigUser()->SetViewMode(static_cast<uint32_t>(mode));
  m_context.GetConfigUser()->SaveConfig();
  m_parts.actions->CheckViewMode(mode);
  // Before the interface is built the mode is set and saved without reading any folder.
  if (m_interfaceBuilt) m_parts.location->RefreshLocation();
}

void KEL_WindowCommands::SetDetailedView() { SetViewModeTo(KEL_VIEW_DETAILS); }
void KEL_WindowCommands::SetListView() { SetViewModeTo(KEL_VIEW_LIST); }
void KEL_WindowCommands::SetIconView() { SetViewModeTo(KEL_VIEW_ICONS); }
void KEL_WindowCommands::SetThumbnailView() { SetViewModeTo(KEL_VIEW_THUMBNAILS); }

// --- options and dialogs -------------------------------------------------------------------

int KEL_WindowCommands::ReadAdvancedFlags() {
  // These three are copies, so a later change in the user configuration has no effect on
  // GetOptions until this runs again, as AdvancedOptions does after an accepted dialog.
  m_options.directoryButtons = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_DIRECTORY_BUTTONS);
  m_options.hideExtensions = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_HIDE_EXTENSIONS);
  m_options.renameWithExtensions = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_RENAME_WITH_EXTENSIONS);
  // The tray and the log get their values pushed to them instead of being kept in the options
  // here.
  m_parts.tray->SetMinimiseToTray(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_MINIMIZE_TO_TRAY));
  m_context.GetLog()->SetMaxDebugMessage(m_context.GetConfigUser()->GetMaxLogMessage());
  return 1;
}

void KEL_WindowCommands::ApplyVisibilityOptions() {
  // Each of the three widgets may be absent and is then skipped.
  if (QToolBar* toolBar = m_widgets.toolBar) {
    toolBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_MAIN_TOOLBAR) != 0);
  }
  if (QToolBar* navigationBar = m_widgets.navigationBar) {
    navigationBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_NAVIGATION_BAR) != 0);
  }
  if (QLabel* tasks = m_parts.statusBar->GetTasksLabel()) {
    tasks->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_TASKS_IN_STATUS_BAR) != 0);
  }
}

void KEL_WindowCommands::ManagePeriodicJobs() { OpenJobDialogs(); }

void KEL_WindowCommands::OpenReportDatabase() {
  // The browser borrows this connection for its life and goes first. A
  // failed connect has reported why (the password never shows).
  KEL_SqlManager sql;
  // The setting is tested before any connection is tried, so with the database disabled the user
  // gets instructions, not a connection error.
  if (!m_context.GetConfigUser()->GetEnableOdbc()) {
    KEL_GuiPrompt::Message(&m_window, KEL_GuiPrompt::Information, "Message",
                           "In order to enable the reports database, open the 'Options' dialog\n"
                           "and specify a valid ODBC data source, user name and password.");
    return;
  }
  if (!sql.Connect(m_context.GetConfigUser()->GetOdbcDataSource(), m_context.GetConfigUser()->GetOdbcUser(),
                   m_context.GetConfigUser()->GetOdbcPassword())) {
    KEL_GuiPrompt::Message(&m_window, KEL_GuiPrompt::Critical, "Error",
                           "Unable to connect to the specified ODBC data source.");
    return;
  }
  KEL_SqlReportsDlg dialog(&m_window, m_parts.launcher, m_context, &sql, 0);
  if (!dialog.FillDialog()) return;
  // The hook has to run before exec, which blocks until the dialog closes.
  m_parts.launcher->RunWindowHook(&dialog);
  dialog.exec();
}

void KEL_WindowCommands::OpenJobDialogs() {
  // The dialog gets the live user configuration, not a clone as the other editors here do, so
  // there is no copy to take over afterwards.
  KEL_JobsDlg dialog(&m_window, m_context.GetConfigUser());
  dialog.FillDialog();
  dialog.exec();
}

void KEL_WindowCommands::AdvancedOptions() {
  std::unique_ptr<KEL_QuorConfigUser> clone(m_context.GetConfigUser()->Clone());
  if (!clone) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to copy user configuration");
  } else {
    // The dialog sees a context whose user configuration is the clone. The clone is declared
    // outside it and so outlives it.
    KEL_QuorixOptionsDlg dialog(&m_window, KEL_ContextView(m_context).WithConfigUser(clone.get()), KEL_QO_TAB_ALL);
    dialog.FillDialog();
    if (dialog.exec() == QDialog::Accepted) {
      // The order matters: the dialog's values go in first, then the clone is copied to the live
      // configuration, that is saved, and the cached flags are read from the result.
      dialog.UpdateConfig();
      m_context.GetConfigUser()->SetConfig(clone.get());
      m_context.GetConfigUser()->SaveConfig();
      ReadAdvancedFlags();
    }
  }
  // Whatever the answer: some pages change the configuration they show.
  ApplyVisibilityOptions();
}

void KEL_WindowCommands::About() {
  KEL_QuorAboutDlg dialog(&m_window, m_context);
  dialog.exec();
}

// A null address is treated as an empty one. Both skip the browser, show the "No address" message
// and return 0; an address the browser refuses is named in the message so the user can copy it.
int KEL_WindowCommands::OpenAddress(const char* address) {
  const QString url = QString::fromUtf8(address ? address : "");
  if (!url.isEmpty() && QDesktopServices::openUrl(QUrl(url))) return 1;
  KEL_GuiPrompt::Message(&m_window, KEL_GuiPrompt::Warning, "Warning",
                         url.isEmpty() ? QStringLiteral("No address is set for this page.")
                                       : QStringLiteral("No web browser could open the address:\n%1\n"
                                                        "Open it in a browser of your choice.")
                                             .arg(url));
  return 0;
}

void KEL_WindowCommands::OnlineHelp() { OpenAddress(m_context.GetConfig()->GetOnlineHelpUrl()); }
void KEL_WindowCommands::ReleaseNotes() { OpenAddress(m_context.GetConfig()->GetReleaseNotesUrl()); }
void KEL_WindowCommands::ProductWebPage() { OpenAddress(m_context.GetConfig()->GetProductPageUrl()); }

// --- message console ---------------------------------------------------------------

void KEL_WindowCommands::ViewMessageConsole() {
  // A hook replaces the dialog entirely, and the open flag stays 0 while it runs.
  if (m_hooks.viewConsole) {
    m_hooks.viewConsole();
    return;
  }
  // exec runs a nested event loop in which the window's timer still fires; the flag keeps
  // ShowNewErrors from opening a second console on top of this one.
  m_consoleOpen = 1;
  KEL_QuorLogDlg dialog(&m_window, "Message Console", m_context.GetLog(), 5);
  dialog.exec();
  m_consoleOpen = 0;
}

void KEL_WindowCommands::ShowNewErrors() {
  if (m_context.GetLog()->GetErrorCount() > m_seenErrors && !m_consoleOpen) {
    ViewMessageConsole();
    // The count is read again after the console closes, not taken from the test above. With 2 seen
    // and 5 logged the console opens; if 2 more arrive meanwhile, 7 is stored and the next step
    // finds nothing new.
    m_seenErrors = m_context.GetLog()->GetErrorCount();
  }
}

// --- list editors and the first start -------------------------------------------

void KEL_WindowCommands::EditDetailedColumns() {
  // The dialog edits a private copy, so cancelling it leaves the live configuration as it was.
  std::unique_ptr<KEL_QuorConfigUser> copy(m_context.GetConfigUser()->Clone());
  if (!copy) {
    KEL_REPORT(5, "Cannot copy user configuration");
    return;
  }
  KEL_EditColumnsDlg dialog(&m_window, copy.get());
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.UpdateColumns();
  // When the take-over fails the view is left alone, since it would be rebuilt from unchanged
  // settings.
  if (!TakeOver(m_context.GetConfigUser(), copy.get())) return;
  copy.reset();
  if (!m_interfaceBuilt) return;
  if (!m_parts.reader->GetLocation()->IsComputerRoot()) {
    // Setting the columns up empties the file rows of every mode, so the
    // folder is read again whatever the mode.
    m_parts.viewController->SetupDetailsColumns();
    // Must follow the column setup, which has just emptied the rows this reads back in.
    m_parts.location->RefreshLocation();
  } else if (m_viewMode == KEL_VIEW_DETAILS) {
    // At the computer root the file columns are not set up again, and the location is read again
    // just for Details.
    m_parts.location->RefreshLocation();
  }
}

void KEL_WindowCommands::EditFileTypes() {
  std::unique_ptr<KEL_QuorConfigUser> copy(m_context.GetConfigUser()->Clone());
  if (!copy) {
    KEL_REPORT(5, "Cannot copy user configuration");
    return;
  }
  KEL_FileTypesDlg dialog(&m_window, copy.get());
  if (dialog.exec() != QDialog::Accepted) return;
  // No update call comes between acceptance and take-over, unlike in the column editor, so the
  // dialog's edits must already be in the copy when it is accepted.
  if (!TakeOver(m_context.GetConfigUser(), copy.get())) return;
  copy.reset();
  // The looks and type texts show only in the Details rows.
  if (m_interfaceBuilt && m_viewMode == KEL_VIEW_DETAILS) m_parts.location->RefreshLocation();
}

void KEL_WindowCommands::ShowFirstStartDialog() {
  KEL_FirstStartDlg dialog(&m_window, m_context);
  for (const char* option :
       {KEL_ADVOPT_CONFIRM_DELETE, KEL_ADVOPT_FOLLOW_LINKS, KEL_ADVOPT_SHOW_USER_NAMES,
        KEL_ADVOPT_SHOW_HIDDEN_FILES, KEL_ADVOPT_HIDE_EXTENSIONS}) {
    dialog.AddOption(option);
  }
  KEL_QuorixGuiHooks* hooks = &m_hooks;
  // The zero timer fires once exec's event loop is running, so the hook meets a dialog already on
  // screen. With the dialog as its context object, the call is dropped if the dialog is destroyed
  // first.
  if (hooks->firstStartShown) QTimer::singleShot(0, &dialog, [hooks] { hooks->firstStartShown(); });
  dialog.exec();
  // The result of exec is not tested: the dialog's update and the save follow however it was
  // closed.
  dialog.UpdateConfig();
  if (!m_context.GetConfigUser()->SaveConfig()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save product configuration file");
  }
}

