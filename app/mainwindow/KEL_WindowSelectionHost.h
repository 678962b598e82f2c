#pragma once
// The main window's side of its selection model.

#include <memory>

#include "app/navigator/KEL_SelectionHost.h"

class KEL_QuorixGui;

// A host that answers from `window`, which must outlive it.
std::unique_ptr<KEL_SelectionHost> KEL_MakeWindowSelectionHost(KEL_QuorixGui& window);
