// What each engine leaves behind after one saved command, run through the
// task manager as the program runs it, on a small tree made fresh for each
// case: its automatic report, its task state file, what it keeps in the data
// folder and the tree it worked on. Every case checks that its run ended as
// expected. With QRX_BASELINE_DIR set the files are also written below
// <dir>/engines/<engine>/, with what changes from run to run (the temporary
// folder, the clock, inode and device numbers, the process id) replaced by
// fixed tokens, so that two builds can be compared file by file
// (scripts/baseline.sh).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <regex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskList.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/sys/KEL_System.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/core/organizer/HsmRunRig.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SavedCommandRun.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// The fixture's files carry this time (10 January 2026, 12:00 UTC), so that
// the times an engine reports of them stay the same.
constexpr int64_t kFixedTime = 1768046400;

// Replaces what differs between two runs of the same code.
class Normaliser {
 public:
  // Exact texts (the temporary folder, the home folder) and their tokens;
  // longer texts are replaced first.
  void AddText(const std::string& text, const std::string& token) {
    if (!text.empty()) texts_.emplace_back(text, token);
    std::sort(texts_.begin(), texts_.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }
  // `word` wherever it stands alone (not inside a longer name).
  void AddWord(const std::string& word, const std::string& token) { words_.emplace_back(word, token); }
  // A whole decimal number that stands for `token` (an inode, a device).
  void AddNumber(uint64_t number, const std::string& token) { numbers_[std::to_string(number)] = token; }
  // Clock readings between `from` and `to` (seconds since the epoch) read
  // as "<now>", in seconds, milliseconds, microseconds and nanoseconds.
  // Whether a date or time of day written as digits alone ("20261218",
  // "134512") reads as the clock too (not where the numbers are data, as a
  // large tree's row numbers are).
  void SetDigitClocks(bool on) { digitClocks_ = on; }
  void SetClockWindow(int64_t from, int64_t to) {
    from_ = from;
    to_ = to;
  }

  std::string Apply(const std::string& in) const {
    // Speeds and elapsed times measure the machine, not the code. The
    // patterns are tried only on the lines that can hold them (a large state
    // file holds few).
    static const std::regex rate(R"(\b[0-9]+(\.[0-9]+)? ?(B|KB|MB|GB|TB|Files|Bytes)/Sec\b)");
    static const std::regex elapsed(R"(\b[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\b)");
    std::string text;
    text.reserve(in.size());
    for (size_t start = 0; start < in.size();) {
      const size_t newline = in.find('\n', start);
      const size_t end = newline == std::string::npos ? in.size() : newline + 1;
      std::string line = in.substr(start, end - start);
      if (line.find("/Sec") != std::string::npos) line = std::regex_replace(line, rate, "<rate>");
      if (line.find(':') != std::string::npos && line.find('.') != std::string::npos) {
        line = std::regex_replace(line, elapsed, "<elapsed>");
      }
      text += line;
      start = end;
    }
    for (const auto& [from, token] : texts_) {
      text = ReplaceEach(text, from, token, [](const std::string&, size_t) { return true; });
    }
    for (const auto& [word, token] : words_) {
      const auto inName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
      text = ReplaceEach(text, word, token, [&](const std::string& before, size_t at) {
        const size_t end = at + word.size();
        return !(!before.empty() && inName(before.back())) && !(end < text.size() && inName(text[end]));
      });
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      const size_t digit = std::min(text.find_first_of("0123456789", i), text.size());
      out.append(text, i, digit - i);
      if (digit == text.size()) break;
      i = digit;
      size_t end = i;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      const std::string digits = text.substr(i, end - i);
      // A digit run inside a word (a hex digest, a generated name) is left
      // alone.
      const bool inWord = (i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1]))) ||
                          (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])));
      out += inWord ? digits : Number(digits);
      i = end;
    }
    return Lines(ClockTexts(out));
  }

 private:
  // `text` with `from` replaced by `to` wherever `replace(done, at)` says,
  // left to right, matches not overlapping, in one pass: `done` is what is
  // written so far (its end stands before `at`).
  template <typename Replace>
  static std::string ReplaceEach(const std::string& text, const std::string& from, const std::string& to,
                                 const Replace& replace) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t at = text.find(from); at != std::string::npos;) {
      out.append(text, copied, at - copied);
      copied = at;
      if (replace(out, at)) {
        out += to;
        copied = at + from.size();
        at = text.find(from, copied);
      } else {
        at = text.find(from, at + 1);
      }
    }
    out.append(text, copied, std::string::npos);
    return out;
  }

  std::string Number(const std::string& digits) const {
    if (auto it = numbers_.find(digits); it != numbers_.end()) return it->second;
    if (digits.size() >= 9 && digits.size() <= 19) {
      const uint64_t value = std::stoull(digits);
      for (uint64_t scale : {1ull, 1000ull, 1000000ull, 1000000000ull}) {
        if (value >= static_cast<uint64_t>(from_ - 2) * scale &&
            value <= static_cast<uint64_t>(to_ + 2) * scale + (scale - 1)) {
          return "<now>";
        }
      }
    }
    return digits;
  }

  // Lines of state files whose values follow from the clock or the inodes:
  // measured times and speeds, the checksums over lines that hold times, and
  // the fingerprint of the inputs' identities. The folder table between
  // "SOH" and "EOH" (each line with its own number) is written in hash
  // order, which differs between runs: its lines are sorted.
  static std::string Lines(const std::string& in) {
    static const std::regex measured(R"(^([a-z]) \S+ (ProcessTime|[A-Za-z]*PerSec)$)");
    static const std::regex end(R"(^End ([0-9]+) [0-9A-F]{64}$)");
    static const std::set<std::string> derived = {"t InputSignature", "t DataFileSHA256"};
    std::istringstream lines(in);
    std::string out, line, previous;
    std::vector<std::string> table;
    bool inTable = false;
    while (std::getline(lines, line)) {
      if (inTable && line != "EOH") {
        table.push_back(line);
        continue;
      }
      if (inTable) {
        std::sort(table.begin(), table.end());
        for (const std::string& row : table) out += row + "\n";
        table.clear();
        inTable = false;
      } else if (line == "SOH") {
        inTable = true;
      }
      if (derived.count(previous) && line.compare(0, 2, "= ") == 0) {
        line = "= <checksum>";
      } else {
        if (line.ends_with("ProcessTime") || line.ends_with("PerSec")) {
          line = std::regex_replace(line, measured, "$1 <measured> $2");
        }
        if (line.starts_with("End ")) line = std::regex_replace(line, end, "End $1 <checksum>");
      }
      out += line + "\n";
      previous = line;
    }
    for (const std::string& row : table) out += row + "\n";  // a table never closed
    if (!in.empty() && in.back() != '\n' && !out.empty()) out.pop_back();
    return out;
  }

  // The dates and times of day of the run written out as text, also as
  // numbers apart ("2026 12 17 10 35 44", day first or year first).
  std::string ClockTexts(const std::string& in) const {
    std::string text = in;
    std::set<std::string> dates, times, stamps;
    for (int64_t t = from_ - 2; t <= to_ + 2; ++t) {
      const time_t when = static_cast<time_t>(t);
      struct tm local {};
      localtime_r(&when, &local);
      const int year = local.tm_year + 1900, month = local.tm_mon + 1;
      const std::string clock = " " + std::to_string(local.tm_hour) + " " + std::to_string(local.tm_min) +
                                " " + std::to_string(local.tm_sec);
      stamps.insert(std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(local.tm_mday) +
                    clock);
      stamps.insert(std::to_string(local.tm_mday) + " " + std::to_string(month) + " " + std::to_string(year) +
                    clock);
      auto put = [&](const char* format) {
        std::ostringstream written;
        written << std::put_time(&local, format);
        return written.str();
      };
      for (const char* format : {"%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y", "%Y/%m/%d", "%d.%m.%Y",
                                 "%Y%m%d", "%d-%b-%Y", "%d/%b/%Y", "%a %b %e", "%b %e, %Y", "%B %e, %Y", "%e %B %Y"}) {
        if (digitClocks_ || std::string(format) != "%Y%m%d") dates.insert(put(format));
      }
      for (const char* format : {"%H:%M:%S", "%H-%M-%S", "%H%M%S", "%I:%M:%S %p", "%H:%M"}) {
        if (digitClocks_ || std::string(format) != "%H%M%S") times.insert(put(format));
      }
    }
    // Not inside a longer word or number (a file named "f134512.dat" keeps
    // its name whatever the time of the run).
    const auto alone = [](const std::string& done, const std::string& from, const std::string& all, size_t at) {
      const auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
      const size_t end = at + from.size();
      return !(!done.empty() && inWord(done.back())) && !(end < all.size() && inWord(all[end]));
    };
    auto replaceAll = [&](const std::set<std::string>& what, const char* token) {
      std::vector<std::string> sorted(what.begin(), what.end());
      std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
      for (const std::string& from : sorted) {
        const std::string all = std::move(text);
        text = ReplaceEach(all, from, token,
                           [&](const std::string& done, size_t at) { return alone(done, from, all, at); });
      }
    };
    replaceAll(stamps, "<date-time>");
    replaceAll(dates, "<date>");
    replaceAll(times, "<time>");
    return text;
  }

  std::vector<std::pair<std::string, std::string>> texts_;
  std::vector<std::pair<std::string, std::string>> words_;
  std::unordered_map<std::string, std::string> numbers_;
  int64_t from_ = 0;
  int64_t to_ = 0;
  bool digitClocks_ = true;
};

// FNV-1a of a file's bytes: enough to tell contents apart in a listing.
std::string Digest(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool IsText(const std::string& bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

class EngineOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    started = static_cast<int64_t>(std::time(nullptr));
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    for (const char* sub : {"data", "tasks", "reports"}) {
      ASSERT_EQ(mkdir((dir / sub).c_str(), 0700), 0) << sub;
    }
    user.SetDataDirectory((dir / "data").c_str());
    user.SetTasksDirectory((dir / "tasks").c_str());
    user.SetMaxTaskCount(50);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override { manager.reset(); }

  // Writes `relative` below the temporary folder with the fixed time.
  void Write(const std::string& relative, const std::string& content) {
    qrxtest::WriteFileAt(dir / relative, content, kFixedTime);
  }
  // The standard input tree "in": texts, a duplicate pair, a nested folder.
  void MakeTree() {
    Write("in/a.txt", "alpha text\n");
    Write("in/b.txt", "beta text, somewhat longer than alpha\n");
    Write("in/report.doc", std::string(3000, 'r'));
    Write("in/copy_of_report.doc", std::string(3000, 'r'));
    Write("in/sub/c.bin", std::string(700, 'c'));
    Write("in/sub/deep/d.txt", "delta\n");
    Write("in/sub/deep/e.dat", std::string(1500, 'e'));
    qrxtest::SetFileTime(dir / "in/sub/deep", kFixedTime);
    qrxtest::SetFileTime(dir / "in/sub", kFixedTime);
    qrxtest::SetFileTime(dir / "in", kFixedTime);
    RememberInodes();
  }

  // The inode numbers of everything below `root` (the temporary folder
  // unless said) now, so that those of files an engine removes are replaced
  // too.
  void RememberInodes(const std::string& root = {}) {
    std::error_code ec;
    struct stat st {};
    for (auto it = fs::recursive_directory_iterator(root.empty() ? dir.path() : root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (lstat(it->path().c_str(), &st) == 0) inodes.insert(st.st_ino);
    }
  }

  // A command of `type` over the saved input folders with `settings`
  // serialised into it, kept in the user's command list.
  template <typename Settings>
  void SaveCommand(const char* name, uint32_t type, const std::vector<std::string>& inputs,
                   Settings& settings) {
    KEL_Command command(&user);
    command.SetName(name);
    command.SetType(type);
    command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
    ASSERT_EQ(command.SetInputs(inputs, std::vector<std::string>{}), 1);
    command.GetData()->Clear();
    ASSERT_EQ(settings.Serialize(command.GetData()), 1);
    KEL_CommandInfo* info = nullptr;
    ASSERT_EQ(user.GetCommandList()->AddCommand(&command, &info), 1);
  }

  // `op` classifies only, by the plug-in `name` made of `classes` (classes
  // and groups; an "Unknown Files" group is added) and imported.
  void ClassifyBy(KEL_ClsOperation* op, const std::string& name, const std::string& classes) {
    const std::string plugin = dir.WriteFile(
        "plugin.xml", "<plugin name='" + name + "'><version>1.0</version><quorix>5.0.0</quorix>" + classes +
                          "<group name='Unknown Files'></group></plugin>");
    qrxtest::SetFileTime(plugin, kFixedTime);
    ASSERT_EQ(user.GetModuleList()->ImportModule(nullptr, &user, plugin.c_str()), 1);
    op->InitDefaultOptions();
    op->SetPluginName(name.c_str());
    op->SetProcessMode(0);
  }

  template <typename Settings, typename Operation>
  void RunAnalysis(Settings& settings, Operation* op, const char* name, uint32_t type, uint32_t taskType,
                   uint32_t results, const std::string& engine);

  // Any end status (Run checks only that the task ended).
  static constexpr uint32_t kAnyStatus = UINT32_MAX;

  // Runs the saved command and checks that its task of `taskType` ended
  // (within `ms`) with `status`.
  KEL_TaskRef Run(const char* name, uint32_t taskType, uint32_t status = KEL_STATE_COMPLETED,
                  uint32_t ms = 60000) {
    KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), name, ms);
    EXPECT_TRUE(task) << name;
    if (!task) return task;
    EXPECT_TRUE(qrxtest::TaskEnded(task)) << name;
    EXPECT_EQ(task->GetTaskType(), taskType) << name;
    if (status != kAnyStatus) {
      EXPECT_EQ(task->GetStatus(), status) << name;
    }
    // The task shows its end before the task manager's thread has written it
    // into the command's record: wait for that too.
    EXPECT_TRUE(qrxtest::PollUntil(
        [&] {
          std::lock_guard<std::recursive_mutex> lock(user.GetListsLock());
          KEL_CommandInfo* info = nullptr;
          return user.GetCommandList()->GetCommandInfo(name, &info) == 1 && !info->IsRunning();
        },
        30000))
        << name;
    return task;
  }

  // Waits until the task manager's thread has ended the task (state saved).
  void Settled(const KEL_TaskRef& task) {
    ASSERT_TRUE(qrxtest::PollUntil([&] { return qrxtest::TaskEnded(task) && !task->IsRunning(); }, 30000));
  }

  // Writes the outputs of `engine` into <QRX_BASELINE_DIR>/<folder>/<engine>/
  // when that is set: every file of the reports, tasks and data folders and a
  // listing of the whole temporary folder. Called once the tasks ended, while
  // the task manager still keeps their state files.
  void Collect(const std::string& engine, const std::string& folder = "engines") {
    const char* base = std::getenv("QRX_BASELINE_DIR");
    if (!base || !*base) return;
    Normaliser norm;
    norm.AddText(dir.path(), "<root>");
    // The folder the test main made for this process, and its name alone
    // (a tree report names the folders above the inputs).
    const std::string processRoot = qrxtest::ProcessTempRoot();
    norm.AddText(processRoot, "<tmp>");
    norm.AddText(fs::path(processRoot).filename().string(), "<tmp-name>");
    // This case's folder alone: its name counts the cases run before it.
    norm.AddWord(fs::path(dir.path()).filename().string(), "<root-name>");
    for (const auto& [text, token] : caseTexts) norm.AddText(text, token);
    if (const char* home = std::getenv("HOME"); home && *home && std::string(home) != "/") {
      norm.AddText(home, "<home>");
    }
    norm.AddText(std::to_string(getpid()) + "_", "<pid>_");
    norm.SetClockWindow(started, static_cast<int64_t>(std::time(nullptr)));
    struct stat st {};
    if (stat(dir.path().c_str(), &st) == 0) norm.AddNumber(st.st_dev, "<dev>");
    RememberInodes();
    for (uint64_t inode : inodes) norm.AddNumber(inode, "<inode>");
    for (const auto& [number, token] : caseNumbers) norm.AddNumber(number, token);
    std::error_code ec;
    if (!numbersAreData) norm.AddNumber(static_cast<uint64_t>(getpid()), "<pid>");

    const fs::path out = fs::path(base) / folder / engine;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    ASSERT_FALSE(ec) << out;
    for (const char* sub : {"reports", "tasks", "data"}) {
      for (const std::string& relative : Files(dir / sub)) {
        const std::string bytes = qrxtest::ReadFile(dir / sub + "/" + relative);
        // Names and the listing may hold a time of day in digits alone
        // (a report's name); a large tree's file contents hold numbers.
        norm.SetDigitClocks(true);
        const std::string name = norm.Apply(std::string(sub) + "/" + relative);
        norm.SetDigitClocks(!numbersAreData);
        fs::path target = out / name;
        fs::create_directories(target.parent_path(), ec);
        std::ofstream file(target, std::ios::binary);
        if (IsText(bytes)) {
          file << norm.Apply(bytes);
        } else if (const std::string lines = ConfigLines(dir / sub + "/" + relative); !lines.empty()) {
          // A stored configuration object: its fields as lines.
          file << "configuration object\n" << norm.Apply(lines);
        } else {
          // Any other binary file: its size and digest.
          file << "binary " << bytes.size() << " " << Digest(bytes) << "\n";
        }
        ASSERT_TRUE(file.good()) << target;
      }
    }
    std::ofstream listing(out / "tree.txt", std::ios::binary);
    norm.SetDigitClocks(true);
    listing << norm.Apply(Listing());
    ASSERT_TRUE(listing.good());
  }

  // The configuration object stored in `path`, written as lines; empty when
  // the file holds none.
  std::string ConfigLines(const std::string& path) const {
    KEL_ConfigObj object;
    if (!object.Load(path.c_str())) return {};
    const std::string lines = dir / "config-lines.txt";
    KEL_StringStor store;
    if (!store.Create(lines.c_str())) return {};
    const int written = object.Serialize(&store);
    if (!store.Close() || !written) return {};
    std::string text = qrxtest::ReadFile(lines);
    unlink(lines.c_str());
    return text;
  }

  // Every file below `root` (not followed into links), relative, sorted.
  static std::vector<std::string> Files(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_directory(ec) || it->is_symlink(ec)) {
        out.push_back(it->path().string().substr(root.size() + 1));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // One line per entry below the temporary folder but the task state and
  // data folders (written whole beside it): type, mode, size, time, content
  // digest or link target.
  std::string Listing() const {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string path = it->path().string();
      const std::string relative = path.substr(dir.path().size() + 1);
      if (std::any_of(unlisted.begin(), unlisted.end(),
                      [&](const std::string& prefix) { return relative.compare(0, prefix.size(), prefix) == 0; })) {
        continue;
      }
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;
      char head[96];
      std::string tail;
      char type = '?';
      if (S_ISDIR(st.st_mode)) {
        type = 'd';
      } else if (S_ISLNK(st.st_mode)) {
        type = 'l';
        tail = " -> " + fs::read_symlink(path, ec).string();
      } else if (S_ISREG(st.st_mode)) {
        type = 'f';
        tail = " " + Digest(qrxtest::ReadFile(path));
      }
      // A folder's size and time depend on the file system and on what was
      // made in it and removed again; the reports, task states and data files
      // are written whole (normalised) beside the listing.
      const bool shownWhole = relative.compare(0, 8, "reports/") == 0 || relative.compare(0, 6, "tasks/") == 0 ||
                              relative.compare(0, 5, "data/") == 0;
      if (type == 'f' && shownWhole) {
        std::snprintf(head, sizeof head, "f %04o", static_cast<unsigned>(st.st_mode & 07777));
        tail.clear();
      } else if (type == 'd') {
        std::snprintf(head, sizeof head, "d %04o", static_cast<unsigned>(st.st_mode & 07777));
      } else {
        std::snprintf(head, sizeof head, "%c %04o %lld %lld", type, static_cast<unsigned>(st.st_mode & 07777),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime));
      }
      lines.push_back(relative + " | " + head + tail);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
  std::unique_ptr<KEL_TaskManager> manager;
  int64_t started = 0;
  std::set<uint64_t> inodes;
  // Texts of this case's outputs that vary from run to run, and their tokens.
  std::vector<std::pair<std::string, std::string>> caseTexts;
  // Numbers of this case's outputs that vary from run to run, and their
  // tokens.
  std::vector<std::pair<uint64_t, std::string>> caseNumbers;
  // A large tree's outputs: their numbers (row and folder numbers, counts)
  // run through every small number, so neither one equal to the process id
  // nor one in a file's contents that reads as the time of day stands for
  // them.
  bool numbersAreData = false;
  // Paths (their beginnings) left out of this case's listing.
  std::vector<std::string> unlisted;
};

// Text reports into the reports folder.
template <typename Operation>
void TextReport(Operation* op, const std::string& folder) {
  op->SetSaveReport(1);
  op->SetReportType(1);
  op->SetReportFile(folder.c_str());
}

// One worker: the order in which files and folders are met, which the
// state files keep, is then the scan's.
template <typename Operation>
void OneStream(Operation* op) {
  op->GetProcessOptions()->SetStreamCount(1);
}

// An analysis over "in" with one worker and a text report: `settings` (whose
// operation is `op`) saved as command `name` of `type`, run, checked for its
// task type and result count, and collected as `engine`.
template <typename Settings, typename Operation>
void EngineOutputs::RunAnalysis(Settings& settings, Operation* op, const char* name, uint32_t type,
                                uint32_t taskType, uint32_t results, const std::string& engine) {
  OneStream(op);
  TextReport(op, dir / "reports");
  SaveCommand(name, type, {dir / "in"}, settings);
  KEL_TaskRef task = Run(name, taskType);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->GetResultCount(), results) << name;
  Collect(engine);
}

TEST_F(EngineOutputs, Classification) {
  MakeTree();
  KEL_ClsOperation op(&user);
  ASSERT_NO_FATAL_FAILURE(ClassifyBy(&op, "Baseline Plugin",
                                     "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
                                     "<class name='Documents'><rules><extension>DOC</extension></rules></class>"
                                     "<group name='Docs'><class>Notes</class><class>Documents</class></group>"));
  RunAnalysis(op, &op, "Classify", 2, KEL_TASK_CLASSIFY, 7, "classification");
}

TEST_F(EngineOutputs, Duplicates) {
  MakeTree();
  KEL_DupCommandOperation settings(&user);
  RunAnalysis(settings, settings.GetOperation(), "Find duplicates", 4, KEL_TASK_DUPLICATES, 1, "duplicates");
}

TEST_F(EngineOutputs, HashList) {
  MakeTree();
  KEL_HashOperation op(&user);
  op.InitDefaultOptions();
  op.SetSignatureType(1);
  RunAnalysis(op, &op, "Hash", 5, KEL_TASK_HASH, 7, "hash");
}

TEST_F(EngineOutputs, SigningAndVerification) {
  MakeTree();
  KEL_List<uint32_t> dirs;
  dirs.AddItem(0, (dir / "in").c_str());
  KEL_TaskRef sign;
  ASSERT_EQ(KEL_DoSign(manager.get(), "Baseline set", &dirs, nullptr, "Sign", &sign, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(sign);
  ASSERT_TRUE(qrxtest::PollUntil([&] { return qrxtest::TaskEnded(sign); }, 60000));
  EXPECT_EQ(sign->GetTaskType(), static_cast<uint32_t>(KEL_TASK_SIGNATURE));
  EXPECT_EQ(sign->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  auto* signer = dynamic_cast<KEL_SigManager*>(sign->GetProcessManager());
  ASSERT_NE(signer, nullptr);
  const int32_t id = signer->GetSignatureId();
  Settled(sign);

  // One file changed, one removed, one added: the verification finds them.
  Write("in/a.txt", "alpha text, changed\n");
  ASSERT_EQ(unlink((dir / "in/sub/c.bin").c_str()), 0);
  Write("in/sub/new.txt", "new\n");
  qrxtest::SetFileTime(dir / "in/sub", kFixedTime);
  qrxtest::SetFileTime(dir / "in", kFixedTime);
  KEL_TaskRef verify;
  ASSERT_EQ(KEL_DoSigVerify(manager.get(), static_cast<uint32_t>(id), "Verify", &verify, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(verify);
  ASSERT_TRUE(qrxtest::PollUntil([&] { return qrxtest::TaskEnded(verify); }, 60000));
  EXPECT_EQ(verify->GetTaskType(), static_cast<uint32_t>(KEL_TASK_VERIFY));
  EXPECT_EQ(verify->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED_FINDINGS));
  Settled(verify);
  Collect("signatures");
}

TEST_F(EngineOutputs, Search) {
  MakeTree();
  KEL_SearchCommandOperation search(&user);
  search.GetOperation()->SetFileNamePattern("report");
  RunAnalysis(search, search.GetOperation(), "Find reports", 0, KEL_TASK_SEARCH, 2, "search");
}

TEST_F(EngineOutputs, DiskSpace) {
  MakeTree();
  KEL_SizeCommandOperation size(&user);
  RunAnalysis(size, size.GetOperation(), "Sizes", 3, KEL_TASK_ANALYZE, 7, "diskspace");
}

TEST_F(EngineOutputs, Copy) {
  MakeTree();
  KEL_CopyCommandOperation op(&user, 6);
  ASSERT_EQ(op.GetOperation()->SetDestDirectory((dir / "out").c_str()), 1);
  OneStream(op.GetOperation());
  SaveCommand("Backup", 6, {dir / "in"}, op);
  Run("Backup", KEL_TASK_COPY);
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/in/a.txt"), "alpha text\n");
  Collect("copy");
}

TEST_F(EngineOutputs, Delete) {
  MakeTree();
  KEL_DelCommandOperation settings(&user);
  settings.GetOperation()->SetUseFileFilter(1);
  settings.GetOperation()->SetFileFilter("*.dat");
  OneStream(settings.GetOperation());
  SaveCommand("Delete data", 8, {dir / "in"}, settings);
  Run("Delete data", KEL_TASK_DELETE);
  EXPECT_FALSE(fs::exists(dir / "in/sub/deep/e.dat"));
  EXPECT_TRUE(fs::exists(dir / "in/sub/deep/d.txt"));
  Collect("delete");
}

TEST_F(EngineOutputs, Sync) {
  const qrxtest::SyncTrees trees = qrxtest::MakeSyncTrees(dir / "sync", false);
  RememberInodes();
  KEL_SyncCommandOperation saved(&user);
  KEL_SyncOperation& op = saved.GetOperation();
  op.SetSourceDirectory(trees.source.c_str());
  op.SetDestDirectory(trees.dest.c_str());
  op.SetSyncMode(KEL_SYNC_MODE_SAD);
  op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  OneStream(&op);
  op.GetExcludeDirs()->AddField((trees.source + "/excl_src").c_str(), "");
  op.GetExcludeDirs()->AddField((trees.dest + "/excl_dst").c_str(), "");
  SaveCommand("Mirror", 9, {}, saved);
  Run("Mirror", KEL_TASK_SYNC);
  EXPECT_TRUE(fs::exists(trees.dest + "/missing.txt"));
  Collect("sync");
}

TEST_F(EngineOutputs, Organiser) {
  MakeTree();
  KEL_HsmCommandOperation op(&user);
  hsmtest::AddOp(op.GetList(), &user, "texts", "TXT", KEL_HSM_MOVE_TO, dir / "sorted");
  op.GetList()->SetProcessMode(KEL_HSM_MODE_PREVIEW);
  op.GetList()->GetOperation(0)->GetOptions()->SetStreamCount(1);
  SaveCommand("Tidy", 1, {dir / "in"}, op);
  Run("Tidy", KEL_TASK_ORGANIZE);
  EXPECT_EQ(qrxtest::ReadFile(dir / "sorted/in/a.txt"), "alpha text\n");
  Collect("organiser");
}

// The cleanup locations of this case: one folder per system id below the
// temporary folder.
std::map<uint32_t, std::string> g_cleanupFolders;

int CleanupFolder(uint32_t id, std::string* folder) {
  auto it = g_cleanupFolders.find(id);
  if (it == g_cleanupFolders.end()) return 0;
  *folder = it->second;
  return 1;
}

// The cleanup locations of one case, system ids 0, 1, 3 and 4, each where
// `folder` says, until it goes.
class CleanupLocations {
 public:
  explicit CleanupLocations(const std::function<std::string(uint32_t)>& folder) {
    g_cleanupFolders.clear();
    for (uint32_t id : {0u, 1u, 3u, 4u}) g_cleanupFolders[id] = folder(id);
    KEL_SetSysDirectoryHook(&CleanupFolder);
  }
  ~CleanupLocations() { KEL_SetSysDirectoryHook(nullptr); }
  CleanupLocations(const CleanupLocations&) = delete;
  CleanupLocations& operator=(const CleanupLocations&) = delete;
};

TEST_F(EngineOutputs, Cleanup) {
  Write("s0/a.txt", "a");
  Write("s0/index.dat", "i");
  Write("s0/sub/b.txt", "bb");
  Write("s1/c.bin", std::string(100, 'c'));
  Write("s3/t1.tmp", std::string(10, 't'));
  Write("s3/deep/t2.tmp", "t2");
  Write("s4/files/x", "x");
  Write("s4/info/x.trashinfo", "[Trash Info]");
  RememberInodes();
  const CleanupLocations locations([&](uint32_t id) { return dir / ("s" + std::to_string(id)); });
  KEL_TaskRef scan;
  ASSERT_EQ(KEL_DoCleanUpScan(manager.get(), "Cleanup", &scan, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(scan);
  ASSERT_TRUE(qrxtest::PollUntil([&] { return qrxtest::TaskEnded(scan); }, 60000));
  EXPECT_EQ(scan->GetTaskType(), static_cast<uint32_t>(KEL_TASK_CLEANUP_SCAN));
  EXPECT_EQ(scan->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  Settled(scan);
  KEL_TaskRef proc;
  ASSERT_EQ(KEL_DoCleanUpProc(manager.get(), "Cleanup", scan.get(), &proc, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(proc);
  ASSERT_TRUE(qrxtest::PollUntil([&] { return qrxtest::TaskEnded(proc); }, 60000));
  EXPECT_EQ(proc->GetTaskType(), static_cast<uint32_t>(KEL_TASK_CLEANUP_PROC));
  EXPECT_EQ(proc->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  Settled(proc);
  Collect("cleanup");
}

TEST_F(EngineOutputs, Monitor) {
  ASSERT_EQ(mkdir((dir / "watched").c_str(), 0755), 0);
  KEL_MonCommandOperation saved(&user);
  saved.GetOperation()->SetFlags(KEL_FSMON_FNAME);
  // Only the newest rows are kept: the files made until the watches were in
  // place fall out of the report.
  saved.GetOperation()->SetMaxChange(2);
  TextReport(saved.GetOperation(), dir / "reports");
  SaveCommand("Watch", 10, {dir / "watched"}, saved);
  ASSERT_EQ(manager->ExecuteCommand("Watch", static_cast<const KEL_List<uint32_t>*>(nullptr), nullptr,
                                    KEL_START_NOW),
            1);
  ASSERT_TRUE(qrxtest::PollUntil([&] { return manager->GetTaskCount() == 1; }, 30000));
  KEL_TaskRef task = manager->GetTaskList()->GetTasks().back();
  ASSERT_TRUE(qrxtest::PollUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }, 30000));
  auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
  ASSERT_NE(mon, nullptr);
  for (int i = 0; i < 50 && mon->GetTotalFiles() == 0; ++i) {
    Write("watched/settle" + std::to_string(i) + ".txt", "");
    qrxtest::PollUntil([&] { return mon->GetTotalFiles() > 0; }, 200);
  }
  ASSERT_GT(mon->GetTotalFiles(), 0u);
  const uint32_t before = mon->GetTotalFiles();
  for (int i = 0; i < 2; ++i) Write("watched/n" + std::to_string(i), "");
  ASSERT_TRUE(qrxtest::PollUntil([&] { return mon->GetTotalFiles() >= before + 2; }, 30000));
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(qrxtest::PollUntil([&] { return !task->IsRunning(); }, 30000));
  EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  // How many files it took until the watches were in place varies.
  caseTexts.emplace_back("u " + std::to_string(mon->GetTotalFiles()) + " TotalChanges",
                         "u <settling + 2> TotalChanges");
  unlisted.push_back("watched/settle");
  Collect("monitor");
}

// ---- the read engines over a given tree ---------------------------------------

// The read engines, each over the folder named by QRX_REPORT_TREE, in the
// file scanner mode QRX_REPORT_MODE (0, the default: sequential with one
// worker, so the order the state files keep is the walk's; 1: parallel with
// the default workers), their outputs written below
// <QRX_BASELINE_DIR>/mode<N>/<engine>/ as the cases above write theirs
// (scripts/engine-reports.sh). Skipped without QRX_REPORT_TREE. The tree is
// only read: what a preview would do is planned, never done; the cleanup
// scan's locations are all the tree and its processing is not run.
class TreeReports : public EngineOutputs {
 protected:
  // A large tree in a debug build takes its time.
  static constexpr uint32_t kTreeRunMs = 30 * 60 * 1000;

  void SetUp() override {
    const char* given = std::getenv("QRX_REPORT_TREE");
    if (!given || !*given) GTEST_SKIP() << "QRX_REPORT_TREE names no tree";
    tree = fs::absolute(given).lexically_normal().string();
    if (tree.size() > 1 && tree.back() == '/') tree.pop_back();
    const char* modeText = std::getenv("QRX_REPORT_MODE");
    mode = modeText && *modeText ? static_cast<uint32_t>(std::strtoul(modeText, nullptr, 10)) : 0;
    EngineOutputs::SetUp();
    user.GetDefaultProfile()->SetFileScannerMode(mode);
    // The tree's inode numbers and device stand for themselves only where
    // it was made: a tree made again the same way reads the same.
    RememberInodes(tree);
    struct stat st {};
    ASSERT_EQ(lstat(tree.c_str(), &st), 0) << tree;
    inodes.insert(st.st_ino);
    caseNumbers.emplace_back(st.st_dev, "<tree-dev>");
    caseTexts.emplace_back(tree, "<tree>");
    caseTexts.emplace_back(fs::path(tree).filename().string(), "<tree-name>");
    numbersAreData = true;
  }

  // The scanner mode, the workers and the text report of one run.
  template <typename Operation>
  void Prepare(Operation* op) {
    if constexpr (requires { op->SetScanningMode(mode); }) op->SetScanningMode(mode);
    if (mode == 0) OneStream(op);
    if constexpr (requires { op->SetSaveReport(1); }) TextReport(op, dir / "reports");
  }

  // Prepares `op`, saves `settings` (whose operation it is) as command
  // `name` of `type` over the tree, runs it and collects its outputs as
  // `engine`.
  template <typename Settings, typename Operation>
  void RunOverTree(Settings& settings, Operation* op, const char* name, uint32_t type, uint32_t taskType,
                   const std::string& engine) {
    Prepare(op);
    SaveCommand(name, type, {tree}, settings);
    ASSERT_TRUE(Run(name, taskType, kAnyStatus, kTreeRunMs));
    Collect(engine, Folder());
  }

  // Waits for a task started by a starter of its own, until its state is
  // saved.
  void EndOf(const KEL_TaskRef& task, uint32_t taskType) {
    ASSERT_TRUE(task);
    ASSERT_TRUE(qrxtest::PollUntil([&] { return qrxtest::TaskEnded(task); }, kTreeRunMs));
    EXPECT_EQ(task->GetTaskType(), taskType);
    Settled(task);
  }

  std::string Folder() const { return "mode" + std::to_string(mode); }

  // The tree as the one input folder of a starter.
  void Inputs(KEL_List<uint32_t>* dirs) const { dirs->AddItem(0, tree.c_str()); }

  std::string tree;
  uint32_t mode = 0;
};

TEST_F(TreeReports, Search) {
  KEL_SearchCommandOperation search(&user);
  search.GetOperation()->SetFileNamePattern("f12");
  search.GetOperation()->SetMaxResult(10000000);
  RunOverTree(search, search.GetOperation(), "Find f12", 0, KEL_TASK_SEARCH, "search");
}

TEST_F(TreeReports, DiskSpace) {
  KEL_SizeCommandOperation size(&user);
  RunOverTree(size, size.GetOperation(), "Sizes", 3, KEL_TASK_ANALYZE, "diskspace");
}

TEST_F(TreeReports, Classification) {
  KEL_ClsOperation op(&user);
  ASSERT_NO_FATAL_FAILURE(
      ClassifyBy(&op, "Tree Plugin",
                 "<class name='Data'><rules><extension>DAT</extension></rules></class>"
                 "<class name='Texts'><rules><extension>TXT</extension></rules></class>"
                 "<class name='Second names'><rules><extension>HL</extension></rules></class>"
                 "<group name='Known'><class>Data</class><class>Texts</class><class>Second names</class></group>"));
  RunOverTree(op, &op, "Classify", 2, KEL_TASK_CLASSIFY, "classification");
}

TEST_F(TreeReports, Duplicates) {
  KEL_DupCommandOperation settings(&user);
  RunOverTree(settings, settings.GetOperation(), "Find duplicates", 4, KEL_TASK_DUPLICATES, "duplicates");
}

TEST_F(TreeReports, HashList) {
  KEL_HashOperation op(&user);
  op.InitDefaultOptions();
  op.SetSignatureType(1);
  RunOverTree(op, &op, "Hash", 5, KEL_TASK_HASH, "hash");
}

TEST_F(TreeReports, SigningAndVerification) {
  KEL_List<uint32_t> dirs;
  Inputs(&dirs);
  KEL_TaskRef sign;
  ASSERT_EQ(KEL_DoSign(manager.get(), "Tree set", &dirs, nullptr, "Sign", &sign, KEL_START_NOW, nullptr), 1);
  EndOf(sign, KEL_TASK_SIGNATURE);
  auto* signer = dynamic_cast<KEL_SigManager*>(sign->GetProcessManager());
  ASSERT_NE(signer, nullptr);
  KEL_TaskRef verify;
  ASSERT_EQ(KEL_DoSigVerify(manager.get(), static_cast<uint32_t>(signer->GetSignatureId()), "Verify", &verify,
                            KEL_START_NOW, nullptr),
            1);
  EndOf(verify, KEL_TASK_VERIFY);
  Collect("signatures", Folder());
}

TEST_F(TreeReports, SyncPreview) {
  ASSERT_EQ(mkdir((dir / "mirror").c_str(), 0755), 0);
  KEL_SyncCommandOperation saved(&user);
  KEL_SyncOperation& op = saved.GetOperation();
  op.SetSourceDirectory(tree.c_str());
  op.SetDestDirectory((dir / "mirror").c_str());
  op.SetSyncMode(KEL_SYNC_MODE_SD);
  op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  Prepare(&op);
  KEL_TaskRef scan;
  ASSERT_EQ(KEL_DoSync(manager.get(), &saved, "Mirror", &scan, KEL_START_NOW, nullptr), 1);
  EndOf(scan, KEL_TASK_SYNC);
  Collect("sync-preview", Folder());
}

TEST_F(TreeReports, OrganiserPreview) {
  KEL_HsmCommandOperation op(&user);
  hsmtest::AddOp(op.GetList(), &user, "second names", "HL", KEL_HSM_MOVE_TO, dir / "sorted");
  op.GetList()->SetProcessMode(KEL_HSM_MODE_PREVIEW);
  if (mode == 0) op.GetList()->GetOperation(0)->GetOptions()->SetStreamCount(1);
  KEL_List<uint32_t> dirs;
  Inputs(&dirs);
  KEL_TaskRef scan;
  ASSERT_EQ(KEL_DoOrganizeScan(manager.get(), &op, &dirs, nullptr, "Tidy", &scan, KEL_START_NOW, nullptr), 1);
  EndOf(scan, KEL_TASK_ORGANIZE_SCAN);
  Collect("organiser-preview", Folder());
}

TEST_F(TreeReports, CleanupScan) {
  const CleanupLocations locations([&](uint32_t) { return tree; });
  KEL_TaskRef scan;
  ASSERT_EQ(KEL_DoCleanUpScan(manager.get(), "Cleanup", &scan, KEL_START_NOW, nullptr), 1);
  EndOf(scan, KEL_TASK_CLEANUP_SCAN);
  Collect("cleanup-scan", Folder());
}

}  // namespace
