#pragma once
// The delete options ("Delete Options": General, Rules and Performance pages
// over one KEL_DelOperation) and the delete confirmation ("Delete"), which
// states what goes, turns red once the options say the data is wiped, and
// opens the options on the same operation. GUI thread only.
#include <QDialog>

#include <string>
#include <vector>

#include "gui/foundation/KEL_ContextView.h"
#include "gui/options/KEL_OptionsDlg.h"
#include "gui/options/KEL_OptionsTab.h"

class KEL_DelOperation;
class KEL_QuorStatusLabel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;

// Tab mask bits of the delete options. The pages always come in the order
// General, Rules, Performance.
enum : unsigned long {
  KEL_DEL_TAB_GENERAL = 0x01,
  KEL_DEL_TAB_PERF = 0x02,
  KEL_DEL_TAB_RULES = 0x04,
};

class KEL_DelOptionsTabG : public KEL_OptionsTabT<KEL_DelOperation> {
  Q_OBJECT
 public:
  KEL_DelOptionsTabG(QWidget* parent, KEL_ContextView context);
  using KEL_OptionsTabT<KEL_DelOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_DelOperation>::UpdateOperation;
  int FillDialog(KEL_DelOperation* operation) override;
  int UpdateOperation(KEL_DelOperation* operation) override;

 public slots:
  void WipeDataClicked();
  void UseFilterClicked();

 private:
  KEL_ContextView m_context;  // borrowed members
  QCheckBox* m_progress;
  QCheckBox* m_emptyDirs;
  QComboBox* m_scanning;
  QCheckBox* m_wipe;
  QComboBox* m_wipeMode;
  QCheckBox* m_useFilter;
  QLineEdit* m_filter;
};

class KEL_DelOptionsDlg : public KEL_OptionsDlgT<KEL_DelOperation> {
 public:
  // `saveButton` non-zero makes the OK button a Save button; the last int is
  // not used (callers pass 0).
  KEL_DelOptionsDlg(QWidget* parent, KEL_ContextView context, KEL_DelOperation* operation, unsigned long tabMask,
                    int saveButton, int unused);
  ~KEL_DelOptionsDlg() override = default;
};

class KEL_QuorExpDeleteDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // `buttonText` is UTF-8; `tabMask` is the options dialog's. `name`: the
  // file or folder name (its bytes as the file system gives them) when one
  // item goes, which the question then names; none for a count.
  KEL_QuorExpDeleteDlg(QWidget* parent, KEL_ContextView context, KEL_DelOperation* operation,
                       unsigned long dirCount, unsigned long fileCount, const char* buttonText,
                       unsigned long tabMask, const char* name = nullptr);
  ~KEL_QuorExpDeleteDlg() override = default;
  // Shows the question, red (error kind) when the operation wipes. 1.
  int FillDialog();
  const char* GetQuestion() const { return m_question.c_str(); }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }

 public slots:
  void AdvancedDeleteOptions();

 protected:
  int BuildSelectDescription(unsigned long dirCount, unsigned long fileCount, char* buffer,
                             size_t size);
  // The question for one item named `name` (UTF-8 for display).
  static std::string NamedQuestion(int isDirectory, const std::string& name);

 private:
  KEL_ContextView m_context;  // borrowed members
  KEL_DelOperation* m_operation;
  unsigned long m_tabMask;
  std::string m_question;
  KEL_QuorStatusLabel* m_status;
};
