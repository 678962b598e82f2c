// Keeps the layers apart: nothing under platform/ or core/ includes Qt,
// nothing under platform/ includes from core/ (or above), and nothing under
// gui/ includes from app/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Offenders(const std::string& layer, const std::regex& forbidden) {
  std::vector<std::string> hits;
  fs::path root = fs::path(QRX_SOURCE_DIR) / layer;
  if (!fs::exists(root)) return hits;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".c") continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (std::regex_search(line, forbidden)) {
        hits.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line);
      }
    }
  }
  return hits;
}

}  // namespace

TEST(Layering, PlatformAndCoreIncludeNoQt) {
  const std::regex qt(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/)[^>"]*[>"])");
  for (const char* layer : {"platform", "core"}) {
    auto hits = Offenders(layer, qt);
    EXPECT_TRUE(hits.empty()) << hits.front();
  }
}

TEST(Layering, GuiIncludesNothingFromApp) {
  const std::regex app(R"(^\s*#\s*include\s*"app/)");
  auto hits = Offenders("gui", app);
  EXPECT_TRUE(hits.empty()) << hits.front();
}

TEST(Layering, PlatformIncludesNothingFromTheLayersAbove) {
  const std::regex above(R"(^\s*#\s*include\s*"(core|gui|app)/)");
  auto hits = Offenders("platform", above);
  EXPECT_TRUE(hits.empty()) << hits.front();
}

TEST(Layering, PatternsCatchOffenders) {
  // The checks above must be able to fail.
  const std::regex qt(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/)[^>"]*[>"])");
  EXPECT_TRUE(std::regex_search(std::string("#include <QString>"), qt));
  EXPECT_TRUE(std::regex_search(std::string("  #include <QtCore/QObject>"), qt));
  EXPECT_FALSE(std::regex_search(std::string("#include \"platform/report/KEL_Report.h\""), qt));
  const std::regex app(R"(^\s*#\s*include\s*"app/)");
  EXPECT_TRUE(std::regex_search(std::string("#include \"app/mainwindow/X.h\""), app));
  const std::regex above(R"(^\s*#\s*include\s*"(core|gui|app)/)");
  EXPECT_TRUE(std::regex_search(std::string("#include \"core/config/libquor.h\""), above));
  EXPECT_FALSE(std::regex_search(std::string("#include \"platform/file/KEL_File.h\""), above));
}
