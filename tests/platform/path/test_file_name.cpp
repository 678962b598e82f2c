// The check of names typed for new files, folders and shortcuts.
#include <gtest/gtest.h>

#include <string>

#include "platform/path/KEL_FileName.h"

namespace {

TEST(FileName, TableOfNamesWithAndWithoutDots) {
  struct Case {
    std::string name;
    int withDots;     // file and folder names
    int withoutDots;  // the stricter rule
  } cases[] = {
      {"report", 1, 1},
      {"New Text File.txt", 1, 0},
      {"archive.tar.gz", 1, 0},
      {".x", 1, 0},
      {"name with blanks; and $(x)", 1, 1},
      {"", 0, 0},
      {".", 0, 0},
      {"..", 0, 0},
      {"...", 1, 0},
      {"a/b", 0, 0},
      {"a\\b", 0, 0},
      {"c:", 0, 0},
      {"*.txt", 0, 0},
      {"what?", 0, 0},
      {"<tag>", 0, 0},
      {"say \"hi\"", 0, 0},
      {std::string(255, 'n'), 1, 1},
      {std::string(256, 'n'), 0, 0},
      {"caf\xc3\xa9", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KEL_ValidateFileName(c.name.c_str(), 1), c.withDots);
    EXPECT_EQ(KEL_ValidateFileName(c.name.c_str(), 0), c.withoutDots);
  }
  const char embedded[] = {'a', '\0', 'b'};
  EXPECT_EQ(KEL_ValidateFileName(embedded, 1, 3), 0) << "a NUL inside the typed name";
  EXPECT_EQ(KEL_ValidateFileName(nullptr, 1), 0);
}

}  // namespace
