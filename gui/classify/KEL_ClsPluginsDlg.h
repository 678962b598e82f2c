#pragma once
// "Manage Classification Plugins": the user's installed classification
// plug-ins with name and author. Plug-in files are installed from here,
// installed plug-ins removed, and copies exported as XML or as native
// plug-in files; the product's page about plug-ins opens from the menu.
//
// Every action finds a plug-in again by its row's name (the stored bytes,
// compared exactly), so a row whose plug-in went away meanwhile is reported
// instead of acted on. Protected plug-ins (the product's own) are neither
// removed nor exported. Installing and removing change the user's plug-in
// list at once and save the user configuration at the end of the action.
//
// Protocol: construct, FillPluginList, exec(). The context's configurations
// are borrowed. GUI thread only.
#include <QDialog>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_ClsPluginsDlg;
class KEL_DialogButton;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class QContextMenuEvent;
class QMenu;

// The plug-in tree: hands its context menu to the dialog.
class KEL_ClsPluginTree : public QTreeWidget {
 public:
  KEL_ClsPluginTree(QWidget* parent, KEL_ClsPluginsDlg* dialog)
      : QTreeWidget(parent), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_ClsPluginsDlg* m_dialog;
};

class KEL_ClsPluginsDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // Export formats of DoExportPlugins.
  enum { kExportQzn = 0, kExportXml = 1 };

  KEL_ClsPluginsDlg(QWidget* parent, KEL_AppContext& context);
  ~KEL_ClsPluginsDlg() override = default;

  // Clears and refills the rows from the installed plug-ins, in list order. 1.
  int FillPluginList();
  // Writes a copy of every selected plug-in into a folder the user picks,
  // as "<folder>/<name>.xml" (kExportXml) or "<folder>/<name>.qzn" (any
  // other value). The number of files written.
  int DoExportPlugins(int format);
  // The row menu, opened at the event's place. 1.
  int ShowContextMenu(QContextMenuEvent* event);
  // The menu ShowContextMenu opens (tests answer it without a real popup).
  QMenu* BuildContextMenu();
  // The address of the product's page about plug-ins: the product page with
  // exactly one "/" before "classification_plugins.html".
  static QString InfoAddress(const char* productPage);
  // Opens an address with the desktop (tests put in their own). An empty
  // one restores the desktop's.
  static void SetAddressOpener(std::function<bool(const QString&)> opener);

  QTreeWidget* GetTree() const { return m_tree; }
  KEL_DialogButton* GetAddButton() const { return m_add; }
  KEL_DialogButton* GetDeleteButton() const { return m_delete; }
  KEL_DialogButton* GetExportXmlButton() const { return m_exportXml; }
  KEL_DialogButton* GetExportQznButton() const { return m_exportQzn; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ShowInfo();
  void AddPlugin();
  void DeletePlugins();
  void ExportPluginsXml();
  void ExportPluginsQzn();

 private:
  // The current row is selected (the actions' precondition).
  bool HasSelection() const;
  static std::string RowName(const QTreeWidgetItem* item);
  // The selected rows' names in tree order.
  std::vector<std::string> SelectedNames() const;

  KEL_QuorConfig* m_config;      // borrowed
  KEL_QuorConfigUser* m_user;    // borrowed
  KEL_ClsPluginTree* m_tree = nullptr;
  KEL_DialogButton* m_add = nullptr;
  KEL_DialogButton* m_delete = nullptr;
  KEL_DialogButton* m_exportXml = nullptr;
  KEL_DialogButton* m_exportQzn = nullptr;
  KEL_DialogButton* m_close = nullptr;
};
