// Classification run benchmark: a whole run of the classification engine
// (scanner, workers, plug-in, results tree) over a generated tree, next to
// the reference tools on the same tree in the same rounds.
//
//   bench_classify_run [--files N] [--rounds R] [--tree DIR] [--keep] [--classify-only]
//                      [--scan-mode M]
//
// --scan-mode runs the engine with that file scanner mode (1: the parallel
// walk) instead of the operation's default.
//
// First, mode 0 (classify only) with the extension plug-in, 1 and 8
// streams, over the engines' shared tree (200,000 small files over 11,110
// folders with file, dangling and folder links and hard links;
// `bench_gen_tree --shared DIR` writes the same for --tree), next to
// `find <dir> ( -type f -o ( -type l ! -xtype d ) ) -printf '%i %f\n'` (the
// walk takes a link that leads to no folder for a file of its own); every
// engine run must count each inode once and give each class at least find's
// files of that class with a single name and at most all of find's names of
// it (which name of a hard-linked file comes first depends on the walk).
// Then mode 2 (copy into class folders) over a mixed-size tree
// (many small files up to 64 KiB and one in 100 over 4 MiB), next to `cp -a` and
// `rsync -a`; every copy of every tool is compared with its source byte for
// byte. The best of R rounds counts (default 3); the closing lines print
// the ratios. A given --tree is used for the first half only.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/time/KEL_Clock.h"

namespace {

// --scan-mode: the operation's file scanner mode (-1: its default).
int g_scanMode = -1;

namespace fs = std::filesystem;

const char* const kExtensions[] = {"txt", "dat", "jpg", "c", "h", "log", "pdf", "", "tar.gz"};

// Writes `count` files named "f<i>.<ext>" dealt over 8 x 8 x 8 folders,
// sizes 0 to `maxSize` (and every `bigEvery`-th file `bigSize` more).
bool WriteTree(const std::string& root, uint64_t count, size_t maxSize, uint64_t bigEvery,
               size_t bigSize) {
  std::vector<std::string> folders;
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b)
      for (int c = 0; c < 8; ++c)
        folders.push_back(root + "/d" + std::to_string(a) + "/e" + std::to_string(b) + "/g" +
                          std::to_string(c));
  std::error_code ec;
  for (const std::string& f : folders) {
    fs::create_directories(f, ec);
    if (ec) return false;
  }
  std::string content(maxSize + bigSize + 1, 0);
  uint64_t state = 88172645463325252ull;
  for (char& c : content) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  for (uint64_t i = 0; i < count; ++i) {
    const char* ext = kExtensions[i % (sizeof kExtensions / sizeof *kExtensions)];
    std::string name = folders[i % folders.size()] + "/f" + std::to_string(i);
    if (*ext) name += std::string(".") + ext;
    size_t size = maxSize ? (i * 2654435761u) % (maxSize + 1) : 0;
    if (bigEvery && i % bigEvery == 0) size += bigSize;
    std::ofstream out(name, std::ios::binary);
    out.write(content.data() + (i % 64), static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  return true;
}

// The extension plug-in's class of a file name: "<EXT> Files", NOEXT for none.
std::string ClassOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (ext.empty() ? std::string("NOEXT") : ext) + " Files";
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  // What the engine (its report above all) holds after the run, and before.
  qrxbench::HeldMemory before, after;
  std::map<std::string, uint64_t> classes;
  uint64_t files = 0;
};

EngineRun RunEngine(KEL_QuorConfig* product, KEL_QuorConfigUser* user, const std::string& tree,
                    uint32_t mode, uint32_t streams, const std::string& dest,
                    uint32_t filesPerClass = KEL_CLS_ALL_FILES) {
  EngineRun run;
  KEL_ClsOperation op(user);
  op.InitDefaultOptions();
  op.SetPluginName("Bench By Extension");
  op.SetProcessMode(mode);
  op.SetFilesPerClass(filesPerClass);
  op.SetActionValue(dest.c_str());
  op.GetProcessOptions()->SetStreamCount(streams);
  if (g_scanMode >= 0) op.SetScanningMode(static_cast<uint32_t>(g_scanMode));
  KEL_List<uint32_t> inputs;
  inputs.AddItem(0, tree.c_str());
  run.before = qrxbench::ReadHeldMemory();
  KEL_ClsManager engine(product, user);
  qrxbench::Stopwatch watch;
  if (!engine.Init(nullptr, &inputs, nullptr, &op, 0) || !engine.StartProcess()) return run;
  while (engine.GetProcessStatus() == 11) KEL_Sleep(1);
  engine.StopProcess(0);
  run.seconds = watch.Seconds();
  run.after = qrxbench::ReadHeldMemory();
  run.ok = engine.GetProcessStatus() == 1;
  run.files = engine.GetTotalFiles();
  auto* list = engine.GetClsReport()->GetResultsModule()->GetClassList();
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    run.classes[node->GetItem()->GetClassNameA()] = node->GetItem()->GetFileCount();
  }
  if (!run.ok) std::fprintf(stderr, "engine run ended with %u: %s\n", engine.GetProcessStatus(),
                            engine.GetStatusString().c_str());
  return run;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below `root` by its name (names are unique in the trees here).
std::map<std::string, std::string> ByName(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file(ec)) out[it->path().filename().string()] = it->path().string();
  }
  return out;
}

// Compares every source file with the file of the same name in `copy`.
bool SameCopies(const std::string& source, const std::string& copy, const char* who) {
  const auto sources = ByName(source);
  const auto copies = ByName(copy);
  bool ok = sources.size() == copies.size();
  if (!ok) std::fprintf(stderr, "%s: %zu copies of %zu files\n", who, copies.size(), sources.size());
  for (const auto& [name, path] : sources) {
    const auto found = copies.find(name);
    if (found == copies.end() || ReadAll(found->second) != ReadAll(path)) {
      std::fprintf(stderr, "%s: copy of %s differs or is missing\n", who, path.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  options.shape = qrxbench::SharedBenchShape();
  // --classify-only leaves out the copy half (for profiling the other).
  bool classifyOnly = false;
  if (!qrxbench::ParseRunOptions(argc, argv, &options, {{"--classify-only", &classifyOnly}})) return 2;
  g_scanMode = options.scanMode;
  if (g_scanMode >= 0) std::printf("file scanner mode %d\n", g_scanMode);
  // Rows show as they come, also when the output goes to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string base = qrxbench::MakeTempFolder("qrx-clsrun-");
  if (base.empty()) return 1;
  // Installs go to a throwaway home, never the user's own plug-ins folder.
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  int status = 0;

  std::string tree = options.tree;
  if (tree.empty()) {
    tree = base + "/tree";
    std::printf("writing %s files ...\n", qrxbench::Thousands(options.shape.files).c_str());
    if (!qrxbench::GenerateTree(tree, options.shape, nullptr)) return 1;
  }
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorUserData user(&product);
  user.Init();
  user.InitDefaultAdvancedOptions();
  const std::string pluginXml = base + "/ext.xml";
  std::ofstream(pluginXml) << "<plugin name='Bench By Extension'><version>1.0</version>"
                              "<quorix>5.0.0</quorix><mode>AUTO-EXTENSION</mode></plugin>";
  if (!user.GetModuleList()->ImportModule(&product, &user, pluginXml.c_str())) return 1;

  // --- classification only ---------------------------------------------------
  qrxbench::TimedRow one{"classify, extension plug-in, 1 stream", {}, {}};
  qrxbench::TimedRow eight{"classify, extension plug-in, 8 streams", {}, {}};
  // A report that lists no files: counters per class only.
  qrxbench::TimedRow counts{"classify, 8 streams, no file list", {}, {}};
  qrxbench::TimedRow find{"find (files, links) -printf '%i %f\\n'", {}, {}};
  uint64_t files = 0;
  EngineRun held;  // the memory of the last 8-stream run that keeps every file
  for (int round = 0; round < options.rounds; ++round) {
    std::string listing;
    qrxbench::ToolRun f =
        qrxbench::RunTool({"find", tree, "(", "-type", "f", "-o", "(", "-type", "l", "!", "-xtype",
                           "d", ")", ")", "-printf", "%i %f\n"},
                          &listing);
    find.seconds.push_back(f.seconds);
    if (!f.ok) status = 1;
    // Per inode its names' classes; then per class the lower bound (files of
    // one name) and the upper bound (every name).
    std::map<uint64_t, std::vector<std::string>> inodes;
    size_t start = 0;
    for (size_t i = 0; i < listing.size(); ++i) {
      if (listing[i] != '\n') continue;
      const std::string line = listing.substr(start, i - start);
      const size_t blank = line.find(' ');
      inodes[std::strtoull(line.c_str(), nullptr, 10)].push_back(ClassOf(line.substr(blank + 1)));
      start = i + 1;
    }
    std::map<std::string, uint64_t> least, most;
    for (const auto& [inode, classes] : inodes) {
      if (classes.size() == 1) ++least[classes[0]];
      for (const std::string& c : classes) ++most[c];
    }
    files = inodes.size();
    find.note = qrxbench::Thousands(f.outputLines) + " names, " + qrxbench::Thousands(files) +
                " files, " + std::to_string(most.size()) + " extensions";
    for (auto* row : {&one, &eight, &counts}) {
      const uint32_t streams = row == &one ? 1 : 8;
      EngineRun run = RunEngine(&product, &user, tree, 0, streams, "",
                                row == &counts ? 0 : KEL_CLS_ALL_FILES);
      row->seconds.push_back(run.seconds);
      row->note = qrxbench::Thousands(run.files) + " files";
      if (row == &eight) held = run;
      bool counted = run.ok && run.files == files;
      uint64_t classified = 0;
      for (const auto& [name, count] : run.classes) {
        classified += count;
        if (count < least[name] || count > most[name]) counted = false;
      }
      if (!counted || classified != files) {
        std::fprintf(stderr, "%s: %llu files, %llu classified, find %llu files; counts per class "
                     "outside find's bounds\n", row->name.c_str(),
                     static_cast<unsigned long long>(run.files),
                     static_cast<unsigned long long>(classified),
                     static_cast<unsigned long long>(files));
        for (const auto& [name, count] : run.classes)
          std::fprintf(stderr, "  %s: engine %llu, find %llu..%llu\n", name.c_str(),
                       static_cast<unsigned long long>(count),
                       static_cast<unsigned long long>(least[name]),
                       static_cast<unsigned long long>(most[name]));
        status = 1;
      }
    }
  }
  std::printf("\n%-44s %10s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  for (const auto* row : {&one, &eight, &counts, &find}) qrxbench::PrintRow(*row, files, 44, 8);

  auto ratio = [](const qrxbench::TimedRow& a, const qrxbench::TimedRow& b) {
    return b.Best() > 0 ? a.Best() / b.Best() : 0.0;
  };
  std::printf("\nclassify 8 streams / find:       %.2f (aim: 1.2 or less)\n", ratio(eight, find));
  std::printf("classify 1 stream / find:        %.2f\n", ratio(one, find));
  std::printf("classify 8 streams / 1 stream:   %.2f (aim: 1.0 or less)\n", ratio(eight, one));
  std::printf("no file list, 8 streams / find:  %.2f\n", ratio(counts, find));
  qrxbench::PrintHeldMemory("\nheld after a run that keeps every file", held.before, held.after,
                            held.files);
  if (classifyOnly) {
    if (!options.keep) qrxbench::RemoveTree(base);
    return status;
  }

  // --- copying into class folders ---------------------------------------------
  const std::string mixed = base + "/mixed";
  const uint64_t mixedFiles = 4000;
  // Small files up to 64 KiB; every 100th is 4 MiB larger (the write thread).
  if (!WriteTree(mixed, mixedFiles, 65536, 100, 4u << 20)) return 1;
  qrxbench::TimedRow copy{"copy mode, 4 streams", {}, {}};
  qrxbench::TimedRow cp{"cp -a", {}, {}};
  qrxbench::TimedRow rsync{"rsync -a", {}, {}};
  for (int round = 0; round < options.rounds; ++round) {
    const std::string out = base + "/out" + std::to_string(round);
    EngineRun run = RunEngine(&product, &user, mixed, 2, 4, out + "/engine");
    copy.seconds.push_back(run.seconds);
    if (!run.ok || !SameCopies(mixed, out + "/engine", "copy mode")) status = 1;
    qrxbench::ToolRun c = qrxbench::RunTool({"cp", "-a", mixed, out + "/cp"});
    cp.seconds.push_back(c.seconds);
    if (!c.ok || !SameCopies(mixed, out + "/cp", "cp -a")) status = 1;
    qrxbench::ToolRun r = qrxbench::RunTool({"rsync", "-a", mixed + "/", out + "/rsync/"});
    rsync.seconds.push_back(r.seconds);
    if (!r.ok || !SameCopies(mixed, out + "/rsync", "rsync -a")) status = 1;
    qrxbench::RemoveTree(out);
  }
  uint64_t mixedBytes = 0;
  for (const auto& [name, path] : ByName(mixed)) mixedBytes += fs::file_size(path);
  copy.note = cp.note = rsync.note =
      qrxbench::Thousands(mixedFiles) + " files, " + qrxbench::Thousands(mixedBytes) + " bytes";
  for (const auto* row : {&copy, &cp, &rsync}) qrxbench::PrintRow(*row, mixedFiles, 44, 8);

  std::printf("\ncopy mode / cp -a:               %.2f (aim: 1.0 or less)\n", ratio(copy, cp));
  std::printf("copy mode / rsync -a:            %.2f\n", ratio(copy, rsync));

  if (!options.keep) qrxbench::RemoveTree(base);
  return status;
}
