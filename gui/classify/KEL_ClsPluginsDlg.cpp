/*
 * Shows the user's classification plug-ins in a list and lets the user add, delete and export them
 * or open a web page about them. The tree is only a view: FillPluginList rebuilds it from the
 * module list of the user configuration, and a row keeps the plug-in's name, by which the actions
 * look the module up again. Adding and deleting change that list, refill the tree and save the
 * configuration at once, so closing the dialog has nothing left to commit. Buttons and context
 * menu lead to the same slots.
 */
#include "gui/classify/KEL_ClsPluginsDlg.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

#include "core/classify/KEL_ClsClass.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptFiles.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// Column 1 keeps the name's stored bytes beside the shown text: a name that
// is not valid UTF-8 still finds its plug-in.
constexpr int kNameRole = Qt::UserRole;
// Size of the stack buffers for paths; a helper whose path call fails returns an empty string,
// which callers must test for.
constexpr size_t kPathSize = 4096;

// One opener shared by all dialogs of the process, created on first use. It is returned by
// reference so that SetAddressOpener can replace it; while it is empty, ShowInfo uses the
// desktop's own handler.
std::function<bool(const QString&)>& AddressOpener() {
  static std::function<bool(const QString&)> opener;
  return opener;
}

// The chooser's answer as the file system's bytes, normalised (`folder` 1
// for a folder, which may end in "/"); empty when it cannot be.
std::string Normalised(const QString& path, int folder) {
  // encodeName gives the bytes the file system uses, which need not be UTF-8. AddPlugin and
  // DoExportPlugins use decodeName for the opposite direction when they pass the start folder to a
  // chooser.
  const QByteArray bytes = QFile::encodeName(path);
  char out[kPathSize];
  if (!KEL_NormalizePath(bytes.constData(), out, sizeof(out), folder)) return {};
  return out;
}

std::string DocumentsFolder() {
  char dir[kPathSize];
  if (!KEL_GetUserDir(dir, sizeof(dir))) return {};
  return dir;
}

}  // namespace

// The tree has no menu of its own and hands the event to the dialog, whose slots work on the
// selection.
void KEL_ClsPluginTree::contextMenuEvent(QContextMenuEvent* event) {
  if (m_dialog) m_dialog->ShowContextMenu(event);
}

// Only builds and connects the widgets. The list stays empty until FillPluginList is called.
KEL_ClsPluginsDlg::KEL_ClsPluginsDlg(QWidget* parent, KEL_AppContext& context)
    : QDialog(parent), m_config(context.GetConfig()), m_user(context.GetConfigUser()) {
  setWindowTitle("Manage Classification Plugins");
  setModal(true);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);

  m_tree = new KEL_ClsPluginTree(this, this);
  // Column 0 holds the icon, 1 the name and 2 the author; FillPluginList and RowName rely on these
  // positions.
  KEL_SetUpManagerList(m_tree, {"", "Classification Plugin", "Author"}, {22, 280, 80});
  layout->addWidget(m_tree, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_add = new KEL_DialogButton(this, "&Add", 60);
  m_add->SetSmallIcon(":/images/quor_add_16px.png");
  m_delete = new KEL_DialogButton(this, "&Delete", 68);
  m_delete->SetSmallIcon(":/images/file_delete_16px.png");
  m_exportXml = new KEL_DialogButton(this, "Export &XML", 76);
  m_exportQzn = new KEL_DialogButton(this, "Export &QZN", 76);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  layout->addLayout(
      KEL_MakeButtonRow({m_add, m_delete, m_exportXml, m_exportQzn}, {m_close}, m_close));

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_ClsPluginsDlg::ItemClicked);
  connect(m_add, &QPushButton::clicked, this, &KEL_ClsPluginsDlg::AddPlugin);
  connect(m_delete, &QPushButton::clicked, this, &KEL_ClsPluginsDlg::DeletePlugins);
  connect(m_exportXml, &QPushButton::clicked, this, &KEL_ClsPluginsDlg::ExportPluginsXml);
  connect(m_exportQzn, &QPushButton::clicked, this, &KEL_ClsPluginsDlg::ExportPluginsQzn);
  // Close accepts because changes are saved as they are made, so there is nothing to cancel.
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  setMinimumSize(480, 222);
  // Opens at 480 by 222, or larger in either direction when the layout asks for more.
  resize(QSize(480, 222).expandedTo(sizeHint()));
  m_close->setFocus();
}

// Clearing first destroys the old rows and with them the selection, so item pointers must not be
// kept across a call. Without a user configuration or a module list the tree stays empty, and the
// result is still 1.
int KEL_ClsPluginsDlg::FillPluginList() {
  m_tree->clear();
  if (!m_user) return 1;
  KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_user);
  for (auto* node = list ? list->GetHead() : nullptr; node; node = node->GetNext()) {
    const KEL_ClsModuleInfo* header = node->GetItem();
    if (!header) continue;
    auto* item = new QTreeWidgetItem(m_tree);
    item->setIcon(0, KEL_ImageIcon(QString(":/images/%1").arg(QString::fromUtf8(header->GetIconName()))));
    item->setText(1, QString::fromUtf8(header->GetModuleName()));
    // QByteArray copies the bytes, so the row does not point into the module list and its name
    // stays usable after the module is deleted.
    item->setData(1, kNameRole, QByteArray(header->GetModuleName()));
    item->setText(2, QString::fromUtf8(header->GetModuleAuthor()));
  }
  return 1;
}

std::string KEL_ClsPluginsDlg::RowName(const QTreeWidgetItem* item) {
  return item->data(1, kNameRole).toByteArray().toStdString();
}

std::vector<std::string> KEL_ClsPluginsDlg::SelectedNames() const {
  // Tree order, as the user sees it (selectedItems() gives the order of
  // selecting).
  std::vector<std::string> names;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item->isSelected()) names.push_back(RowName(item));
  }
  return names;
}

bool KEL_ClsPluginsDlg::HasSelection() const {
  const QTreeWidgetItem* current = m_tree->currentItem();
  return current && current->isSelected();
}

// Removes one trailing slash before joining, so "base" and "base/" both give
// "base/classification_plugins.html". A null page counts as an empty one.
QString KEL_ClsPluginsDlg::InfoAddress(const char* productPage) {
  QString address = QString::fromUtf8(productPage ? productPage : "");
  if (address.endsWith('/')) address.chop(1);
  return address + "/classification_plugins.html";
}

// Applies to dialogs already open as well, since the opener is looked up at the time of use.
// Passing an empty function restores the desktop's handler.
void KEL_ClsPluginsDlg::SetAddressOpener(std::function<bool(const QString&)> opener) {
  AddressOpener() = std::move(opener);
}

void KEL_ClsPluginsDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) { ShowInfo(); }

// Reached by a double click and from the menu. The address comes from the configuration alone, so
// it is the same whichever row is selected.
void KEL_ClsPluginsDlg::ShowInfo() {
  if (!m_config) return;
  const QString address = InfoAddress(m_config->GetProductPageUrl());
  const bool opened = AddressOpener() ? AddressOpener()(address)
                                      : QDesktopServices::openUrl(QUrl(address));
  if (!opened) KEL_REPORT(4, "Cannot open %s", address.toUtf8().constData());
}

// Imports the chosen files one by one. An empty choice returns before anything changes; otherwise
// the tree is refilled and the configuration saved once after the loop, even if some files were
// refused.
void KEL_ClsPluginsDlg::AddPlugin() {
  if (!m_user) return;
  const QStringList files =
      KEL_GetOpenFileNames(this, "Select Plugins to Add", QFile::decodeName(DocumentsFolder().c_str()),
                           "XML Plugins (*.xml);;QZN Plugins (*.qzn)");
  if (files.isEmpty()) return;
  KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_user);
  if (!list) return;
  for (const QString& file : files) {
    const std::string path = Normalised(file, 0);
    if (path.empty()) {
      KEL_REPORT(5, "Invalid plugin file - %s", file.toUtf8().constData());
      continue;
    }
    // A refused file does not stop the others; the list reports its cause.
    list->ImportModule(m_config, m_user, path.c_str());
  }
  FillPluginList();
  m_user->SaveConfig();
}

void KEL_ClsPluginsDlg::DeletePlugins() {
  if (!m_user) return;
  if (!HasSelection()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select one or more plugins to delete.");
    return;
  }
  // No is the default button, so pressing Enter without reading does not delete. Any answer other
  // than Yes ends here, before the list is touched.
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "Are you sure you want to delete the selected plugins?",
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_user);
  if (!list) return;
  int changed = 0;
  // The names are copied out of the tree before the first deletion, so the loop depends neither on
  // the rows nor on the modules being removed.
  for (const std::string& name : SelectedNames()) {
    KEL_ClsModuleInfo* header = nullptr;
    if (!list->GetModule(name.c_str(), &header) || !header) {
      KEL_REPORT(5, "Invalid plugin name - %s", name.c_str());
      break;
    }
    // A protected plug-in is reported and skipped while the rest of the selection goes on; a name
    // that is no longer in the list ends the loop instead.
    if (header->IsProtected()) {
      KEL_REPORT(5, "Cannot delete protected plugin - %s", header->GetModuleName());
      continue;
    }
    if (list->DeleteModule(name.c_str())) changed = 1;
  }
  // A batch stopped by a vanished name still records the plug-ins it
  // removed: their files are gone, so the saved list must not name them.
  FillPluginList();
  if (changed) m_user->SaveConfig();
}

void KEL_ClsPluginsDlg::ExportPluginsXml() { DoExportPlugins(kExportXml); }

void KEL_ClsPluginsDlg::ExportPluginsQzn() { DoExportPlugins(kExportQzn); }

// Returns the number of files written, 0 when it stops early. Protected plug-ins, refused names
// and failed loads or exports are skipped and not counted: three selected with one protected gives
// 2 if the others succeed. A name missing from the list ends the loop, but files already written
// still count.
int KEL_ClsPluginsDlg::DoExportPlugins(int format) {
  if (!m_user) return 0;
  if (!HasSelection()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select one or more plugins to export.");
    return 0;
  }
  const std::string documents = DocumentsFolder();
  if (documents.empty()) {
    KEL_REPORT(5, "Cannot get user directory");
    return 0;
  }
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(
      this, "Select Destination Directory", QFile::decodeName(documents.c_str()));
  if (chosen.isEmpty()) return 0;
  const std::string folder = Normalised(chosen, 1);
  if (folder.empty()) {
    KEL_REPORT(5, "Invalid directory - %s", chosen.toUtf8().constData());
    return 0;
  }
  // Any format other than kExportXml is handled as QZN, here and in the export call below; a third
  // format would need both places changed.
  const char* extension = format == kExportXml ? "xml" : "qzn";
  KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_user);
  if (!list) return 0;
  // One module object serves the whole loop, so a pass must load its plug-in before exporting.
  KEL_ClsModule module(m_user);
  int written = 0;
  for (const std::string& name : SelectedNames()) {
    KEL_ClsModuleInfo* header = nullptr;
    if (!list->GetModule(name.c_str(), &header) || !header) {
      KEL_REPORT(5, "Invalid module name - %s", name.c_str());
      break;
    }
    if (header->IsProtected()) {
      KEL_REPORT(5, "Cannot export protected plugin - %s", header->GetModuleName());
      continue;
    }
    // The name becomes a file name in the chosen folder: one that could
    // name another place ("..", a "/") is refused.
    if (!KEL_ClsIsValidName(header->GetModuleName())) {
      KEL_REPORT(5, "Invalid plugin name - %s", header->GetModuleName());
      continue;
    }
    // A failed load skips the export, so no file is written under this name from whatever the
    // object holds.
    if (!module.Load(header->GetFileName())) continue;
    // Folder "/out" and module "abc" give "/out/abc.xml" or "/out/abc.qzn". A folder that ends in
    // "/" yields a double slash, which Linux reads as one.
    const std::string target = folder + "/" + header->GetModuleName() + "." + extension;
    const int ok = format == kExportXml ? module.ExportXml(target.c_str())
                                        : module.Export(target.c_str());
    if (ok) ++written;
  }
  FillPluginList();
  return written;
}

// Creates a new menu with each call. The dialog is its parent, but the caller should delete it
// after use, as ShowContextMenu does, or menus pile up until the dialog is destroyed.
QMenu* KEL_ClsPluginsDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(KEL_ImageIcon(":/images/quor_web_16px.png"), "View More &Info ...", this,
                  &KEL_ClsPluginsDlg::ShowInfo);
  menu->addSeparator();
  menu->addAction("Export To &XML Format ...", this, &KEL_ClsPluginsDlg::ExportPluginsXml);
  menu->addAction("Export To &QZN Format ...", this, &KEL_ClsPluginsDlg::ExportPluginsQzn);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/file_delete_16px.png"), "&Delete Plugins", this,
                  &KEL_ClsPluginsDlg::DeletePlugins);
  return menu;
}

int KEL_ClsPluginsDlg::ShowContextMenu(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // exec returns only after the menu has closed and the chosen slot has run, so the menu can be
  // deleted right afterwards. Without an event the menu opens at the mouse pointer.
  menu->exec(event ? event->globalPos() : QCursor::pos());
  delete menu;
  return 1;
}
