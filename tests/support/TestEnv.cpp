/*
 * Supplies the file, process and report helpers the tests share. Temporary folders hang below one
 * root that the test main sets before any test runs; each TempDir takes the next number below it
 * and removes its tree when destroyed. ReportCapture registers itself as the context of the
 * process's error callback, and its mutex guards the list that the callback fills and the queries
 * read.
 */
#include "tests/support/TestEnv.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/report/KEL_Report.h"

namespace qrxtest {

namespace {
// Empty until SetProcessTempRoot is called, so a TempDir must not be constructed before that, for
// example as a global.
std::string g_root;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // A non-zero value would stop the walk, so an entry that cannot be removed does not keep the
  // rest from being tried.
  return 0;
}

// Unlike a parents-only helper this makes the last component too: /a/b gives /a, then /a/b when i
// reaches the size.
void MakeDirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty()) ::mkdir(cur.c_str(), 0700);
    }
    if (i < path.size()) cur += path[i];
  }
}
}  // namespace

void SetProcessTempRoot(const std::string& root) { g_root = root; }

const std::string& ProcessTempRoot() { return g_root; }

// FTW_DEPTH visits the contents before their folder, which must be empty to be removed. FTW_PHYS
// does not follow links, so a link's target outside the tree survives.
void RemoveTree(const std::string& path) {
  ::nftw(path.c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(path.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting makes results repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ToolSum(const char* tool, const std::string& path) {
  std::string command = std::string(tool) + " '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "no tool";
  // Room for 128 characters, the length of a SHA-512 in hex, and the terminator.
  char word[129] = {};
  if (std::fscanf(pipe, "%128s", word) != 1) word[0] = '\0';
  pclose(pipe);
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call. args needs at least the
  // program name.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // The child leaves by _exit when exec fails, because exit would run the inherited atexit handler
  // that deletes the temporary root. The caller then sees 127.
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // A program killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
  // Shared by the whole process and atomic, so folders made on several threads get different
  // names: t0, t1 and so on.
  static std::atomic<int> counter{0};
  path_ = g_root + "/t" + std::to_string(counter++);
  MakeDirs(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  std::string full = path_ + "/" + relative;
  // Always found, since a slash was just put between path_ and relative.
  size_t slash = full.rfind('/');
  MakeDirs(full.substr(0, slash));
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

ReportCapture::ReportCapture() {
  // The callback keeps a pointer to this object. Nested captures must end in reverse order, so
  // that each restores the one it replaced.
  oldCallback_ = KEL_SetErrorCallback(&ReportCapture::Callback, this, &oldContext_);
}

ReportCapture::~ReportCapture() { KEL_SetErrorCallback(oldCallback_, oldContext_); }

void ReportCapture::Callback(void* context, int level, const char* unit, int line,
                             const char* text) {
  auto* self = static_cast<ReportCapture*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  // Null strings are stored as empty ones, because a std::string cannot be built from null.
  self->reports_.push_back({level, unit ? unit : "", line, text ? text : ""});
}

std::vector<CapturedReport> ReportCapture::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while other threads still
  // report.
  return reports_;
}

std::vector<std::string> ReportCapture::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : reports_) out.push_back(r.text);
  return out;
}

size_t ReportCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_.size();
}

bool ReportCapture::Has(const std::string& text, int level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& r : reports_) {
    // A negative level, the default, matches every level.
    if (r.text == text && (level < 0 || r.level == level)) return true;
  }
  return false;
}

bool ReportCapture::HasSubstring(const std::string& part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& r : reports_) {
    if (r.text.find(part) != std::string::npos) return true;
  }
  return false;
}

void ReportCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.clear();
}

}  // namespace qrxtest
