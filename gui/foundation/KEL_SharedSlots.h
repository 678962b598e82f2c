#pragma once
// Slot bodies shared by several dialogs.

// Does nothing: the body of slots that exist for their signature only (no
// control is connected to them).
void KEL_EmptySlot();
