/*
 * Shows what a verification found, one row per change, and leads from there to a changed file's
 * properties or to a saved report. The constructor builds the widgets and the count line but no
 * rows, so UpdateDialog must run to fill the table. A row keeps only the index of its change, and
 * ChangeClicked asks the engine's output for that index again, so the output must stay the same
 * between filling and clicking. The report menu works apart from the table, with the manager and
 * the signature id alone.
 */
#include "gui/signatures/KEL_SigChangeListDlg.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>

#include "core/signatures/KEL_SigDescriptorFile.h"
#include "core/signatures/KEL_SigExporter.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigOutput.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/dir/KEL_FileProperties.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// Holds the change's index in the engine's output. It can differ from the row number, as
// UpdateChangeView skips null entries: with entry 1 null, row 1 carries index 2.
constexpr int kChangeRole = Qt::UserRole;

// A type other than 0 and 1 is shown by its number: 7 gives "Unknown Change (7)". The longest
// text, for -2147483648, has 28 characters and fits the buffer.
QString ChangeTypeText(int32_t type) {
  if (type == 0) return "Content Changed";
  if (type == 1) return "File Is Missing";
  char text[64];
  std::snprintf(text, sizeof text, "Unknown Change (%ld)", static_cast<long>(type));
  return text;
}

}  // namespace

KEL_SigReportMenu::KEL_SigReportMenu(QWidget* parent, KEL_QuorConfigUser* user, KEL_SigManager* manager,
                                     int32_t signatureId)
    : QMenu(parent), m_parent(parent), m_user(user), m_manager(manager), m_signatureId(signatureId) {
  m_valid = 1;
  connect(addAction("Save HTML Report"), &QAction::triggered, this, &KEL_SigReportMenu::SaveHtmlReport);
  connect(addAction("Save Excel CSV Report"), &QAction::triggered, this, &KEL_SigReportMenu::SaveCsvReport);
  connect(addAction("Save ASCII Text Report"), &QAction::triggered, this, &KEL_SigReportMenu::SaveTextReport);
}

// Returns 0 without a manager, for a type outside 0 to 2, when no path is obtained or when the
// export does not start; else what following the export returns. The range is checked before the
// cast, which would turn -1 into 4294967295.
int KEL_SigReportMenu::Save(int32_t type) {
  if (!m_manager || type < 0 || type > 2) return 0;
  const KEL_PreviewExportKind& kind = KEL_PatternExportKindOf(static_cast<uint32_t>(type));
  char path[4096] = "";
  if (!KEL_AskReportFilePath(m_parent, kind.caption, kind.filter, path, sizeof path)) return 0;
  auto reporter = std::make_unique<KEL_SigReporter>();
  if (!reporter->StartExport(m_manager, m_signatureId, type, path)) return 0;
  // The reporter is only lent to this call and is destroyed after it returns.
  return KEL_FollowPreviewExport(m_parent, reporter.get());
}

KEL_SigChangeListDlg::KEL_SigChangeListDlg(QWidget* parent, KEL_QuorConfigUser* user,
                                           KEL_SigManager* manager, KEL_SigDescriptorFile* descriptor)
    : QDialog(parent), m_user(user), m_manager(manager) {
  m_valid = 1;
  setModal(true);
  setWindowTitle("Change List");
  auto* layout = new QVBoxLayout(this);

  const KEL_SigOutput* output = manager ? manager->GetOutput() : nullptr;
  const size_t count = output ? output->GetChangeCount() : 0;
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  char text[128];
  // Written once, when the dialog is built; UpdateDialog refreshes the rows but not this line. One
  // change reads "1 Change Detected", none reads "0 Changes Detected".
  std::snprintf(text, sizeof text, "%ld Change%s Detected", static_cast<long>(count), count == 1 ? "" : "s");
  m_status->SetStatusString(KEL_STATUS_PROGRESS, text);
  layout->addWidget(m_status);

  m_view = new QTreeWidget(this);
  KEL_MakeFlat(m_view);
  m_view->setColumnCount(3);
  m_view->setHeaderLabels({"", "Change Type", "File Name"});
  // The icon column as narrow as its icon, below the style's least section.
  m_view->header()->setMinimumSectionSize(16);
  m_view->setColumnWidth(0, 20);
  m_view->setColumnWidth(1, 120);
  // The icon and the change type take their contents' width, the file
  // name the rest; a path too long for it keeps its start and its name.
  m_view->setTextElideMode(Qt::ElideMiddle);
  // The resize that changes the room for the columns arrives at the viewport, not at the dialog,
  // hence the filter. m_view is already set here, as eventFilter reads it.
  m_view->viewport()->installEventFilter(this);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KEL_SigChangeListDlg::ChangeClicked);
  layout->addWidget(m_view, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_save = new KEL_DialogButton(this, "&Save Report ...", 110);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  // Without a descriptor the menu carries -1 as its signature id.
  m_menu = new KEL_SigReportMenu(this, user, manager, descriptor ? descriptor->GetSignatureId() : -1);
  m_save->setMenu(m_menu);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(KEL_MakeButtonRow({m_save}, {m_close}, m_close));

  setMinimumSize(460, 240);
  // Opens, as every results window, at a size that shows full paths.
  KEL_ResizeResultsWindow(this);
  m_close->setFocus();
}

int KEL_SigChangeListDlg::UpdateDialog() { return UpdateChangeView(); }

int KEL_SigChangeListDlg::UpdateChangeView() {
  m_view->clear();
  const KEL_SigOutput* output = m_manager ? m_manager->GetOutput() : nullptr;
  if (!output) return 1;
  const QIcon icon = KEL_ImageIcon(":/images/quor_action_16px.png");
  for (size_t i = 0; i < output->GetChangeCount(); ++i) {
    const KEL_SigChange* change = output->GetChange(i);
    if (!change) continue;
    auto* item = new QTreeWidgetItem(m_view);
    item->setIcon(0, icon);
    item->setData(0, kChangeRole, QVariant::fromValue<qulonglong>(i));
    item->setText(1, ChangeTypeText(change->changeType));
    // For display only: bytes that are not valid UTF-8 become replacement characters here, so
    // ChangeClicked takes the path from the change itself, not from the row.
    item->setText(2, QString::fromUtf8(change->fullPath.data(), static_cast<qsizetype>(change->fullPath.size())));
  }
  KEL_FitColumns(m_view, 2, 1);
  return 1;
}

// Hands the event on after fitting the columns, so the view still handles its own resize.
bool KEL_SigChangeListDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == m_view->viewport()) KEL_FitColumns(m_view, 2, 1);
  return QDialog::eventFilter(watched, event);
}

// Ignores the item it is given and takes the current one, which must also be selected.
void KEL_SigChangeListDlg::ChangeClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_view->currentItem();
  if (!item || !item->isSelected()) return;
  const KEL_SigOutput* output = m_manager ? m_manager->GetOutput() : nullptr;
  const KEL_SigChange* change = output ? output->GetChange(item->data(0, kChangeRole).toULongLong()) : nullptr;
  if (!change) return;
  if (change->changeType == 1) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "This item indicates that a previously existed file is missing.");
    return;
  }
  // A file whose properties cannot be read (gone since) opens nothing.
  KEL_PropertyList fields;
  // Serves as a test only; the fields read here are not used afterwards.
  if (!KEL_GetFileProperties(change->fullPath.c_str(), &fields)) return;
  KEL_FilePropDlg dialog(this, m_user);
  if (dialog.Init(change->fullPath.c_str(), 0) == 1) dialog.exec();
}
