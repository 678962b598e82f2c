// Signing and verification benchmark: signs one generated tree (200,000
// small files and three files of 1 GiB by default) with the signature engine
// at 1 and 8 workers next to `hashdeep -r -c sha256`, then edits, deletes
// and adds files and verifies with the engine next to `hashdeep -a -k` and
// `sha256sum -c`, all in one run over the same page-cache state. Checks that
// the engine's verification reports exactly the names whose content changed
// (every hard link of an edited file) or that are missing, the same files
// the hashdeep audit finds but for symbolic links (hashdeep reads the file a
// link names, the engine records the link), and prints times, MB/s and the
// ratios.
//
//   bench_signatures [--files N] [--rounds R] [--tree DIR] [--keep]
//                    [--no-big] [--engine-only]
//
// The edits touch small files only and are undone at the end, so a kept
// tree (--keep, then --tree) can serve the next run. hashdeep is installed
// by scripts/install-deps.sh.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigStorageFile.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Wait.h"

namespace {

struct Options {
  qrxbench::RunOptions run;
  bool big = true;
  bool peers = true;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-big")) {
      options->big = false;
    } else if (!std::strcmp(argv[i], "--engine-only")) {
      options->peers = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  options->run.rounds = 1;
  return qrxbench::ParseRunOptions(static_cast<int>(rest.size()), rest.data(), &options->run);
}

std::vector<std::string> ListFiles(const std::string& root) {
  std::string out;
  qrxbench::RunTool({"find", root, "-type", "f"}, &out);
  std::vector<std::string> files;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) files.push_back(line);
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

struct EngineRun {
  double seconds = 0;
  uint32_t status = 0;
  uint32_t files = 0;
  uint64_t bytes = 0;
  uint32_t changed = 0;
};

class Engine {
 public:
  explicit Engine(const std::string& dataDir) { m_user.SetDataDirectory(dataDir.c_str()); }

  EngineRun Sign(const std::string& tree, uint32_t workers, int32_t* id) {
    const qrxbench::HeldMemory held = qrxbench::ReadHeldMemory();
    KEL_SigManager engine(nullptr, &m_user);
    engine.LoadSigList();
    const std::string name = "bench " + std::to_string(m_next++);
    engine.AddSignature(&m_user, name.c_str(), 0, id);
    KEL_ConfigObj params;
    params.AddField("workers", std::to_string(workers));
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, tree.c_str());
    EngineRun run;
    qrxbench::Stopwatch watch;
    if (!engine.Init(0, *id, &params, &dirs, nullptr)) return run;
    engine.SetSignatureId(*id);
    Finish(&engine, &run, watch);
    qrxbench::PrintHeldMemoryOnce("signing memory", held, run.files);
    engine.OnTaskEnd(nullptr, nullptr, 0);
    return run;
  }

  EngineRun Verify(int32_t id, uint32_t workers, const std::string& report) {
    KEL_SigManager engine(nullptr, &m_user);
    engine.LoadSigList();
    KEL_ConfigObj params;
    params.AddField("workers", std::to_string(workers));
    params.AddField("reporter", "file");
    params.AddField("save_text_report", report.c_str());
    EngineRun run;
    qrxbench::Stopwatch watch;
    if (!engine.Init(1, id, &params, nullptr, nullptr)) return run;
    Finish(&engine, &run, watch);
    run.changed = engine.GetChangedFiles();
    return run;
  }

 private:
  static void Finish(KEL_SigManager* engine, EngineRun* run, qrxbench::Stopwatch& watch) {
    if (!engine->StartProcess()) return;
    while (engine->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
    engine->StopProcess(0);
    run->seconds = watch.Seconds();
    run->status = engine->GetProcessStatus();
    run->files = engine->GetTotalFiles();
    run->bytes = engine->GetTotalSpace();
  }

  KEL_QuorConfigUser m_user{nullptr};
  int m_next = 0;
};

// The engine's data file as a sha256sum list ("hex  path").
bool WriteSumList(const std::string& dataFile, const std::string& out) {
  std::ifstream in(dataFile);
  std::ofstream list(out);
  std::string line;
  KEL_SigRecord record;
  while (std::getline(in, line)) {
    if (!KEL_SigStorageFile::ParseLine(line, &record)) return false;
    std::string hex = record.digestLength
                          ? line.substr(line.find(' ') + 1, 2 * record.digestLength)
                          : "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    list << hex << "  " << record.fullPath << "\n";
  }
  return static_cast<bool>(list);
}

// The first few names in `a` that are not in `b`.
void PrintDifference(const char* what, const std::set<std::string>& a,
                     const std::set<std::string>& b) {
  size_t shown = 0;
  for (const std::string& name : a) {
    if (b.count(name)) continue;
    if (shown++ < 10) std::printf("  %s: %s\n", what, name.c_str());
  }
  if (shown > 10) std::printf("  %s: %zu more\n", what, shown - 10);
}

double Mb(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / 1e6 / seconds : 0; }

void Row(const char* name, double seconds, uint64_t bytes, double peer, const char* note = "") {
  std::printf("  %-34s %8.2f s %9.1f MB/s", name, seconds, Mb(bytes, seconds));
  if (peer > 0) std::printf("   %.2fx of hashdeep", seconds / peer);
  std::printf("  %s\n", note);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.big) {
    options.run.shape.largeFiles = 3;
    options.run.shape.largeSize = 1ull << 30;
  }
  std::string base;
  if (!qrxbench::PrepareTree(&options.run, "quorix-bench-sig", &base)) return 1;
  const std::string tree = options.run.tree;
  const std::string work = qrxbench::MakeTempFolder("quorix-bench-sig-work");
  const std::string dataDir = work + "/data";
  mkdir(dataDir.c_str(), 0700);
  std::vector<std::string> files = ListFiles(tree);
  std::printf("tree %s: %s files\n", tree.c_str(), qrxbench::Thousands(files.size()).c_str());
  // Every figure reads from the page cache.
  qrxbench::RunTool({"sh", "-c", "find \"$0\" -type f -print0 | xargs -0 cat > /dev/null", tree});

  Engine engine(dataDir);
  const int rounds = options.run.rounds;
  double sign1 = 1e30, sign8 = 1e30, hdSign = 1e30;
  int32_t id = -1, scratch = -1;
  EngineRun signed8;
  const std::string audit = work + "/audit.txt";
  for (int r = 0; r < rounds; ++r) {
    EngineRun one = engine.Sign(tree, 1, &scratch);
    sign1 = std::min(sign1, one.seconds);
    signed8 = engine.Sign(tree, 8, &id);
    sign8 = std::min(sign8, signed8.seconds);
    if (one.status != KEL_STATE_COMPLETED || signed8.status != KEL_STATE_COMPLETED) {
      std::fprintf(stderr, "signing ended with status %u / %u\n", one.status, signed8.status);
      return 1;
    }
    if (options.peers) {
      std::string out;
      qrxbench::ToolRun hd = qrxbench::RunTool({"hashdeep", "-r", "-c", "sha256", tree}, &out);
      if (!hd.ok) return 1;
      hdSign = std::min(hdSign, hd.seconds);
      WriteAll(audit, out);
    }
  }
  const uint64_t bytes = signed8.bytes;
  std::printf("\nsigning (%s files, %.1f MB, best of %d):\n",
              qrxbench::Thousands(signed8.files).c_str(), bytes / 1e6, rounds);
  const double peer = options.peers ? hdSign : 0;
  Row("engine, 1 worker", sign1, bytes, peer);
  Row("engine, 8 workers", sign8, bytes, peer, peer && sign8 <= 0.2 * peer ? "(aim met)" : "(aim 0.2x)");
  if (options.peers) Row("hashdeep -r -c sha256", hdSign, bytes, 0);

  // Edits on small files: every 997th changed (same size), every 1499th
  // deleted, 500 added. Undone at the end. An edit changes the content
  // every hard link of the file shows, so each of its names is expected;
  // a deletion removes one name only. Symbolic links are entries of their
  // own: the file they name changing does not change them.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> names;
  std::vector<struct stat> status(files.size());
  std::vector<bool> statusOk(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    statusOk[i] = lstat(files[i].c_str(), &status[i]) == 0;
    if (statusOk[i]) names[{status[i].st_dev, status[i].st_ino}].push_back(files[i]);
  }
  std::map<std::string, std::string> saved;
  std::map<std::string, std::string> relinks;  // a deleted name, another name of its file
  std::set<std::pair<dev_t, ino_t>> touched;
  std::set<std::string> expected;
  std::vector<std::string> added;
  for (size_t i = 0; i < files.size(); ++i) {
    const struct stat& st = status[i];
    if (!statusOk[i] || st.st_size == 0 || st.st_size > 65536) continue;
    const bool edit = i % 997 == 5;
    if (!edit && i % 1499 != 7) continue;
    // One change per file, whichever of its names comes first.
    if (!touched.insert({st.st_dev, st.st_ino}).second) continue;
    const std::vector<std::string>& all = names[{st.st_dev, st.st_ino}];
    if (edit) {
      std::string content = ReadAll(files[i]);
      saved[files[i]] = content;
      content[0] = static_cast<char>(content[0] ^ 0x5A);
      WriteAll(files[i], content);
      expected.insert(all.begin(), all.end());
    } else {
      for (const std::string& other : all) {
        if (other != files[i]) relinks[files[i]] = other;
      }
      if (!relinks.count(files[i])) saved[files[i]] = ReadAll(files[i]);
      unlink(files[i].c_str());
      expected.insert(files[i]);
    }
  }
  for (int i = 0; i < 500; ++i) {
    added.push_back(tree + "/added_" + std::to_string(i) + ".txt");
    WriteAll(added.back(), "added " + std::to_string(i));
  }

  const std::string sumList = work + "/sums.txt";
  WriteSumList(dataDir + "/quorsig_" + std::to_string(id) + ".sig", sumList);
  double verify1 = 1e30, verify8 = 1e30, hdAudit = 1e30, sumCheck = 1e30;
  EngineRun verified8;
  std::string hdOut;
  const std::string report = work + "/changes.txt";
  for (int r = 0; r < rounds; ++r) {
    verify1 = std::min(verify1, engine.Verify(id, 1, work + "/changes1.txt").seconds);
    verified8 = engine.Verify(id, 8, report);
    verify8 = std::min(verify8, verified8.seconds);
    if (options.peers) {
      hdOut.clear();
      // Exit status 1 means "not every file matched": expected here.
      qrxbench::ToolRun hd =
          qrxbench::RunTool({"hashdeep", "-c", "sha256", "-a", "-vv", "-k", audit, "-r", tree}, &hdOut);
      hdAudit = std::min(hdAudit, hd.seconds);
      qrxbench::ToolRun sums =
          qrxbench::RunTool({"sh", "-c", "sha256sum -c --quiet \"$0\" > /dev/null 2>&1; true", sumList});
      sumCheck = std::min(sumCheck, sums.seconds);
    }
  }
  std::printf("\nverifying (%zu changed or deleted, %zu added, best of %d):\n", expected.size(),
              added.size(), rounds);
  const double auditPeer = options.peers ? hdAudit : 0;
  Row("engine, 1 worker", verify1, bytes, auditPeer);
  Row("engine, 8 workers", verify8, bytes, auditPeer,
      auditPeer && verify8 <= 0.1 * auditPeer ? "(aim met)" : "(aim 0.1x)");
  if (options.peers) {
    Row("hashdeep -a -k", hdAudit, bytes, 0);
    Row("sha256sum -c", sumCheck, bytes, auditPeer);
  }

  // The engine's findings against the edits and the audit's.
  std::set<std::string> found;
  {
    std::istringstream lines(ReadAll(report));
    for (std::string line; std::getline(lines, line);) found.insert(line);
  }
  bool same = found == expected && verified8.changed == expected.size();
  std::printf("\nengine reports %zu changed or missing (expected %zu): %s\n", found.size(),
              expected.size(), same ? "exact" : "MISMATCH");
  PrintDifference("reported, not expected", found, expected);
  PrintDifference("expected, not reported", expected, found);
  if (options.peers) {
    // hashdeep matches by content: an edited file shows as "No match" and
    // its recorded entry as "Known file not used"; a deleted one only as the
    // latter; an added one only as "No match".
    std::set<std::string> audited;
    std::istringstream lines(hdOut);
    // hashdeep reads a symbolic link as the file it names; the engine
    // records the link itself, so links are left out of the comparison.
    const std::string unused = ": Known file not used";
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > unused.size() && line.compare(line.size() - unused.size(), unused.size(), unused) == 0) {
        const std::string path = line.substr(0, line.size() - unused.size());
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;
        audited.insert(path);
      }
    }
    const bool agree = audited == found;
    std::printf("hashdeep audit reports %zu changed or missing: %s\n", audited.size(),
                agree ? "same files as the engine" : "DIFFERENT files");
    PrintDifference("audit only", audited, found);
    PrintDifference("engine only", found, audited);
    same = same && agree;
  }

  for (const auto& [path, content] : saved) WriteAll(path, content);
  // A deleted hard link comes back as a name of the same file.
  for (const auto& [path, other] : relinks) link(other.c_str(), path.c_str());
  for (const auto& path : added) unlink(path.c_str());
  qrxbench::RemoveTree(work);
  if (!base.empty() && !options.run.keep) qrxbench::RemoveTree(base);
  return same ? 0 : 1;
}
