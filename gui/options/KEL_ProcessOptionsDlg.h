#pragma once
// Edits one KEL_ProcessOptions record on up to four pages chosen by a mask:
// 0x01 General, 0x02 Rules (only with a rule list), 0x04 Performance, 0x08
// Error Handling, in that order.
//
// Protocol: construct, FillDialog(options), exec(); only after Accepted
// GetData(options). The rule list is edited in place by the Rules page.
// GUI thread only.
#include <QDialog>
#include <QString>
#include <QWidget>

#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_QuorixSearchRules;
class KEL_SearchRuleList;
class KEL_DialogButton;
class QComboBox;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

enum : unsigned long {
  KEL_PO_TAB_GENERAL = 0x01,
  KEL_PO_TAB_RULES = 0x02,
  KEL_PO_TAB_PERF = 0x04,
  KEL_PO_TAB_ERRORS = 0x08,
};

class KEL_ProcessOptionsTab : public QWidget, public KEL_Object {
 public:
  explicit KEL_ProcessOptionsTab(QWidget* parent) : QWidget(parent) {}
  virtual int FillDialog(KEL_ProcessOptions* options) = 0;
  virtual int UpdateOptions(KEL_ProcessOptions* options) = 0;
};

// Overwrite mode and the copy flags (metadata bits, progress, verify).
class KEL_ProcessOptionsTabG : public KEL_ProcessOptionsTab {
  Q_OBJECT
 public:
  KEL_ProcessOptionsTabG(QWidget* parent, KEL_ContextView context);
  int FillDialog(KEL_ProcessOptions* options) override;
  int UpdateOptions(KEL_ProcessOptions* options) override;
  QTreeWidget* GetFlagList() const { return m_flags; }

 public slots:
  void FlagClicked(QTreeWidgetItem* item, int column);

 private:
  QComboBox* m_overwrite;
  QTreeWidget* m_flags;
};

class KEL_ProcessOptionsTabP : public KEL_ProcessOptionsTab {
  Q_OBJECT
 public:
  KEL_ProcessOptionsTabP(QWidget* parent, KEL_ContextView context);
  int FillDialog(KEL_ProcessOptions* options) override;
  int UpdateOptions(KEL_ProcessOptions* options) override;

 public slots:
  void PerfModeChanged(int index);

 private:
  QSpinBox* m_streams;
  QComboBox* m_mode;
  QSpinBox* m_fileDelay;
  QSpinBox* m_blockDelay;
};

class KEL_ProcessOptionsTabE : public KEL_ProcessOptionsTab {
  Q_OBJECT
 public:
  KEL_ProcessOptionsTabE(QWidget* parent, KEL_ContextView context);
  int FillDialog(KEL_ProcessOptions* options) override;
  int UpdateOptions(KEL_ProcessOptions* options) override;

 private:
  QSpinBox* m_retryCount;
  QSpinBox* m_retryDelay;
  QSpinBox* m_maxPending;
};

class KEL_ProcessOptionsTabR : public KEL_ProcessOptionsTab {
 public:
  KEL_ProcessOptionsTabR(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules);
  int FillDialog(KEL_ProcessOptions* options) override;
  int UpdateOptions(KEL_ProcessOptions* options) override;

 private:
  KEL_QuorixSearchRules* m_rules;
};

class KEL_ProcessOptionsDlg : public QDialog {
 public:
  KEL_ProcessOptionsDlg(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules, const char* title,
                        unsigned long tabMask);
  ~KEL_ProcessOptionsDlg() override = default;
  // FillDialog of every page in order. 1.
  int FillDialog(KEL_ProcessOptions* options);
  // UpdateOptions of every page in order. 1.
  int GetData(KEL_ProcessOptions* options);
  QTabWidget* GetTabs() const { return m_tabs; }

 private:
  struct Page {
    KEL_ProcessOptionsTab* widget;
    QString text;
  };
  std::vector<Page> m_pages;
  QTabWidget* m_tabs;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};
