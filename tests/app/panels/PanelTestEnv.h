#pragma once
// Shared set-up of the side-panel tests: the main window built as the
// program builds it (without the event loop), with the panels' handlers
// known, and a mount table fixture whose mount points are real folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/panels/KEL_MultiView.h"
#include "app/panels/KEL_PanelHandlers.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace qrxtest {

inline void StartPanelWindow(KEL_QuorixGui* window) {
  KEL_RegisterPanelHandlers();
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  window->GetConfigUser()->SetFirstStart(0);
  window->GetConfigUser()->SetLMultiView(KEL_MVIEW_FILTERS);
  window->GetConfigUser()->SetRMultiView(KEL_MVIEW_FILTERS);
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
  // These tests log errors on purpose (a failed flush, a missing table);
  // the window's own timer then opens the message console, modally. Close
  // it whenever it shows up so that no test waits on it.
  auto* closer = new QTimer(window);
  QObject::connect(closer, &QTimer::timeout, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->windowTitle() == "Message Console") dialog->reject();
  });
  closer->start(100);
}

inline bool OpenAndWait(KEL_QuorixGui* window, const std::string& path) {
  if (!window->GetLocationController()->OpenLocation(path.c_str(), 1, 1)) return false;
  return WaitUntil([&] { return !window->IsReading(); });
}

// Mount table lines "<id> 1 <major:minor> / <point> rw - <fs> <source> rw";
// removed again with the fixture.
class MountTable {
 public:
  struct Mount {
    std::string point, fsType, source;
  };
  MountTable(const TempDir& dir, const std::vector<Mount>& mounts) {
    std::string text;
    int id = 20;
    for (const Mount& mount : mounts) {
      text += std::to_string(id) + " 1 240:" + std::to_string(id) + " / " + mount.point + " rw - " +
              mount.fsType + " " + mount.source + " rw\n";
      ++id;
    }
    file_ = dir.WriteFile("mountinfo", text);
    KEL_SetMountInfoPath(file_.c_str());
  }
  ~MountTable() { KEL_SetMountInfoPath(nullptr); }

 private:
  std::string file_;
};

inline QStringList TopTexts(QTreeWidget* panel) {
  QStringList texts;
  for (int i = 0; i < panel->topLevelItemCount(); ++i) texts << panel->topLevelItem(i)->text(0);
  return texts;
}

inline QStringList ChildTexts(QTreeWidgetItem* row) {
  QStringList texts;
  for (int i = 0; i < row->childCount(); ++i) texts << row->child(i)->text(0);
  return texts;
}

}  // namespace qrxtest
