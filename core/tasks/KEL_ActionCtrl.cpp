#include "core/tasks/KEL_ActionCtrl.h"

// The core action control replaces this body with its own controller; until
// then a task started without a controller cannot be initialised.
KEL_ActionCtrl* KEL_CreateTaskActionCtrl() { return nullptr; }
