#pragma once
// The on/off options of the user configuration ("AdvancedOptions": one
// field per option, named by its display text, valued "1" or "0") as a
// check list, in two views:
//   KEL_QuorixOptionsTabG, the "General" page of the options dialog, lists
//     every option in stored order;
//   KEL_FirstStartDlg, shown once at the first start, lists the options its
//     caller adds and writes them back however it was closed (the caller
//     calls UpdateConfig whatever exec() returned, then saves).
// A row is checked when the option's value, read as a decimal number, is
// not 0; writing back stores "1" or "0" through SetAdvancedOption, by the
// row's name, and skips names the configuration no longer holds. A
// double-click flips the selected row. GUI thread only.

#include <QDialog>

#include "gui/appoptions/KEL_QuorixOptionsDlg.h"

class KEL_QuorStatusLabel;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_QuorixOptionsTabG : public KEL_QuorixOptionsTab {
  Q_OBJECT

 public:
  KEL_QuorixOptionsTabG(QWidget* parent, KEL_ContextView context);

  int FillDialog() override;
  int UpdateConfig() override;
  QTreeWidget* GetOptionList() const { return m_list; }

 public slots:
  void OptionClicked(QTreeWidgetItem* item, int column);

 private:
  QTreeWidget* m_list;
};

class KEL_FirstStartDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // The rows show and write the view's user configuration.
  KEL_FirstStartDlg(QWidget* parent, KEL_ContextView context);

  // 1 when a row for the option `key` was added; 0 when the configuration
  // has no such option.
  int AddOption(const char* key);
  int UpdateConfig();
  QTreeWidget* GetOptionList() const { return m_list; }

 public slots:
  void OptionClicked(QTreeWidgetItem* item, int column);

 private:
  KEL_ContextView m_context;  // borrowed members
  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_list;
  KEL_DialogButton* m_save;
};
