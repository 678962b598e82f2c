// The parts of the main window (its hosts, command table, commands, tray,
// layout, bookmark entries ...) are given what they use when the window
// makes and wires them; none reaches a sibling through the window's getters.
// A part that calls the window's getters holds the whole window again, and
// the app folders call each other through it.
//
// Checked: every .h and .cpp of app/ but the window's own files and the
// start-up that owns it, for a call of one of the getters the window's
// header declares on a receiver named m_window, window, w or gui.
// QRX_CHECK_SOURCE_DIR checks another tree (an older revision, say).
// A failure prints the offending lines.
#include <gtest/gtest.h>

#include "tests/layout/SourceText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace window_parts {

constexpr const char* kWindowHeader = "app/mainwindow/KEL_QuorixGui.h";

struct Offender {
  std::string file;
  int line = 0;
  std::string getter;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The getters (Get...() without arguments) the window's header declares.
std::set<std::string> WindowGetters(const std::string& header) {
  static const std::regex kGetter(R"(\b(Get\w*)\s*\(\s*\)\s*(?:const\s*)?[{;])");
  const std::string code = qrxlayout::BlankComments(header, true);
  std::set<std::string> names;
  for (std::sregex_iterator it(code.begin(), code.end(), kGetter), end; it != end; ++it)
    names.insert((*it)[1].str());
  return names;
}

// Every call of one of `getters` on the window in `source` (comments and
// string literals left out).
std::vector<Offender> GetterCalls(const std::string& file, const std::string& source,
                                  const std::set<std::string>& getters) {
  static const std::regex kCall(R"(\b(?:m_window|window|w|gui)\s*(?:->|\.)\s*(Get\w*)\s*\(\s*\))");
  const std::string code = qrxlayout::BlankComments(source, true);
  std::vector<Offender> out;
  for (std::sregex_iterator it(code.begin(), code.end(), kCall), end; it != end; ++it) {
    const std::string getter = (*it)[1].str();
    if (!getters.count(getter)) continue;
    const auto at = code.begin() + it->position();
    out.push_back({file, 1 + static_cast<int>(std::count(code.begin(), at, '\n')), getter});
  }
  return out;
}

bool IsWindowOrOwner(const std::string& file) {
  const std::string stem = fs::path(file).stem().string();
  return fs::path(file).parent_path() == "app/mainwindow" &&
         (stem == "KEL_QuorixGui" || stem == "KEL_Startup");
}

std::vector<Offender> ScanTree(const fs::path& root) {
  const std::set<std::string> getters = WindowGetters(Read(root / kWindowHeader));
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "app")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Offender> out;
  for (const fs::path& path : files) {
    const std::string file = fs::relative(path, root).generic_string();
    if (IsWindowOrOwner(file)) continue;
    const std::vector<Offender> found = GetterCalls(file, Read(path), getters);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::string Describe(const std::vector<Offender>& found) {
  std::string text;
  for (const Offender& o : found) text += o.file + ":" + std::to_string(o.line) + ": " + o.getter + "()\n";
  return text;
}

TEST(WindowParts, NoPartReachesASiblingThroughTheWindow) {
  const char* other = std::getenv("QRX_CHECK_SOURCE_DIR");
  const fs::path root(other && *other ? other : QRX_SOURCE_DIR);
  ASSERT_TRUE(fs::exists(root / kWindowHeader)) << root;
  ASSERT_FALSE(WindowGetters(Read(root / kWindowHeader)).empty());
  const std::vector<Offender> found = ScanTree(root);
  EXPECT_TRUE(found.empty()) << "calls of the window's getters outside the window:\n" << Describe(found);
}

// The check itself, on a made-up window and part: the window's getters are
// found on every receiver spelling, with their lines; what the part was
// given, other objects' getters of the same name, getters the window does
// not have, comments and texts pass.
TEST(WindowParts, AMadeUpPartFailsWithItsLines) {
  const std::string header =
      "class KEL_QuorixGui : public QMainWindow {\n"
      " public:\n"
      "  KEL_Launcher* GetLauncher();\n"
      "  KEL_MainActions* GetActions() const { return m_actions; }\n"
      "  // GetHidden() is only named in a comment\n"
      "  void SetLauncher(std::unique_ptr<KEL_Launcher> launcher);\n"
      "};\n";
  const std::set<std::string> getters = WindowGetters(header);
  EXPECT_EQ(getters, (std::set<std::string>{"GetActions", "GetLauncher"}));
  const struct {
    const char* name;
    const char* source;
    std::vector<int> lines;  // the offending lines expected
  } kCases[] = {
      {"a chain through the window's pointer", "void F() {\n  m_window->GetLauncher()->StartDelete();\n}\n", {2}},
      {"the window held by reference", "int F() { return m_window.GetActions()->Run(1); }\n", {1}},
      {"a table row's window and a plain window",
       "{kGo, [](Window& w) { w.GetLauncher()->Go(); }},\n"
       "void G(KEL_QuorixGui* window) {\n  window -> GetActions ( );\n}\n",
       {1, 3}},
      {"what the part was given", "void F() {\n  m_parts.launcher->StartDelete();\n  m_actions.Run(1);\n}\n", {}},
      {"another object's getter and a getter the window lacks",
       "void F() {\n  m_host->GetLauncher();\n  m_window.GetName();\n  m_windows.GetActions();\n}\n", {}},
      {"comments and texts",
       "// m_window->GetLauncher() was called here once\n"
       "/* w.GetActions() */\n"
       "const char* kText = \"window.GetLauncher()\";\n",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Offender> found = GetterCalls("app/made/KEL_Part.cpp", c.source, getters);
    std::vector<int> lines;
    for (const Offender& o : found) lines.push_back(o.line);
    EXPECT_EQ(lines, c.lines) << Describe(found);
  }
}

}  // namespace window_parts
