#pragma once
// The file category picker of the hosts and owners charts: browses the
// merged classification results of each plug-in the analysis loaded (one
// report per plug-in) and gives back a group or a class of one group.
//
// The chart keeps its category as four texts (plug-in name, group path,
// class name, display text); SetData presets the picker from the first
// three, GetData gives all four back after Select (or "All File
// Categories" after Clear). A group path is the group's full name: each
// level's name after the byte 4. Plug-in, group and class names are UTF-8
// and compared byte for byte; only the combo box preset ignores letter case.
//
// The reports are borrowed and must outlive the dialog; the picker changes
// only the order of their groups and classes (largest first). GUI thread
// only.

#include <QDialog>
#include <QString>

#include <string>

#include "core/classify/KEL_ClsSqlSummary.h"

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class KEL_ClsReport;
class KEL_ClsResultsGroup;
class KEL_ClsResultsModule;
class KEL_DialogButton;

class KEL_SqlClassDlg : public QDialog {
 public:
  // Row types of the category list.
  enum { kClassRow = 1001, kGroupRow = 1002 };  // QTreeWidgetItem::UserType + 1, + 2

  KEL_SqlClassDlg(QWidget* parent, const KEL_ClsSqlSummary::Reports* reports);

  // Fills the plug-in box and moves to the category; 1 when it could, 0
  // when the plug-in's report or a group of the path is missing (the picker
  // stays usable either way).
  int SetData(const char* pluginName, const char* groupPath, const char* className);
  // The chosen category; 1, or 0 when nothing usable is chosen (all four
  // texts empty then).
  int GetData(std::string* pluginName, std::string* groupPath, std::string* className,
              std::string* displayText);

  int FillPluginList();
  int UpdateCategoryView();

  // Slots.
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ModuleChanged(int index);
  void GoUp();
  void Accept();
  void ClearSelection();

  // -1 when built, 1 after Select, 0 after Clear.
  int GetResult() const { return m_result; }
  QComboBox* GetPluginBox() const { return m_plugins; }
  QTreeWidget* GetListView() const { return m_view; }
  QLabel* GetSpaceLabel() const { return m_space; }
  QLabel* GetFilesLabel() const { return m_files; }
  KEL_DialogButton* GetUpButton() const { return m_up; }
  KEL_DialogButton* GetSelectButton() const { return m_select; }
  KEL_DialogButton* GetClearButton() const { return m_clear; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }
  KEL_ClsResultsGroup* GetOpenGroup() const { return m_group; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KEL_ClsReport* FindReport(const QString& pluginName) const;
  // The sub-group of the open group (or top-level group) of that name.
  KEL_ClsResultsGroup* FindShownGroup(const std::string& name) const;
  void OpenModule(KEL_ClsReport* report);
  void SetOpenGroup(KEL_ClsResultsGroup* group);

  const KEL_ClsSqlSummary::Reports* m_reports;
  KEL_ClsResultsModule* m_module = nullptr;
  KEL_ClsResultsGroup* m_group = nullptr;
  int m_result = -1;
  bool m_filling = false;

  QComboBox* m_plugins;
  QTreeWidget* m_view;
  QLabel* m_space;
  QLabel* m_files;
  KEL_DialogButton* m_up;
  KEL_DialogButton* m_select;
  KEL_DialogButton* m_clear;
  KEL_DialogButton* m_cancel;
};
