#pragma once
// The pages of the engines' option dialogs. A dialog keeps its pages in the
// order it added them and walks them: FillDialog shows the operation,
// UpdateOperation writes the page back, Validate (when the dialog asks)
// refuses values after telling the user why.
//
// The operation travels untyped; pages of one engine derive from
// KEL_OptionsTabT over that engine's operation class, the shared pages below
// see it as the common KEL_Operation. GUI thread only.
#include <QString>
#include <QWidget>

#include <vector>

#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_Operation;
class KEL_QuorixSearchRules;
class KEL_SearchRuleList;
class QComboBox;
class QSpinBox;
class QTreeWidget;

class KEL_OptionsTab : public QWidget, public KEL_Object {
 public:
  explicit KEL_OptionsTab(QWidget* parent) : QWidget(parent) {}
  ~KEL_OptionsTab() override = default;
  virtual int Validate() { return 1; }
  virtual int FillDialog(void* operation) = 0;
  virtual int UpdateOperation(void* operation) = 0;
};

// `Base` is KEL_OptionsTab or a shared page derived from it.
template <class Operation, class Base = KEL_OptionsTab>
class KEL_OptionsTabT : public Base {
 public:
  using Base::Base;
  virtual int FillDialog(Operation* operation) = 0;
  virtual int UpdateOperation(Operation* operation) = 0;
  int FillDialog(void* operation) override { return FillDialog(static_cast<Operation*>(operation)); }
  int UpdateOperation(void* operation) override {
    return UpdateOperation(static_cast<Operation*>(operation));
  }
};

// One page of an options dialog as the dialog lists it: the page (owned by
// the dialog's tab widget) and its tab caption.
struct KEL_OptionsPage {
  KEL_OptionsTab* widget;
  QString caption;
};
using KEL_OptionsPageList = std::vector<KEL_OptionsPage>;

// The two walks every tabbed options dialog runs over its pages, in list
// order, handing each page the operation untyped. Neither validates a page
// nor stops at a page's result; both return 1.
int OptionsDlgFillTabs(const KEL_OptionsPageList& pages, void* operation);
int OptionsDlgUpdateTabs(const KEL_OptionsPageList& pages, void* operation);

// "Exclude Directories": the folders a run skips, one field per folder in
// the operation's "ExcludeDirs" object (name = path, value empty).
class KEL_OptionsTabE : public KEL_OptionsTab {
  Q_OBJECT
 public:
  KEL_OptionsTabE(QWidget* parent, KEL_ContextView context);
  int FillDialog(void* operation) override;
  int UpdateOperation(void* operation) override;
  QTreeWidget* GetDirList() const { return m_list; }

 public slots:
  void AddExcludeDir();
  void DeleteExcludeDir();

 private:
  void AddRow(const QString& path);

  QTreeWidget* m_list;
};

// Threads, speed and the two delays of the operation's process options.
class KEL_OptionsTabP : public KEL_OptionsTab {
  Q_OBJECT
 public:
  KEL_OptionsTabP(QWidget* parent, KEL_ContextView context);
  int FillDialog(void* operation) override;
  int UpdateOperation(void* operation) override;

 public slots:
  void PerfModeChanged(int index);

 private:
  QSpinBox* m_threads;
  QComboBox* m_mode;
  QSpinBox* m_fileDelay;
  QSpinBox* m_blockDelay;
};

// The rule list the operation runs with, edited in place by the rule widget.
class KEL_OptionsTabR : public KEL_OptionsTab {
 public:
  KEL_OptionsTabR(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules, const char* caption);
  int FillDialog(void* operation) override;
  int UpdateOperation(void* operation) override;
  KEL_QuorixSearchRules* GetRuleWidget() const { return m_rules; }

 private:
  KEL_QuorixSearchRules* m_rules;
};

// Applies a performance preset to the two delay boxes: the values of the
// mode's row (file, block) and the enabled state (only manual control).
void KEL_ApplyPerfPreset(int mode, const int presets[4][2], QSpinBox* fileDelay,
                         QSpinBox* blockDelay);
