#pragma once
// The rule condition dialog ("Advanced File Search Criteria"): the user picks
// one of the 22 kinds of file matching rule from a list and edits its
// condition in an editor widget shown under the list. The dialog never
// creates or deletes rules: after exec() returned 1 the caller takes the
// editor (GetRuleWidget) and lets it write into a rule of its list.
//
// Also here: the protocol every editor widget follows, the factory that
// makes the editor of a rule kind, and the small "Select File Attributes"
// dialog of the attribute editor. GUI thread only.
#include <QDialog>
#include <QWidget>

#include <functional>

#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_SearchRule;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// Base of every rule editor widget.
class KEL_QuorixRuleWidget : public QWidget {
 public:
  KEL_QuorixRuleWidget(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  ~KEL_QuorixRuleWidget() override = default;

  unsigned long GetRuleType() const { return m_ruleType; }

  // Checks the input; an incomplete one gets a message box and 0. Base: 1.
  virtual int Validate();
  // Writes the widget's values into `rule`: 1, or 0 on failure (the rule
  // may then be partly written). A rule of another class than the editor's
  // gives 0 with a report.
  virtual int UpdateSearchRule(KEL_SearchRule* rule) = 0;
  // Shows the rule in the widget: 1, or 0 when it holds an operator the
  // widget cannot show (the widget then stays as it was).
  virtual int UpdateWidget(KEL_SearchRule* rule) = 0;

 protected:
  // The information box of Validate and UpdateSearchRule ("Message", one
  // OK button, over the editor's parent widget). 0, for `return Refuse(..)`.
  int Refuse(const QString& text);
  // Reports a rule of the wrong class. 0.
  int WrongRule(const char* editor);

  KEL_ContextView m_context;  // borrowed members

 private:
  unsigned long m_ruleType;
};

// Makes the editor of a rule kind.
class KEL_QuorixSearchRuleFact : public KEL_Object {
 public:
  explicit KEL_QuorixSearchRuleFact(KEL_ContextView context);
  ~KEL_QuorixSearchRuleFact() override = default;

  // The editor of `ruleType` with `parent` as its Qt parent; null after a
  // report for a type no editor edits (0, 19, 20, above 24).
  KEL_QuorixRuleWidget* CreateWidget(QWidget* parent, unsigned long ruleType);

  // Tests put in their own editors: while a hook is set, each CreateWidget
  // asks it first and takes its editor when it returns one (null: the
  // usual editor). An empty function removes the hook.
  using CreateHook = std::function<KEL_QuorixRuleWidget*(QWidget* parent, unsigned long ruleType)>;
  static void SetCreateHook(CreateHook hook);

 private:
  KEL_ContextView m_context;  // borrowed members
};

class KEL_QuorixSearchRuleDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // Opens on the first kind ("Search Files Categorized As") and its editor.
  KEL_QuorixSearchRuleDlg(QWidget* parent, KEL_ContextView context);
  ~KEL_QuorixSearchRuleDlg() override = default;

  // Selects the row of the rule's kind and shows the rule in a new editor
  // of that kind. 0 when no row has the rule's type (nothing changes).
  int FillDialog(KEL_SearchRule* rule);
  // The current editor (a child of the dialog); null when there is none.
  KEL_QuorixRuleWidget* GetRuleWidget() const { return m_editor; }
  QTreeWidget* GetKindList() const { return m_kinds; }

 public slots:
  // A click on a row: a fresh editor of that row's kind, also on the row
  // already selected. Moving with the keyboard changes the selection only.
  void RuleTypeSelected(QTreeWidgetItem* item, int column);
  // Ok: accepts when the editor's input is complete.
  void Accept();

 private:
  KEL_QuorixSearchRuleFact m_factory;
  QVBoxLayout* m_layout;
  QTreeWidget* m_kinds;
  QFrame* m_line1;
  KEL_QuorixRuleWidget* m_editor = nullptr;
  QFrame* m_line2;
  bool m_sized = false;  // the first size was given
};

// "Select File Attributes": eleven check boxes, one per attribute bit.
class KEL_AttrSelectDlg : public QDialog {
 public:
  explicit KEL_AttrSelectDlg(QWidget* parent);
  ~KEL_AttrSelectDlg() override = default;

  // Checks the box of every bit set in `mask` (other bits are ignored). 1.
  int SetAttributes(unsigned long mask);
  // The OR of the checked boxes' bits (0 when none is checked). 1.
  int GetAttributes(unsigned long* mask) const;
  QCheckBox* GetBox(int index) const { return m_boxes[index]; }

  static constexpr int kBoxCount = 11;
  // Caption (with its mnemonic) and bit of each box, in box order.
  struct Box {
    const char* caption;
    unsigned long bit;
  };
  static const Box kBoxes[kBoxCount];

 private:
  QCheckBox* m_boxes[kBoxCount];
};
