// Plug-in load benchmark: a classification plug-in of many classes (see
// BenchPlugin.h) read from its XML form, saved and read back from its ".qzn" form,
// and installed into a user configuration, the way the plug-in manager and
// every category rule read it. The figures grow with the class count only
// when a lookup by name is linear.
//
//   bench_classify_load [--classes N] [--rounds R]
//
// Rows: XML load, .qzn save, .qzn load, install (load from XML, check,
// save, list entry). Each runs R times (default 3); the best time counts.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/BenchPlugin.h"
#include "bench/support/BenchRun.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "platform/time/KEL_Clock.h"

namespace {

double Seconds(uint64_t start) {
  return static_cast<double>(KEL_PerfCounter() - start) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int classes = 20000;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--classes") == 0 && i + 1 < argc) {
      classes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_classify_load [--classes N] [--rounds R]\n");
      return 2;
    }
  }
  if (classes < 0 || rounds < 1) return 2;

  // Installs go to a throwaway home, never the user's own plug-ins folder.
  char base[] = "/tmp/qrx_bench_cls.XXXXXX";
  if (!mkdtemp(base)) return 1;
  setenv("HOME", base, 1);
  setenv("XDG_CONFIG_HOME", (std::string(base) + "/config").c_str(), 1);

  const std::string xmlPath = std::string(base) + "/large.xml";
  const std::string qznPath = std::string(base) + "/large.qzn";
  std::ofstream(xmlPath) << qrxbench::LargePluginXml("Large Plugin", classes);

  qrxbench::TimedRow xmlLoad{"XML load", {}, {}};
  qrxbench::TimedRow qznSave{".qzn save", {}, {}};
  qrxbench::TimedRow qznLoad{".qzn load", {}, {}};
  qrxbench::TimedRow install{"install (XML load, check, save, add)", {}, {}};
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  for (int round = 0; round < rounds; ++round) {
    KEL_ClsModule fromXml(nullptr);
    uint64_t start = KEL_PerfCounter();
    if (!fromXml.Load(xmlPath.c_str())) return 1;
    xmlLoad.seconds.push_back(Seconds(start));

    start = KEL_PerfCounter();
    if (!fromXml.Save(qznPath.c_str())) return 1;
    qznSave.seconds.push_back(Seconds(start));

    KEL_ClsModule fromQzn(nullptr);
    start = KEL_PerfCounter();
    if (!fromQzn.Load(qznPath.c_str())) return 1;
    qznLoad.seconds.push_back(Seconds(start));

    KEL_QuorConfigUser user(&product);
    KEL_ClsModuleList list;
    start = KEL_PerfCounter();
    if (!list.ImportModule(&product, &user, xmlPath.c_str())) return 1;
    install.seconds.push_back(Seconds(start));
    list.DeleteModule("Large Plugin");
  }
  std::printf("plug-in of %d classes (%d rounds)\n", classes, rounds);
  for (const auto* row : {&xmlLoad, &qznSave, &qznLoad, &install})
    qrxbench::PrintRow(*row, static_cast<uint64_t>(classes), 40, 8);
  std::error_code error;
  std::filesystem::remove_all(base, error);
  return 0;
}
