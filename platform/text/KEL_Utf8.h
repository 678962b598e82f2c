#pragma once

#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of `text` (no overlong
// form, no surrogate, nothing past U+10FFFF), or 0 when none starts there
// (also for an empty `text`). File names are bytes: callers use this to tell
// which of them can be shown as text.
size_t KEL_Utf8SequenceLength(std::string_view text);
