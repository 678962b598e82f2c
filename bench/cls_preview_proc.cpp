// The result window's file processor: copies, moves and deletes a report's
// selection (every file of one class) over a generated tree of 10,000 files
// of 4 KiB in 100 folders and 20 files of 200 MiB, with 1 and 8 workers,
// next to `cp -a`, `mv` and `rm -r` on identical trees in the same run,
// interleaved round by round; the best of the rounds counts.
//
//   bench_cls_preview_proc [--rounds R] [--big-mib M] [--dir DIR] [--keep]
//
// Checks: every copy holds the source's bytes (small files whole, large
// files' first and last MiB and their sizes), every moved file arrived and
// left its source, every deleted file is gone. Moves and deletes run on
// hard-linked twins of the tree (`cp -al`, untimed), as fresh for each run.
// Note: the processor puts the files of a class into one folder; `cp -a`
// keeps the tree. `mv` gets every file (`mv -t`), `rm -r` the whole tree.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/dir/KEL_FileInfo.h"

namespace {

// Layout deals the small files over kFolders by index, so 10,000 files in 100 folders make 100 per
// folder; the big files share one further folder.
constexpr uint32_t kSmallFiles = 10000;
constexpr uint32_t kSmallSize = 4096;
constexpr uint32_t kFolders = 100;
constexpr uint32_t kBigFiles = 20;

struct Options {
  int rounds = 2;
  // In MiB; Layout shifts it left by 20 to get bytes, so 200 becomes 209,715,200.
  uint64_t bigMiB = 200;
  std::string dir;
  bool keep = false;
};

// Xorshift generator writing eight bytes per step; the last step copies only what is left, so
// length need not be a multiple of 8. The same seed gives the same bytes. The added 1 keeps seed 0
// from giving an all-zero state, which xorshift could never leave.
void Fill(char* buffer, size_t length, uint64_t seed) {
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < length; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(buffer + i, &x, length - i < 8 ? length - i : 8);
  }
}

// Writes the file in blocks of up to 1 MiB, each generated from its own seed. A write that is
// short or fails ends the file with false.
bool WriteFile(const std::string& path, uint64_t size, uint64_t seed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  uint64_t done = 0;
  while (done < size) {
    const size_t n = static_cast<size_t>(size - done < block.size() ? size - done : block.size());
    // The offset is part of the seed, so the blocks of a file differ: with seed 1 the second block
    // starts from 1,048,577. File seeds stay far below 1 MiB, so no two files share a block seed
    // either, and a block copied to the wrong place or file shows up in a byte comparison.
    Fill(block.data(), n, seed + done);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return false;
    }
    done += n;
  }
  // Close can report a write error that write itself did not, so its result counts too.
  return ::close(fd) == 0;
}

struct BenchFile {
  std::string rel;  // below the tree root
  uint64_t size;
};

// Fixes names and sizes only; nothing touches the disk here. File 205 becomes d005/f00205.dat. The
// running index makes the last name part unique over the whole tree, which the checks rely on
// because the processor and mv both put all files into one folder.
std::vector<BenchFile> Layout(const Options& o) {
  std::vector<BenchFile> files;
  char name[64];
  for (uint32_t i = 0; i < kSmallFiles; ++i) {
    std::snprintf(name, sizeof name, "d%03u/f%05u.dat", i % kFolders, i);
    files.push_back({name, kSmallSize});
  }
  for (uint32_t i = 0; i < kBigFiles; ++i) {
    std::snprintf(name, sizeof name, "big/b%02u.bin", i);
    files.push_back({name, o.bigMiB << 20});
  }
  return files;
}

// The mkdir results are not looked at, since most calls meet a folder that already exists; a
// folder that is really missing makes WriteFile fail. One mkdir per file is enough because Layout
// nests only one level deep.
bool MakeTree(const std::string& root, const std::vector<BenchFile>& files) {
  ::mkdir(root.c_str(), 0755);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = root + "/" + files[i].rel;
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    if (!WriteFile(path, files[i].size, i + 1)) return false;
  }
  return true;
}

// A report whose one class "Files" (group "Bench") keeps every file of the tree.
struct BenchReport {
  KEL_ClsReport report{nullptr, nullptr};
  // Both pointers are filled in by the results module in MakeReport and are not deleted here; use
  // them only while the report lives.
  KEL_ClsResultsGroup* group = nullptr;
  KEL_ClsResultsClass* cls = nullptr;
};

// Must run after the tree it describes is in place, since it reads each file's facts from disk,
// and again for every run, since moves and deletes use the files up. Returns null as soon as one
// step fails. It is called outside RunProcessor, so its cost is not timed.
std::unique_ptr<BenchReport> MakeReport(const std::string& root,
                                        const std::vector<BenchFile>& files) {
  auto r = std::make_unique<BenchReport>();
  KEL_ClsResultsModule* m = r->report.GetResultsModule();
  if (!m->AddClass("Files", &r->cls) || !m->AddGroup("Bench", &r->group) ||
      !r->group->AddClass(r->cls) || !r->cls->Init(0xFFFFFFFFu))
    return nullptr;
  // The scanned folder: the processor acts only below the report's inputs.
  r->report.GetInputs()->AddItem(KEL_INPUT_DIRECTORY, root.c_str());
  for (const BenchFile& f : files) {
    const std::string full = root + "/" + f.rel;
    const size_t slash = full.rfind('/');
    // As the scanner fills it: the processor acts only on a file whose size
    // and times are still those scanned.
    tagKEL_FILE_INFO info{};
    if (!KEL_GetFileInfo(full.c_str(), &info)) return nullptr;
    KEL_FileTask task;
    task.Reset(KEL_FileTaskKind::kScan);
    task.SetFullName(full.c_str());
    task.SetDirName(full.substr(0, slash).c_str());
    task.SetFileName(full.substr(slash + 1).c_str());
    task.SetSize(info.size);
    task.SetAttributes(info.attributes);
    task.SetFileDate(&info.times);
    if (!r->cls->AddFile(nullptr, r->report.GetMemPool(), r->report.GetPathHash(), nullptr,
                         KEL_QuorFileFacts::Of(&task)))
      return nullptr;
    // Adds the file to the group's totals, which RunProcessor later reads back as the selection's
    // file count and space.
    r->group->Update(r->cls, f.size);
  }
  return r;
}

// Runs the processor over every file of the report; seconds, or -1.
double RunProcessor(BenchReport* r, uint32_t mode, const std::string& dest, uint32_t workers) {
  // The callers pass mode 2 to copy, 3 to move and 6 to delete. Delays, wiping and metadata
  // copying are set to zero, so the time is that of the plain operation.
  KEL_ClsOperation op(nullptr);
  op.SetProcessMode(mode);
  op.SetActionValue(dest.c_str());
  op.GetProcessOptions()->SetStreamCount(workers);
  op.GetProcessOptions()->SetFileDelay(0);
  op.GetProcessOptions()->SetBlockDelay(0);
  op.GetProcessOptions()->SetCopyMetaData(0);
  op.GetProcessOptions()->SetDoWipe(0);
  // The selection names the group, not single files; its only class holds the whole tree, so this
  // one entry covers everything.
  tagKEL_CLS_SELECT select;
  select.mode = 3;
  select.groups.AddItem(r->group);
  select.fileCount = static_cast<int32_t>(r->group->GetFileCount());
  select.totalSpace = r->group->GetTotalSize();
  KEL_ClsPreviewProc proc(nullptr, nullptr);
  // Started before Init and read after StopProcess, so the measured time includes setting up and
  // shutting down the processor, not just the file work.
  qrxbench::Stopwatch watch;
  if (!proc.Init(&op, &r->report, &select) || !proc.StartProcess()) return -1;
  while (proc.GetProcessStatus() == 11) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The final status is read only after the stop: 11 keeps the wait loop going, and anything but 1
  // afterwards is reported as a failed run.
  proc.StopProcess(0);
  const double seconds = watch.Seconds();
  if (proc.GetProcessStatus() != 1) {
    std::fprintf(stderr, "processor mode %u ended %u: %s\n", mode, proc.GetProcessStatus(),
                 proc.GetStatusString().c_str());
    return -1;
  }
  return seconds;
}

// Each pread must deliver the full length, so a range past the end of a file counts as different.
// A length of 0 compares equal once both files open.
bool SameBytes(const std::string& a, const std::string& b, uint64_t offset, size_t length) {
  std::vector<char> x(length), y(length);
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0 &&
              ::pread(fa, x.data(), length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length) &&
              ::pread(fb, y.data(), length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length) &&
              x == y;
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

// Uses lstat, so a symbolic link is not taken for the file it points to. Anything but a regular
// file yields UINT64_MAX, which matches no expected size and lets callers check existence and size
// in one comparison.
uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size)
                                                                 : UINT64_MAX;
}

// With lstat a dangling link still counts as present.
bool Gone(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0;
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is returned.
std::string BaseName(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }

// Copies: every file in dest/Bench/Files with the source's bytes.
bool CheckCopies(const std::string& tree, const std::string& out,
                 const std::vector<BenchFile>& files) {
  for (const BenchFile& f : files) {
    // Bench and Files are the group and class names given in MakeReport; change them there and
    // here together, and in the move check.
    const std::string src = tree + "/" + f.rel, dst = out + "/Bench/Files/" + BaseName(f.rel);
    if (SizeOf(dst) != f.size) return false;
    // For a 4 KiB file head is 4,096, so both comparisons read the whole file. For 200 MiB it is
    // 1,048,576, and the second comparison starts at offset 208,666,624.
    const size_t head = static_cast<size_t>(f.size < (1u << 20) ? f.size : (1u << 20));
    if (!SameBytes(src, dst, 0, head) || !SameBytes(src, dst, f.size - head, head)) return false;
  }
  return true;
}

bool Run(const std::vector<std::string>& argv) { return qrxbench::RunTool(argv).ok; }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      // A value that is not a number reads as 0 and is raised to one round. An option whose value
      // is missing matches no branch and ends in the usage text.
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--big-mib" && i + 1 < argc) {
      o.bigMiB = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (a == "--keep") {
      o.keep = true;
    } else {
      std::fprintf(stderr, "usage: bench_cls_preview_proc [--rounds R] [--big-mib M] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  const std::string base = o.dir.empty() ? qrxbench::MakeTempFolder("qrx-clsproc-") : o.dir;
  ::mkdir(base.c_str(), 0755);
  const std::string tree = base + "/tree";
  const std::vector<BenchFile> files = Layout(o);
  // With the defaults this is 40,960,000 bytes of small files plus 4,194,304,000 of big ones,
  // 4,235,264,000 in all.
  uint64_t bytes = 0;
  for (const BenchFile& f : files) bytes += f.size;
  std::printf("tree: %s files, %s bytes (%u x 4 KiB, %u x %" PRIu64 " MiB) in %s\n",
              qrxbench::Thousands(files.size()).c_str(), qrxbench::Thousands(bytes).c_str(),
              kSmallFiles, kBigFiles, o.bigMiB, base.c_str());
  if (!MakeTree(tree, files)) {
    std::fprintf(stderr, "cannot build the tree\n");
    return 1;
  }
  std::vector<std::string> allFiles;
  for (const BenchFile& f : files) allFiles.push_back(f.rel);

  qrxbench::TimedRow copy1{"copy, 1 worker", {}, ""}, copy8{"copy, 8 workers", {}, ""},
      cp{"cp -a", {}, ""}, move1{"move, 1 worker", {}, ""}, move8{"move, 8 workers", {}, ""},
      mv{"mv -t", {}, ""}, del1{"delete, 1 worker", {}, ""}, del8{"delete, 8 workers", {}, ""},
      rm{"rm -r", {}, ""};
  bool ok = true;
  // Makes real folders holding hard links, so taking names away in the twin leaves the original
  // tree intact for later runs. An old twin has to go first, because cp would put the tree inside
  // an existing folder instead of at the path itself. Returns an empty string if cp fails.
  auto twin = [&](const std::string& name) {
    const std::string path = base + "/" + name;
    qrxbench::RemoveTree(path);
    return Run({"cp", "-al", tree, path}) ? path : std::string();
  };
  for (int round = 0; round < o.rounds && ok; ++round) {
    // Copies.
    for (uint32_t workers : {1u, 8u}) {
      const std::string out = base + "/out";
      // Cleared before the run so that leftovers cannot pass the check, and again afterwards so
      // that outputs do not pile up on disk.
      qrxbench::RemoveTree(out);
      auto report = MakeReport(tree, files);
      const double s = report ? RunProcessor(report.get(), 2, out, workers) : -1;
      ok = ok && s >= 0 && CheckCopies(tree, out, files);
      (workers == 1 ? copy1 : copy8).seconds.push_back(s);
      qrxbench::RemoveTree(out);
    }
    {
      const std::string out = base + "/cp";
      qrxbench::RemoveTree(out);
      // Only the tool's own run falls between start and reading; clearing the folder stays
      // outside. The mv and rm rows are timed the same way.
      qrxbench::Stopwatch watch;
      ok = ok && Run({"cp", "-a", tree, out});
      cp.seconds.push_back(watch.Seconds());
      qrxbench::RemoveTree(out);
    }
    // Moves, on hard-linked twins.
    for (uint32_t workers : {1u, 8u}) {
      const std::string src = twin("src"), out = base + "/out";
      qrxbench::RemoveTree(out);
      // The report is built on the twin, not on the tree, so the processor's input folder is the
      // one that may be emptied.
      auto report = MakeReport(src, files);
      const double s = report ? RunProcessor(report.get(), 3, out, workers) : -1;
      for (const BenchFile& f : files)
        ok = ok && Gone(src + "/" + f.rel) && SizeOf(out + "/Bench/Files/" + BaseName(f.rel)) == f.size;
      (workers == 1 ? move1 : move8).seconds.push_back(s);
      qrxbench::RemoveTree(out);
      qrxbench::RemoveTree(src);
    }
    {
      const std::string src = twin("src"), out = base + "/mv";
      ::mkdir(out.c_str(), 0755);
      // mv -t needs an existing target folder, hence the mkdir just before, outside the timing.
      std::vector<std::string> args = {"mv", "-t", out};
      for (const std::string& rel : allFiles) args.push_back(src + "/" + rel);
      qrxbench::Stopwatch watch;
      ok = ok && Run(args);
      mv.seconds.push_back(watch.Seconds());
      qrxbench::RemoveTree(out);
      qrxbench::RemoveTree(src);
    }
    // Deletes.
    for (uint32_t workers : {1u, 8u}) {
      const std::string src = twin("src");
      auto report = MakeReport(src, files);
      // The destination only fills the parameter; the check below looks at the twin alone.
      const double s = report ? RunProcessor(report.get(), 6, base + "/unused", workers) : -1;
      for (const BenchFile& f : files) ok = ok && Gone(src + "/" + f.rel);
      (workers == 1 ? del1 : del8).seconds.push_back(s);
      qrxbench::RemoveTree(src);
    }
    {
      const std::string src = twin("src");
      qrxbench::Stopwatch watch;
      ok = ok && Run({"rm", "-r", src});
      rm.seconds.push_back(watch.Seconds());
    }
  }
  if (!ok) std::fprintf(stderr, "a check failed\n");
  const uint64_t n = files.size();
  for (const auto* row : {&copy1, &copy8, &cp, &move1, &move8, &mv, &del1, &del8, &rm})
    qrxbench::PrintRow(*row, n, 18, 9);
  // Below 1 the processor was faster: a best of 2 s against 4 s gives 0.50.
  auto ratio = [](const qrxbench::TimedRow& ours, const qrxbench::TimedRow& peer) {
    return ours.Best() / peer.Best();
  };
  std::printf("ratios (time ours / peer): copy 1w %.2f, 8w %.2f vs cp -a; move 1w %.2f, 8w %.2f "
              "vs mv; delete 1w %.2f, 8w %.2f vs rm -r\n",
              ratio(copy1, cp), ratio(copy8, cp), ratio(move1, mv), ratio(move8, mv),
              ratio(del1, rm), ratio(del8, rm));
  if (!o.keep) qrxbench::RemoveTree(base);
  // Only failed checks change the exit code; slow ratios do not.
  return ok ? 0 : 1;
}
