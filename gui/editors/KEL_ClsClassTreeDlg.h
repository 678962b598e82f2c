#pragma once
// "Select File Class or Class Group": the user picks one installed
// classification plug-in with fixed classes, walks its group tree one level
// at a time (a double click descends, Up ascends) and selects a group or a
// class. The caller receives the plug-in name, the group's full name (its
// levels each introduced by the character 4), the class name (empty for a
// group) and the bare name to show.
//
// The dialog loads the chosen plug-in's file into a plug-in object of its
// own and shows what that file holds now. Tree items keep the names' bytes;
// every lookup goes by name through the loaded plug-in. GUI thread only.
#include <QDialog>

#include "core/classify/KEL_ClsModule.h"
#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_ClsClassGroup;
class KEL_ClsModuleInfo;
class KEL_DialogButton;
class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_ClsClassTreeDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // Item types of the tree's rows.
  static constexpr int kClassItem = 1001;
  static constexpr int kGroupItem = 1002;
  // Size of each result buffer of GetData.
  static constexpr size_t kResultSize = 256;

  // Fills the plug-in choice (plug-ins with fixed classes only) and shows
  // the top level of the first one.
  KEL_ClsClassTreeDlg(QWidget* parent, KEL_ContextView context);
  ~KEL_ClsClassTreeDlg() override;

  // After exec() returned 1: plug-in name, group full name, class name and
  // display text into four buffers of kResultSize bytes, each emptied first.
  // 1 for a selected group or class; 0 when nothing fitting is selected or a
  // name does not fit its buffer (never cut).
  int GetData(char* moduleName, char* groupName, char* className, char* displayName);

  QComboBox* GetModuleBox() const { return m_modules; }
  QTreeWidget* GetTree() const { return m_tree; }
  QLabel* GetPathLabel() const { return m_path; }
  KEL_DialogButton* GetUpButton() const { return m_up; }
  KEL_DialogButton* GetSelectButton() const { return m_select; }

 public slots:
  // A double click: a group becomes the current level; a class does nothing.
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ModuleChanged(int index);
  void GoUp();
  // Select: closes with a selected group or class of an installed plug-in.
  void Accept();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Selection {
    std::string module;
    std::string group;    // full name
    std::string cls;
    std::string display;
  };
  // The selection's four texts; 0 after a report or message when there is
  // none, it is no longer in the plug-in, or a text does not fit.
  int BuildSelection(Selection* out, bool tell);
  void FillTree();
  // The current level's group of that name (bytes compared exactly).
  KEL_ClsClassGroup* FindGroup(const std::string& name) const;
  // The installed header named by the plug-in choice.
  KEL_ClsModuleInfo* CurrentHeader() const;

  KEL_ContextView m_context;  // borrowed members
  KEL_ClsModule m_module;
  KEL_ClsClassGroup* m_group = nullptr;  // into m_module; null: the top level
  int m_filling = 0;
  QComboBox* m_modules;
  QTreeWidget* m_tree;
  QLabel* m_path;
  KEL_DialogButton* m_up;
  KEL_DialogButton* m_select;
  KEL_DialogButton* m_cancel;
};
