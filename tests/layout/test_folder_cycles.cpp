// No include cycles between the folders of a layer. Inside platform/, core/,
// gui/ and app/, an `#include "<layer>/<folder>/..."` in a file of another folder of
// the same layer makes that file's folder depend on <folder>; the folders
// must form no cycle, so that each one can be read, built and tested with
// only the folders below it. A failure lists the include lines that close
// each cycle found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One include of another folder of the same layer.
struct FolderInclude {
  std::string file;  // relative to the source tree
  int line = 0;
  std::string from;    // the including file's folder
  std::string to;      // the included file's folder
  std::string target;  // the included path
};

using Cycle = std::set<std::string>;

// Cycles a layer may keep, each with the reason; none today.
const std::map<std::string, std::vector<Cycle>> kAllowed = {};

// The includes of other folders of `layer` in the text of `file` (a path
// relative to the source tree, "<layer>/<folder>/...").
std::vector<FolderInclude> ParseIncludes(const std::string& layer, const std::string& file,
                                         std::istream& text) {
  std::vector<FolderInclude> out;
  const std::string prefix = layer + "/";
  if (file.compare(0, prefix.size(), prefix) != 0) return out;
  const size_t slash = file.find('/', prefix.size());
  if (slash == std::string::npos) return out;  // a file beside the folders
  const std::string from = file.substr(prefix.size(), slash - prefix.size());
  const std::regex include("^\\s*#\\s*include\\s*\"(" + layer + "/([^/\"]+)/[^\"]*)\"");
  std::string line;
  int number = 0;
  while (std::getline(text, line)) {
    ++number;
    std::smatch match;
    if (std::regex_search(line, match, include) && match[2] != from) {
      out.push_back({file, number, from, match[2], match[1]});
    }
  }
  return out;
}

// Every such include of the layer's sources in this tree, in file order.
std::vector<FolderInclude> LayerIncludes(const std::string& layer) {
  std::vector<FolderInclude> out;
  const fs::path source(QRX_SOURCE_DIR);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(source / layer)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".c")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::ifstream in(path);
    for (FolderInclude& include : ParseIncludes(layer, fs::relative(path, source).string(), in)) {
      out.push_back(std::move(include));
    }
  }
  return out;
}

// The folders that reach one another (strongly connected, two or more).
std::vector<Cycle> Cycles(const std::vector<FolderInclude>& includes) {
  std::map<std::string, std::set<std::string>> edges;
  for (const FolderInclude& include : includes) {
    edges[include.from].insert(include.to);
    edges[include.to];
  }
  // Tarjan's algorithm; the folders are few, so recursion is fine.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<Cycle> out;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    index[folder] = low[folder] = next++;
    stack.push_back(folder);
    onStack.insert(folder);
    for (const std::string& to : edges[folder]) {
      if (!index.count(to)) {
        visit(to);
        low[folder] = std::min(low[folder], low[to]);
      } else if (onStack.count(to)) {
        low[folder] = std::min(low[folder], index[to]);
      }
    }
    if (low[folder] != index[folder]) return;
    Cycle component;
    std::string member;
    do {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      component.insert(member);
    } while (member != folder);
    if (component.size() > 1) out.push_back(component);
  };
  for (const auto& [folder, to] : edges) {
    if (!index.count(folder)) visit(folder);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every cycle of `layer` but the allowed ones, each with the include lines
// between its folders (file:line -> target); empty when there is none.
std::string CycleTable(const std::string& layer, const std::vector<FolderInclude>& includes,
                       const std::vector<Cycle>& allowed) {
  std::ostringstream table;
  for (const Cycle& cycle : Cycles(includes)) {
    if (std::find(allowed.begin(), allowed.end(), cycle) != allowed.end()) continue;
    table << layer << ": a cycle of " << cycle.size() << " folders {";
    const char* separator = "";
    for (const std::string& folder : cycle) {
      table << separator << folder;
      separator = ", ";
    }
    table << "}\n";
    for (const FolderInclude& include : includes) {
      if (cycle.count(include.from) && cycle.count(include.to)) {
        table << "  " << include.from << " -> " << include.to << "  " << include.file << ":"
              << include.line << " -> " << include.target << "\n";
      }
    }
  }
  return table.str();
}

std::vector<Cycle> AllowedIn(const std::string& layer) {
  auto it = kAllowed.find(layer);
  return it == kAllowed.end() ? std::vector<Cycle>{} : it->second;
}

void ExpectNoCycle(const char* layer) {
  SCOPED_TRACE(layer);
  const std::vector<FolderInclude> includes = LayerIncludes(layer);
  EXPECT_FALSE(includes.empty()) << "no includes between the folders of " << layer << " found";
  const std::string table = CycleTable(layer, includes, AllowedIn(layer));
  EXPECT_TRUE(table.empty()) << table;
}

}  // namespace

TEST(FolderCycles, CoreGuiAndAppFoldersFormNoCycle) {
  for (const char* layer : {"core", "gui", "app"}) ExpectNoCycle(layer);
}

TEST(FolderCycles, PlatformFoldersFormNoCycle) { ExpectNoCycle("platform"); }

TEST(FolderCycles, AMadeUpCycleFailsWithItsIncludeLines) {
  // Files of a made-up layer "lay": a -> b -> c -> a closes a cycle; d sits
  // above it; e <-> f is allowed; includes inside one folder, of another
  // layer and in comments make no edge.
  const struct {
    const char* file;
    const char* text;
  } files[] = {
      {"lay/a/A.h", "#pragma once\n#include \"lay/b/B.h\"\n#include \"lay/a/Own.h\"\n"},
      {"lay/b/B.cpp", "#include \"other/c/X.h\"\n  #  include \"lay/c/C.h\"\n"},
      {"lay/c/C.cpp", "// #include \"lay/d/D.h\"\n#include \"lay/a/A.h\"\n"},
      {"lay/d/D.cpp", "#include \"lay/a/A.h\"\n#include <lay/e/E.h>\n"},
      {"lay/e/E.h", "#include \"lay/f/F.h\"\n"},
      {"lay/f/F.cpp", "#include \"lay/e/E.h\"\n"},
      {"lay/Top.h", "#include \"lay/a/A.h\"\n"},
  };
  std::vector<FolderInclude> includes;
  for (const auto& f : files) {
    std::istringstream in(f.text);
    for (FolderInclude& include : ParseIncludes("lay", f.file, in)) includes.push_back(include);
  }
  ASSERT_EQ(includes.size(), 6u);
  EXPECT_EQ(Cycles(includes), (std::vector<Cycle>{{"a", "b", "c"}, {"e", "f"}}));

  struct Row {
    const char* what;
    std::vector<Cycle> allowed;
    std::string table;
  } rows[] = {
      {"nothing allowed", {},
       "lay: a cycle of 3 folders {a, b, c}\n"
       "  a -> b  lay/a/A.h:2 -> lay/b/B.h\n"
       "  b -> c  lay/b/B.cpp:2 -> lay/c/C.h\n"
       "  c -> a  lay/c/C.cpp:2 -> lay/a/A.h\n"
       "lay: a cycle of 2 folders {e, f}\n"
       "  e -> f  lay/e/E.h:1 -> lay/f/F.h\n"
       "  f -> e  lay/f/F.cpp:1 -> lay/e/E.h\n"},
      {"e and f allowed", {{"e", "f"}},
       "lay: a cycle of 3 folders {a, b, c}\n"
       "  a -> b  lay/a/A.h:2 -> lay/b/B.h\n"
       "  b -> c  lay/b/B.cpp:2 -> lay/c/C.h\n"
       "  c -> a  lay/c/C.cpp:2 -> lay/a/A.h\n"},
      // Allowing a part of a cycle allows nothing.
      {"a and b allowed", {{"a", "b"}, {"e", "f"}},
       "lay: a cycle of 3 folders {a, b, c}\n"
       "  a -> b  lay/a/A.h:2 -> lay/b/B.h\n"
       "  b -> c  lay/b/B.cpp:2 -> lay/c/C.h\n"
       "  c -> a  lay/c/C.cpp:2 -> lay/a/A.h\n"},
      {"both allowed", {{"a", "b", "c"}, {"e", "f"}}, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CycleTable("lay", includes, row.allowed), row.table) << row.what;
  }

  // Without c -> a the rest forms no cycle but e <-> f.
  includes.erase(std::remove_if(includes.begin(), includes.end(),
                                [](const FolderInclude& i) { return i.from == "c"; }),
                 includes.end());
  EXPECT_EQ(Cycles(includes), (std::vector<Cycle>{{"e", "f"}}));
}
