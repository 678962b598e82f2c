// Keeps the layers apart: they stack platform < core < gui < app, and no file
// of a layer includes a header of a layer above it; nothing under platform/
// or core/ includes Qt. bench/, tools/ and tests/ may include any layer.
// Inside the layers: core/engines, which names every engine, sits above all
// other folders of core/, and gui/foundation and gui/icons sit below all
// other folders of gui/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// Every folder of a layer but the one named.
std::vector<std::string> FoldersBut(const std::string& layer, const std::string& except) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(fs::path(QRX_SOURCE_DIR) / layer)) {
    if (entry.is_directory() && entry.path().filename() != except) {
      folders.push_back(layer + "/" + entry.path().filename().string());
    }
  }
  return folders;
}

// The layers from the bottom up.
const char* const kLayers[] = {"platform", "core", "gui", "app"};

// Includes of any layer above the one at `index` of kLayers (none for the top).
std::regex AboveLayer(size_t index) {
  std::string above;
  for (size_t i = index + 1; i < std::size(kLayers); ++i) {
    above += (above.empty() ? "" : "|") + std::string(kLayers[i]);
  }
  if (above.empty()) return std::regex(R"([^\s\S])");  // matches nothing
  return std::regex(R"(^\s*#\s*include\s*")" + std::string("(") + above + ")/");
}

// Includes of core/engines/: the built-in engine list, above every engine.
const std::regex kEngines(R"(^\s*#\s*include\s*"core/engines/)");
// Includes of any gui folder but gui/foundation and gui/icons.
const std::regex kAboveFoundation(R"(^\s*#\s*include\s*"gui/(?!foundation/|icons/))");
// Includes of any gui folder but gui/icons.
const std::regex kAboveIcons(R"(^\s*#\s*include\s*"gui/(?!icons/))");

}  // namespace

TEST(Layering, PlatformAndCoreIncludeNoQt) {
  const std::regex qt(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/)[^>"]*[>"])");
  for (const char* layer : {"platform", "core"}) {
    auto hits = Offenders(layer, qt);
    EXPECT_TRUE(hits.empty()) << hits.front();
  }
}

TEST(Layering, NoLayerIncludesALayerAbove) {
  for (size_t i = 0; i < std::size(kLayers); ++i) {
    auto hits = Offenders(kLayers[i], AboveLayer(i));
    EXPECT_TRUE(hits.empty()) << hits.front();
  }
}

TEST(Layering, TheLayerRuleCatchesEachDirection) {
  // A made-up include in each layer, and whether the rule above refuses it.
  const struct {
    size_t layer;  // index into kLayers
    const char* line;
    bool offends;
  } rows[] = {
      {0, "#include \"core/config/libquor.h\"", true},
      {0, "#include \"gui/foundation/KEL_ValueText.h\"", true},
      {0, "  #  include \"app/mainwindow/KEL_QuorixGui.h\"", true},
      {0, "#include \"platform/file/KEL_File.h\"", false},
      {1, "#include \"gui/foundation/KEL_ValueText.h\"", true},
      {1, "#include \"app/mainwindow/KEL_QuorixGui.h\"", true},
      {1, "#include \"platform/file/KEL_File.h\"", false},
      {1, "#include \"core/rules/KEL_SearchRuleList.h\"", false},
      {2, "#include \"app/launchers/KEL_Launcher.h\"", true},
      {2, "#include \"core/config/libquor.h\"", false},
      {2, "#include \"gui/icons/KEL_ImageIcon.h\"", false},
      {3, "#include \"gui/foundation/KEL_ValueText.h\"", false},
      {3, "#include \"core/config/libquor.h\"", false},
      {3, "", false},
      // A folder whose name starts like a layer is not that layer.
      {1, "#include \"guide/X.h\"", false},
      {1, "#include \"application/X.h\"", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(std::regex_search(std::string(row.line), AboveLayer(row.layer)), row.offends)
        << kLayers[row.layer] << ": " << row.line;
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

TEST(Layering, NothingBelowTheEngineListIncludesIt) {
  // Below core/engines: platform/ and every other folder of core/.
  std::vector<std::string> below = FoldersBut("core", "engines");
  ASSERT_FALSE(below.empty());
  below.push_back("platform");
  for (const std::string& folder : below) {
    auto hits = Offenders(folder, kEngines);
    EXPECT_TRUE(hits.empty()) << hits.front();
  }
}

TEST(Layering, GuiFoundationAndIconsAreTheBottom) {
  auto hits = Offenders("gui/foundation", kAboveFoundation);
  EXPECT_TRUE(hits.empty()) << hits.front();
  hits = Offenders("gui/icons", kAboveIcons);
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
  // The folder rules: an include line, its pattern, and whether it offends.
  const struct {
    const char* line;
    const std::regex& pattern;
    bool offends;
  } rows[] = {
      {"#include \"core/engines/KEL_BuiltinEngines.h\"", kEngines, true},
      {"#include \"core/tasks/KEL_EngineRegistry.h\"", kEngines, false},
      {"#include \"gui/options/KEL_OptionsTab.h\"", kAboveFoundation, true},
      {"#include \"gui/iconsets/X.h\"", kAboveFoundation, true},
      {"#include \"gui/icons/KEL_ImageIcon.h\"", kAboveFoundation, false},
      {"#include \"gui/foundation/KEL_ValueText.h\"", kAboveFoundation, false},
      {"#include \"gui/foundation/KEL_ValueText.h\"", kAboveIcons, true},
      {"#include \"gui/icons/KEL_ImageIcon.h\"", kAboveIcons, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(std::regex_search(std::string(row.line), row.pattern), row.offends) << row.line;
  }
}
