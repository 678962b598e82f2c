// A temporary file or node the program makes is written, finished and
// removed through the descriptor (or the held folder and identity) that
// made it, never reached again by its name: whoever can write the folder
// may have put a link or another file under that name meanwhile. Outside
// the temporary-file types themselves, no statement of platform/, core/,
// gui/ or app/ passes a temporary name to a call that opens, truncates,
// changes the mode or owner of, renames or removes a file by name (making
// the name, as symlinkat or linkat do, is no use of it). A temporary name
// is GetTempPath() / GetPendingTempPath() of a temporary-file object, a
// fresh name from KEL_TempDestPath, or a variable made from one of those.
//
// A name the program makes up (a time stamp, a report file name built for a
// folder, a generated staging name) is made new in its folder
// (KEL_NewNameFile, KEL_ReportTarget), never handed to a writer that saves
// over a path and follows a link found there (KEL_AtomicFile's Open,
// KEL_WriteFileAtomic, and the report writers that take a path: Save,
// SaveFile, SaveTextReport, StartExport, ExportToFile).
// A failure prints the offending lines.
#include <gtest/gtest.h>

#include "tests/layout/SourceText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace temp_names {

// The temporary-file types: they hand out their descriptor and commit or
// remove themselves, through their own checks.
const std::set<std::string> kTempFileCode = {
    "platform/file/KEL_TempDestFile.h", "platform/file/KEL_TempDestFile.cpp",
    "platform/file/KEL_AtomicFile.h", "platform/file/KEL_AtomicFile.cpp"};

// The type that makes a made-up name new (it opens the name it makes).
const std::set<std::string> kNewNameCode = {"platform/file/KEL_NewNameFile.h",
                                            "platform/file/KEL_NewNameFile.cpp"};

struct Use {
  std::string file;
  int line = 0;
  std::string text;
};

// What yields a temporary name.
const std::regex kTempSource(
    R"((GetTempPath|GetPendingTempPath)\s*\(\s*\)|\bKEL_TempDestPath\s*\()");
// Calls that open, truncate, re-mode, re-own, rename, link or remove by name.
const std::regex kByName(
    R"(\b(open|openat|open64|fopen|creat|truncate|chmod|fchmodat|chown|lchown|fchownat|)"
    R"(unlink|unlinkat|remove|utimensat|setxattr|lsetxattr|removexattr|lremovexattr|)"
    R"(rename|renameat|renameat2|KEL_MoveFile\w*|KEL_RenameNoReplace|KEL_DeleteFile\w*|)"
    R"(KEL_SealStateFile|KEL_CopyFileMetaData|KEL_CopyFileMetaDataFrom|)"
    R"(KEL_KeepFileMetaData\w*|KEL_OpenFileContent\w*|KEL_File|KEL_GZFile|KEL_BlockFile|)"
    R"(KEL_SetFileAttributes\w*|ofstream|fstream)\b\s*(<[^>]*>\s*)?>?\s*(\w+\s*)?[({])");

// The text with comments and string literals blanked (line breaks kept).
std::string StripCommentsAndStrings(const std::string& in) {
  return qrxlayout::BlankComments(in, true);
}

// What a check follows: where its names come from and which calls must
// not get them.
struct Flow {
  // A file that holds none of these words is skipped.
  std::vector<std::string> words;
  // Calls that yield such a name.
  std::regex source;
  // Calls that write such a name into an argument: the call and which
  // argument (0-based), when the statement also matches `when`.
  struct OutArg {
    std::regex call;
    int index;
    std::regex when;
  };
  std::vector<OutArg> outArgs;
  // The calls that must not get the name (group 1 names the call).
  std::regex sink;
  // A name given a value without such a name no longer holds one, and
  // "name += ..." adds to it.
  bool reassignClears = false;
};

// The text of argument `index` of the call that starts at `open` (the
// opening parenthesis), or "".
std::string Argument(const std::string& text, size_t open, int index) {
  int depth = 0, at = 0;
  size_t start = open + 1;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return at == index ? text.substr(start, i - start) : std::string();
    } else if (c == ',' && depth == 1) {
      if (at == index) return text.substr(start, i - start);
      ++at;
      start = i + 1;
    }
  }
  return std::string();
}

// Every statement of `text` (a source file, named `file` in the result)
// that passes a name `flow` follows to one of its sinks.
std::vector<Use> NamesReached(const std::string& file, const std::string& text, const Flow& flow) {
  if (std::none_of(flow.words.begin(), flow.words.end(),
                   [&](const std::string& w) { return text.find(w) != std::string::npos; }))
    return {};
  const std::string code = StripCommentsAndStrings(text);
  // Statements, each with the line it starts on.
  struct Statement {
    int line;
    int depth;  // braces open around it
    std::string text;
  };
  std::vector<Statement> statements;
  int line = 1, start = 1, depth = 0;
  std::string current;
  for (char c : code) {
    if (current.find_first_not_of(" \t\n") == std::string::npos) start = line;
    if (c == '\n') ++line;
    if (c == ';' || c == '{' || c == '}') {
      statements.push_back({start, depth, current});
      current.clear();
      if (c == '{') ++depth;
      if (c == '}' && depth > 0) --depth;
      continue;
    }
    current += c;
  }
  statements.push_back({start, depth, current});
  // Names that hold a temporary name: made from a source or from another
  // such name, in the order they appear, each until its block closes.
  std::map<std::string, int> names;
  // "name = ...", or a declaration "std::string name(...)" / "{...}".
  const std::regex assigned(R"(\b([A-Za-z_]\w*)\s*=\s*([^=].*))");
  const std::regex declared(
      R"(\b(?:std::string|auto|const\s+char\s*\*|char\s*\*)\s*&?\s*([A-Za-z_]\w*)\s*[({](.*))");
  const std::regex added(R"(\b([A-Za-z_]\w*)\s*\+=\s*(.*))");
  // Where each variable was declared: a name given a made-up value in an
  // inner block keeps it until its own block closes.
  const std::regex declaration(
      R"(\b(?:std::string|auto|char|const\s+char\s*\*|char\s*\*)\s*&?\s*([A-Za-z_]\w*)\s*(?:[\[({=]|$))");
  std::map<std::string, int> declaredAt;
  auto scopeOf = [&](const std::string& name, int at) {
    if (!flow.reassignClears) return at;
    const auto it = declaredAt.find(name);
    return it != declaredAt.end() && it->second < at ? it->second : at;
  };
  auto mentionsTemp = [&](const std::string& s) {
    if (std::regex_search(s, flow.source)) return true;
    for (const auto& [name, at] : names)
      if (std::regex_search(s, std::regex("\\b" + name + "\\b"))) return true;
    return false;
  };
  std::vector<Use> out;
  for (const Statement& statement : statements) {
    for (auto it = names.begin(); it != names.end();)
      it = it->second > statement.depth ? names.erase(it) : std::next(it);
    for (auto it = declaredAt.begin(); it != declaredAt.end();)
      it = it->second > statement.depth ? declaredAt.erase(it) : std::next(it);
    for (auto it = std::sregex_iterator(statement.text.begin(), statement.text.end(), declaration);
         it != std::sregex_iterator(); ++it)
      declaredAt[(*it)[1].str()] = statement.depth;
    std::smatch call;
    if (std::regex_search(statement.text, call, flow.sink)) {
      const std::string args = statement.text.substr(static_cast<size_t>(call.position(0)));
      if (mentionsTemp(args)) {
        // The first source line of the statement that holds the call.
        std::string shown;
        std::istringstream lines(text);
        std::string l;
        for (int n = 1; std::getline(lines, l); ++n) {
          if (n < statement.line) continue;
          if (std::regex_search(l, std::regex(call[1].str()))) {
            out.push_back({file, n, l});
            shown = l;
            break;
          }
        }
        if (shown.empty()) out.push_back({file, statement.line, statement.text});
        continue;
      }
    }
    for (const Flow::OutArg& outArg : flow.outArgs) {
      std::smatch made;
      if (!std::regex_search(statement.text, made, outArg.call) ||
          !std::regex_search(statement.text, outArg.when))
        continue;
      const size_t open = statement.text.find('(', static_cast<size_t>(made.position(0)));
      std::smatch name;
      const std::string arg = Argument(statement.text, open, outArg.index);
      if (std::regex_search(arg, name, std::regex(R"([A-Za-z_]\w*)")) && !names.count(name[0]))
        names[name[0]] = scopeOf(name[0], statement.depth);
    }
    std::smatch match;
    const bool adds = flow.reassignClears && std::regex_search(statement.text, match, added);
    if (adds || std::regex_search(statement.text, match, assigned) ||
        std::regex_search(statement.text, match, declared)) {
      if (mentionsTemp(match[2].str())) {
        if (!names.count(match[1])) names[match[1]] = scopeOf(match[1], statement.depth);
      } else if (flow.reassignClears && !adds) {
        names.erase(match[1]);
      }
    }
  }
  return out;
}

// The check of temporary names.
const Flow& TempFlow() {
  static const Flow flow{{"TempPath", "TempDestPath"}, kTempSource, {}, kByName, false};
  return flow;
}

std::vector<Use> TempNamesReachedByName(const std::string& file, const std::string& text) {
  return NamesReached(file, text, TempFlow());
}

// The check of made-up names: what yields a time stamp or a generated
// name, and the writers that follow a link at the path they are given.
// KEL_AtomicFile objects of the file count by their names.
std::vector<Use> MadeUpNamesFollowed(const std::string& file, const std::string& text) {
  static const std::regex time(R"(\.(hour|minute|second)\b)");
  static const std::regex always(R"(.)");
  Flow flow{{"KEL_QuorBuildReportFileName", "KEL_QuorBuildDateTimeStringFs", "BuildReportFileName",
             "mkdtemp", ".hour", ".second"},
            std::regex(R"(\b(BuildReportFileName|mkdtemp)\s*\()"),
            {{std::regex(R"(\bKEL_QuorBuildReportFileName\s*\()"), 3, always},
             {std::regex(R"(\bKEL_QuorBuildDateTimeStringFs\s*\()"), 1, always},
             {std::regex(R"(\b(std::)?snprintf\s*\()"), 0, time}},
            std::regex(),
            true};
  std::string writers = R"(\b(KEL_WriteFileAtomic|Save|SaveFile|SaveTextReport|StartExport|ExportToFile)";
  const std::string code = StripCommentsAndStrings(text);
  const std::regex atomic(R"(\bKEL_AtomicFile\s*>?\s*[&*]?\s*([A-Za-z_]\w*))");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), atomic); it != std::sregex_iterator();
       ++it)
    writers += "|" + (*it)[1].str() + R"(\s*(?:\.|->)\s*Open)";
  flow.sink = std::regex(writers + R"()\s*\()");
  return NamesReached(file, text, flow);
}

std::string Describe(const std::vector<Use>& uses) {
  std::string text;
  for (const Use& use : uses)
    text += use.file + ":" + std::to_string(use.line) + ": " + use.text + "\n";
  return text;
}

using Check = std::vector<Use> (*)(const std::string& file, const std::string& text);

// Every offending statement of the product's sources below `root`.
std::vector<Use> ScanTree(const fs::path& root, Check check = &TempNamesReachedByName) {
  std::vector<fs::path> files;
  for (const char* layer : {"platform", "core", "gui", "app"}) {
    if (!fs::exists(root / layer)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".hpp"))
        files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Use> out;
  for (const fs::path& path : files) {
    const std::string relative = fs::relative(path, root).generic_string();
    if (kTempFileCode.count(relative) || kNewNameCode.count(relative)) continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    for (Use& use : check(relative, text.str())) out.push_back(std::move(use));
  }
  return out;
}

TEST(TempNames, NoTemporaryFileOrNodeIsReachedByItsNameOutsideItsOwnType) {
  // QRX_CHECK_SOURCE_DIR checks another tree (an older revision, say).
  const char* other = std::getenv("QRX_CHECK_SOURCE_DIR");
  const std::vector<Use> uses = ScanTree(fs::path(other && *other ? other : QRX_SOURCE_DIR));
  EXPECT_TRUE(uses.empty()) << "temporary names passed to calls that act by name:\n"
                            << Describe(uses);
}

// The check itself, on made-up sources: the forms that reached temporary
// files by name are found (with their lines), the descriptor forms are not.
TEST(TempNames, AMadeUpSourceFailsWithItsLines) {
  const struct {
    const char* name;
    const char* source;
    int found;  // offending lines expected
  } kCases[] = {
      {"seal by name", "ok = ok && KEL_SealStateFile(target.GetTempPath(), n);\n", 1},
      {"reopened to write",
       "{\n  KEL_File out(temp.GetTempPath(), KEL_FILE_MODE_WRITE, &error);\n}\n", 1},
      {"gzip through the name",
       "out = std::make_unique<KEL_GZFile>(temp.GetTempPath(), \"wb\", &code);\n", 1},
      {"removed by a derived name",
       "const std::string temp = KEL_TempDestPath(dest.c_str());\n"
       "const char* tempName = LastName(temp);\n"
       "if (bad) ::unlinkat(to.Fd(), tempName, 0);\n"
       "::unlink(temp.c_str());\n",
       2},
      {"committed or taken back by name",
       "const std::string temp = KEL_TempDestPath(dest.c_str());\n"
       "if (!KEL_MoveFileEx(temp.c_str(), dest.c_str(), 1, &code)) ::rename(temp.c_str(), x);\n"
       "::renameat(to.Fd(), LastName(temp), to.Fd(), \"b\");\n"
       "::symlinkat(target, to.Fd(), temp.c_str());\n",
       2},
      {"spread over lines",
       "const int fd = ::open(\n    io->GetPendingTempPath(),\n    O_RDWR);\n", 1},
      {"descriptor forms", 
       "KEL_File out(temp.GetFd(), KEL_FILE_MODE_WRITE, &error);\n"
       "KEL_GZFile gz(temp.GetFd(), \"wb\", &code);\n"
       "ok = KEL_SealStateFd(target.GetHandle(), n);\n"
       "KEL_RemoveMadeAt(to.Fd(), tempName, made);\n"
       "report(\"open(%s)\", temp.GetTempPath());  // unlink(GetTempPath())\n",
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Use> uses = TempNamesReachedByName("made/up.cpp", c.source);
    EXPECT_EQ(static_cast<int>(uses.size()), c.found) << Describe(uses);
    for (const Use& use : uses) EXPECT_GT(use.line, 0);
  }
}

TEST(MadeUpNames, NoMadeUpNameReachesAWriterThatFollowsLinks) {
  const char* other = std::getenv("QRX_CHECK_SOURCE_DIR");
  const std::vector<Use> uses =
      ScanTree(fs::path(other && *other ? other : QRX_SOURCE_DIR), &MadeUpNamesFollowed);
  EXPECT_TRUE(uses.empty()) << "made-up names handed to writers that follow links:\n"
                            << Describe(uses);
}

TEST(MadeUpNames, AMadeUpSourceFailsWithItsLines) {
  const struct {
    const char* name;
    const char* source;
    int found;
  } kCases[] = {
      {"log named for the time",
       "std::snprintf(name, sizeof(name), \"log_%.2d%.2d.txt\", time.hour, time.second);\n"
       "std::string path = dir + \"/\" + name;\n"
       "int saved = log->SaveTextReport(path.c_str());\n",
       1},
      {"report named for a folder",
       "char path[4096];\n"
       "if (!KEL_QuorBuildReportFileName(type, \"Disk Monitor\", file, path, sizeof path)) return 0;\n"
       "if (!reporter.StartExport(&m_report, type, path)) return 0;\n",
       1},
      {"stamp added to a folder",
       "KEL_QuorBuildDateTimeStringFs(&now, stamp, sizeof stamp);\n"
       "path += std::string(\"quorix_analysis_\") + stamp;\n"
       "KEL_AtomicFile file;\n"
       "if (!file.Open(path.c_str(), 0600)) return 0;\n"
       "KEL_WriteFileAtomic(path.c_str(), data, n, 0600, 0);\n",
       2},
      {"stamp added in an inner block",
       "std::string path = target;\n"
       "if (folder) {\n"
       "  KEL_QuorBuildDateTimeStringFs(&now, stamp, sizeof stamp);\n"
       "  path += stamp;\n"
       "}\n"
       "if (!reporter.StartExport(report, type, path.c_str())) return 0;\n",
       1},
      {"staged under a generated name",
       "const std::string file = BuildReportFileName(dir, id);\n"
       "const std::string temp = folder + \"/\" + file.substr(1);\n"
       "if (!carrier->SaveFile(temp.c_str())) return 0;\n",
       1},
      {"made new, written through the descriptor",
       "std::snprintf(name, sizeof(name), \"log_%.2d.txt\", time.second);\n"
       "KEL_NewNameFile log;\n"
       "if (!log.Open(folder, name, 0600)) return 0;\n"
       "if (!engine->SaveTextReport(log.GetWriterPath())) return 0;\n"
       "KEL_ReportTarget target;\n"
       "char path[64];\n"
       "KEL_QuorBuildReportFileName(type, \"x\", file, path, sizeof path);\n"
       "std::string chosen = path;\n"
       "chosen = target.GetWriterPath();\n"
       "reporter.StartExport(&m_report, type, chosen.c_str());\n"
       "std::snprintf(text, sizeof text, \"%d\", count);\n"
       "report.Save(text);\n",
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Use> uses = MadeUpNamesFollowed("made/up.cpp", c.source);
    EXPECT_EQ(static_cast<int>(uses.size()), c.found) << Describe(uses);
    for (const Use& use : uses) EXPECT_GT(use.line, 0);
  }
}

}  // namespace temp_names
