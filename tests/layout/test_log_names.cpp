// A report text says where it comes from: "KEL_Class::Method: what failed"
// names the class of the file that reports it (the file's own class, or a
// class or struct defined in that .cpp or in its header). A text that names
// another class sends whoever reads the log to the wrong file, which is what
// happens when code moves and its texts do not follow.
//
// Only definitions count: a class the file merely declares ahead
// ("class KEL_CopyManager;") or derives from is not the file's own.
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

namespace log_names {

struct Offender {
  std::string file;
  int line = 0;
  std::string named;  // the class the text names
};

// The text with comments blanked (line breaks and string literals kept).
std::string StripComments(const std::string& in) {
  return qrxlayout::BlankComments(in, false);
}

// The classes, structs, unions and enums `text` defines (a name followed by
// its body or its base list, not a declaration ahead).
void AddDefinedClasses(const std::string& text, std::set<std::string>* names) {
  static const std::regex kDefinition(
      R"(\b(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:alignas\s*\([^)]*\)\s*)?)"
      R"((KEL_\w+)\s*(?:final\s*)?[:{])");
  const std::string code = StripComments(text);
  for (std::sregex_iterator it(code.begin(), code.end(), kDefinition), end; it != end; ++it)
    names->insert((*it)[1].str());
}

// Every report text of the .cpp `file` (text `source`, its header `header`,
// "" when it has none) that names a class the file does not define.
std::vector<Offender> ForeignLogNames(const std::string& file, const std::string& source,
                                      const std::string& header) {
  if (source.find("\"KEL_") == std::string::npos) return {};
  std::set<std::string> own = {fs::path(file).stem().string()};
  AddDefinedClasses(source, &own);
  AddDefinedClasses(header, &own);
  static const std::regex kText(R"re("(KEL_\w+)::)re");
  const std::string code = StripComments(source);
  std::vector<Offender> out;
  for (std::sregex_iterator it(code.begin(), code.end(), kText), end; it != end; ++it) {
    const std::string named = (*it)[1].str();
    if (own.count(named)) continue;
    const auto at = code.begin() + it->position();
    out.push_back({file, 1 + static_cast<int>(std::count(code.begin(), at, '\n')), named});
  }
  return out;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every offender among the product's .cpp files below `root`.
std::vector<Offender> ScanTree(const fs::path& root) {
  std::vector<fs::path> files;
  for (const char* layer : {"platform", "core", "gui", "app"}) {
    if (!fs::exists(root / layer)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer))
      if (entry.is_regular_file() && entry.path().extension() == ".cpp")
        files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Offender> out;
  for (const fs::path& path : files) {
    fs::path header = path;
    header.replace_extension(".h");
    const std::vector<Offender> found =
        ForeignLogNames(fs::relative(path, root).generic_string(), Read(path),
                        fs::exists(header) ? Read(header) : std::string());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::string Describe(const std::vector<Offender>& found) {
  std::string text;
  for (const Offender& o : found)
    text += o.file + ":" + std::to_string(o.line) + ": names " + o.named + "\n";
  return text;
}

TEST(LogNames, EveryReportTextNamesAClassOfItsOwnFile) {
  const char* other = std::getenv("QRX_CHECK_SOURCE_DIR");
  const fs::path root(other && *other ? other : QRX_SOURCE_DIR);
  ASSERT_TRUE(fs::exists(root / "core")) << root;
  const std::vector<Offender> found = ScanTree(root);
  EXPECT_TRUE(found.empty()) << "report texts naming a class their file does not define:\n"
                             << Describe(found);
}

// The check itself, on made-up files: texts naming another class are found
// with their lines; the file's own class, a class it or its header defines,
// and names in comments pass.
TEST(LogNames, AMadeUpFileFailsWithItsLines) {
  const struct {
    const char* name;
    const char* source;  // app/made/KEL_Own.cpp
    const char* header;  // app/made/KEL_Own.h
    std::vector<int> lines;  // the offending lines expected
  } kCases[] = {
      {"the file's own class",
       "int KEL_Own::Run() {\n  KEL_REPORT(1, \"KEL_Own::Run: invalid mode - %ld\", m);\n}\n", "",
       {}},
      {"the window's name left in moved code",
       "int KEL_Own::GoUp() {\n  KEL_REPORT(1, \"KEL_QuorixGui::GoUp: at the root\");\n}\n", "",
       {2}},
      {"a helper class defined in the file",
       "class KEL_OwnWorker : public KEL_Thread {\n};\n"
       "void F() { KEL_REPORT(1, \"KEL_OwnWorker::Run: cannot start\"); }\n",
       "", {}},
      {"a second class defined in the header",
       "void F() { KEL_REPORT(1, \"KEL_OwnPart::Load: bad line\"); }\n",
       "struct KEL_OwnPart {\n  int Load();\n};\nenum class KEL_OwnKind : uint32_t { kA };\n",
       {}},
      {"a class the header only declares ahead or derives from",
       "void F() {\n  KEL_REPORT(1, \"KEL_Manager::DoProcess: no name\");\n"
       "  KEL_REPORT(1,\n             \"KEL_Base::Init: no file\");\n}\n",
       "class KEL_Manager;\nclass KEL_Own : public KEL_Base {\n};\n", {2, 4}},
      {"a longer name that starts like the file's class",
       "void F() { KEL_REPORT(1, \"KEL_OwnerList::Add: full\"); }\n", "", {1}},
      {"names in comments and code, not in texts",
       "// \"KEL_Other::Run: fails\" was reported here once\n"
       "/* \"KEL_Other::Stop: x\" */\n"
       "int KEL_Own::Run() { return KEL_Other::Run(); }\n"
       "void G() { KEL_REPORT(1, \"KEL_Own::%s: invalid view mode - %ld\", caller, m); }\n",
       "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Offender> found =
        ForeignLogNames("app/made/KEL_Own.cpp", c.source, c.header);
    std::vector<int> lines;
    for (const Offender& o : found) lines.push_back(o.line);
    EXPECT_EQ(lines, c.lines) << Describe(found);
  }
}

}  // namespace log_names
