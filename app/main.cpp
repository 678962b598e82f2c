// The GUI program: the application object, the start-up (which builds the
// main window or runs one saved command without it), and the exit code (0
// after the event loop or once another instance was asked to come forward,
// 1 for a failed start, 2 for a refused start option; a saved command run
// from the command line exits 0 when its task completed, 1 when nothing
// started, 2 when its task failed or a stop signal cut it short).
#include <QFile>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/mainwindow/KEL_QuorixApplication.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/panels/KEL_PanelHandlers.h"
#include "gui/foundation/KEL_FocusMarks.h"
#include "gui/foundation/KEL_GuiPrompt.h"

namespace {

// Tests run the program as a child without anyone to answer a box: with
// QRX_PROMPT_LOG set, every box is appended to that file ("kind|title|text")
// and answered as Escape would.
void ScriptPromptsForTests() {
  const char* log = std::getenv("QRX_PROMPT_LOG");
  if (!log || !*log) return;
  const std::string path = log;
  KEL_GuiPrompt::SetScript([path](const KEL_GuiPrompt::Request& request) {
    if (FILE* out = std::fopen(path.c_str(), "ab")) {
      const QByteArray line = QString("%1|%2|%3\n")
                                  .arg(static_cast<int>(request.kind))
                                  .arg(request.title, QString(request.text).replace('\n', "\\n"))
                                  .toUtf8();
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
      std::fclose(out);
    }
    return KEL_GuiPrompt::Answer{};
  });
}

// With QRX_PROMPT_LOG set the message console is not opened either: a line
// "console|Message Console|" goes to that file instead; the first-start
// dialog, once it runs, writes "dialog|First Start|".
void ScriptConsoleForTests(KEL_Startup* startup) {
  const char* log = std::getenv("QRX_PROMPT_LOG");
  if (!log || !*log) return;
  const std::string path = log;
  auto note = [path](const char* line) {
    if (FILE* out = std::fopen(path.c_str(), "ab")) {
      std::fputs(line, out);
      std::fclose(out);
    }
  };
  startup->GetHooks()->viewConsole = [note] { note("console|Message Console|\n"); };
  startup->GetHooks()->firstStartShown = [note] { note("dialog|First Start|\n"); };
}

// The update dialog installs nothing, so there is no package to finish
// installing at a start: the option once given for that is refused.
bool RefuseRemovedOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], "-update") == 0) {
      std::fputs("quorixg: the -update start option is not supported\n", stderr);
      KEL_GuiPrompt::Message(nullptr, KEL_GuiPrompt::Warning, "Message",
                             "The -update start option is not supported: the program installs "
                             "no update packages.");
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  KEL_QuorixApplication application(argc, argv);
  // Keys drive every window: each shows where its focus is from the start.
  KEL_FocusMarks focusMarks;
  // Qt set the whole locale from the environment; the core formats and
  // parses numbers the C way.
  std::setlocale(LC_NUMERIC, "C");
  ScriptPromptsForTests();
  if (RefuseRemovedOptions(argc, argv)) return 2;
  KEL_RegisterPanelHandlers();
  application.WatchStopSignals();
  KEL_Startup startup(application.GetContext());
  ScriptConsoleForTests(&startup);
  return startup.Run(&application, argc, argv);
}
