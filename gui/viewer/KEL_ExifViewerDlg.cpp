/*
 * Shows the EXIF rows of one file in a table and lets the user change which tags are listed.
 * LoadExifTags remembers the path and fills the table through KEL_ListExifRows. CustomizeExifTags
 * edits a copy of the user configuration, takes it over, saves it and then loads the remembered
 * path again, so the table follows the new tag list.
 */
#include "gui/viewer/KEL_ExifViewerDlg.h"

#include <QFrame>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/dialogs/KEL_ExifSelectDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/viewer/KEL_ExifRows.h"
#include "platform/report/KEL_Report.h"

KEL_ExifViewerDlg::KEL_ExifViewerDlg(QWidget* parent, KEL_AppContext& context, KEL_ExifReader* reader)
    : QDialog(parent),
      m_configUser(context.GetConfigUser()),
      m_reader(reader) {
  setModal(true);
  setWindowTitle("EXIF Viewer");
  auto* layout = new QVBoxLayout(this);
  m_tree = new QTreeWidget(this);
  m_tree->setColumnCount(4);
  m_tree->setHeaderLabels({"", "Tag ID", "Tag Name", "Value"});
  m_tree->setColumnWidth(0, 22);
  m_tree->setColumnWidth(1, 80);
  m_tree->setColumnWidth(2, 140);
  KEL_MakeFlat(m_tree);
  m_tree->header()->setSectionsMovable(false);
  layout->addWidget(m_tree, 1);
  layout->addWidget(KEL_NewSunkenLine(this, 10));
  auto* customize = new KEL_DialogButton(this, "C&ustomize ...", 100);
  customize->SetSmallIcon(":/images/quor_options_16px.png");
  auto* close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(customize, &QPushButton::clicked, this, &KEL_ExifViewerDlg::CustomizeExifTags);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addLayout(KEL_MakeButtonRow({customize}, {close}, close));
  resize(460, 238);
  // The editor is started through this function object, so a replacement can supply a result
  // without a modal loop.
  m_runner = [](KEL_ExifSelectDlg& editor) { return editor.exec(); };
  close->setFocus();
}

int KEL_ExifViewerDlg::LoadExifTags(const char* path) {
  // A null path becomes an empty one, for which KEL_ListExifRows returns 0; the table is then left
  // empty.
  m_path = path ? path : "";
  m_tree->clear();
  return KEL_ListExifRows(m_reader, m_configUser, m_path.c_str(),
                          [this](unsigned long id, const char* name, const char* value) {
                            auto* item = new QTreeWidgetItem(m_tree);
                            item->setIcon(0, KEL_ImageIcon(":/images/quor_file_attr_16px.png"));
                            // The id is shown in upper-case hexadecimal without a prefix: 271
                            // appears as 10F.
                            item->setText(1, QString::number(static_cast<qulonglong>(id), 16).toUpper());
                            item->setText(2, QString::fromUtf8(name));
                            item->setText(3, QString::fromUtf8(value));
                            return true;
                          });
}

void KEL_ExifViewerDlg::CustomizeExifTags() {
  if (!m_configUser) return;
  // The editor changes only this copy, so leaving it without accepting keeps the live
  // configuration as it was.
  std::unique_ptr<KEL_QuorConfigUser> copy(m_configUser->Clone());
  if (!copy) {
    KEL_REPORT(5, "Cannot copy user configuration");
    return;
  }
  KEL_ExifSelectDlg editor(this, copy->GetExifTags(), 1);
  if (m_runner(editor) != QDialog::Accepted) return;
  // The live object takes the edited values first, because SaveConfig is called on it and not on
  // the copy.
  if (!m_configUser->SetConfig(copy.get())) {
    KEL_REPORT(5, "Cannot update user configuration");
    return;
  }
  copy.reset();
  if (!m_configUser->SaveConfig()) {
    KEL_REPORT(5, "Cannot save user configuration");
    return;
  }
  LoadExifTags(m_path.c_str());
}
