#pragma once
// The main window built offscreen as the program builds it, with the
// shipped classification plug-ins, a small fixture tree, runs of the real
// engines and a hook that records every window the launch path opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "core/tasks/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace launchrig {

inline constexpr const char* kDefaultPlugin = "Default File Classification Plugin";

// Waits until an engine left state 11 (at most two minutes).
template <class T>
uint32_t WaitEnd(T* engine) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (engine->GetProcessStatus() == KEL_STATE_RUNNING && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return engine->GetProcessStatus();
}

class Rig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(window.InitConfiguration(), 1) << "product configuration beside the test program";
    window.GetConfigUser()->SetFirstStart(0);
    ASSERT_EQ(window.InitInterface(), 1);
    // Every window the launch path runs is recorded and then answered:
    // by default options are accepted and results windows closed.
    window.SetWindowHook([this](QDialog* dialog) {
      shown.push_back(dialog->metaObject()->className());
      titles.push_back(dialog->windowTitle().toStdString());
      if (answer) {
        answer(dialog);
        return;
      }
      QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    });
    // The process dialog that follows a task is closed once its task has
    // ended, as a user would; each one closed is counted.
    poll = std::make_unique<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProcessDlg*>(QApplication::activeModalWidget());
      if (!dialog || dialog->GetTask()->IsActive()) return;
      ++progressShown;
      dialog->CloseDialog();
    });
    poll->start(20);
  }
  void TearDown() override { poll.reset(); }

  // The usual tree: two copies of one file, a single file and a text file
  // in a subfolder.
  std::string MakeTree() {
    tree.WriteFile("in/one.bin", std::string(3000, 'a'));
    tree.WriteFile("in/sub/one copy.bin", std::string(3000, 'a'));
    tree.WriteFile("in/sub/notes.txt", std::string(70, 'b'));
    tree.WriteFile("in/other.log", "c");
    return tree / "in";
  }

  qrxtest::PromptScript prompts;
  qrxtest::TempDir tree;
  KEL_QuorixGui window{nullptr};
  std::vector<std::string> shown;
  std::vector<std::string> titles;
  // Answers a window instead of the default (accept) when set.
  std::function<void(QDialog*)> answer;
  std::unique_ptr<QTimer> poll;
  int progressShown = 0;
};

}  // namespace launchrig
