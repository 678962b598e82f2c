#pragma once
// The engines built into this library. This folder sits above every engine:
// it names each engine's descriptor, so no other folder of the library
// includes it. The engines plug in through the registry
// (core/tasks/KEL_EngineRegistry.h), which this header brings along for the
// callers that register the built-in engines and then look types up.

#include "core/tasks/KEL_EngineRegistry.h"

// Registers every engine built into this library (one line per engine) and
// the report types they store in the report database. Calling it again
// changes nothing. 1 when every engine registered.
int KEL_RegisterEngines();
