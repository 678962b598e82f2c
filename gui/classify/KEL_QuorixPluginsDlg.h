#pragma once
// "File Classification": the user picks the installed classification
// plug-in a classification run will use (every mode, in installed order)
// and may edit the operation's advanced options from here.
//
// The advanced options change the operation as soon as their dialog is
// confirmed, whatever this dialog's own outcome; the plug-in choice reaches
// the operation only through GetData. Rows keep the plug-in names' bytes.
//
// Protocol: construct on the stack, optionally UpdateDialog(op), exec(); on
// 1 GetData. The configurations and the operation are borrowed. GUI thread
// only.
#include <QDialog>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_ClsOperation;
class KEL_DialogButton;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_QuorixPluginsDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // `acceptText` (UTF-8, may carry a mnemonic) and `acceptIcon` (a resource
  // path) make the accept button: "&Classify" or "&Save".
  KEL_QuorixPluginsDlg(QWidget* parent, KEL_AppContext& context, KEL_ClsOperation* operation,
                       const char* acceptText, const char* acceptIcon);
  ~KEL_QuorixPluginsDlg() override = default;

  // Selects the row named exactly as the operation's plug-in (bytes, case
  // counts) and gives the list the focus, also without a match. 1.
  int UpdateDialog(KEL_ClsOperation* operation);
  // The selected plug-in's name into the operation. 0 without a selected
  // row (the operation untouched).
  int GetData(KEL_ClsOperation* operation);
  // Empties the buffer, then copies the selected name with its zero. 0
  // without a selected row, or when the name does not fit `size` (the
  // buffer stays empty).
  int GetData(char* buffer, unsigned long size);

  QTreeWidget* GetList() const { return m_list; }
  KEL_DialogButton* GetOptionsButton() const { return m_options; }
  KEL_DialogButton* GetAcceptButton() const { return m_accept; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void Accept();
  // The classification options dialog with every page, over the operation.
  void AdvancedOptions();
  void PluginClicked(QTreeWidgetItem* item, int column);

 protected:
  // Refills the list from the installed plug-ins. 1.
  int UpdateModuleList();

 private:
  // The selected row's name bytes; false without a selected current row.
  bool SelectedName(std::string* name) const;
  void AcceptWithTitle(const char* title);

  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_list;
  KEL_DialogButton* m_options;
  KEL_DialogButton* m_accept;
  KEL_DialogButton* m_cancel;
  KEL_AppContext& m_context;       // borrowed
  KEL_QuorConfigUser* m_user;      // borrowed
  KEL_ClsOperation* m_operation;   // borrowed
};
