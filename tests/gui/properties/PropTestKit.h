#pragma once
// Helpers of the properties dialog tests: tab titles, the painted strip,
// row icons and an injected disk table.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/foundation/KEL_DialogButtons.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_FilePropTab.h"
#include "gui/properties/KEL_SelectScout.h"
#include "platform/text/KEL_Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace qrxtest {

// A user configuration and a folder for each test.
class PropFixture : public ::testing::Test {
 protected:
  KEL_QuorConfigUser config{nullptr};
  TempDir dir;
};

inline QStringList TabTitles(const KEL_FilePropDlg& dlg) {
  QStringList titles;
  QTabWidget* tabs = dlg.GetTabWidget();
  for (int i = 0; tabs && i < tabs->count(); ++i) titles << KEL_PlainButtonText(tabs->tabText(i));
  return titles;
}

inline QImage StripImage(const KEL_FilePropDlg& dlg) {
  return dlg.GetStatusStrip()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QImage Painted(unsigned long kind, long percent, const std::string& text) {
  return KEL_PaintStatusStrip(kind, percent, text.c_str()).toImage().convertToFormat(
      QImage::Format_ARGB32);
}

// True when the row's icon shows the image at `resource`.
inline bool HasIcon(const QTreeWidgetItem* item, const char* resource) {
  const QImage shown =
      item->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage expected = QImage(resource).convertToFormat(QImage::Format_ARGB32);
  return !expected.isNull() && shown == expected;
}

// Column `column` of every row of a page, in order.
inline std::vector<std::string> Column(const KEL_FilePropTab* page, int column) {
  std::vector<std::string> texts;
  QTreeWidget* list = page->GetList();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    texts.push_back(list->topLevelItem(i)->text(column).toStdString());
  }
  return texts;
}

// The value of the row named `name`; "<none>" when there is none.
inline std::string Value(const KEL_FilePropTab* page, const std::string& name) {
  QTreeWidget* list = page->GetList();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(1).toStdString() == name) {
      return list->topLevelItem(i)->text(2).toStdString();
    }
  }
  return "<none>";
}

inline QTreeWidgetItem* Row(const KEL_FilePropTab* page, const std::string& name) {
  QTreeWidget* list = page->GetList();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(1).toStdString() == name) return list->topLevelItem(i);
  }
  return nullptr;
}

// Disks of a test: each path's disk is the longest listed disk name it
// starts with; the disk roots are the listed names themselves.
struct DiskTable {
  std::map<std::string, tagKEL_DISK_VOLUME> volumes;

  void Add(const std::string& disk, uint64_t total, uint64_t free, int readOnly = 0) {
    tagKEL_DISK_VOLUME volume{};
    volume.valid = volume.ready = 1;
    volume.totalBytes = total;
    volume.freeBytes = free;
    volume.readOnly = readOnly;
    KEL_StrnCpy(volume.rootPath, disk.c_str(), sizeof volume.rootPath);
    volumes[disk] = volume;
  }

  KEL_FilePropServices Services(KEL_FilePropServices services = {}) const {
    services.isDiskRoot = [this](const char* path) { return volumes.count(path) ? 1 : 0; };
    services.diskName = [this](const char* path, std::string* disk) {
      std::string best;
      for (const auto& entry : volumes) {
        const std::string& name = entry.first;
        const std::string p(path);
        if (p.compare(0, name.size(), name) == 0 &&
            (p.size() == name.size() || p[name.size()] == '/' || name == "/") &&
            name.size() > best.size()) {
          best = name;
        }
      }
      if (best.empty()) return 0;
      *disk = best;
      return 1;
    };
    services.volumeInfo = [this](const char* disk, tagKEL_DISK_VOLUME* volume) {
      auto found = volumes.find(disk);
      if (found == volumes.end()) return 0;
      *volume = found->second;
      return 1;
    };
    return services;
  }
};

// Waits until the Statistics page's scan ended and its timer showed it.
inline bool ScanShown(const KEL_FilePropDlg& dlg) {
  KEL_FilePropTab* page = dlg.GetPage(KEL_PROPTAB_STATISTICS);
  return page && WaitUntil([&] {
           return page->GetScout() && page->GetScout()->State() != KEL_SCOUT_RUNNING &&
                  !page->IsTiming();
         });
}

}  // namespace qrxtest
