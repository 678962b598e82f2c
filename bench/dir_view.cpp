// The main window's directory view, offscreen: a flat folder of 100,000
// files in Details with every column (the three dates and the attributes
// too), and a folder of real pictures in Thumbnails. Prints the time to the
// first row, the full fill and the longest gap of the event loop (a 5 ms
// ticker), the best of several rounds.
//
//   bench_dir_view [--dir BASE] [--files N] [--pictures N] [--rounds N] [--keep]
// Without --dir the folders are made in a fresh temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixView.h"
#include "bench/support/BenchTree.h"
#include "core/config/KEL_InfoFieldList.h"
#include "gui/foundation/KEL_AppContext.h"

namespace {

struct Fill {
  qint64 firstRow = -1;
  qint64 full = 0;
  qint64 longestGap = 0;
  int rows = 0;
};

Fill RunFill(KEL_QuorixGui* window, const std::string& path) {
  Fill fill;
  KEL_ExpModel* model = window->GetView()->GetFileModel();
  QElapsedTimer clock;
  qint64 last = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    fill.longestGap = std::max(fill.longestGap, now - last);
    last = now;
    if (fill.firstRow < 0 && model->rowCount() > 0) fill.firstRow = now;
  });
  clock.start();
  ticker.start(5);
  window->GetLocationController()->OpenLocation(path.c_str(), 1, 1);
  last = clock.elapsed();
  while (window->IsReading()) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  fill.full = clock.elapsed();
  fill.rows = model->rowCount();
  if (fill.firstRow < 0) fill.firstRow = fill.full;
  return fill;
}

void Print(const char* what, const Fill& best) {
  std::printf("%-32s rows %7d  first row %5lld ms  full fill %6lld ms  longest gap %4lld ms\n",
              what, best.rows, static_cast<long long>(best.firstRow),
              static_cast<long long>(best.full), static_cast<long long>(best.longestGap));
}

Fill Best(KEL_QuorixGui* window, const std::string& path, int rounds) {
  Fill best;
  for (int round = 0; round < rounds; ++round) {
    // Back to the computer root, so each round reads the folder afresh.
    window->GetLocationController()->OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
    const Fill fill = RunFill(window, path);
    if (round == 0 || fill.full < best.full) best = fill;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  int files = 100000;
  int pictures = 10000;
  int rounds = 3;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) base = argv[++i];
    else if (arg == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (arg == "--pictures" && i + 1 < argc) pictures = std::atoi(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (arg == "--keep") keep = true;
  }
  if (base.empty()) base = qrxbench::MakeTempFolder("qrx-dirview-");
  if (base.empty()) return 1;
  // The window keeps its settings under HOME: a private one.
  const std::string home = base + "/home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);

  const std::string flat = base + "/flat";
  const std::string gallery = base + "/pictures";
  std::filesystem::create_directories(flat);
  std::filesystem::create_directories(gallery);
  for (int i = 0; i < files; ++i) {
    const std::string path = flat + "/file" + std::to_string(1000000 + i) + ".txt";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) {
      if (write(fd, "x", static_cast<size_t>(i % 7)) < 0) std::perror("write");
      close(fd);
    }
  }
  for (int i = 0; i < pictures; ++i) {
    const std::string path = gallery + "/picture" + std::to_string(100000 + i) + ".png";
    if (access(path.c_str(), F_OK) == 0) continue;
    QImage image(160 + i % 40, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 150, 220));
    image.save(QString::fromStdString(path), "PNG");
  }

  {
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    auto* startup = new KEL_Startup(context, &window);  // a Qt child of the window
    if (!startup->LoadConfiguration()) {
      std::fprintf(stderr, "bench_dir_view: no product configuration beside the program\n");
      return 1;
    }
    startup->ServeWindow(&window);
    if (!window.AdoptContext()) return 1;
    window.GetConfigUser()->SetFirstStart(0);
    window.GetConfigUser()->SetViewMode(KEL_VIEW_DETAILS);
    for (auto* node = window.GetConfigUser()->GetDetailedColumns()->GetHead(); node;
         node = node->GetNext()) {
      node->GetItem()->SetEnabled(1);
    }
    if (!window.InitInterface()) return 1;
    window.resize(1200, 800);
    window.show();
    std::printf("directory view, offscreen (the machine may be shared: best of %d rounds)\n",
                rounds);
    Print("Details, every column", Best(&window, flat, rounds));
    window.GetCommands()->SetThumbnailView();
    Print("Thumbnails, real pictures", Best(&window, gallery, rounds));
    window.GetCommands()->SetListView();
    Print("List", Best(&window, flat, rounds));
  }
  if (!keep) std::filesystem::remove_all(base);
  return 0;
}
