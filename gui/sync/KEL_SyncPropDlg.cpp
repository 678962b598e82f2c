/*
 * Explains one synchronisation action in a modal dialog, and does all its work in the constructor:
 * the status label takes the action's description, then a switch on the action type decides
 * whether a side gets a path row or a placeholder. AddRow asks FormatModified for the time on
 * disk, and an empty time doubles as the sign that nothing was found there. Report and action are
 * read during construction and not kept.
 */
#include "gui/sync/KEL_SyncPropDlg.h"

#include <QBoxLayout>
#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>

#include <cstdio>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionPath.h"
#include "core/sync/KEL_SyncReport.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/dir/KEL_FileInfo.h"
#include "gui/foundation/KEL_ValueText.h"

KEL_SyncPropDlg::KEL_SyncPropDlg(QWidget* parent, KEL_SyncReport* report,
                                 tagKEL_SYNC_ACTION* action)
    : QDialog(parent) {
  setModal(true);
  setWindowTitle("Synchronization Action Properties");
  auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout->setSpacing(10);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_status->SetStatusString(KEL_STATUS_INFO, KEL_SyncReport::GetActionDescription(action));
  layout->addWidget(m_status);

  m_list = new QTreeWidget(this);
  m_list->setColumnCount(3);
  KEL_MakeFlat(m_list);
  m_list->setHeaderLabels({"", "File Name", "Last Modified"});
  m_list->header()->setSectionsMovable(false);
  m_list->setColumnWidth(0, 80);
  m_list->setColumnWidth(1, 180);
  layout->addWidget(m_list, 1);

  auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
  row->addStretch(1);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(m_close);
  layout->addLayout(row);

  // Without an action the list stays empty. For a creation or deletion the side that lacks the
  // entry gets the placeholder directly, with no look at the disk; a file update checks both
  // sides.
  if (action) {
    const char* name = action->name;
    switch (action->type) {
      case KEL_SYNC_UPDATE_DEST:
      case KEL_SYNC_UPDATE_SOURCE:
        AddRow("Source", KEL_SyncFilePath(report, action->sourceId, name), 1);
        AddRow("Destination", KEL_SyncFilePath(report, action->destId, name), 1);
        break;
      case KEL_SYNC_CREATE_SOURCE_DIR:
        AddMissing("Source");
        AddRow("Destination", KEL_SyncDirPath(report, action->destId), 0);
        break;
      case KEL_SYNC_CREATE_DEST_DIR:
        AddRow("Source", KEL_SyncDirPath(report, action->sourceId), 0);
        AddMissing("Destination");
        break;
      case KEL_SYNC_DELETE_DEST:
        AddMissing("Source");
        AddRow("Destination", KEL_SyncFilePath(report, action->destId, name), 1);
        break;
      case KEL_SYNC_DELETE_DEST_DIR:
        AddMissing("Source");
        AddRow("Destination", KEL_SyncDirPath(report, action->destId), 0);
        break;
      default:
        break;
    }
  }
  m_close->setFocus();
  resize(QSize(420, 200).expandedTo(sizeHint()));
}

// An empty path and a failed lookup give the same empty text, and AddRow relies on that.
std::string KEL_SyncPropDlg::FormatModified(const std::string& path) {
  tagKEL_FILE_INFO info{};
  if (path.empty() || !KEL_GetFileInfo(path.c_str(), &info)) return std::string();
  return KEL_DateTimeText(info.times.modified).toStdString();
}

void KEL_SyncPropDlg::AddRow(const char* side, const std::string& path, int checkExists) {
  const std::string time = FormatModified(path);
  // File rows pass 1, so a file whose time cannot be read is listed as missing. Folder rows pass 0
  // and keep their path beside an empty time.
  if (checkExists && time.empty()) {
    AddMissing(side);
    return;
  }
  // Constructing the item with the tree as its parent appends it and gives the tree ownership.
  auto* item = new QTreeWidgetItem(m_list);
  item->setText(0, side);
  item->setText(1, QFile::decodeName(QByteArray::fromStdString(path)));
  item->setText(2, QString::fromLatin1(time.c_str()));
}

void KEL_SyncPropDlg::AddMissing(const char* side) {
  auto* item = new QTreeWidgetItem(m_list);
  item->setText(0, side);
  item->setText(1, "Does not exist");
}
