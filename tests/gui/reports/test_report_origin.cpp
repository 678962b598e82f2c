// The origin check a result window runs before it touches listed files,
// and the desktop opener every window shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/classify/KEL_ClsReport.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/reports/KEL_ReportOrigin.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// Host and date are the same for every call, so tests can compare the question text exactly; a
// case varies just the two flags.
KEL_ReportOrigin Origin(int local, int current) {
  return KEL_ReportOrigin{local, current, "farhost", "2026/12/14"};
}

// With both flags 0 the wording picks the single question: HostFirst shows the host text, DateLast
// the date text. When one flag is 0, the text follows that flag under either wording.
TEST(ReportOrigin, AsksWithTheRightLineAndHonoursTheAnswer) {
  const std::string host = KEL_ReportOriginHostText("farhost");
  const std::string date = KEL_ReportOriginDateText("2026/12/14");
  EXPECT_EQ(host,
            "The report was created on a different host computer (farhost) and\nthe currenttly displayed files "
            "and directories may be not available.\nAre you sure you want to perform the selected operation?");
  const struct {
    int local, current;
    KEL_ReportOriginCheck::Wording wording;
    QMessageBox::StandardButton answer;
    int result;
    std::string text;  // empty: no question
  } cases[] = {
      {1, 1, KEL_ReportOriginCheck::HostFirst, QMessageBox::No, 1, ""},
      {0, 1, KEL_ReportOriginCheck::HostFirst, QMessageBox::Yes, 1, host},
      {1, 0, KEL_ReportOriginCheck::HostFirst, QMessageBox::No, 0, date},
      {0, 0, KEL_ReportOriginCheck::HostFirst, QMessageBox::Yes, 1, host},
      {0, 0, KEL_ReportOriginCheck::DateLast, QMessageBox::Yes, 1, date},
      {0, 1, KEL_ReportOriginCheck::DateLast, QMessageBox::YesToAll, 1, host},
      // A closed box answers its escape button, which is none here: No.
      {0, 1, KEL_ReportOriginCheck::HostFirst, QMessageBox::NoButton, 0, host},
  };
  for (const auto& c : cases) {
    // A new script per case starts the count at zero. In the first row the queued No stays unused,
    // and the result of 1 shows it was not consulted.
    PromptScript script;
    script.Answer(c.answer);
    KEL_ReportOriginCheck check([&] { return Origin(c.local, c.current); }, c.wording);
    EXPECT_EQ(check.Check(nullptr), c.result) << c.local << c.current << c.wording;
    if (c.text.empty()) {
      EXPECT_EQ(script.count(), 0u);
      continue;
    }
    // Stops the test before requests()[0] is read from an empty list.
    ASSERT_EQ(script.count(), 1u);
    const auto& request = script.requests()[0];
    EXPECT_EQ(request.kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(request.title, "Warning");
    EXPECT_EQ(request.text.toStdString(), c.text);
    EXPECT_EQ(request.buttons, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No);
  }
}

// Three of the four calls return 1, but only two questions appear: No leaves the check asking,
// while YesToAll turns Asks() to 0 and later calls pass without a prompt.
TEST(ReportOrigin, NoAsksAgainYesToAllSilencesForGood) {
  PromptScript script;
  KEL_ReportOriginCheck check([] { return Origin(0, 1); }, KEL_ReportOriginCheck::HostFirst);
  script.Answer(QMessageBox::No);
  script.Answer(QMessageBox::YesToAll);
  EXPECT_EQ(check.Check(nullptr), 0);
  EXPECT_EQ(check.Check(nullptr), 1);
  EXPECT_EQ(check.Asks(), 0);
  EXPECT_EQ(check.Check(nullptr), 1);
  EXPECT_EQ(check.Check(nullptr), 1);
  EXPECT_EQ(script.count(), 2u);
}

TEST(ReportOrigin, LocalAndCurrentIsFixedAtConstruction) {
  // A window opened on a local report of today never asks, also after
  // midnight; one opened on yesterday's report asks, also when the clock
  // goes back to that day (then both tests pass and it goes on silently).
  KEL_SetTestClockLocal(2026, 12, 15, 23, 59, 0);
  KEL_ClsReport report(nullptr, nullptr);
  char host[256] = "";
  // The report has to carry this machine's own name, or the local half of the origin would fail
  // and the date would not be what decides.
  ASSERT_TRUE(KEL_GetHostName(host, sizeof host));
  report.SetHostName(host);
  report.SetDate("2026/12/15");
  // Captures the report by reference and reads the origin anew on each call, so moving the test
  // clock changes what it returns.
  auto probe = [&] { return KEL_ReadReportOrigin(report); };
  KEL_ReportOriginCheck today(probe, KEL_ReportOriginCheck::HostFirst);
  EXPECT_EQ(today.LocalAndCurrent(), 1);
  // Two minutes later the report's date is yesterday, yet the check built before midnight keeps
  // its 1 and asks nothing.
  KEL_SetTestClockLocal(2026, 12, 16, 0, 1, 0);
  PromptScript script;
  EXPECT_EQ(today.Check(nullptr), 1);
  EXPECT_EQ(script.count(), 0u);

  KEL_ReportOriginCheck tomorrow(probe, KEL_ReportOriginCheck::HostFirst);
  EXPECT_EQ(tomorrow.LocalAndCurrent(), 0);
  script.Answer(QMessageBox::Yes);
  EXPECT_EQ(tomorrow.Check(nullptr), 1);
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].text.toStdString(), KEL_ReportOriginDateText("2026/12/15"));
  // No further answer is queued: the probe finds the date current again, so the call returns 1 and
  // the count stays at 1.
  KEL_SetTestClockLocal(2026, 12, 15, 12, 0, 0);
  EXPECT_EQ(tomorrow.Check(nullptr), 1);
  EXPECT_EQ(script.count(), 1u);
  // The clock is set through free functions and would otherwise stay fixed for tests that run
  // later.
  KEL_ClearTestClock();
}

// This form can ask twice, host and then date, and a refusal ends it: with both flags 0, Yes and
// Yes gives 1 after two questions, No gives 0 after one.
TEST(ReportOrigin, SetDialogFormAsksEachTimeHostFirst) {
  const struct {
    int local, current;
    std::vector<QMessageBox::StandardButton> answers;
    int result;
    size_t asked;
  } cases[] = {
      {1, 1, {}, 1, 0},
      {0, 0, {QMessageBox::Yes, QMessageBox::Yes}, 1, 2},
      {0, 0, {QMessageBox::No}, 0, 1},
      {0, 0, {QMessageBox::Yes, QMessageBox::NoButton}, 0, 2},
      {1, 0, {QMessageBox::Yes}, 1, 1},
  };
  for (const auto& c : cases) {
    // The second round gets the same questions, which shows that a Yes is not remembered between
    // calls.
    for (int round = 0; round < 2; ++round) {
      PromptScript script;
      for (auto answer : c.answers) script.Answer(answer);
      EXPECT_EQ(KEL_CheckReportOriginEachTime(nullptr, Origin(c.local, c.current)), c.result);
      ASSERT_EQ(script.count(), c.asked);
      if (c.asked) {
        EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(script.requests()[0].text.toStdString(),
                  c.local ? KEL_ReportOriginDateText("2026/12/14") : KEL_ReportOriginHostText("farhost"));
      }
    }
  }
}

TEST(DesktopOpener, InjectedOpenerGetsThePathWhole) {
  std::vector<std::string> opened;
  KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return 1;
  });
  // Spaces, quotes, a newline and shell characters must arrive as one unchanged string.
  const std::string odd = "/tmp/a b;$(x)'\"\n.txt";
  EXPECT_EQ(KEL_OpenWithDesktop(odd), 1);
  EXPECT_EQ(opened, std::vector<std::string>{odd});
  // The opener holds a reference to the local vector, so it has to be removed before the test
  // returns.
  KEL_SetDesktopOpener({});
  EXPECT_EQ(KEL_OpenWithDesktop(""), 0);
}

}  // namespace
