// A report's message box: the box and title each level gets, and the text,
// formatted, cut at 511 bytes.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>

#include <string>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptLevel.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/gui/GuiTest.h"

namespace {

TEST(LevelMessage, EachLevelGetsItsBoxAndTitle) {
  const struct {
    int level;
    KEL_GuiPrompt::Kind kind;
    const char* title;
  } table[] = {
      {KEL_LEVEL_INFO, KEL_GuiPrompt::Information, "Message"},
      {KEL_LEVEL_WARNING, KEL_GuiPrompt::Warning, "Warning"},
      {KEL_LEVEL_ERROR, KEL_GuiPrompt::Critical, "Error"},
      // Any other level is an error's box.
      {KEL_LEVEL_DEBUG, KEL_GuiPrompt::Critical, "Error"},
      {0, KEL_GuiPrompt::Critical, "Error"},
      {9, KEL_GuiPrompt::Critical, "Error"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.level);
    qrxtest::PromptScript prompts;
    KEL_LevelMessage(nullptr, row.level, "level %d: %s", row.level, "told");
    ASSERT_EQ(prompts.count(), 1u);
    const KEL_GuiPrompt::Request& box = prompts.requests().front();
    EXPECT_EQ(box.kind, row.kind);
    EXPECT_EQ(box.title.toStdString(), row.title);
    EXPECT_EQ(box.text.toStdString(), "level " + std::to_string(row.level) + ": told");
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

TEST(LevelMessage, TextIsCutAt511Bytes) {
  const struct {
    size_t length;
    size_t shown;
  } table[] = {{0, 0}, {510, 510}, {511, 511}, {512, 511}, {4000, 511}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.length);
    qrxtest::PromptScript prompts;
    // Distinct bytes so that the kept part is known to be the start.
    std::string text;
    for (size_t i = 0; i < row.length; ++i) text += static_cast<char>('a' + i % 26);
    KEL_LevelMessage(nullptr, KEL_LEVEL_WARNING, "%s", text.c_str());
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests().front().text.toStdString(), text.substr(0, row.shown));
  }
}

}  // namespace
