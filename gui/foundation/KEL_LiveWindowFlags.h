#pragma once
// The window flags of a window that follows a run live (search, change
// monitor). GUI thread only.

#include <Qt>

// With `standalone` a top-level window with minimise, maximise and close
// buttons; else a dialog over its parent with maximise and close buttons.
Qt::WindowFlags KEL_LiveWindowFlags(int standalone);
