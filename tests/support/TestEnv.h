#pragma once
// Shared test helpers: the per-process environment made by the test main,
// a capture of every report, and temporary folders.

#include <mutex>
#include <string>
#include <vector>

namespace qrxtest {

// The short temporary folder made for this test process (HOME and the XDG
// folders live below it). Removed when the process exits.
const std::string& ProcessTempRoot();

// A fresh folder below ProcessTempRoot(), removed with its contents when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes `content` to path()/relative, making parent folders.
  std::string WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

// Removes a folder tree (no error when it is missing).
void RemoveTree(const std::string& path);
// The names in a folder (without "." and ".."), sorted; empty when it
// cannot be read.
std::vector<std::string> ListDir(const std::string& path);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The first word a checksum tool (md5sum, sha256sum...) prints for `path`,
// upper-cased; "no tool" when it cannot be started.
std::string ToolSum(const char* tool, const std::string& path);

// Runs a program with its arguments (no shell, found on PATH); its exit
// status, -1 when it did not end normally.
int RunTool(const std::vector<std::string>& args);

struct CapturedReport {
  int level;
  std::string unit;
  int line;
  std::string text;
};

// Installs a capturing error callback for its lifetime and restores the
// previous one afterwards. Safe to feed from several threads.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  std::vector<CapturedReport> reports() const;
  std::vector<std::string> texts() const;
  size_t count() const;
  // True when some report has exactly this text (and this level, when given).
  bool Has(const std::string& text, int level = -1) const;
  // True when some report's text contains `part`.
  bool HasSubstring(const std::string& part) const;
  void Clear();

 private:
  static void Callback(void* context, int level, const char* unit, int line, const char* text);
  mutable std::mutex mutex_;  // guards reports_
  std::vector<CapturedReport> reports_;
  void* oldContext_ = nullptr;
  void (*oldCallback_)(void*, int, const char*, int, const char*) = nullptr;
};

}  // namespace qrxtest
