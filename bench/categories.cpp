// Category worker benchmark: the result windows' category classifiers and
// filters over synthetic reports held in memory (no files are read).
//
//   bench_categories [--files N] [--rounds R] [--extensions E]
//
// A classification report of N files (default 1,000,000) in eight classes
// under nested groups, with spread sizes, dates from tomorrow to eight years
// back, 16 owners (one file in 97 has an owner id no owner has) and 9
// extensions; a duplicate report of the same N files in sets of four. Each
// mode of both classifiers runs over the whole report, then the filter of
// its largest category; the rate is files per second of the best of R rounds
// (default 3). The filtered totals are checked against the category's count.
// Then both reports again with E (default 10,000) distinct extensions: the
// extension mode, and filters of one and of 100 extensions.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/classify/KEL_ClsCategoryWorkers.h"
#include "gui/duplicates/KEL_DupCategoryWorkers.h"
#include "platform/time/KEL_Clock.h"

namespace {

namespace fs = std::filesystem;

// Ten minutes for one run; a run for which Wait does not return 1 within that time is counted as
// failed.
constexpr uint32_t kWaitMs = 600000;
constexpr int kOwners = 16;
constexpr int kFolders = 1000;
// The odd entries are deliberate cases: "txt" and "TXT" differ only in case, "" gives a name
// without a dot, and "tar.gz" puts two dots in the name. Nine entries share no factor with the
// eight classes or the 16 owners, so every extension meets every class and owner.
const char* const kExtensions[] = {"txt", "TXT", "jpg", "c", "h", "log", "pdf", "", "tar.gz"};

// Eight classes; a file goes to class i % 8. Groups nest two deep.
const char* const kPluginXml = R"(<?xml version='1.0'?>
<plugin name='Bench Categories'>
<version>1.0</version>
<quorix>1.0.0</quorix>
	<class name='C0'><rules><extension>A0</extension></rules></class>
	<class name='C1'><rules><extension>A1</extension></rules></class>
	<class name='C2'><rules><extension>A2</extension></rules></class>
	<class name='C3'><rules><extension>A3</extension></rules></class>
	<class name='C4'><rules><extension>A4</extension></rules></class>
	<class name='C5'><rules><extension>A5</extension></rules></class>
	<class name='C6'><rules><extension>A6</extension></rules></class>
	<class name='C7'><rules><extension>A7</extension></rules></class>
	<group name='G0'>
		<group name='G00'><class>C0</class><class>C1</class></group>
		<group name='G01'><class>C2</class></group>
		<class>C3</class>
	</group>
	<group name='G1'><class>C4</class><class>C5</class><class>C6</class><class>C7</class></group>
</plugin>
)";

struct Synthetic {
  uint64_t files = 0;
  uint32_t distinctExtensions = 0;  // 0: the nine of kExtensions
};

// Names depend on the index alone, so both reports get the same ones. With the nine extensions,
// file 10 is "f10.TXT" (10 % 9 = 1) and file 7 is plain "f7"; with 10,000 distinct ones, file
// 12345 is "f12345.e2345".
std::string FileName(uint64_t i, const Synthetic& shape) {
  std::string name = "f" + std::to_string(i);
  if (shape.distinctExtensions) {
    name += ".e" + std::to_string(i % shape.distinctExtensions);
  } else {
    const char* ext = kExtensions[i % (sizeof kExtensions / sizeof *kExtensions)];
    if (*ext) name += std::string(".") + ext;
  }
  return name;
}

uint64_t FileSize(uint64_t i) {
  // Mostly small, some large: every band gets files.
  const uint64_t h = i * 2654435761u;
  // The multiplier is 1 modulo 16, so h % 16 equals i % 16 and every run of 16 files fills the
  // bands in the same proportion: one empty file, two below 1 KiB, and so on up to one between 1
  // and 5 GiB. File 1 lands in the second band with 433 bytes.
  switch (h % 16) {
    case 0: return 0;
    case 1: case 2: return h % 1024;
    case 3: case 4: case 5: case 6: return h % (100 << 10);
    case 7: case 8: case 9: case 10: return h % (10 << 20);
    case 11: case 12: return h % (100 << 20);
    case 13: case 14: return h % (1 << 30);
    default: return (1ull << 30) + h % (4ull << 30);
  }
}

// Dates from tomorrow back to 3,000 days ago.
class Dates {
 public:
  Dates() {
    const int64_t now = KEL_Now();
    // Builds 3,001 entries, where entry k lies k - 1 days back: entry 0 is tomorrow, entry 1 is
    // now. They are converted once here, so that building a report only has to index the table.
    for (int d = -1; d < 3000; ++d) {
      tagKEL_DATE date{};
      tagKEL_TIME time{};
      KEL_EpochToLocal(now - static_cast<int64_t>(d) * 86400, &date, &time);
      m_days.push_back(
          tagKEL_DATE_TIME{date.year, date.month, date.day, time.hour, time.minute, time.second});
    }
  }
  tagKEL_FILE_DATE Of(uint64_t i) const {
    const size_t n = m_days.size();
    // The three strides give one file three different ages: file 1 takes entries 7, 13 and 31,
    // which are 6, 12 and 30 days back. As 3,001 is prime, each stride visits every day once
    // before it repeats.
    return tagKEL_FILE_DATE{m_days[(i * 7) % n], m_days[(i * 13) % n], m_days[(i * 31) % n]};
  }

 private:
  std::vector<tagKEL_DATE_TIME> m_days;
};

// The last letter varies in case, as in "owner2x" and "owner3X", so that owner names are not all
// of one case.
std::string OwnerName(int k) { return "owner" + std::to_string(k) + (k % 2 ? "X" : "x"); }

// Builds the classification report by feeding made-up scan tasks to the results module. The
// constructor returns at the first failure and leaves ok() false, so callers must check ok()
// before they use the report. Members are destroyed in reverse order, so the report goes before
// the plug-in whose classes filled it.
class ClsFixture {
 public:
  ClsFixture(const Synthetic& shape, const Dates& dates, const std::string& pluginFile) {
    if (!m_plugin.Load(pluginFile.c_str()) || !m_plugin.InitRules(nullptr, nullptr)) return;
    m_report.GetResultsModule()->SetModuleName("Bench Categories");
    KEL_ClsClass* classes[8] = {};
    for (int c = 0; c < 8; ++c)
      if (!m_plugin.GetClass(("C" + std::to_string(c)).c_str(), &classes[c])) return;
    KEL_FileTask task;
    for (uint64_t i = 0; i < shape.files; ++i) {
      const std::string dir = "/data/bench/d" + std::to_string(i % kFolders);
      const std::string name = FileName(i, shape);
      task.Reset(KEL_FileTaskKind::kScan);
      task.SetFullName((dir + "/" + name).c_str());
      task.SetFileName(name.c_str());
      task.SetDirName(dir.c_str());
      task.SetSize(FileSize(i));
      const tagKEL_FILE_DATE date = dates.Of(i);
      task.SetFileDate(&date);
      // Takes no argument, so it has to work from the name already set on the task and must come
      // after SetFileName.
      task.ExtractFileExtension();
      task.SetUserName(OwnerName(static_cast<int>(i % kOwners)).c_str());
      // The class is picked by index and not by matching rules: file 13 goes to C5.
      if (!m_report.GetResultsModule()->AddFile(&m_operation, &m_plugin, classes[i % 8],
                                                m_report.GetMemPool(), m_report.GetPathHash(),
                                                m_report.GetUserList(), &task))
        return;
    }
    // One file in 97 with an owner id no owner has.
    uint64_t i = 0;
    // This is a second pass because AddFile is given the owner by name, through the task, so an id
    // without an owner can only be written afterwards. The counter runs on across the classes,
    // which makes it every 97th file in list order: 10,309 files out of 1,000,000.
    for (auto* c = m_report.GetResultsModule()->GetClassList()->GetHead(); c; c = c->GetNext())
      for (auto* f = c->GetItem()->GetFilePool()->GetHead(); f; f = f->GetNext())
        if (++i % 97 == 0) f->GetItem()->ownerId = 0xFFFFFF;
    m_ok = true;
  }
  bool ok() const { return m_ok; }
  KEL_ClsReport* report() { return &m_report; }

 private:
  KEL_ClsModule m_plugin{nullptr};
  KEL_ClsOperation m_operation{nullptr};
  KEL_ClsReport m_report{nullptr, nullptr};
  bool m_ok = false;
};

// Builds the duplicate report directly, set by set, without a search. As in ClsFixture, an early
// return leaves ok() false.
class DupFixture {
 public:
  DupFixture(const Synthetic& shape, const Dates& dates) {
    std::vector<uint32_t> dirs;
    for (int d = 0; d < kFolders; ++d)
      dirs.push_back(m_report.GetPathHash()->GetPathId(("/data/dups/d" + std::to_string(d)).c_str()));
    std::vector<KEL_UserInfo*> owners;
    for (int k = 0; k < kOwners; ++k) {
      KEL_UserInfo* user = nullptr;
      if (!m_report.GetUserList()->AddUser(OwnerName(k).c_str(), &user)) return;
      owners.push_back(user);
    }
    KEL_DupSet* set = nullptr;
    uint32_t sets = 0;
    for (uint64_t i = 0; i < shape.files; ++i) {
      // Dividing by 4 gives all members of a set the same size. Files 4 to 7 share FileSize(1),
      // 433 bytes, and their set is opened at file 4 with 1,299 bytes wasted, the three copies
      // beyond the first.
      const uint64_t size = FileSize(i / 4);
      if (i % 4 == 0) {
        if (!m_report.AddSet(&set)) return;
        set->SetFileSize(size);
        set->SetWastedSpace(size * 3);
        ++sets;
      }
      KEL_DupFile* f = nullptr;
      if (!set->AddFile(KEL_DUP_NO_ID, &f)) return;
      f->SetName(FileName(i, shape).c_str());
      f->SetPathId(dirs[i % kFolders]);
      f->SetFileSize(size);
      KEL_UserInfo* owner = owners[i % kOwners];
      f->SetUserId(i % 97 == 0 ? 0xFFFFFF : owner->GetUserId());
      f->SetDate(dates.Of(i));
      // Skips the files that were just given the unknown id, so that an owner's totals count only
      // files that carry that owner's id.
      if (i % 97) owner->AddFile(size);
    }
    m_report.SetDupSets(sets);
    m_ok = true;
  }
  bool ok() const { return m_ok; }
  KEL_DupReport* report() { return &m_report; }

 private:
  KEL_DupReport m_report{nullptr, nullptr};
  bool m_ok = false;
};

// Returns the shortest round, which is the one least disturbed by other load on the machine. A
// failing round only clears *ok and is still timed, and nothing here sets *ok to true, so the
// caller must do that first.
double Seconds(const std::function<bool()>& run, int rounds, bool* ok) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) *ok = false;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

void Row(const std::string& what, uint64_t files, double seconds, const std::string& note) {
  std::printf("%-44s %9.3f s %12.0f files/s  %s\n", what.c_str(), seconds,
              seconds > 0 ? files / seconds : 0.0, note.c_str());
  // Flushed after each row, so that progress shows during a long run even when the output goes to
  // a pipe or a file.
  std::fflush(stdout);
}

// The mode number indexes both this table and kClsKinds, so the two must keep the same order as
// the KEL_CLSCAT_ modes that main counts through. The duplicate tables below are tied to the
// KEL_DUPCAT_ modes in the same way, and their order differs: extension comes first there.
const char* const kClsModes[] = {"size", "accessed", "modified", "created", "owner", "extension"};
const KEL_CatRuleKind kClsKinds[] = {KEL_CatRuleKind::kSize,     KEL_CatRuleKind::kAccessed,
                                     KEL_CatRuleKind::kModified, KEL_CatRuleKind::kCreated,
                                     KEL_CatRuleKind::kOwner,    KEL_CatRuleKind::kExtension};
const char* const kDupModes[] = {"extension", "size",  "accessed", "modified",
                                 "created",   "owner", "plug-in"};
const KEL_CatRuleKind kDupKinds[] = {KEL_CatRuleKind::kExtension, KEL_CatRuleKind::kSize,
                                     KEL_CatRuleKind::kAccessed,  KEL_CatRuleKind::kModified,
                                     KEL_CatRuleKind::kCreated,   KEL_CatRuleKind::kOwner,
                                     KEL_CatRuleKind::kPlugin};

// The first `count` category names, largest first.
std::vector<std::string> Largest(KEL_CategoryTable* table, size_t count) {
  std::vector<std::string> names;
  // The names are copied out, so they stay valid whatever happens to the table later. A table with
  // fewer than `count` categories gives all it has, and the row printed for the filter shows the
  // real number.
  for (const tagKEL_CLS_CATEGORY* c : table->Sorted()) {
    if (names.size() == count) break;
    names.push_back(c->name);
  }
  return names;
}

// Classifies the report by `mode`, then filters by its `filtered` largest
// categories. False when a run fails or the totals disagree.
bool RunCls(KEL_ClsReport* report, uint64_t files, int mode, size_t filtered, int rounds,
            const std::string& label) {
  KEL_ClsClassifier classifier(nullptr, nullptr, nullptr);
  bool ok = true;
  const double classify = Seconds(
      [&] {
        // A round covers starting the worker, waiting for it and checking its status. The && chain
        // stops at the first failure, so nothing is waited for when the start failed.
        return classifier.ClassifySizeTree(report, nullptr, nullptr, mode) &&
               classifier.Wait(kWaitMs) == 1 && classifier.GetProcessStatus() == 1;
      },
      rounds, &ok);
  const std::vector<std::string> names = Largest(classifier.GetCategories(), filtered);
  uint64_t expectFiles = 0;
  uint64_t expectSpace = 0;
  for (const std::string& n : names) {
    // Find needs no null check here, since the names were taken from this same table. The sums are
    // gathered while the classifier still holds its result, before Stop.
    const tagKEL_CLS_CATEGORY* c = classifier.GetCategories()->Find(n.c_str());
    expectFiles += c->count;
    expectSpace += c->space;
  }
  Row(label + " classify " + kClsModes[mode], files, classify,
      std::to_string(classifier.GetCategories()->GetCount()) + " categories" +
          (ok ? "" : "  FAILED"));
  classifier.Stop();

  KEL_SearchRuleList rules;
  if (!KEL_CatBuildRules(kClsKinds[mode], names, nullptr, &rules) ||
      !rules.Init(nullptr, nullptr, nullptr)) {
    std::printf("%s: no rules for %s\n", label.c_str(), kClsModes[mode]);
    return false;
  }
  // Declared after the rules and so destroyed before them, which matters because the filter is
  // handed only their address.
  KEL_ClsFilter filter(nullptr, nullptr, nullptr);
  bool filterOk = true;
  const double seconds = Seconds(
      [&] {
        return filter.SetClsFilter(report, nullptr, nullptr, &rules) &&
               filter.Wait(kWaitMs) == 1 && filter.GetProcessStatus() == 1;
      },
      rounds, &filterOk);
  filter.Stop();
  KEL_ClsResultsModule* module = report->GetResultsModule();
  // Ties the two workers together: the files and bytes the filter selects must equal what the
  // classifier counted for the same categories. A file placed differently by the two makes the row
  // say DISAGREE and the program end with 1.
  const bool agree =
      module->GetFilterFiles() == expectFiles && module->GetFilterSpace() == expectSpace;
  Row(label + " filter " + kClsModes[mode] + " (" + std::to_string(names.size()) + ")", files,
      seconds,
      std::to_string(module->GetFilterFiles()) + " files matched" +
          (agree ? "" : " (category counts " + std::to_string(expectFiles) + ") DISAGREE") +
          (filterOk ? "" : "  FAILED"));
  return ok && filterOk && agree;
}

// Follows the same steps as RunCls, but takes the user configuration along for the classifier, the
// rules and the filter. It returns false only for a failed run or missing rules; the number of
// matched sets is printed and not compared with anything.
bool RunDup(KEL_DupReport* report, KEL_QuorConfigUser* user, uint64_t files, int mode,
            size_t filtered, int rounds, const std::string& label) {
  KEL_DupClassifier classifier(nullptr, user, nullptr);
  bool ok = true;
  const double classify = Seconds(
      [&] {
        return classifier.Classify(report, mode) && classifier.Wait(kWaitMs) == 1 &&
               classifier.GetProcessStatus() == 1;
      },
      rounds, &ok);
  const std::vector<std::string> names = Largest(classifier.GetCategories(), filtered);
  Row(label + " classify " + kDupModes[mode], files, classify,
      std::to_string(classifier.GetCategories()->GetCount()) + " categories" +
          (ok ? "" : "  FAILED"));
  classifier.Stop();

  KEL_SearchRuleList rules;
  if (!KEL_CatBuildRules(kDupKinds[mode], names, user, &rules) ||
      !rules.Init(nullptr, user, nullptr)) {
    std::printf("%s: no rules for %s\n", label.c_str(), kDupModes[mode]);
    return false;
  }
  KEL_DupFilter filter(nullptr, user, nullptr);
  bool filterOk = true;
  const double seconds = Seconds(
      [&] {
        return filter.SetFilter(report, &rules) && filter.Wait(kWaitMs) == 1 &&
               filter.GetProcessStatus() == 1;
      },
      rounds, &filterOk);
  // This count lives in the filter itself, so it is read before Stop, whereas RunCls takes its
  // totals from the report.
  const uint32_t sets = filter.GetMatchingSets();
  filter.Stop();
  Row(label + " filter " + kDupModes[mode] + " (" + std::to_string(names.size()) + ")", files,
      seconds, std::to_string(sets) + " sets matched" + (filterOk ? "" : "  FAILED"));
  return ok && filterOk;
}

bool ParseCount(const char* text, uint64_t* out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // An empty text leaves `end` at its terminator and would pass the second test, hence the first;
  // "12k" fails on the leftover "k". Zero is refused because no rounds would leave no time to
  // report, and zero extensions would mean the nine built-in ones.
  if (!*text || *end || v == 0) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t files = 1000000;
  uint64_t rounds = 3;
  uint64_t extensions = 10000;
  for (int i = 1; i < argc; ++i) {
    // An option without a value matches none of the branches below and ends in the usage text with
    // exit code 2.
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--files") && hasValue && ParseCount(argv[i + 1], &files)) {
      ++i;
    } else if (!std::strcmp(argv[i], "--rounds") && hasValue && ParseCount(argv[i + 1], &rounds)) {
      ++i;
    } else if (!std::strcmp(argv[i], "--extensions") && hasValue &&
               ParseCount(argv[i + 1], &extensions)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: bench_categories [--files N] [--rounds R] [--extensions E]\n");
      return 2;
    }
  }
  // The process id in the name keeps benchmarks running at the same time from overwriting each
  // other's plug-in.
  const std::string pluginFile =
      (fs::temp_directory_path() / ("bench_categories_" + std::to_string(::getpid()) + ".xml"))
          .string();
  {
    // The enclosing block closes the stream, so the whole text is written out before ClsFixture
    // loads the file.
    std::ofstream out(pluginFile);
    out << kPluginXml;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", pluginFile.c_str());
      return 1;
    }
  }
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorUserData user(&product);
  {
    // Enters the plug-in for the duplicates' plug-in mode in the user's module list, with a path
    // inside the source tree, so that no installed copy is needed. RunDup receives this same user.
    KEL_ClsModuleInfo header;
    header.SetModuleName(KEL_DUPCAT_PLUGIN_NAME);
    header.SetFileName(
        (std::string(QRX_SOURCE_DIR) + "/resources/plugins/xml/" + KEL_DUPCAT_PLUGIN_NAME + ".xml")
            .c_str());
    if (!user.GetModuleList()->AddModule(&header)) return 1;
  }
  const Dates dates;
  const int r = static_cast<int>(rounds);
  bool ok = true;
  std::printf("%-44s %11s %19s\n", "run (best of rounds)", "time", "rate");
  {
    // The block frees both reports at its end, before the second pair is built, so no more than
    // two are in memory at a time.
    const Synthetic shape{files, 0};
    const auto t0 = std::chrono::steady_clock::now();
    auto cls = std::make_unique<ClsFixture>(shape, dates, pluginFile);
    auto dup = std::make_unique<DupFixture>(shape, dates);
    const std::chrono::duration<double> built = std::chrono::steady_clock::now() - t0;
    if (!cls->ok() || !dup->ok()) {
      std::fprintf(stderr, "cannot build the reports\n");
      fs::remove(pluginFile);
      return 1;
    }
    std::printf("(%llu files per report, both built in %.1f s)\n",
                static_cast<unsigned long long>(files), built.count());
    // The extension mode is the last one, hence the <=. The call stands before `&& ok` so that a
    // failure does not skip the remaining modes; the other way round, they would never run.
    for (int mode = 0; mode <= KEL_CLSCAT_EXTENSION; ++mode)
      ok = RunCls(cls->report(), files, mode, 1, r, "classification") && ok;
    for (int mode = 0; mode <= KEL_DUPCAT_PLUGIN; ++mode)
      ok = RunDup(dup->report(), &user, files, mode, 1, r, "duplicates") && ok;
  }
  {
    // With the default counts each extension is on 100 files of a report, so the filter of one
    // extension picks few files and the filter of 100 picks about 10,000.
    const Synthetic shape{files, static_cast<uint32_t>(extensions)};
    auto cls = std::make_unique<ClsFixture>(shape, dates, pluginFile);
    auto dup = std::make_unique<DupFixture>(shape, dates);
    if (!cls->ok() || !dup->ok()) {
      std::fprintf(stderr, "cannot build the reports\n");
      fs::remove(pluginFile);
      return 1;
    }
    const std::string label = std::to_string(extensions) + " ext.";
    ok = RunCls(cls->report(), files, KEL_CLSCAT_EXTENSION, 1, r, label + " cls") && ok;
    // Classifies again before filtering, so the classify row for this report is printed twice,
    // once for each filter size.
    ok = RunCls(cls->report(), files, KEL_CLSCAT_EXTENSION, 100, r, label + " cls") && ok;
    ok = RunDup(dup->report(), &user, files, KEL_DUPCAT_EXTENSION, 1, r, label + " dup") && ok;
    ok = RunDup(dup->report(), &user, files, KEL_DUPCAT_EXTENSION, 100, r, label + " dup") && ok;
  }
  fs::remove(pluginFile);
  return ok ? 0 : 1;
}
