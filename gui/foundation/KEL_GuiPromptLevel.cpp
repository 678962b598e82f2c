/*
 * Formats a report's text into a fixed buffer and shows it through KEL_GuiPrompt, so an installed
 * script receives it too.
 */
#include "gui/foundation/KEL_GuiPromptLevel.h"

#include <QString>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr size_t kLevelMessageBuffer = 512;

}  // namespace

void KEL_LevelMessage(QWidget* parent, int level, const char* format, ...) {
  char buffer[kLevelMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Critical is the starting choice, so a level that is neither information nor warning is shown
  // as an error.
  KEL_GuiPrompt::Kind kind = KEL_GuiPrompt::Critical;
  const char* title = "Error";
  if (level == KEL_LEVEL_INFO) {
    kind = KEL_GuiPrompt::Information;
    title = "Message";
  } else if (level == KEL_LEVEL_WARNING) {
    kind = KEL_GuiPrompt::Warning;
    title = "Warning";
  }
  KEL_GuiPrompt::Message(parent, kind, title, QString::fromUtf8(buffer));
}
