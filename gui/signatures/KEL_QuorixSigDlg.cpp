/*
 * Lists the saved file system signatures and lets the user pick one to verify, inspect, export or
 * delete. Verification is not done here: VerifySignature stores the chosen id in m_signatureId and
 * accepts the dialog, leaving the work to the caller. The other actions run while the dialog stays
 * open. Buttons, double click and context menu lead to the same slots, which act on the current
 * row. UpdateDialog has to be called to fill the list, as the constructor leaves it empty.
 */
#include "gui/signatures/KEL_QuorixSigDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "core/config/libquor.h"
#include "core/signatures/KEL_SigDescriptorList.h"
#include "core/signatures/KEL_SigExporter.h"
#include "core/signatures/KEL_SigManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/signatures/KEL_SigPropDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

// Rows carry the signature id rather than a descriptor pointer, so they hold nothing that could
// dangle when the manager's list changes.
constexpr int kIdRole = Qt::UserRole;

// A property that is absent gives an empty cell instead of an error.
QString PropsText(const KEL_SigDescriptorFile* descriptor, const char* name) {
  KEL_Field* field = nullptr;
  if (!descriptor->GetProperties()->GetFieldByName(name, &field) || !field) return {};
  return QString::fromStdString(KEL_SigFieldText(field));
}

}  // namespace

// The view receives the right click, but the menu and its actions belong to the dialog.
void KEL_SigListView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KEL_QuorixSigDlg::KEL_QuorixSigDlg(QWidget* parent, KEL_AppContext& context, KEL_SigManager* manager)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_context(context),
      m_manager(manager) {
  m_valid = 1;
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("File System Signatures");
  auto* layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_status->SetStatusString(KEL_STATUS_INFO, "Click on a Signature to Verify");
  layout->addWidget(m_status);

  m_view = new KEL_SigListView(this, this);
  KEL_MakeFlat(m_view);
  m_view->setColumnCount(6);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setHeaderLabels({"", "Date", "Time", "Files", "Space", "Signature Name"});
  // The last width is nominal, because the name column stretches over the remaining space.
  const int widths[] = {22, 80, 80, 80, 100, 10};
  for (int c = 0; c < 6; ++c) m_view->setColumnWidth(c, widths[c]);
  m_view->header()->setSectionsMovable(false);
  m_view->header()->setStretchLastSection(true);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KEL_QuorixSigDlg::ItemClicked);
  layout->addWidget(m_view, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_export = new KEL_DialogButton(this, "&Export", 68);
  m_export->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  // The button is the menu's parent and deletes it, so no separate cleanup is needed.
  auto* menu = new QMenu(m_export);
  connect(menu->addAction("HTML Report ..."), &QAction::triggered, this, &KEL_QuorixSigDlg::ExportHtmlReport);
  connect(menu->addAction("Text Report ..."), &QAction::triggered, this, &KEL_QuorixSigDlg::ExportTextReport);
  connect(menu->addAction("Excel CSV Report ..."), &QAction::triggered, this, &KEL_QuorixSigDlg::ExportCsvReport);
  m_export->setMenu(menu);
  m_verify = new KEL_DialogButton(this, "&Verify", 64);
  m_verify->SetSmallIcon(":/images/quor_ok_16px.png");
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_verify, &QPushButton::clicked, this, &KEL_QuorixSigDlg::VerifySignature);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(KEL_MakeButtonRow({m_export}, {m_verify, m_close}, m_verify));

  setMinimumSize(520, 280);
  // Opens at 520 by 280 or larger where the layout asks for it, each direction by itself: a hint
  // of 600 by 250 gives 600 by 280.
  resize(QSize(520, 280).expandedTo(sizeHint()));
}

int KEL_QuorixSigDlg::UpdateDialog() { return UpdateSignatureView(); }

int KEL_QuorixSigDlg::UpdateSignatureView() {
  // Deletes every item, so a QTreeWidgetItem pointer taken before this call must not be used after
  // it.
  m_view->clear();
  // Without a manager the list stays empty, and this still counts as success.
  if (!m_manager) return 1;
  KEL_SigDescriptorList* list = m_manager->GetSigList();
  const QIcon icon = KEL_ImageIcon(":/images/quor_file_16px.png");
  for (size_t i = 0; i < list->GetSignatureCount(); ++i) {
    KEL_SigDescriptorFile* descriptor = list->GetSignatureAt(i);
    // Skipped entries make row numbers differ from list positions, one more reason to look
    // signatures up by id.
    if (!descriptor) continue;
    const QString date = KEL_DateText(descriptor->GetDate());
    const QString time = KEL_TimeText(descriptor->GetTime());
    auto* item = new QTreeWidgetItem(m_view);
    item->setIcon(0, icon);
    item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(descriptor->GetSignatureId()));
    item->setText(1, date);
    item->setText(2, time);
    item->setText(3, PropsText(descriptor, "Total Files"));
    item->setText(4, PropsText(descriptor, "Total Space"));
    item->setText(5, QString::fromUtf8(descriptor->GetSignatureName()));
  }
  // The first row is current, so Return verifies it without a click.
  if (QTreeWidgetItem* first = m_view->topLevelItem(0)) {
    m_view->setCurrentItem(first);
    first->setSelected(true);
    m_view->scrollToItem(first);
  }
  return 1;
}

// The menu belongs to the caller; its actions are connected to this dialog's slots.
QMenu* KEL_QuorixSigDlg::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_ok_16px.png"), "Verify Signature ..."),
          &QAction::triggered, this, &KEL_QuorixSigDlg::VerifySignature);
  menu->addSeparator();
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_file_16px.png"), "Signature Properties ..."),
          &QAction::triggered, this, &KEL_QuorixSigDlg::SignatureProperties);
  menu->addSeparator();
  connect(menu->addAction("Export to HTML Format ..."), &QAction::triggered, this, &KEL_QuorixSigDlg::ExportHtmlReport);
  connect(menu->addAction("Export to Text Format ..."), &QAction::triggered, this, &KEL_QuorixSigDlg::ExportTextReport);
  connect(menu->addAction("Export to Excel CSV Format ..."), &QAction::triggered, this,
          &KEL_QuorixSigDlg::ExportCsvReport);
  menu->addSeparator();
  connect(menu->addAction(KEL_ImageIcon(":/images/file_delete_16px.png"), "Delete Signature"),
          &QAction::triggered, this, &KEL_QuorixSigDlg::DeleteSignature);
  return menu;
}

void KEL_QuorixSigDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // Owned here so that it goes away after use. With the parent alone, each right click would leave
  // another menu alive until the dialog is destroyed.
  std::unique_ptr<QMenu> menu(BuildContextMenu(this));
  // Blocks until the menu closes; the slot of a chosen action runs inside this call, while the
  // menu still exists.
  menu->exec(event->globalPos());
}

QTreeWidgetItem* KEL_QuorixSigDlg::CurrentRow() const { return KEL_HighlightedCurrent(m_view); }

// The item passed in can be ignored, since a double click has already made its row current.
void KEL_QuorixSigDlg::ItemClicked(QTreeWidgetItem*, int) { VerifySignature(); }

void KEL_QuorixSigDlg::VerifySignature() {
  QTreeWidgetItem* item = CurrentRow();
  if (!item) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select signature to verify");
    return;
  }
  // Set before accept(), so the id is in place when exec() returns to the caller.
  m_signatureId = static_cast<int32_t>(item->data(0, kIdRole).toLongLong());
  accept();
}

// Also sets m_signatureId, though the dialog stays open and is not accepted.
void KEL_QuorixSigDlg::SignatureProperties() {
  QTreeWidgetItem* item = CurrentRow();
  if (!item || !m_manager) return;
  m_signatureId = static_cast<int32_t>(item->data(0, kIdRole).toLongLong());
  KEL_SigDescriptorFile* descriptor = nullptr;
  QWidget* owner = parentWidget() ? parentWidget() : this;
  // The descriptor is fetched afresh by id, and both a failed lookup and a null result end in the
  // message.
  if (!m_manager->GetSigList()->GetSignature(m_signatureId, &descriptor) || !descriptor) {
    KEL_GuiPrompt::Message(owner, KEL_GuiPrompt::Critical, "Error", "Cannot access signature object");
    return;
  }
  KEL_SigPropDlg dialog(owner, m_context, descriptor);
  // Fills the property dialog before it is shown.
  dialog.UpdateDialog();
  dialog.exec();
}

void KEL_QuorixSigDlg::DeleteSignature() {
  QTreeWidgetItem* item = CurrentRow();
  if (!item || !m_manager) return;
  // "No" is the default button, so pressing Return at once does not delete anything.
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "Are you sure you want to delete the selected signature?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // The id is read from the item before the refresh below destroys that item. The rebuilt list
  // then makes its first row current.
  m_manager->DeleteSignature(static_cast<int32_t>(item->data(0, kIdRole).toLongLong()));
  UpdateSignatureView();
}

// Exports the current row as report type 0, 1 or 2. Returns 0 when no row is selected, the type is
// out of range, the file question is not answered or the export does not start; otherwise the
// result comes from KEL_FollowPreviewExport.
int KEL_QuorixSigDlg::Export(int32_t type) {
  QTreeWidgetItem* item = CurrentRow();
  if (!item) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select signature to export");
    return 0;
  }
  // Negative types must be stopped before the cast below, where -1 would become 4294967295.
  if (!m_manager || type < 0 || type > 2) return 0;
  const int32_t id = static_cast<int32_t>(item->data(0, kIdRole).toLongLong());
  const KEL_PreviewExportKind& kind = KEL_PatternExportKindOf(static_cast<uint32_t>(type));
  char path[4096] = "";
  if (!KEL_AskReportFilePath(this, kind.caption, kind.filter, path, sizeof path)) return 0;
  auto exporter = std::make_unique<KEL_SigExporter>();
  if (!exporter->StartExport(m_manager, id, type, path)) return 0;
  // Gets a plain pointer; the unique_ptr keeps the exporter alive until this call has returned,
  // then deletes it.
  return KEL_FollowPreviewExport(this, exporter.get());
}
