// The options-dialog frame: pages in the order added, the validating OK
// that stops at the first refusing page, the plain OK that asks no page,
// and the command line written for a chosen program.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/options/KEL_OptionsDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::Focused;

// Checks how the options dialog treats its pages when OK is pressed, using pages that log their
// name and return a fixed vote from Validate. Frame builds a dialog with one such page per vote
// and sends real key presses, so the log shows which pages were asked and in what order. A vote of
// 0 refuses and ends the round. The last test is separate and checks how a program path is quoted
// for a command line.
class VotingPage : public KEL_OptionsTab {
 public:
  VotingPage(QWidget* parent, std::vector<std::string>* log, std::string name, int vote)
      : KEL_OptionsTab(parent), m_log(log), m_name(std::move(name)), m_vote(vote) {}
  int Validate() override {
    m_log->push_back(m_name);
    return m_vote;
  }
  int FillDialog(void*) override { return 1; }
  int UpdateOperation(void*) override { return 1; }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
  int m_vote;
};

struct Frame {
  Frame(std::vector<int> votes, KEL_OptionsDlg::OkAction action)
      : dialog(nullptr, "Frame", QSize(440, 232)) {
    // There are three captions, so a Frame can take at most three votes.
    const char* captions[] = {"&First", "&Second", "&Third"};
    for (size_t i = 0; i < votes.size(); ++i) {
      // The tab widget is the parent and owns the page. Its name is its index, so the log reads 0,
      // 1, 2 in page order.
      dialog.AddPage(new VotingPage(dialog.GetTabs(), &log, std::to_string(i), votes[i]), captions[i],
                     ":/images/quor_options_16px.png");
    }
    dialog.AddButtons(KEL_ButtonText::kOk, nullptr, 60, action);
  }
  // Return on the focused widget (OK has the focus): true when accepted.
  bool PressOk() {
    QTest::keyClick(Focused(&dialog), Qt::Key_Return);
    return dialog.result() == QDialog::Accepted;
  }
  // Declared before the dialog and so destroyed after it, which keeps the pages' pointer to the
  // log valid for as long as they exist.
  std::vector<std::string> log;
  KEL_OptionsDlg dialog;
};

TEST(OptionsFrame, PagesKeepTheOrderAddedWithPlainCaptions) {
  Frame frame({1, 1, 1}, KEL_OptionsDlg::KEL_OK_VALIDATES);
  const KEL_OptionsPageList& pages = frame.dialog.GetPages();
  ASSERT_EQ(pages.size(), 3u);
  QTabWidget* tabs = frame.dialog.GetTabs();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[static_cast<size_t>(i)].widget, tabs->widget(i));
    EXPECT_FALSE(tabs->tabIcon(i).isNull());
  }
  // The page list holds the caption without its mnemonic mark, while the tab keeps the mark for
  // its keyboard shortcut.
  EXPECT_EQ(pages[1].caption, "Second");
  EXPECT_EQ(tabs->tabText(1), "&Second");
  EXPECT_TRUE(frame.dialog.isModal());
  EXPECT_EQ(frame.dialog.windowTitle(), "Frame");
}

TEST(OptionsFrame, ValidatingOkStopsAtTheFirstRefusingPage) {
  struct Case {
    std::vector<int> votes;
    bool accepted;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {{1, 1, 1}, true, {"0", "1", "2"}},
      {{1, 0, 0}, false, {"0", "1"}},
      {{0, 1, 1}, false, {"0"}},
      {{}, true, {}},  // no page: OK accepts at once
  };
  for (const Case& c : cases) {
    Frame frame(c.votes, KEL_OptionsDlg::KEL_OK_VALIDATES);
    // A tab widget without pages has no current index, hence -1.
    frame.dialog.GetTabs()->setCurrentIndex(c.votes.empty() ? -1 : 0);
    EXPECT_EQ(frame.PressOk(), c.accepted) << c.votes.size();
    EXPECT_EQ(frame.log, c.asked);
    // The refusing page does not become the current one.
    if (!c.votes.empty()) {
      // With votes 1, 0, 0 the page at index 1 refuses, yet the current tab stays at 0.
      EXPECT_EQ(frame.dialog.GetTabs()->currentIndex(), 0);
    }
    EXPECT_EQ(frame.dialog.isVisible(), !c.accepted);
  }
}

TEST(OptionsFrame, PlainOkAsksNoPageAndCancelRejects) {
  // Both pages would refuse if asked, so acceptance together with an empty log proves that
  // Validate was not called.
  Frame frame({0, 0}, KEL_OptionsDlg::KEL_OK_ACCEPTS);
  EXPECT_TRUE(frame.PressOk());
  EXPECT_TRUE(frame.log.empty());

  Frame cancelled({1}, KEL_OptionsDlg::KEL_OK_VALIDATES);
  Focused(&cancelled.dialog);
  QTest::keyClick(Focused(&cancelled.dialog), Qt::Key_Escape);
  EXPECT_EQ(cancelled.dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(cancelled.log.empty());
}

TEST(OptionsFrame, ChosenProgramBecomesACommandLineRunAsTyped) {
  // A path with characters special to the shell is put in single quotes. An apostrophe cannot
  // stand inside them, so it closes the quotes, follows as an escaped apostrophe and opens them
  // again. The literal with the non-ASCII letter is split because the b after it would otherwise
  // be read as part of the hex escape.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/backup-now", "/usr/bin/backup-now"},
      {"/opt/my tools/run.sh", "'/opt/my tools/run.sh'"},
      {"/opt/it's/run", "'/opt/it'\\''s/run'"},
      {"/opt/a;b/$x", "'/opt/a;b/$x'"},
      {"/opt/a=b/run", "'/opt/a=b/run'"},  // never read as an assignment
      {"/opt/\xC3\xBC" "ber/run", "/opt/\xC3\xBC" "ber/run"},  // non-ASCII is part of the name
  };
  for (const auto& [path, line] : cases)
    EXPECT_EQ(KEL_CommandLineForProgram(QString::fromUtf8(path)).toStdString(), line) << path;
}

}  // namespace
