// Turns plug-in XML sources into the ".qzn" files the product ships:
//   qrx_quorplug <source.xml> <target.qzn> [...more pairs]
// Each source is loaded and validated exactly as an installation would;
// nothing is written for a source that fails.

#include <cstdio>
#include <cstring>

#include "core/classify/KEL_ClsModule.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: %s <source.xml> <target.qzn> [...]\n", argv[0]);
    return 2;
  }
  int failed = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    KEL_ClsModule plugin(nullptr);
    if (!plugin.Load(argv[i]) || !plugin.Validate() || !plugin.Export(argv[i + 1])) {
      std::fprintf(stderr, "cannot convert %s\n", argv[i]);
      failed = 1;
    }
  }
  return failed;
}
