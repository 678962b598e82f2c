// The program's main window, built offscreen as the program builds it.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include <cstdio>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

QAction* FindAction(QWidget* window, const QString& text) {
  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->text().remove('&') == text) return action;
  }
  return nullptr;
}

TEST(MainWindow, OpensWithTheProductTitleAndTheMessageConsole) {
  qrxtest::PromptScript prompts;
  KEL_QuorixGui window(nullptr);
  ASSERT_EQ(window.InitConfiguration(), 1) << "product configuration beside the test program";
  ASSERT_EQ(window.InitInterface(), 1);
  EXPECT_EQ(prompts.count(), 0u) << "a fresh user gets the defaults without a question";
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  EXPECT_EQ(window.windowTitle(), "Quorix");
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_NE(FindAction(&window, "Message Console"), nullptr);
  EXPECT_NE(FindAction(&window, "Exit"), nullptr);
  EXPECT_NE(window.findChild<KEL_QuorStatusLabel*>()->text().indexOf("Quorix"), -1);
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "main_window"));

  // Reports of any thread reach the message log from now on.
  const uint32_t before = window.GetLog()->GetMessageCount();
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Test::Run: something failed");
  ASSERT_EQ(window.GetLog()->GetMessageCount(), before + 1);
  tagKEL_ERROR_DESCR last{};
  ASSERT_EQ(window.GetLog()->GetMessageByPos(before, &last), 1);
  EXPECT_STREQ(last.text, "KEL_Test::Run: something failed");
  EXPECT_EQ(last.level, 5u);

  FindAction(&window, "Exit")->trigger();
  EXPECT_FALSE(window.isVisible());
}

TEST(MainWindow, ADamagedUserConfigurationIsResetAfterTelling) {
  std::string file;
  {
    KEL_QuorixGui first(nullptr);
    ASSERT_EQ(first.InitConfiguration(), 1);
    file = first.GetConfigUser()->GetConfigFileName();
  }
  ASSERT_FALSE(file.empty());
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("not a configuration", out);
  std::fclose(out);

  qrxtest::PromptScript prompts;
  KEL_QuorixGui window(nullptr);
  ASSERT_EQ(window.InitConfiguration(), 1);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[0].title, "Error");
  EXPECT_EQ(prompts.requests()[0].text,
            "User configuration is corrupted.\nReseting the current user profile to the default "
            "configuration.");
  EXPECT_NE(qrxtest::ReadFile(file), "not a configuration") << "defaults saved over it";
}

}  // namespace
