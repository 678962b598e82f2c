/*
 * Lists the signatures of a hash manager's report and offers their properties, their folder and
 * report export. The constructor only builds the widgets; UpdateDialog then writes the summary and
 * has UpdateFileView fill the rows. Each row carries the index of its record, and the row actions
 * fetch the record from the report again through that index, so the rows must be rebuilt whenever
 * the report's records change. The manager is held as a plain pointer and may be null, in which
 * case the list stays empty.
 */
#include "gui/hash/KEL_QuorixHashDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QSizeGrip>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "core/config/libquor.h"
#include "core/hash/KEL_HashManager.h"
#include "core/hash/KEL_HashReport.h"
#include "core/hash/KEL_HashReporter.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/hash/KEL_HashSigPropDlg.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"

namespace {

// Data role in column 0 under which a row keeps its record's index in the report.
constexpr int kIndexRole = Qt::UserRole;

// Zero takes the plural too: "0 Files", "1 File", "2 Files".
const char* Plural(uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

// The view only forwards the event; the menu and its actions belong to the dialog, which knows the
// report.
void KEL_HashFileView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KEL_QuorixHashDlg::KEL_QuorixHashDlg(QWidget* parent, KEL_AppContext& /*context*/, KEL_HashManager* manager)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_manager(manager),
      m_signatureType(manager ? manager->GetSignatureType() : 0xFFFFFFFFu) {
  m_valid = 1;
  setModal(true);
  setSizeGripEnabled(true);
  const uint32_t count = m_manager ? m_manager->GetSignatureCount() : 0;
  setWindowTitle(QString::fromUtf8(KEL_QuorGetSignatureSName(m_signatureType)) + " Hash Signature" +
                 Plural(count));
  m_layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_layout->addWidget(m_status);

  m_view = new KEL_HashFileView(this, this);
  KEL_MakeFlat(m_view);
  m_view->setColumnCount(3);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setHeaderLabels({"", "File Name", "Signature"});
  // The icon column as narrow as its icon, below the style's least section.
  m_view->header()->setMinimumSectionSize(16);
  m_view->setColumnWidth(0, 22);
  m_view->setColumnWidth(1, 260);
  // A path too long for its column keeps its start and its file name.
  m_view->setTextElideMode(Qt::ElideMiddle);
  m_view->setColumnWidth(2, 10);
  m_view->header()->setSectionsMovable(false);
  // The digest takes its width, the file name the rest of the window.
  m_view->header()->setStretchLastSection(false);
  m_view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_view->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KEL_QuorixHashDlg::ItemClicked);
  m_layout->addWidget(m_view, 1);

  m_layout->addWidget(KEL_NewSunkenLine(this, 4));

  m_export = new KEL_DialogButton(this, "&Export", 68);
  m_export->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  auto* menu = new QMenu(m_export);
  connect(menu->addAction("HTML Report ..."), &QAction::triggered, this, &KEL_QuorixHashDlg::ExportHtmlReport);
  connect(menu->addAction("Text Report ..."), &QAction::triggered, this, &KEL_QuorixHashDlg::ExportTextReport);
  connect(menu->addAction("Excel CSV Report ..."), &QAction::triggered, this,
          &KEL_QuorixHashDlg::ExportCsvReport);
  m_export->setMenu(menu);
  // Stays disabled until UpdateDialog finds at least one signature.
  m_export->setEnabled(false);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  m_layout->addLayout(KEL_MakeButtonRow({m_export}, {m_close}, m_close));

  setMinimumSize(580, 302);
  KEL_ResizeResultsWindow(this);
  m_close->setFocus();
}

// Must be called to fill the window, and may be called again after the report changed, since the
// rows are cleared first. Three records give a summary beginning "3 Files, " and then the total
// size.
int KEL_QuorixHashDlg::UpdateDialog() {
  const uint32_t count = m_manager ? m_manager->GetSignatureCount() : 0;
  m_export->setEnabled(count != 0);
  char size[64] = "";
  KEL_FormatSize(m_manager ? m_manager->GetHashReport()->GetTotalSpace() : 0, size, sizeof size);
  const char* shortName = KEL_QuorGetSignatureSName(m_signatureType);
  char text[512];
  // snprintf cuts a text longer than the buffer and still terminates it.
  std::snprintf(text, sizeof text, "%lu File%s, %s - %s Hash Signature%s",
                static_cast<unsigned long>(count), Plural(count), size, shortName, Plural(count));
  m_status->SetStatusString(KEL_STATUS_INFO, text);
  return UpdateFileView();
}

int KEL_QuorixHashDlg::UpdateFileView() {
  // Deletes the row items as well, so no QTreeWidgetItem pointer may be kept across an update.
  m_view->clear();
  if (m_signatureType != 0xFFFFFFFFu)
    m_view->setHeaderLabels({"", "File Name", QString::fromUtf8(KEL_QuorGetSignatureName(m_signatureType))});
  if (!m_manager) return 1;
  KEL_HashReport* report = m_manager->GetHashReport();
  const QIcon icon = KEL_ImageIcon(":/images/quor_file_16px.png");
  const uint32_t count = report->GetSignatureCount();
  for (uint32_t i = 0; i < count; ++i) {
    tagKEL_HASH_RECORD* record = nullptr;
    if (!report->GetSignature(i, &record) || !record) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get signature - %ld", static_cast<long>(i));
      // Stopping, rather than skipping the record, keeps row i on record i, which the export of
      // selected rows relies on. The rows made so far remain and the result is still 1.
      break;
    }
    const std::string path = report->FullName(record);
    const std::string digest = report->DigestText(record);
    auto* item = new QTreeWidgetItem(m_view);
    item->setIcon(0, icon);
    item->setData(0, kIndexRole, QVariant::fromValue<qulonglong>(i));
    // Built from pointer and length as UTF-8. Bytes that are not UTF-8 are replaced in the shown
    // text, so the row's text is for display and the actions take the path from the record.
    item->setText(1, QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    item->setText(2, QString::fromStdString(digest));
  }
  if (m_view->topLevelItemCount() > 0) m_view->scrollToItem(m_view->topLevelItem(0));
  return 1;
}

// The returned menu belongs to `parent` unless the caller deletes it sooner. The actions are
// connected to this dialog whatever the parent is.
QMenu* KEL_QuorixHashDlg::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QAction* props = menu->addAction(KEL_ImageIcon(":/images/quor_file_16px.png"), "Signature Properties ...");
  connect(props, &QAction::triggered, this, &KEL_QuorixHashDlg::SignatureProperties);
  menu->addSeparator();
  QAction* open = menu->addAction(KEL_ImageIcon(":/images/dir_16px.png"), "Open File Location in Explorer ...");
  connect(open, &QAction::triggered, this, &KEL_QuorixHashDlg::OpenFileLocation);
  menu->addSeparator();
  connect(menu->addAction("Export HTML Report ..."), &QAction::triggered, this,
          &KEL_QuorixHashDlg::ExportSelectedHtmlReport);
  connect(menu->addAction("Export Text Report ..."), &QAction::triggered, this,
          &KEL_QuorixHashDlg::ExportSelectedTextReport);
  connect(menu->addAction("Export Excel CSV Report ..."), &QAction::triggered, this,
          &KEL_QuorixHashDlg::ExportSelectedCsvReport);
  // Disables the menu as a whole, so without signatures it can still open but offers no action.
  menu->setEnabled(m_manager && m_manager->GetSignatureCount() != 0);
  return menu;
}

void KEL_QuorixHashDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // Deleted on return; owned by the dialog alone, one more menu would pile up with each right
  // click. exec returns after the menu has closed, so the menu outlives the slots its actions
  // trigger.
  std::unique_ptr<QMenu> menu(BuildContextMenu(this));
  menu->exec(event->globalPos());
}

QTreeWidgetItem* KEL_QuorixHashDlg::CurrentRow() const { return KEL_HighlightedCurrent(m_view); }

// Ignores the item it is given and works on the current row, so a double click and the menu entry
// share one path.
void KEL_QuorixHashDlg::ItemClicked(QTreeWidgetItem*, int) { SignatureProperties(); }

void KEL_QuorixHashDlg::SignatureProperties() {
  QTreeWidgetItem* item = CurrentRow();
  if (!item || !m_manager) return;
  KEL_HashReport* report = m_manager->GetHashReport();
  tagKEL_HASH_RECORD* record = nullptr;
  // The stored index, not the row's text, leads back to the record. It may no longer fit a report
  // that changed since the last update, hence the check below.
  const auto index = static_cast<uint32_t>(item->data(0, kIndexRole).toULongLong());
  if (!report->GetSignature(index, &record) || !record) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "QuorHash Error", "Unable to access signature object");
    return;
  }
  // The path from the record itself, so that a name that is not UTF-8
  // still names its own file.
  KEL_HashSigPropDlg dialog(this, m_signatureType, report, record, report->FullName(record));
  // Runs until the dialog is closed, so `report` and `record` are in use only during this call.
  dialog.exec();
}

void KEL_QuorixHashDlg::OpenFileLocation() {
  QTreeWidgetItem* item = CurrentRow();
  if (!item || !m_manager) return;
  KEL_HashReport* report = m_manager->GetHashReport();
  tagKEL_HASH_RECORD* record = nullptr;
  const auto index = static_cast<uint32_t>(item->data(0, kIndexRole).toULongLong());
  if (!report->GetSignature(index, &record) || !record) return;
  // The whole folder path, however long.
  const std::string path = report->FullName(record);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // "/a/b.txt" opens "/a". For "/b.txt" the slash is at 0 and cutting there would leave an empty
  // path, so the root is named outright.
  KEL_OpenWithDesktop(slash == 0 ? std::string("/") : path.substr(0, slash));
}

// Shared by the exports of the whole report and of the highlighted rows. Returns 0 for a missing
// manager, a type above 2, no highlighted row, no file path or a failed start; otherwise the
// result of following the export.
int KEL_QuorixHashDlg::Export(uint32_t type, bool selected) {
  if (!m_manager || type > 2) return 0;
  KEL_HashReport* report = m_manager->GetHashReport();
  if (selected) {
    int highlighted = 0;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
      tagKEL_HASH_RECORD* record = nullptr;
      if (!report->GetSignature(static_cast<uint32_t>(i), &record) || !record) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get signature - %ld", static_cast<long>(i));
        return 0;
      }
      // Carries the highlight over into the records, where row i stands for record i. Rows not
      // highlighted are written as 0, which wipes the marks of an earlier export.
      record->selected = m_view->topLevelItem(i)->isSelected() ? 1 : 0;
      highlighted += record->selected;
    }
    if (highlighted == 0) return 0;
  }
  // Has to come after the loop, which reads the highlight; from here on the records hold the
  // choice.
  m_view->clearSelection();
  // Set for both kinds of export because the report outlives this call and would otherwise keep
  // the previous setting.
  report->SetExportSelected(selected ? 1 : 0);

  const KEL_PreviewExportKind& kind = KEL_PreviewExportKindOf(type);
  char path[4096] = "";
  if (!KEL_AskReportFilePath(this, kind.caption, kind.filter, path, sizeof path)) return 0;
  auto reporter = std::make_unique<KEL_HashReporter>();
  if (!reporter->StartExport(report, type, path)) return 0;
  // The reporter is lent to this call and destroyed when the method returns, so it must not be
  // used after that.
  return KEL_FollowPreviewExport(this, reporter.get());
}
