// The engine headers come first: one of them has a member named like a Qt
// keyword.
#include "core/config/KEL_QuorConfigUser.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/foundation/KEL_SqlWait.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

// How long a wait goes on without the box.
constexpr qint64 kQuietMs = 400;

// The wait box: Escape and closing it mean Cancel; it closes only when the
// work returned.
class CancelWaitDlg : public KEL_WaitDlg {
 public:
  using KEL_WaitDlg::KEL_WaitDlg;
  void reject() override { CancelProcess(); }
};

}  // namespace

int KEL_WaitCancellable(QWidget* parent, const char* text, const std::function<bool()>& done,
                        const std::function<void()>& cancel) {
  QElapsedTimer clock;
  clock.start();
  // Most waits end within that moment: no box flashes, and no event is
  // handled before the box can take the input.
  while (!done() && clock.elapsed() < kQuietMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done()) return 1;
  KEL_Event cancelEvent(1, 0);
  CancelWaitDlg dialog(parent, "Please Wait ...", 13, 0, &cancelEvent);
  dialog.SetStatusString(KEL_STATUS_PROGRESS, text);
  bool cancelled = false;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
    if (!cancelled && cancelEvent.Wait(0) == KEL_WAIT_SIGNALLED) {
      cancelled = true;
      dialog.SetStatusString(KEL_STATUS_PROGRESS, "Cancelling ...");
    }
    // Again on every tick until the work returned: a call that had not
    // begun when Cancel was pressed (a login before its socket was opened,
    // or the next step of the work) is cut as well.
    if (cancelled && !done()) cancel();
    if (done()) dialog.accept();
  });
  timer.start();
  dialog.exec();
  timer.stop();
  // A box closed some other way (its parent went) still waits for the work.
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return cancelled ? 0 : 1;
}

int KEL_RunSqlWork(QWidget* parent, KEL_SqlInterface* sql, const char* text,
                   const std::function<int()>& work) {
  std::atomic<bool> finished{false};
  int result = 0;
  std::thread worker([&] {
    result = work();
    finished.store(true);
  });
  const int whole = KEL_WaitCancellable(
      parent, text, [&] { return finished.load(); },
      [sql] {
        if (sql) sql->Cancel();
      });
  worker.join();
  return whole ? result : 0;
}

int KEL_OpenReportDatabase(QWidget* parent, KEL_QuorConfigUser* user, KEL_SqlManager* manager,
                           uint32_t type, const char* date, const char* time, const char* host,
                           const std::string& key) {
  if (!user || !user->GetEnableOdbc()) {
    KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message",
                           "In order to enable database export, open the 'Options' dialog\n"
                           "and specify a valid ODBC data source, user name and password.");
    return 0;
  }
  // 0: cancelled, nothing more to say.
  enum { kNoConnection = 1, kNew = 2, kStored = 3 };
  // The database keys reports by the date in its own form, as the store
  // writes it. The password goes to the driver only.
  const std::string dbDate = KEL_SqlReportDate(date ? date : "");
  const int found = KEL_RunSqlWork(parent, manager, "Connecting to the database ...", [&] {
    if (!manager->Connect(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword()))
      return static_cast<int>(kNoConnection);
    return manager->IsReportExists(type, dbDate.c_str(), time, host, key.c_str()) == 1
               ? static_cast<int>(kStored)
               : static_cast<int>(kNew);
  });
  if (found != kNew && found != kStored && found != kNoConnection) return 0;
  if (found == kNoConnection) {
    KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Critical, "Error",
                           "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  if (found == kStored) {
    KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message",
                           "This report is already in the database.");
    return 0;
  }
  return 1;
}
