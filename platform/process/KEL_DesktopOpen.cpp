/*
 * Finds the applications registered for a MIME type and turns their Exec lines into argument
 * vectors for a launcher. The listing walks the application folders by importance and reads each
 * entry into a tagKEL_DESKTOP_APP, which later supplies the Exec line, name, icon and path for the
 * vector. An Exec line is decoded in two stages: value escapes when the entry is read, quoting
 * when the vector is built. Field codes are replaced only after the split, so blanks or quotes in
 * a file name cannot create further arguments.
 */
#include "platform/process/KEL_DesktopOpen.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/process/KEL_VirtualProcess.h"
#include "platform/sys/KEL_System.h"

namespace {

// Empty pieces are dropped, so the usual ";" at the end of a MIME list adds no entry.
// KEL_GetDesktopAppDirs relies on this when it looks at the first character of each folder.
std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Desktop-entry string values escape \s, \n, \t, \r and \\.
std::string UnescapeValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // Stepping over the escaped character keeps it from being read again: two backslashes and an
      // "s" become one backslash and an "s", not a blank. An unknown escape loses its backslash,
      // while a lone one at the end of the value stays.
      char next = value[++i];
      switch (next) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        default: out.push_back(next); break;
      }
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// Splits an Exec line: blanks separate arguments; inside double quotes `"`,
// `` ` ``, `$` and `\` are taken literally after a backslash. 0 for an open
// quote.
int SplitExec(const std::string& line, std::vector<std::string>* words,
              std::vector<bool>* quoted) {
  std::string word;
  bool inWord = false, inQuote = false, wasQuoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inQuote) {
      if (c == '\\' && i + 1 < line.size()) {
        // Taking the next character here keeps an escaped quote from closing the quoted part.
        word.push_back(line[++i]);
      } else if (c == '"') {
        inQuote = false;
      } else {
        word.push_back(c);
      }
    } else if (c == '"') {
      // Marking the word as begun at the quote lets "" yield an empty argument. wasQuoted holds
      // for the whole word, even when only part of it is in quotes.
      inQuote = inWord = wasQuoted = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) {
        words->push_back(word);
        quoted->push_back(wasQuoted);
      }
      word.clear();
      inWord = wasQuoted = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  // The words found before the open quote are already in the output, so a caller must discard them
  // on 0.
  if (inQuote) return 0;
  if (inWord) {
    words->push_back(word);
    quoted->push_back(wasQuoted);
  }
  return 1;
}

bool IsFileCode(char c) { return c == 'f' || c == 'F' || c == 'u' || c == 'U'; }

}  // namespace

std::vector<std::string> KEL_GetDesktopAppDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  dirs.push_back(((home && home[0] == '/') ? std::string(home)
                                           : KEL_GetHomeDirString() + "/.local/share") +
                 "/applications");
  const char* data = std::getenv("XDG_DATA_DIRS");
  std::string list = (data && data[0]) ? data : "/usr/local/share:/usr/share";
  for (const std::string& dir : SplitList(list, ':')) {
    // Relative folders are skipped, as a relative $XDG_DATA_HOME is above, so the result does not
    // depend on the current folder through these variables.
    if (dir[0] == '/') dirs.push_back(dir + "/applications");
  }
  return dirs;
}

// The fields are filled as far as the entry gives them even when the result is 0, so the result
// must be checked before use. `id` stays empty here; KEL_ListDesktopApps sets it.
int KEL_ReadDesktopEntry(const std::string& file, tagKEL_DESKTOP_APP* app,
                         std::vector<std::string>* mimeTypes) {
  std::ifstream in(file);
  if (!in || !app) return 0;
  *app = tagKEL_DESKTOP_APP{};
  app->file = file;
  std::string line, type, hidden, noDisplay, mime;
  bool inMain = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as desktop actions, may have their own Name and Exec, which would
      // overwrite those of the application.
      inMain = (line == "[Desktop Entry]");
      continue;
    }
    if (!inMain) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splitting at the first "=" keeps later ones in the value: "Exec=env A=1 view" gives "env A=1
    // view". A translated key such as "Name[de]" keeps its suffix, matches none of the names below
    // and is ignored.
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Type") type = value;
    else if (key == "Name") app->name = UnescapeValue(value);
    else if (key == "Exec") app->exec = UnescapeValue(value);
    else if (key == "Icon") app->icon = UnescapeValue(value);
    else if (key == "Hidden") hidden = value;
    else if (key == "NoDisplay") noDisplay = value;
    else if (key == "MimeType") mime = value;
  }
  if (mimeTypes) *mimeTypes = SplitList(mime, ';');
  return type == "Application" && !app->exec.empty() && hidden != "true" && noDisplay != "true";
}

std::vector<tagKEL_DESKTOP_APP> KEL_ListDesktopApps(const std::string& mimeType) {
  std::vector<tagKEL_DESKTOP_APP> apps;
  std::set<std::string> seen;
  for (const std::string& dir : KEL_GetDesktopAppDirs()) {
    DIR* handle = opendir(dir.c_str());
    if (!handle) continue;
    std::vector<std::string> names;
    while (dirent* entry = readdir(handle)) {
      std::string name = entry->d_name;
      // The size test leaves out a file called just ".desktop", whose id would have no name before
      // the suffix.
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
        names.push_back(name);
      }
    }
    closedir(handle);
    // readdir promises no order. Sorting gives applications with equal names a fixed order, which
    // the stable sort at the end keeps.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // An id met in a more important folder hides the same id further on,
      // also when that entry is hidden there.
      if (!seen.insert(name).second) continue;
      tagKEL_DESKTOP_APP app;
      std::vector<std::string> types;
      if (!KEL_ReadDesktopEntry(dir + "/" + name, &app, &types)) continue;
      // The match is exact, with no wildcards or parent types. An empty `mimeType` finds nothing
      // because SplitList drops empty pieces.
      if (std::find(types.begin(), types.end(), mimeType) == types.end()) continue;
      app.id = name;
      apps.push_back(app);
    }
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const tagKEL_DESKTOP_APP& a, const tagKEL_DESKTOP_APP& b) {
                     return a.name < b.name;
                   });
  return apps;
}

// Example: `view --title "x %c" %f` with the name Viewer and the file "/t/a b.txt" gives four
// arguments: view, --title, x Viewer and /t/a b.txt.
std::vector<std::string> KEL_MakeDesktopExecArgv(const tagKEL_DESKTOP_APP& app,
                                                 const std::string& file) {
  std::vector<std::string> words, argv;
  std::vector<bool> quoted;
  if (!SplitExec(app.exec, &words, &quoted)) return {};
  bool fileGiven = false;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    // Only an unquoted code standing alone may add two arguments or none. A quoted one goes
    // through the loop below and always leaves one argument, possibly empty.
    if (word.size() == 2 && word[0] == '%' && !quoted[w]) {
      char code = word[1];
      if (IsFileCode(code)) {
        // A second file code adds nothing, so the file is inserted once however many codes the
        // line has.
        if (!fileGiven) argv.push_back(file);
        fileGiven = true;
      } else if (code == 'i') {
        if (!app.icon.empty()) {
          argv.push_back("--icon");
          argv.push_back(app.icon);
        }
      } else if (code == 'c') {
        argv.push_back(app.name);
      } else if (code == 'k') {
        argv.push_back(app.file);
      } else if (code == '%') {
        argv.push_back("%");
      }
      continue;
    }
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 >= word.size()) {
        out.push_back(word[i]);
        continue;
      }
      // Both characters of an unknown code vanish, while a "%" that ends the word is kept by the
      // test above. Inserted text is not scanned again, so a "%c" inside the file's name stays as
      // it is.
      char code = word[++i];
      if (IsFileCode(code) && !fileGiven) {
        out += file;
        fileGiven = true;
      } else if (code == 'c') {
        out += app.name;
      } else if (code == 'k') {
        out += app.file;
      } else if (code == '%') {
        out.push_back('%');
      }
    }
    argv.push_back(out);
  }
  // This test must come before the file is added: a line whose codes all vanished would otherwise
  // make the file itself the program to run.
  if (argv.empty()) return {};
  if (!fileGiven) argv.push_back(file);
  return argv;
}

int KEL_LaunchProgram(const std::vector<std::string>& argv) {
  KEL_VirtualProcess* process = KEL_CreateProcessArgv(argv, nullptr);
  // A null process is the only failure seen here; how the program ends later does not reach the
  // caller.
  if (!process) return 0;
  delete process;  // the child runs on; the platform layer reaps it
  return 1;
}

int KEL_OpenWithDesktopApp(const tagKEL_DESKTOP_APP& app, const std::string& file,
                           const KEL_ProgramLauncher& launcher) {
  std::vector<std::string> argv = KEL_MakeDesktopExecArgv(app, file);
  if (argv.empty()) return 0;
  // An empty std::function throws when called, so it is tested first and replaced by the real
  // launcher.
  return launcher ? launcher(argv) : KEL_LaunchProgram(argv);
}

int KEL_OpenWithProgram(const std::string& program, const std::string& file,
                        const KEL_ProgramLauncher& launcher) {
  if (program.empty()) return 0;
  // `program` is not parsed like an Exec line: blanks, quotes and "%" in it stay part of the one
  // program name.
  std::vector<std::string> argv = {program, file};
  return launcher ? launcher(argv) : KEL_LaunchProgram(argv);
}
