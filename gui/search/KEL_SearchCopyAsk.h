#pragma once
// Runs the copy dialog for files a result window hands over: no folders,
// `fileCount` files, the operation's options shown and taken back, the
// destination typed.
#include <string>

#include "gui/foundation/KEL_ContextView.h"

class KEL_CopyOperation;
class QWidget;

// 1 when the user accepted: the operation's options and `destination` are
// the dialog's. `title` is the dialog's title and button text.
int KEL_AskCopyDestination(QWidget* parent, KEL_ContextView context, KEL_CopyOperation* operation,
                           unsigned long fileCount, const char* title, unsigned long tabMask,
                           std::string* destination);
