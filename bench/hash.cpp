// Hash-list benchmark: one generated tree (by default 200,000 small files
// of 0 to 2 KiB and three 1 GiB files) hashed with SHA-256 by the hash run
// with 1 and 8 workers, by hashdeep -r -c sha256 (its own thread per core)
// and by sha256sum through find | xargs -0 -P8, all in the same run and over
// the same page-cache state. Every digest the engine lists is checked
// against sha256sum's, hashdeep's too, and the engine must list exactly the
// non-empty files. Prints times, MB/s (10^6 bytes) and the ratios to
// hashdeep.
//
//   bench_hash [--files N] [--rounds R] [--tree DIR] [--keep] [--no-big]
//              [--engine-only] [--workers N]
//
// --engine-only runs the engine alone with --workers (default 8), for a
// profiler. hashdeep is installed with apt-get when it is missing.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/hash/KEL_HashManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Wait.h"

namespace {

using Digests = std::map<std::string, std::string>;  // full name -> hex digest

const char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Options {
  qrxbench::RunOptions run;
  bool big = true;
  bool peers = true;
  uint32_t workers = 8;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-big")) {
      options->big = false;
    } else if (!std::strcmp(argv[i], "--engine-only")) {
      options->peers = false;
    } else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
      options->workers = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      rest.push_back(argv[i]);
    }
  }
  options->run.rounds = 2;
  options->run.shape.files = 200000;
  options->run.shape.maxFileSize = 2048;
  if (!qrxbench::ParseRunOptions(static_cast<int>(rest.size()), rest.data(), &options->run))
    return false;
  if (options->big) {
    options->run.shape.largeFiles = 3;
    options->run.shape.largeSize = 1ull << 30;
  }
  return true;
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  uint64_t bytes = 0;
  Digests digests;
  size_t links = 0;  // listed as links (with their target), never digested
};

// Digests compare in capitals: the engine shows them in small letters, as
// the tools write them, and an older list may hold capitals.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

EngineRun RunEngine(const std::string& tree, uint32_t workers) {
  EngineRun run;
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();
  KEL_HashOperation op(&user);
  op.SetSignatureType(0);
  KEL_ConfigObj params("Params");
  params.AddField("workers", workers);
  KEL_List<uint32_t> dirs;
  dirs.AddItem(0, tree.c_str());
  const qrxbench::HeldMemory held = qrxbench::ReadHeldMemory();
  auto engine = std::make_unique<KEL_HashManager>(&product, &user);
  if (!engine->Init(&op, &params, &dirs, nullptr)) return run;
  qrxbench::Stopwatch watch;
  if (!engine->StartProcess()) return run;
  while (engine->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
  engine->StopProcess(0);
  run.seconds = watch.Seconds();
  run.ok = engine->GetProcessStatus() == KEL_STATE_COMPLETED;
  run.bytes = engine->GetTotalSpace();
  KEL_HashReport* report = engine->GetHashReport();
  qrxbench::PrintHeldMemoryOnce("hash list memory", held, report->GetSignatureCount());
  for (uint32_t i = 0; i < report->GetSignatureCount(); ++i) {
    tagKEL_HASH_RECORD* record = nullptr;
    if (!report->GetSignature(i, &record)) {
      run.ok = false;
      break;
    }
    if (record->status == KEL_HASH_LINK_STATUS) {
      ++run.links;
      continue;
    }
    run.digests[report->FullName(record)] = Upper(report->DigestText(record));
  }
  return run;
}

// "digest  path" lines of sha256sum; empty files left out as the engine
// leaves them out.
Digests ParseSums(const std::string& text) {
  Digests out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end - start > 66 && text.compare(start, 64, kEmptySha256) != 0)
      out[text.substr(start + 66, end - start - 66)] = Upper(text.substr(start, 64));
  }
  return out;
}

// "size,digest,path" lines of hashdeep after its "%%%%" and "##" header.
Digests ParseHashdeep(const std::string& text) {
  Digests out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.empty() || line[0] == '%' || line[0] == '#') continue;
    const size_t a = line.find(',');
    const size_t b = a == std::string::npos ? a : line.find(',', a + 1);
    if (b == std::string::npos || line.compare(0, a, "0") == 0) continue;
    out[line.substr(b + 1)] = Upper(line.substr(a + 1, b - a - 1));
  }
  return out;
}

std::string Quote(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool HaveTool(const char* name) {
  std::string out;
  return qrxbench::RunTool({"sh", "-c", std::string("command -v ") + name}, &out).ok &&
         !out.empty();
}

// How far two lists agree: "same N digests" or what differs.
std::string Compare(const Digests& engine, const Digests& peer, bool* same) {
  if (engine == peer) return "same " + qrxbench::Thousands(peer.size()) + " digests";
  *same = false;
  size_t differ = 0, missing = 0;
  for (const auto& [path, digest] : peer) {
    auto it = engine.find(path);
    if (it == engine.end()) {
      ++missing;
    } else if (it->second != digest) {
      ++differ;
    }
  }
  return "DIFFERENT: " + std::to_string(differ) + " digests differ, " + std::to_string(missing) +
         " files missing, " + std::to_string(engine.size()) + " listed against " +
         std::to_string(peer.size());
}

double Rate(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / 1e6 / seconds : 0; }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.peers && !HaveTool("hashdeep")) {
    std::printf("installing hashdeep ...\n");
    std::string out;
    if (!qrxbench::RunTool({"apt-get", "install", "-y", "--no-install-recommends", "hashdeep"},
                           &out)
             .ok)
      std::fprintf(stderr, "apt-get install hashdeep failed\n");
  }
  std::string base;
  if (!qrxbench::PrepareTree(&options.run, "qrx-hash-", &base)) return 1;
  const std::string& tree = options.run.tree;
  // Everything read once, so that every round hashes from the page cache.
  qrxbench::RunTool({"sh", "-c", "find " + Quote(tree) + " -type f -print0 | xargs -0 cat > /dev/null"});

  if (!options.peers) {
    for (int round = 0; round < options.run.rounds; ++round) {
      const EngineRun run = RunEngine(tree, options.workers);
      std::printf("engine, %u workers: %.3f s, %.1f MB/s, %s files%s\n", options.workers,
                  run.seconds, Rate(run.bytes, run.seconds),
                  qrxbench::Thousands(run.digests.size()).c_str(), run.ok ? "" : " (FAILED)");
    }
    if (!base.empty() && !options.run.keep) qrxbench::RemoveTree(base);
    return 0;
  }

  qrxbench::TimedRow e1{"engine, 1 worker", {}, {}};
  qrxbench::TimedRow e8{"engine, 8 workers", {}, {}};
  qrxbench::TimedRow deep{"hashdeep -r -c sha256", {}, {}};
  qrxbench::TimedRow sums{"find | xargs -0 -P8 -n 256 sha256sum", {}, {}};
  bool same = true;
  uint64_t bytes = 0;
  size_t listed = 0;
  for (int round = 0; round < options.run.rounds; ++round) {
    const EngineRun one = RunEngine(tree, 1);
    const EngineRun eight = RunEngine(tree, 8);
    if (!one.ok || !eight.ok) {
      std::fprintf(stderr, "the engine run failed\n");
      return 1;
    }
    e1.seconds.push_back(one.seconds);
    e8.seconds.push_back(eight.seconds);
    bytes = eight.bytes;
    listed = eight.digests.size();

    std::string out;
    const qrxbench::ToolRun sumRun = qrxbench::RunTool(
        {"sh", "-c",
         "find " + Quote(tree) + " -type f -print0 | xargs -0 -P8 -n 256 sha256sum"},
        &out);
    if (!sumRun.ok) {
      std::fprintf(stderr, "sha256sum did not run\n");
      return 1;
    }
    sums.seconds.push_back(sumRun.seconds);
    const Digests reference = ParseSums(out);
    e1.note = Compare(one.digests, reference, &same) + " as sha256sum";
    e8.note = Compare(eight.digests, reference, &same) + " as sha256sum";
    e8.note += ", " + qrxbench::Thousands(eight.links) + " links listed as links";

    out.clear();
    const qrxbench::ToolRun deepRun =
        qrxbench::RunTool({"hashdeep", "-r", "-c", "sha256", tree}, &out);
    if (deepRun.ok) {
      deep.seconds.push_back(deepRun.seconds);
      // hashdeep digests a file link's target under the link's name; the
      // reference (find -type f) has no links, so those are left out here.
      Digests listed = ParseHashdeep(out);
      for (auto it = listed.begin(); it != listed.end();) {
        struct stat info {};
        it = ::lstat(it->first.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? listed.erase(it)
                                                                             : std::next(it);
      }
      deep.note = Compare(listed, reference, &same) + " as sha256sum (file links left out)";
    } else {
      deep.note = "did not run";
    }
  }
  std::printf("\n%s files listed (non-empty), %s bytes hashed\n",
              qrxbench::Thousands(listed).c_str(), qrxbench::Thousands(bytes).c_str());
  for (const auto* row : {&e1, &e8, &deep, &sums}) {
    qrxbench::PrintRow(*row, listed, 38, 8);
    std::printf("%38s %8.1f MB/s\n", "", Rate(bytes, row->Best()));
  }
  std::printf("\nevery digest equal to sha256sum's: %s\n", same ? "yes" : "NO");
  if (deep.Best() > 0) {
    std::printf("engine 8 workers / hashdeep: %.2fx (aim: at most 0.22x, ahead of sha256sum -P8)   engine 1 worker / "
                "hashdeep: %.2fx   sha256sum -P8 / hashdeep: %.2fx\n",
                e8.Best() / deep.Best(), e1.Best() / deep.Best(), sums.Best() / deep.Best());
  }
  if (!base.empty() && !options.run.keep) qrxbench::RemoveTree(base);
  return same ? 0 : 3;
}
