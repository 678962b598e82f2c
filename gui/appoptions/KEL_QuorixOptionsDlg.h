#pragma once
// The application options dialog: the user configuration's settings on up
// to six pages chosen by a tab mask. Pages are always added in this order,
// whatever bits are set: 0x01 General, 0x02 Shortcuts, 0x04 E-Mail, 0x08
// Database, 0x10 Proxy, 0x20 Advanced.
//
// Protocol: construct on a KEL_QuorConfigUser::Clone of the live
// configuration, FillDialog, exec(); only when that returned Accepted call
// UpdateConfig, then SetConfig the clone onto the live configuration and
// save it. Some pages (Shortcuts) change the configuration they are given
// while the dialog is open, so Cancel discards everything only because the
// dialog works on a copy.
//
// "Save" asks each page to validate itself in list order; the first page
// that refuses has told the user why, comes to the front and keeps the
// dialog open. GUI thread only.

#include <QDialog>
#include <QString>
#include <QWidget>

#include "gui/foundation/KEL_ContextView.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_QuorConfigUser;
class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QPushButton;

enum : unsigned long {
  KEL_QO_TAB_GENERAL = 0x01,
  KEL_QO_TAB_SHORTCUTS = 0x02,
  KEL_QO_TAB_EMAIL = 0x04,
  KEL_QO_TAB_DATABASE = 0x08,
  KEL_QO_TAB_PROXY = 0x10,
  KEL_QO_TAB_ADVANCED = 0x20,
  KEL_QO_TAB_ALL = 0x3F,
};

// The page base. Validate: 1 when the page's values may be saved, 0 after
// the page told the user what is wrong. FillDialog shows the configuration's
// values, UpdateConfig writes the page's values back; both return 1.
//
// The configuration stores its texts in fields of 255 bytes (folders 4095)
// and cuts a longer text when it is copied back or loaded; so a page
// refuses a text whose UTF-8 form does not fit, naming the field, rather
// than let a password or a host name change silently.
class KEL_QuorixOptionsTab : public QWidget, public KEL_Object {
 public:
  // The page reads and writes the view's user configuration.
  KEL_QuorixOptionsTab(QWidget* parent, KEL_ContextView context);
  ~KEL_QuorixOptionsTab() override = default;

  virtual int Validate() { return 1; }
  virtual int FillDialog() = 0;
  virtual int UpdateConfig() = 0;

 protected:
  // 1 when the edit's text fits `maxBytes` as UTF-8; else 0 after the
  // warning "<field> is too long (at most N bytes)." with the edit focused.
  int CheckTextLength(QLineEdit* edit, const char* field, size_t maxBytes);

  KEL_ContextView m_context;  // borrowed members
};

class KEL_QuorixOptionsDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // The view's members are borrowed and outlive the dialog; the pages edit
  // the view's user configuration (the clone, see above).
  KEL_QuorixOptionsDlg(QWidget* parent, KEL_ContextView context, unsigned long tabMask);
  ~KEL_QuorixOptionsDlg() override;

  int FillDialog() { return FillAllTabs(); }
  int FillAllTabs();
  // Every page's UpdateConfig in list order; their results are not looked
  // at. 1.
  int UpdateConfig();

  QTabWidget* GetTabWidget() const { return m_tabs; }
  QPushButton* GetSaveButton() const { return m_save; }
  QPushButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void Accept();

 private:
  struct PageEntry {
    KEL_QuorixOptionsTab* page;  // a Qt child of the tab widget
    QString text;
  };
  void AddPage(KEL_QuorixOptionsTab* page, const char* text, const char* icon);

  KEL_ContextView m_context;  // borrowed members
  QTabWidget* m_tabs;
  KEL_List<PageEntry*> m_pages;
  QPushButton* m_save;
  QPushButton* m_cancel;
};

// "Advanced": task limit, error limits, data folder and error-log folder.
class KEL_QuorixOptionsTabA : public KEL_QuorixOptionsTab {
  Q_OBJECT

 public:
  KEL_QuorixOptionsTabA(QWidget* parent, KEL_ContextView context);

  // Refuses an empty data folder and one that does not exist once
  // normalised; the error-log folder is not checked.
  int Validate() override;
  int FillDialog() override;
  // Folder texts are stored as typed, not normalised.
  int UpdateConfig() override;

  QSpinBox* GetMaxTaskCount() const { return m_maxTasks; }
  QSpinBox* GetMaxTotalErrors() const { return m_maxTotal; }
  QSpinBox* GetMaxConsErrors() const { return m_maxCons; }
  QLineEdit* GetDataDirEdit() const { return m_dataDir; }
  QCheckBox* GetSaveLogsBox() const { return m_saveLogs; }
  QLineEdit* GetLogsDirEdit() const { return m_logsDir; }
  KEL_DialogButton* GetDataDirButton() const { return m_dataBrowse; }
  KEL_DialogButton* GetLogsDirButton() const { return m_logsBrowse; }

 public slots:
  void BrowseDataDirectory();
  void SaveProcessLogsClicked();
  void BrowseProcessLogsDirectory();

 private:
  // Lets the user pick a folder and puts it, normalised, into `edit`.
  void BrowseInto(QLineEdit* edit, const char* caption);

  QSpinBox* m_maxTasks;
  QSpinBox* m_maxTotal;
  QSpinBox* m_maxCons;
  QLineEdit* m_dataDir;
  KEL_DialogButton* m_dataBrowse;
  QCheckBox* m_saveLogs;
  QLineEdit* m_logsDir;
  KEL_DialogButton* m_logsBrowse;
};
