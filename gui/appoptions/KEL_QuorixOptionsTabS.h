#pragma once
// Keyboard bindings of the file navigator.
//
// KEL_QuorixOptionsTabS, the "Shortcuts" page, lists the user
// configuration's bindings (command text, key) in list order, gives one
// binding another key through the capture dialog and restores the 34
// default bindings without asking. It changes the configuration in place
// while the dialog is open (its UpdateConfig does nothing): the options
// dialog works on a copy, so Cancel discards these changes too.
//
// KEL_ShortcutDlg captures one key sequence for a command, a bookmark or a
// user command. It takes the keyboard (grabbed from construction to
// destruction, and the program's own shortcuts overridden) so Escape,
// Return and Tab are captured like any other key. A press is refused when
// the sequence is the current key, or is bound to a keyboard command, a
// bookmark or a user command, checked in that order; an available sequence
// enables "Ok". GUI thread only.

#include <QDialog>

#include "gui/appoptions/KEL_QuorixOptionsDlg.h"

class KEL_QuorStatusLabel;
class QEvent;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_QuorixOptionsTabS : public KEL_QuorixOptionsTab {
  Q_OBJECT

 public:
  KEL_QuorixOptionsTabS(QWidget* parent, KEL_ContextView context);

  int FillDialog() override;
  int UpdateConfig() override { return 1; }
  QTreeWidget* GetShortcutList() const { return m_list; }
  KEL_DialogButton* GetEditButton() const { return m_edit; }
  KEL_DialogButton* GetDefaultsButton() const { return m_defaults; }

 public slots:
  void ShortcutClicked(QTreeWidgetItem* item, int column);
  void EditShortcut();
  void ResetShortcuts();

 private:
  QTreeWidget* m_list;
  KEL_DialogButton* m_edit;
  KEL_DialogButton* m_defaults;
};

class KEL_ShortcutDlg : public QDialog, public KEL_Object {
 public:
  // `commandName` and `currentKey` are UTF-8 (an empty key: none set).
  KEL_ShortcutDlg(QWidget* parent, KEL_QuorConfigUser* user, const char* commandName,
                  const char* currentKey);
  ~KEL_ShortcutDlg() override;

  // The accepted key sequence (meaningful after Accepted).
  const char* GetNewKey() const { return m_newKey; }

  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QLabel* GetHintLabel() const { return m_hint; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window system grants a grab only to a mapped window: taken again
  // once the dialog shows.
  void showEvent(QShowEvent* event) override;

 private:
  void Refuse(const QString& status);

  KEL_QuorConfigUser* m_user;  // borrowed
  // 255 bytes of text each (cut at a character boundary).
  char m_commandName[256];
  char m_currentKey[256];
  char m_newKey[256];
  KEL_QuorStatusLabel* m_status;
  QLabel* m_hint;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};
