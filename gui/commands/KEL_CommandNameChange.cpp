/*
 * Keeps one entry form alive across attempts: a refused name brings up a message box and then runs
 * the same form again. The output buffer is emptied first and filled only once a name has passed,
 * so a cancelled call leaves an empty string.
 */
#include "gui/commands/KEL_CommandNameChange.h"

#include <cstring>
#include <string>

#include "core/commands/KEL_CommandList.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"

namespace {

void Tell(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, QStringLiteral("Message"),
                         QString::fromUtf8(text));
}

}  // namespace

int KEL_EnterNewCommandName(QWidget* parent, const char* title, const KEL_CommandList* commands,
                            const char* current, char* name) {
  if (!name) return 0;
  name[0] = '\0';
  // The caller may pass a header's own field, which the store may change.
  const std::string former = current ? current : "";
  KEL_EntryDlg dialog(parent, title, 0);
  dialog.AddEntry("New Command Name", former.c_str());
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return 0;
    char text[KEL_ENTRY_DATA_SIZE] = {};
    if (!dialog.GetData(0, text) || !text[0]) {
      Tell(&dialog, "Command name is missing");
      continue;
    }
    // Tested before the list lookup: the current name is normally listed too and would otherwise
    // be refused as a duplicate.
    if (former == text) {
      Tell(&dialog,
           "The new command name is identical to the last one.\nEnter a different command name.");
      continue;
    }
    if (commands && commands->IsCommandExists(text)) {
      Tell(&dialog, "The specified command name already exists.\nEnter a unique command name.");
      continue;
    }
    if (!KEL_IsValidCommandName(text)) {
      Tell(&dialog,
           "The specified command name contains one\nor more special characters: "
           "'\\/.:*?<>\"'.\n");
      continue;
    }
    // The whole zero-filled entry buffer is copied, so `name` must hold that many bytes; the
    // assertion stops the build if the sizes drift apart.
    static_assert(KEL_ENTRY_DATA_SIZE <= KEL_COMMAND_NAME_SIZE);
    std::memcpy(name, text, KEL_ENTRY_DATA_SIZE);
    return 1;
  }
}
