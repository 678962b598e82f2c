#pragma once
// The two delays of manual speed control as the user types them: the pause
// after each file and after each block, whole milliseconds from 0 to
// KEL_MAX_SPEED_DELAY. Anything else is asked for again: a wrong value
// must never become an endless wait or a silent 0.

#include <cstdint>
#include <string>

inline constexpr uint32_t KEL_MAX_SPEED_DELAY = 60000;

// Empty when both texts are delays (then stored in *fileDelay and
// *blockDelay); else the message to show before asking again, with the
// outputs unchanged. The file delay is checked first.
std::string KEL_ReadSpeedDelays(const char* fileText, const char* blockText, uint32_t* fileDelay,
                                uint32_t* blockDelay);
