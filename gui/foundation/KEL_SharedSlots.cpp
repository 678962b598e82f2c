/*
 * Holds one shared empty body for slots needing no action.
 */
#include "gui/foundation/KEL_SharedSlots.h"

void KEL_EmptySlot() {}
