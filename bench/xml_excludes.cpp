// XML exchange benchmark: a saved command whose exclude list holds many
// folders, written to an XML file and read back into an operation the way
// every engine command's export and import do.
//
//   bench_xml_excludes [--folders N] [--rounds R]
//
// Rows: export (operation -> XML lines -> file) and import (file -> parsed
// document -> operation) with N folders (default 50,000), each R times
// (default 3); the best time counts. The import is checked to give back
// every folder.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/BenchRun.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/search/KEL_SearchOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlFile.h"
#include "platform/xml/KEL_XmlParser.h"

int main(int argc, char** argv) {
  unsigned long folders = 50000;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--folders") == 0 && i + 1 < argc) {
      folders = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_xml_excludes [--folders N] [--rounds R]\n");
      return 2;
    }
  }
  char pattern[] = "/tmp/qrx-bench-xml-XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string path = dir + "/command.xml";

  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();
  KEL_SearchOperation source(&user);
  source.SetFileNamePattern("*.txt");
  for (unsigned long i = 0; i < folders; ++i) {
    char name[128];
    std::snprintf(name, sizeof name, "/srv/data/projects/p%05lu/build <out> & cache", i);
    source.GetExcludeDirs()->AddField(name, "", 0);
  }

  qrxbench::TimedRow exportRow{"export", {}, ""};
  qrxbench::TimedRow importRow{"import", {}, ""};
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    qrxbench::Stopwatch clock;
    KEL_XmlExporter exporter;
    const bool saved = exporter.AddString(0, "%s", "<command>") && source.ExportXml(&exporter) &&
                       exporter.AddString(0, "%s", "</command>") &&
                       exporter.SaveFile(path.c_str(), 0, 0600);
    exportRow.seconds.push_back(clock.Seconds());
    clock.Restart();
    KEL_XmlParser parser(1, 1);
    KEL_XmlFile file;
    KEL_SearchOperation target(&user);
    const bool loaded = parser.LoadXmlFile(path.c_str(), &file) &&
                        target.ImportXml(file.GetFirstElement());
    importRow.seconds.push_back(clock.Seconds());
    if (!saved || !loaded || target.GetExcludeDirs()->GetFieldCount() != folders) {
      std::fprintf(stderr, "round %d: saved %d, loaded %d, %zu of %lu folders back\n", round,
                   saved ? 1 : 0, loaded ? 1 : 0, target.GetExcludeDirs()->GetFieldCount(),
                   folders);
      status = 1;
    }
  }
  char note[64];
  std::snprintf(note, sizeof note, "%lu exclude folders", folders);
  exportRow.note = note;
  importRow.note = note;
  qrxbench::PrintRow(exportRow, folders, 8, 9);
  qrxbench::PrintRow(importRow, folders, 8, 9);
  std::filesystem::remove_all(dir);
  return status;
}
