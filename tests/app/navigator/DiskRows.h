#pragma once
// The computer root's disk list with rows of the test's own: a writable
// local disk ("/") and a read-only one ("/boot"), whatever disks the
// machine has, and a disk row selected as a click selects it.

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <cstdio>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "platform/disk/KEL_DiskVolume.h"

namespace qrxtest {

// The two disks; FillDiskList keeps pointing at them, so they must outlive
// the rows.
inline std::vector<tagKEL_DISK_VOLUME> WritableAndReadOnlyDisks() {
  std::vector<tagKEL_DISK_VOLUME> disks(2);
  for (int i = 0; i < 2; ++i) {
    disks[i].kind = KEL_VOLUME_LOCAL;
    disks[i].valid = disks[i].ready = 1;
    disks[i].readOnly = i;
    std::snprintf(disks[i].rootPath, sizeof disks[i].rootPath, "%s", i ? "/boot" : "/");
    disks[i].serial = 1000u + static_cast<uint32_t>(i);
  }
  return disks;
}

// Selects disk row `row` (none for -1) and recounts, as a click does.
inline void SelectDiskRow(KEL_QuorixGui* window, int row) {
  QAbstractItemView* tree = window->GetTreeWidget();
  tree->clearSelection();
  window->GetSelection()->ClearSelection(1, 0);
  if (row < 0) return;
  const QModelIndex index = tree->model()->index(row, 0);
  tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  window->GetSelection()->TreeItemSelected();
}

}  // namespace qrxtest
