#pragma once
// Makes the side panels' handler classes known to every panel's factory
// (the program calls it once before its window is built). GUI thread.

void KEL_RegisterPanelHandlers();
