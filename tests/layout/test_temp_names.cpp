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
// A name the program makes up (from a clock, a process id or a random
// source, a report file name built for a folder, a generated staging name,
// or a function that returns such a name) is made new in its folder
// (KEL_NewNameFile, KEL_ReportTarget), never handed to a call that makes or
// writes a file by name: KEL_AtomicFile's Open, KEL_WriteFileAtomic, the
// report writers that take a path (Save, SaveFile, SaveTextReport,
// StartExport, ExportToFile), open/openat/creat without O_EXCL, fopen,
// ofstream, QFile, KEL_File, KEL_GZFile and KEL_StringStor's Create.
// A failure prints the offending lines.
#include <gtest/gtest.h>

#include "tests/layout/SourceText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    "platform/file/KEL_AtomicFile.h", "platform/file/KEL_AtomicFile.cpp",
    "platform/file/KEL_HeldFolder.h", "platform/file/KEL_HeldFolder.cpp"};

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
  // A sink call (group 1) in a statement that is sound all the same.
  std::function<bool(const std::string& call, const std::string& statement)> exempt;
  // When given, a statement without one of these words calls no sink.
  std::vector<std::string> sinkWords;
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
  std::map<std::string, std::regex> wordOf;  // each name as a whole word
  auto mentionsTemp = [&](const std::string& s) {
    // Every source holds one of the words.
    const bool sourceWord = std::any_of(flow.words.begin(), flow.words.end(), [&](const std::string& w) {
      return s.find(w) != std::string::npos;
    });
    if (sourceWord && std::regex_search(s, flow.source)) return true;
    for (const auto& [name, at] : names) {
      if (s.find(name) == std::string::npos) continue;
      auto word = wordOf.find(name);
      if (word == wordOf.end()) word = wordOf.emplace(name, std::regex("\\b" + name + "\\b")).first;
      if (std::regex_search(s, word->second)) return true;
    }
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
    const bool sinkWord =
        flow.sinkWords.empty() ||
        std::any_of(flow.sinkWords.begin(), flow.sinkWords.end(),
                    [&](const std::string& w) { return statement.text.find(w) != std::string::npos; });
    if (sinkWord && std::regex_search(statement.text, call, flow.sink) &&
        !(flow.exempt && flow.exempt(call[1].str(), statement.text))) {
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
      if (statement.text.find('(') == std::string::npos) break;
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
  static const Flow flow{{"TempPath", "TempDestPath"}, kTempSource, {}, kByName, false, nullptr, {}};
  return flow;
}

std::vector<Use> TempNamesReachedByName(const std::string& file, const std::string& text) {
  return NamesReached(file, text, TempFlow());
}

// What yields a made-up name: the report and staging names, a clock, a
// process id, a random source.
const char kMadeUpSource[] =
    R"(\b(BuildReportFileName|mkdtemp|getpid|gettid|KEL_GetProcessId|rand|random|lrand48|)"
    R"(arc4random|KEL_GetTime64|KEL_GetTickCount)\s*\(|\brandom_device\b|)"
    R"(\bto_string\s*\([^;]*\.(hour|minute|second|tm_\w+)\b|)"
    R"(\b(QDateTime|QDate|QTime)\s*::\s*current\w*|\bsystem_clock\s*::\s*now\b|)"
    R"(\btime\s*\(\s*(nullptr|NULL|0)?\s*\))";

// Words without which a text yields no made-up name (a quick test before
// the expressions run).
std::vector<std::string> MadeUpWords() {
  return {"BuildReportFileName", "KEL_QuorBuildDateTimeStringFs", "mkdtemp", ".hour", ".minute",
          ".second", "tm_", "getpid", "gettid", "KEL_GetProcessId", "strftime", "getrandom",
          "::current", "system_clock", "time(", "rand", "KEL_GetCurrent", "localtime_r",
          "gmtime_r", "clock_gettime", "KEL_GetTime64", "KEL_GetTickCount"};
}

bool HasAnyWord(const std::string& text, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

// Calls that write a made-up name (or the clock it is made of) into an
// argument: the call and which argument, when the statement also matches.
std::vector<Flow::OutArg> MadeUpOutArgs() {
  static const std::regex always(R"(.)");
  static const std::regex stamped(R"(\.(hour|minute|second)\b|\btm_\w+|\bgetpid\b|\bKEL_GetProcessId\b)");
  return {{std::regex(R"(\bKEL_QuorBuildReportFileName\s*\()"), 3, always},
          {std::regex(R"(\bKEL_QuorBuildDateTimeStringFs\s*\()"), 1, always},
          {std::regex(R"(\b(KEL_GetCurrentDate|KEL_GetCurrentTime|KEL_GetCurrentDateTime)\s*\()"), 0,
           always},
          {std::regex(R"(\b(localtime_r|gmtime_r|clock_gettime)\s*\()"), 1, always},
          {std::regex(R"(\b(std::)?(strftime|getrandom)\s*\()"), 0, always},
          {std::regex(R"(\b(std::)?snprintf\s*\()"), 0, stamped}};
}

// Functions that make up names in a private folder (made 0700 for this
// user, so nobody else can put an entry there): the task state files.
const std::set<std::string> kPrivateFolderNames = {"BuildTaskFileName"};

// The text of the block whose "{" is at `open`.
std::string Block(const std::string& code, size_t open) {
  int depth = 0;
  for (size_t i = open; i < code.size(); ++i) {
    if (code[i] == '{') ++depth;
    if (code[i] == '}' && --depth == 0) return code.substr(open, i - open + 1);
  }
  return code.substr(open);
}

// Functions of `text` that return a made-up name: a string-returning
// function whose body makes one (from a source, an out-argument call or
// another such function), added to *helpers.
void AddMadeUpHelpers(const std::string& text, std::set<std::string>* helpers) {
  std::vector<std::string> words = MadeUpWords();
  words.insert(words.end(), helpers->begin(), helpers->end());
  if (!HasAnyWord(text, words)) return;
  const std::string code = StripCommentsAndStrings(text);
  static const std::regex definition(
      R"(\b(?:std::string|QString|QByteArray|std::filesystem::path|fs::path)\s+)"
      R"((?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{)");
  for (bool grew = true; grew;) {
    grew = false;
    std::string sources = kMadeUpSource;
    for (const std::string& helper : *helpers) sources += "|\\b" + helper + "\\s*\\(";
    const std::regex source(sources);
    for (auto it = std::sregex_iterator(code.begin(), code.end(), definition);
         it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1].str();
      if (helpers->count(name)) continue;
      const std::string body =
          Block(code, static_cast<size_t>(it->position(0) + it->length(0) - 1));
      bool made = std::regex_search(body, source);
      for (const Flow::OutArg& outArg : MadeUpOutArgs())
        made = made || (std::regex_search(body, outArg.call) && std::regex_search(body, outArg.when));
      if (made && body.find("return") != std::string::npos && !kPrivateFolderNames.count(name)) {
        helpers->insert(name);
        grew = true;
      }
    }
  }
}

// The check of made-up names: what yields one, and the calls that make or
// write a file by name (KEL_AtomicFile and KEL_StringStor objects of the
// file count by their names). `helpers` are functions of other files that
// return a made-up name.
std::vector<Use> MadeUpNamesFollowed(const std::string& file, const std::string& text,
                                     const std::set<std::string>& all) {
  std::string sources = kMadeUpSource;
  std::vector<std::string> words = MadeUpWords();
  for (const std::string& helper : all) {
    sources += "|\\b" + helper + "\\s*\\(";
    words.push_back(helper);
  }
  if (!HasAnyWord(text, words)) return {};
  Flow flow{words, std::regex(sources), MadeUpOutArgs(), std::regex(), true, nullptr,
            {"KEL_WriteFileAtomic", "Save", "StartExport", "ExportToFile", "open", "creat",
             "ofstream", "fstream", "QFile", "QSaveFile", "KEL_File", "KEL_GZFile", "Create",
             "Open"}};
  std::string writers =
      R"(\b(KEL_WriteFileAtomic|Save|SaveFile|SaveTextReport|StartExport|ExportToFile|)"
      R"(open|openat|open64|creat|fopen|freopen|ofstream|fstream|QFile|QSaveFile|KEL_File|)"
      R"(KEL_GZFile|KEL_StringStor\s*::\s*Create)";
  const std::string code = StripCommentsAndStrings(text);
  const std::regex object(R"(\b(KEL_AtomicFile|KEL_StringStor)\s*>?\s*[&*]?\s*([A-Za-z_]\w*))");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), object); it != std::sregex_iterator();
       ++it)
    writers += "|" + (*it)[2].str() + ((*it)[1] == "KEL_AtomicFile" ? R"(\s*(?:\.|->)\s*Open)"
                                                                   : R"(\s*(?:\.|->)\s*Create)");
  flow.sink = std::regex(writers + R"()\b\s*(<[^>]*>\s*)?>?\s*(\w+\s*)?[({])");
  // A name opened with O_EXCL is made new, never followed: what a made-up
  // name asks for. One opened with O_NOFOLLOW that neither creates nor
  // truncates only looks at what was made there (a folder just made,
  // opened to be checked and held): it follows no link and writes nothing.
  flow.exempt = [](const std::string& call, const std::string& statement) {
    if (call != "open" && call != "openat" && call != "open64") return false;
    if (statement.find("O_EXCL") != std::string::npos) return true;
    return statement.find("O_NOFOLLOW") != std::string::npos &&
           statement.find("O_CREAT") == std::string::npos &&
           statement.find("O_TRUNC") == std::string::npos;
  };
  return NamesReached(file, text, flow);
}

// The same with the helpers of `text` alone.
std::vector<Use> MadeUpNamesFollowed(const std::string& file, const std::string& text) {
  std::set<std::string> helpers;
  AddMadeUpHelpers(text, &helpers);
  return MadeUpNamesFollowed(file, text, helpers);
}

std::string Describe(const std::vector<Use>& uses) {
  std::string text;
  for (const Use& use : uses)
    text += use.file + ":" + std::to_string(use.line) + ": " + use.text + "\n";
  return text;
}

using Check = std::function<std::vector<Use>(const std::string& file, const std::string& text)>;

// The product's source files below `root`, each with its path relative to
// it, outside the temporary-file and new-name types.
std::vector<std::pair<std::string, std::string>> ProductSources(const fs::path& root) {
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
  std::vector<std::pair<std::string, std::string>> out;
  for (const fs::path& path : files) {
    const std::string relative = fs::relative(path, root).generic_string();
    if (kTempFileCode.count(relative) || kNewNameCode.count(relative)) continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    out.emplace_back(relative, text.str());
  }
  return out;
}

// Every offending statement of the product's sources below `root`.
std::vector<Use> ScanTree(const fs::path& root, const Check& check = &TempNamesReachedByName) {
  std::vector<Use> out;
  for (const auto& [relative, text] : ProductSources(root))
    for (Use& use : check(relative, text)) out.push_back(std::move(use));
  return out;
}

// Every made-up name of the product's sources below `root` that reaches a
// writer by name, with the helpers of every file known in each.
std::vector<Use> ScanMadeUpNames(const fs::path& root) {
  std::set<std::string> helpers;
  for (const auto& source : ProductSources(root)) AddMadeUpHelpers(source.second, &helpers);
  return ScanTree(root, [&](const std::string& file, const std::string& text) {
    return MadeUpNamesFollowed(file, text, helpers);
  });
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
  const std::vector<Use> uses = ScanMadeUpNames(fs::path(other && *other ? other : QRX_SOURCE_DIR));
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
      // A name from a clock, a process id or a helper, reaching each kind
      // of writer by name.
      {"strftime to KEL_WriteFileAtomic",
       "std::strftime(stamp, sizeof stamp, \"%Y%m%d\", &tm);\n"
       "const std::string path = dir + \"/log_\" + stamp;\n"
       "KEL_WriteFileAtomic(path.c_str(), data, n, 0600, 0);\n",
       1},
      {"to_string of a time field to open(O_CREAT|O_TRUNC)",
       "KEL_GetCurrentTime(&now);\n"
       "std::string name = dir + \"/r\" + std::to_string(now.hour);\n"
       "const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);\n",
       1},
      {"getpid to ofstream",
       "const std::string dump = \"/tmp/dump.\" + std::to_string(getpid());\n"
       "std::ofstream out(dump);\n",
       1},
      {"QDateTime to QFile",
       "const QString stamp = QDateTime::currentDateTime().toString(\"yyyyMMdd\");\n"
       "QFile file(folder + \"/report \" + stamp + \".html\");\n",
       1},
      {"a helper function to KEL_File",
       "std::string StampedName(const std::string& dir) {\n"
       "  tagKEL_DATE_TIME now{};\n"
       "  KEL_GetCurrentDateTime(&now);\n"
       "  char stamp[64];\n"
       "  KEL_QuorBuildDateTimeStringFs(&now, stamp, sizeof stamp);\n"
       "  return dir + \"/x_\" + stamp;\n"
       "}\n"
       "int Save(const std::string& dir) {\n"
       "  const std::string path = StampedName(dir);\n"
       "  KEL_File out(path.c_str(), KEL_FILE_MODE_WRITE, &error);\n"
       "  return out.IsValid();\n"
       "}\n",
       1},
      {"strftime to KEL_StringStor::Create",
       "strftime(name, sizeof name, \"q_%H%M%S.qzr\", &tm);\n"
       "KEL_StringStor store;\n"
       "if (!store.Create(name)) return 0;\n",
       1},
      {"getpid to KEL_WriteFileAtomic",
       "char path[64];\n"
       "std::snprintf(path, sizeof path, \"/tmp/q.%d\", getpid());\n"
       "KEL_WriteFileAtomic(path, data, n, 0600, 0);\n",
       1},
      {"to_string of a time field to KEL_File",
       "const std::string log = folder + std::to_string(t.second) + \".txt\";\n"
       "KEL_File file(log.c_str(), KEL_FILE_MODE_WRITE, &error);\n",
       1},
      {"QDateTime to ofstream",
       "const QDateTime now = QDateTime::currentDateTime();\n"
       "const std::string name = now.toString(\"HHmmss\").toStdString();\n"
       "std::ofstream(dir + name) << text;\n",
       1},
      {"a helper function to open(O_CREAT|O_TRUNC)",
       "static std::string PidName() { return \"run.\" + std::to_string(::getpid()); }\n"
       "void Write() {\n"
       "  const int fd = open(PidName().c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);\n"
       "}\n",
       1},
      {"a process id to openat(O_CREAT|O_TRUNC|O_NOFOLLOW)",
       "const std::string name = \".run.\" + std::to_string(getpid());\n"
       "const int fd = openat(held, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);\n",
       1},
      {"a clock to KEL_StringStor::Create through a pointer",
       "const std::string file = dir + std::to_string(time(nullptr));\n"
       "KEL_StringStor* store = new KEL_StringStor;\n"
       "store->Create(file.c_str());\n",
       1},
      {"getpid to QFile",
       "const QString lock = QString(\"/run/q.%1\").arg(KEL_GetProcessId());\n"
       "QFile f(lock);\n",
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
       "report.Save(text);\n"
       "const std::string temp = dir + \"/.t.\" + std::to_string(getpid());\n"
       "const int fd = ::openat(held, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);\n"
       "if (mkdirat(held, temp.c_str(), 0700) != 0) return 0;\n"
       "const int dir = openat(held, temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);\n"
       "std::string stamp = QDateTime::currentDateTime().toString().toStdString();\n"
       "stamp = chosen;\n"
       "QFile out(stamp);\n",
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
