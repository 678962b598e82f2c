/*
 * Asks for a command name in a one-entry KEL_EntryDlg and hands back only a name that passed every
 * check. Both public questions go through AskName, which loops over the form until a name passes
 * or the user cancels. The question for renaming or copying also supplies the current name, which
 * presets the entry and is itself refused.
 */
#include "gui/dialogs/KEL_CommandNameEntry.h"

#include <cstring>
#include <string>

#include "core/commands/KEL_CommandList.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"

// Works on bytes, so letters outside ASCII pass: their UTF-8 bytes are all 0x80 or above. The
// unsigned cast matters, since with a signed char those bytes would be negative and fall below
// 0x20.
int KEL_IsValidCommandName(const char* name) {
  if (!name || !*name) return 0;
  for (const char* c = name; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7f) return 0;
    if (std::strchr("\\/.:*?<>\"", *c)) return 0;
  }
  return 1;
}

namespace {

void Tell(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, QStringLiteral("Message"),
                         QString::fromUtf8(text));
}

// The form of both questions; `former` is the current name of a command
// being renamed or copied, none for a new command.
int AskName(QWidget* parent, const char* title, const char* label, const std::string* former,
            const KEL_CommandList* commands, char* name) {
  if (!name) return 0;
  name[0] = '\0';
  KEL_EntryDlg dialog(parent, title, 0);
  dialog.AddEntry(label, former ? former->c_str() : "");
  // One dialog serves all rounds, so a refused name stays in the edit to be corrected.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return 0;
    char text[KEL_ENTRY_DATA_SIZE] = {};
    if (!dialog.GetData(0, text) || !text[0]) {
      Tell(&dialog, "Command name is missing");
      continue;
    }
    // Has to come before the list lookup: a current name that is in the list would otherwise get
    // the general message about an existing name.
    if (former && *former == text) {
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
    static_assert(KEL_ENTRY_DATA_SIZE <= KEL_COMMAND_NAME_SIZE);
    std::memcpy(name, text, KEL_ENTRY_DATA_SIZE);
    return 1;
  }
}

}  // namespace

int KEL_EnterCommandName(QWidget* parent, const char* title, const KEL_CommandList* commands,
                         char* name) {
  return AskName(parent, title, "Command Name", nullptr, commands, name);
}

int KEL_EnterNewCommandName(QWidget* parent, const char* title, const KEL_CommandList* commands,
                            const char* current, char* name) {
  // The caller may pass a header's own field, which the store may change.
  const std::string former = current ? current : "";
  return AskName(parent, title, "New Command Name", &former, commands, name);
}
