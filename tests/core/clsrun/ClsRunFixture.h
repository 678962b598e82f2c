/*
 * Gives each classification test a fresh user with imported plug-ins, separate temporary
 * directories and a driver for the manager. SetUp initialises the user and loads its configuration
 * before it imports the plug-ins. A test writes into src_, describes the run with Operation, hands
 * it to Run and then checks dest_, the log and the engine's counters. TearDown disarms the faults,
 * so one armed by a test that stopped at a failed assertion cannot reach the next test.
 */
#pragma once
// A classification run on a real tree: a user with three installed
// plug-ins (manual with an "Unknown Files" group, by extension, by owner),
// a source tree and helpers that run a KEL_ClsManager to its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/containers/KEL_List.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace clsrun {

namespace fs = std::filesystem;

// Name and body go in as raw XML without escaping, so a name must not hold an apostrophe or a
// markup character.
inline std::string PluginXml(const std::string& name, const std::string& body) {
  return "<plugin name='" + name + "'><version>1.0</version><quorix>5.0.0</quorix>" + body +
         "</plugin>";
}

inline const char* kManual = "Run Manual";
inline const char* kByExt = "Run By Extension";
inline const char* kByOwner = "Run By Owner";

class ClsRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    product_.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
    user_ = std::make_unique<KEL_QuorUserData>(&product_);
    ASSERT_EQ(user_->Init(), 1);
    ASSERT_EQ(user_->LoadConfig(), 1);
    // Notes sits in two groups, so one TXT file has two class folders, Docs/Plain/Notes and
    // Text/Notes, while a DAT file has only Docs/Data.
    Install(kManual,
            "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
            "<class name='Data'><rules><extension>DAT</extension></rules></class>"
            "<group name='Docs'><group name='Plain'><class>Notes</class></group>"
            "<class>Data</class></group>"
            "<group name='Text'><class>Notes</class></group>"
            "<group name='Unknown Files'></group>");
    Install(kByExt, "<mode>AUTO-EXTENSION</mode>");
    Install(kByOwner, "<mode>AUTO-USER</mode>");
  }
  void TearDown() override { KEL_FaultDisarmAll(); }

  void Install(const std::string& name, const std::string& body) {
    const std::string file = plugins_.WriteFile(name + ".xml", PluginXml(name, body));
    // A failed assertion here returns from Install only; the test that called it goes on.
    ASSERT_EQ(user_->GetModuleList()->ImportModule(&product_, user_.get(), file.c_str()), 1);
  }

  // Files of the standard source tree: 4 TXT, 2 DAT, 3 unknown.
  void BuildTree() {
    for (const char* f : {"a.txt", "sub/b.txt", "sub/deep/c.txt", "d.TXT", "x.dat", "sub/y.dat",
                          "z.bin", "sub/noext", "sub/w.bin"}) {
      src_.WriteFile(f, std::string("content of ") + f);
    }
  }

  KEL_ClsOperation Operation(const char* plugin, uint32_t mode, uint32_t streams,
                             const std::string& action = "") {
    KEL_ClsOperation op(user_.get());
    op.InitDefaultOptions();
    op.SetPluginName(plugin);
    op.SetProcessMode(mode);
    // For modes 1 to 4 this is the destination root, for mode 5 the command to run; mode 0 runs
    // without it.
    op.SetActionValue(action.c_str());
    op.GetProcessOptions()->SetStreamCount(streams);
    return op;
  }

  // Init, start, wait for the thread to end (or `during` to act), stop.
  uint32_t Run(KEL_ClsManager* engine, const KEL_ClsOperation& op,
               const std::vector<std::string>& dirs, int (*during)(KEL_ClsManager*) = nullptr,
               int canceled = 0) {
    KEL_List<uint32_t> inputs;
    for (const std::string& d : dirs) inputs.AddItem(0, d.c_str());
    KEL_List<uint32_t> files;
    // A refused Init returns 0xFFFF, which no test expects as a process status, so a refusal shows
    // up as a mismatch.
    if (!engine->Init(nullptr, &inputs, &files, &op, 0)) return 0xFFFFu;
    if (!engine->StartProcess()) {
      engine->StopProcess(0);
      return engine->GetProcessStatus();
    }
    // The callback's result replaces `canceled`. One that pauses the engine and returns 1 skips
    // the wait and leads straight to StopProcess(1).
    if (during) canceled = during(engine);
    if (!canceled) qrxtest::WaitForEnd(engine, 60000);
    engine->StopProcess(canceled);
    return engine->GetProcessStatus();
  }

  static std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         ++it) {
      if (!it->is_directory(ec) || it->is_symlink(ec)) {
        out.insert(it->path().string().substr(root.size() + 1));
      }
    }
    return out;
  }

  // A file that cannot be opened reads as an empty string, the same as an empty file, so tests
  // give their files some content. Links are followed.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<std::string> LogLines(KEL_ClsManager* engine) {
    std::vector<std::string> lines;
    for (auto* node = engine->GetProcessLog()->GetOperationList()->GetHead(); node;
         node = node->GetNext()) {
      // HasLog in the action tests matches on this "description | name" form, so the separator
      // must stay the same in both.
      lines.push_back(std::string(node->GetItem()->GetDescription()) + " | " +
                      node->GetItem()->GetName());
    }
    return lines;
  }

  // Declared before user_, which is built from its address, so that it is also destroyed after it.
  KEL_QuorConfig product_;
  std::unique_ptr<KEL_QuorUserData> user_;
  // Separate directories keep the plug-in XML and the results out of the scanned source tree.
  qrxtest::TempDir plugins_, src_, dest_;
};

}  // namespace clsrun
