#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/KEL_DesktopOpen.h"
#include "tests/support/TestEnv.h"

namespace {

using Argv = std::vector<std::string>;

TEST(DesktopOpen, ExecLinesBecomeArgumentVectorsWithTheFileWhole) {
  const std::string hostile = "/tmp/a b/it's \"x\" $(touch y);%f.txt";
  tagKEL_DESKTOP_APP app;
  app.name = "Viewer";
  app.icon = "viewer";
  app.file = "/usr/share/applications/viewer.desktop";
  struct Case { const char* exec; Argv argv; };
  const Case cases[] = {
      {"viewer %f", {"viewer", hostile}},
      {"viewer --new %U", {"viewer", "--new", hostile}},
      {"viewer", {"viewer", hostile}},
      {"\"/opt/my viewer/bin\" %i %c %k %F", {"/opt/my viewer/bin", "--icon", "viewer", "Viewer",
                                             app.file, hostile}},
      {"viewer --file=%f 100%%", {"viewer", "--file=" + hostile, "100%"}},
      {"viewer %d %n %f %f", {"viewer", hostile}},
      {"\"sh\" \"-c \\\"\\$x\\\"\" %f", {"sh", "-c \"$x\"", hostile}},
      {"viewer \"%f\"", {"viewer", hostile}},
      {"viewer \"open", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    app.exec = c.exec;
    EXPECT_EQ(KEL_MakeDesktopExecArgv(app, hostile), c.argv) << c.exec;
  }
}

void WriteEntry(const std::string& path, const std::string& body) {
  std::ofstream(path) << "[Desktop Entry]\n" << body;
}

TEST(DesktopOpen, ApplicationsForAMimeTypeAndTheInjectedLauncher) {
  qrxtest::TempDir dir;
  const std::string user = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  ASSERT_EQ(system(("mkdir -p '" + user + "' '" + dir.path() + "/sys/applications'").c_str()), 0);
  ASSERT_EQ(setenv("XDG_DATA_DIRS", (dir / "sys").c_str(), 1), 0);
  const std::string sys = dir / "sys/applications";
  WriteEntry(sys + "/zed.desktop",
             "Type=Application\nName=Zed Editor\nExec=zed %F\nMimeType=text/plain;\n");
  WriteEntry(sys + "/alpha.desktop",
             "Type=Application\nName=Alpha\nExec=alpha\nIcon=alpha\nMimeType=image/png;text/plain\n");
  WriteEntry(sys + "/hidden.desktop",
             "Type=Application\nName=Hidden\nExec=h\nNoDisplay=true\nMimeType=text/plain;\n");
  WriteEntry(sys + "/link.desktop", "Type=Link\nName=L\nExec=l\nMimeType=text/plain;\n");
  WriteEntry(sys + "/other.desktop", "Type=Application\nName=O\nExec=o\nMimeType=image/png;\n");
  WriteEntry(sys + "/mine.desktop", "Type=Application\nName=System\nExec=sys\nMimeType=text/plain;\n");
  // The user's entry of the same id wins over the system's.
  WriteEntry(user + "/mine.desktop",
             "Type=Application\nName=Mine\nExec=mine --open %u\nMimeType=text/plain;\n"
             "[Desktop Action new]\nName=Ignored\nExec=ignored\n");

  std::vector<tagKEL_DESKTOP_APP> apps = KEL_ListDesktopApps("text/plain");
  std::vector<std::string> names;
  for (const auto& a : apps) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Mine", "Zed Editor"}));
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].id, "alpha.desktop");
  EXPECT_EQ(apps[0].icon, "alpha");
  EXPECT_EQ(apps[1].exec, "mine --open %u");

  std::vector<Argv> calls;
  auto launcher = [&calls](const Argv& argv) {
    calls.push_back(argv);
    return 1;
  };
  const std::string file = dir.WriteFile("my file;rm -rf ~.txt", "x");
  EXPECT_EQ(KEL_OpenWithDesktopApp(apps[1], file, launcher), 1);
  EXPECT_EQ(KEL_OpenWithProgram("/usr/bin/other", file, launcher), 1);
  EXPECT_EQ(KEL_OpenWithProgram("", file, launcher), 0);
  EXPECT_EQ(calls, (std::vector<Argv>{{"mine", "--open", file}, {"/usr/bin/other", file}}));
}

TEST(DesktopOpen, RealLauncherPassesTheNameAsOneArgument) {
  qrxtest::TempDir dir;
  const std::string file = dir.WriteFile("a b $(x).txt", "");
  const std::string out = dir / "out";
  // The program writes its argument count and first argument; a shell would
  // have split the name or run "$(x)".
  const std::string script = dir.WriteFile("probe.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" +
                                                           out + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  ASSERT_EQ(KEL_OpenWithProgram(script, file), 1);
  std::string text;
  for (int i = 0; i < 3000 && text.empty(); ++i) {
    usleep(10000);
    std::ifstream in(out);
    std::getline(in, text);
  }
  EXPECT_EQ(text, "1|" + file);
}

}  // namespace
