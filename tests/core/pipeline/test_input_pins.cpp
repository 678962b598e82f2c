// The input folders of a finished scan held for later actions: a folder
// pinned for one file serves the next file of it only while its path from
// the input still leads to it with no link on the way.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/pipeline/KEL_InputPins.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "tests/support/TestEnv.h"

namespace test_input_pins {

TEST(InputPins, AFolderPinnedOnceStillLeadsThereOnlyWhileNoLinkOrOtherFolderTookItsPath) {
  struct Case {
    const char* what;
    const char* folder;  // pinned, below the input
    // Changes the tree after the pin (`in` the input, `out` a look-alike
    // tree outside it).
    std::function<void(const std::string& in, const std::string& out)> change;
    int leads;
  };
  auto swap = [](const std::string& path, const std::string& target) {
    ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  };
  const Case cases[] = {
      {"unchanged", "a/b", [](const std::string&, const std::string&) {}, 1},
      {"the input itself", "", [](const std::string&, const std::string&) {}, 1},
      {"folder swapped for a link to itself",
       "a/b", [&](const std::string& in, const std::string&) { swap(in + "/a/b", in + "/a/b.old"); }, 0},
      {"parent swapped for a link outside",
       "a/b", [&](const std::string& in, const std::string& out) { swap(in + "/a", out + "/a"); }, 0},
      {"folder renamed and a new one made in its place", "a/b",
       [](const std::string& in, const std::string&) {
         ASSERT_EQ(::rename((in + "/a/b").c_str(), (in + "/a/c").c_str()), 0);
         ASSERT_EQ(::mkdir((in + "/a/b").c_str(), 0755), 0);
       },
       0},
      {"a sibling renamed", "a/b",
       [](const std::string& in, const std::string&) {
         ASSERT_EQ(::rename((in + "/a/x").c_str(), (in + "/a/y").c_str()), 0);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrxtest::TempDir in, out;
    for (const char* f : {"a/b/f.txt", "a/x/g.txt"}) in.WriteFile(f, "in");
    out.WriteFile("a/b/f.txt", "out");
    KEL_InputPins pins;
    tagKEL_INPUT_ID id;
    ASSERT_EQ(KEL_ReadInputId(in.path().c_str(), &id), 1);
    pins.Add(in.path().c_str(), 0, id);
    ASSERT_EQ(pins.Open(), 1);
    const std::string folder = *c.folder ? in.path() + "/" + c.folder : in.path();
    KEL_PinnedDir dir;
    uint32_t error = 0;
    ASSERT_EQ(pins.PinFolder(folder, &dir, &error), 1) << error;
    EXPECT_EQ(pins.LeadsTo(folder + "/", dir), 1) << "a trailing slash is the same folder";
    c.change(in.path(), out.path());
    EXPECT_EQ(pins.LeadsTo(folder, dir), c.leads);
    // A path outside every input never leads to the pin.
    EXPECT_EQ(pins.LeadsTo(out.path() + "/a/b", dir), 0);
  }
}

}  // namespace test_input_pins
