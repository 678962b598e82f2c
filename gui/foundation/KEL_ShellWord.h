#pragma once
// A path as one word of a shell command line.
#include <string>

// `path` as one word of a shell command line: as it stands when it holds
// only characters the shell takes literally, else in single quotes (an
// apostrophe inside written as '\'').
std::string KEL_ShellQuoteWord(const std::string& path);
