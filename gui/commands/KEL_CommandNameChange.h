#pragma once
// Asking for another name of an existing command (a new name, or the name
// of a copy): one entry form preset with the current name, shown again
// after each refusal until the name passes every check or the user cancels.
// GUI thread only.

class QWidget;
class KEL_CommandList;

// The entry form titled `title` with the one entry "New Command Name",
// preset with `current`. Checks, in order: empty ("Command name is
// missing"), the current name itself, a command of that exact name in
// `commands`, the file-name check (KEL_IsValidCommandName); each refusal is
// told in an information box "Message". 1 with the name in `name`
// (KEL_COMMAND_NAME_SIZE bytes), 0 when cancelled.
int KEL_EnterNewCommandName(QWidget* parent, const char* title, const KEL_CommandList* commands,
                            const char* current, char* name);
