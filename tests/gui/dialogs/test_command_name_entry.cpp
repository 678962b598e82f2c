// Asking for a new command's name: every refusal brings the form back, in
// the order empty, taken, invalid; Cancel gives up at any round.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <deque>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandList.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

constexpr const char* kSpecial =
    "The specified command name contains one\nor more special characters: '\\/.:*?<>\"'.\n";
constexpr const char* kTaken =
    "The specified command name already exists.\nEnter a unique command name.";

// Types each text into the form in turn and presses Return in the edit
// (the key goes where the user's would); an empty optional entry stands
// for Escape.
void TypeRounds(std::deque<std::string> rounds) {
  if (rounds.empty()) return;
  qrxtest::AnswerNextModal([rounds](QDialog* dialog) mutable {
    const std::string text = rounds.front();
    rounds.pop_front();
    auto* entry = qobject_cast<KEL_EntryDlg*>(dialog);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Enter Command Name");
    // Showing the form lets queued events run: the next round is armed only
    // once this one has answered.
    QWidget* focused = qrxtest::Focused(dialog);
    if (text == "<esc>") {
      QTest::keyClick(focused, Qt::Key_Escape);
    } else {
      entry->GetEdit(0)->setText(QString::fromUtf8(text.c_str()));
      entry->GetEdit(0)->setFocus();
      QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Return);
    }
    TypeRounds(rounds);
  });
}

class CommandNameEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* info = new KEL_CommandInfo();
    info->SetName("Backup");
    info->SetId(3);
    ASSERT_EQ(commands_.AddCommandInfo(info), 1);
  }
  KEL_CommandList commands_{nullptr};
};

TEST_F(CommandNameEntry, RefusalsInOrderThenAcceptedName) {
  struct Case {
    std::vector<std::string> typed;
    std::vector<std::string> told;  // the boxes, in order
    int result;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{"Nightly"}, {}, 1, "Nightly"},
      {{"", "Nightly"}, {"Command name is missing"}, 1, "Nightly"},
      // Names compare exactly: another case is another name.
      {{"Backup", "backup"}, {kTaken}, 1, "backup"},
      // A taken name is reported as taken even when it would be invalid too.
      {{"a.b", "a:b", "x/y", "q\"", "Backup", "ok name"},
       {kSpecial, kSpecial, kSpecial, kSpecial, kTaken}, 1, "ok name"},
      {{"", "<esc>"}, {"Command name is missing"}, 0, ""},
      {{"<esc>"}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.front());
    qrxtest::PromptScript prompts;
    TypeRounds({c.typed.begin(), c.typed.end()});
    char name[KEL_COMMAND_NAME_SIZE] = "stale";
    EXPECT_EQ(KEL_EnterCommandName(nullptr, "Enter Command Name", &commands_, name), c.result);
    EXPECT_EQ(std::string(name), c.name);
    ASSERT_EQ(prompts.count(), c.told.size());
    for (size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_EQ(prompts.requests()[i].kind, KEL_GuiPrompt::Information);
      EXPECT_EQ(prompts.requests()[i].title, "Message");
      EXPECT_EQ(prompts.requests()[i].text.toStdString(), c.told[i]);
    }
  }
}

TEST(CommandNameCheck, SpecialAndControlCharacters) {
  for (const char* bad : {"", "a\\b", "a/b", "a.b", ".", "a:b", "a*", "a?", "<a", "a>", "\"a\"",
                          "tab\there", "line\nbreak"}) {
    EXPECT_EQ(KEL_IsValidCommandName(bad), 0) << bad;
  }
  for (const char* good : {"Nightly backup", "caf\xc3\xa9", "a|b", "a-b_c (2)"}) {
    EXPECT_EQ(KEL_IsValidCommandName(good), 1) << good;
  }
  EXPECT_EQ(KEL_IsValidCommandName(nullptr), 0);
}

TEST(CommandNameGallery, EntryForm) {
  KEL_EntryDlg dialog(nullptr, "Enter Command Name", 0);
  dialog.AddEntry("Command Name", "Nightly backup");
  EXPECT_TRUE(qrxtest::SaveToGallery(&dialog, "command_name_entry"));
}

}  // namespace
