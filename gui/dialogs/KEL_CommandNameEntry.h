#pragma once
// Asking for the name of a new saved command, or another name of an
// existing one (a new name, or the name of a copy): one entry form, shown
// again after each refusal until the name passes every check or the user
// cancels. GUI thread only.

#include <cstddef>

class QWidget;
class KEL_CommandList;

// Bytes of the name buffer KEL_EnterCommandName fills.
inline constexpr size_t KEL_COMMAND_NAME_SIZE = 256;

// 1 when `name` can name a command: a command's name becomes a file name
// (desktop shortcuts, exports), so none of \ / . : * ? < > " and no control
// character.
int KEL_IsValidCommandName(const char* name);

// The entry form titled `title` (UTF-8) with the one entry "Command Name".
// Checks, in order: empty ("Command name is missing"), a command of exactly
// that name in `commands`, the name check above; each refusal is told in an
// information box and the form comes back. 1 with the name in `name`
// (KEL_COMMAND_NAME_SIZE bytes), 0 when cancelled.
int KEL_EnterCommandName(QWidget* parent, const char* title, const KEL_CommandList* commands,
                         char* name);

// The same form with the one entry "New Command Name", preset with
// `current`; after the empty name it also refuses the current name itself
// ("The new command name is identical to the last one.").
int KEL_EnterNewCommandName(QWidget* parent, const char* title, const KEL_CommandList* commands,
                            const char* current, char* name);
