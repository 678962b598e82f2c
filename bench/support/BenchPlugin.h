#pragma once
// A large classification plug-in in its XML form, for the plug-in load
// benchmark and the test that bounds the same steps: `classes` classes named
// "Class 000000" up, each with one extension rule ("E000000" up), all of
// them in the group "All" and, in groups of 100 named "Part 0000" up, below
// the group "Parts". Header only, so tests can use it without the benchmark
// library.

#include <cstdio>
#include <string>

namespace qrxbench {

inline std::string LargePluginXml(const std::string& name, int classes) {
  std::string body, all, parts;
  char line[128];
  for (int i = 0; i < classes; ++i) {
    std::snprintf(line, sizeof line,
                  "<class name='Class %06d'><rules><extension>E%06d</extension></rules></class>\n",
                  i, i);
    body += line;
    if (i % 100 == 0) {
      if (i) parts += "</group>\n";
      std::snprintf(line, sizeof line, "<group name='Part %04d'>\n", i / 100);
      parts += line;
    }
    std::snprintf(line, sizeof line, "<class>Class %06d</class>\n", i);
    all += line;
    parts += line;
  }
  if (classes > 0) parts += "</group>\n";
  return "<plugin name='" + name + "'><version>1.0</version><quorix>5.0.0</quorix>\n" + body +
         "<group name='All'>\n" + all + "</group>\n<group name='Parts'>\n" + parts +
         "</group>\n</plugin>\n";
}

}  // namespace qrxbench
