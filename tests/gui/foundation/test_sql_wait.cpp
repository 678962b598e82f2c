// The database wait of a results window's save against a server host that
// never answers the TCP handshake of the login: the window keeps handling
// its events behind the wait box, and Cancel (Escape on the box) ends the
// login at once, with nothing more said.
// The engine headers first: one of them uses a name Qt defines.
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/reportdb/KEL_SqlManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "gui/foundation/KEL_SqlWait.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(SqlWait, CancelEndsALoginWhoseConnectIsNeverAnswered) {
  qrxtest::HangingDataSource hanging;
  QRX_START_HANGING_SOURCE(hanging);
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  user.SetEnableOdbc(1);
  user.SetOdbcDataSource(hanging.GetDsn());
  user.SetOdbcUser("user");
  user.SetOdbcPassword("secret");
  KEL_SqlManager manager;
  QWidget window;
  window.show();

  // The window's own timer counts its ticks during the wait.
  int ticks = 0;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  // Escape on the wait box a while after it showed, as a user would.
  int ticksBeforeCancel = -1;
  Clock::time_point cancelled;
  QTimer clicker;
  clicker.setInterval(50);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || ticksBeforeCancel >= 0 || ticks < 25) return;
    ticksBeforeCancel = ticks;
    cancelled = Clock::now();
    QTest::keyClick(qrxtest::Focused(box), Qt::Key_Escape);
  });
  qrxtest::PromptScript script;
  tick.start();
  clicker.start();
  const int opened =
      KEL_OpenReportDatabase(&window, &user, &manager, 1, "2026/12/14", "10:00:00", "host", "");
  const Clock::time_point ended = Clock::now();
  tick.stop();
  clicker.stop();

  EXPECT_EQ(opened, 0);
  ASSERT_GE(ticksBeforeCancel, 25) << "the wait box never showed";
  EXPECT_EQ(script.count(), 0u) << "a cancelled login says nothing more";
  EXPECT_EQ(manager.IsConnected(), 0);
  // Well within the login's own time-out (15 s).
  const double afterCancel = std::chrono::duration<double>(ended - cancelled).count();
  EXPECT_LT(afterCancel, 5.0) << "the login ended " << afterCancel << " s after Cancel";
}

}  // namespace
