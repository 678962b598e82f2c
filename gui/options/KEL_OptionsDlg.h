#pragma once
// The frame of every engine's options dialog: a modal dialog with a tab
// widget whose pages a tab mask chose, kept in a list in the order the
// dialog added them, an OK and a Cancel button below.
//
// Protocol of every caller: construct on the stack, FillDialog(op),
// exec(), and only after Accepted UpdateOperation(op). Pages that edit a
// list in place (rules, size actions) change the operation at once; the
// rest reach it only through UpdateOperation.
//
// OK either accepts straight away or runs the validating Accept: every
// page's Validate in list order, stopping at the first page that refuses
// (it has told the user why; the current tab stays as it is). A dialog
// with its own OK check overrides Accept. GUI thread only.
#include <QDialog>
#include <QString>

#include "gui/options/KEL_OptionsTab.h"

class KEL_DialogButton;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;

class KEL_OptionsDlg : public QDialog {
  Q_OBJECT
 public:
  // What OK is connected to.
  enum OkAction { KEL_OK_ACCEPTS, KEL_OK_VALIDATES };

  // A modal dialog titled `title` with an empty tab widget and no buttons
  // yet; `minimumSize` is its size at the default font (it grows with it).
  KEL_OptionsDlg(QWidget* parent, const QString& title, QSize minimumSize);
  ~KEL_OptionsDlg() override = default;

  // Adds `page` (built with GetTabs() as parent) as the next tab with its
  // caption (UTF-8, may carry a mnemonic) and icon (a resource path), and
  // appends it to the page list. Returns the page.
  KEL_OptionsTab* AddPage(KEL_OptionsTab* page, const char* caption, const char* icon);
  // Builds the button row once the pages are in: OK with `okText` (UTF-8,
  // may carry a mnemonic), its small icon when `okIcon` is not null and at
  // least `okWidth` wide; Cancel 60 wide. OK takes the focus and is the
  // default button.
  void AddButtons(const char* okText, const char* okIcon, int okWidth, OkAction action);
  // The shared Performance and Exclude pages of an engine's options, each
  // when asked for, in that order.
  void AddPerformanceExcludePages(KEL_ContextView context, bool performance, bool exclude);
  // The button row of an engine's options: "&Save" with the disk icon when
  // the dialog edits a saved command (`save`), else "&OK"; OK accepts.
  void AddOkOrSaveButtons(bool save);

  // The two walks over the page list (no page is validated). 1.
  int FillTabs(void* operation) { return OptionsDlgFillTabs(m_pages, operation); }
  int UpdateTabs(void* operation) { return OptionsDlgUpdateTabs(m_pages, operation); }
  // Validate of each page in list order; 0 at the first that refuses (the
  // rest are not asked), else 1.
  int ValidateTabs();

  QTabWidget* GetTabs() const { return m_tabs; }
  const KEL_OptionsPageList& GetPages() const { return m_pages; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  // The validating OK: accept() when every page agrees.
  virtual void Accept();

 private:
  QVBoxLayout* m_layout;
  QTabWidget* m_tabs;
  KEL_OptionsPageList m_pages;
  KEL_DialogButton* m_ok = nullptr;
  KEL_DialogButton* m_cancel = nullptr;
};

// The frame over one engine's operation class.
template <class Operation>
class KEL_OptionsDlgT : public KEL_OptionsDlg {
 public:
  using KEL_OptionsDlg::KEL_OptionsDlg;
  int FillDialog(Operation* operation) { return FillTabs(static_cast<void*>(operation)); }
  int UpdateOperation(Operation* operation) { return UpdateTabs(static_cast<void*>(operation)); }
};

// Helpers of the pages' edits and choosers.
//
// An edit that takes at most `chars` characters and `bytes` bytes of UTF-8
// (the stored field's width without its terminator), so nothing typed is
// cut when the operation keeps it.
void KEL_LimitOptionEdit(QLineEdit* edit, int chars, int bytes);
// Shows a stored text whole: the character limit widens to a longer stored
// text, so an untouched page writes back what it read.
void KEL_ShowOptionText(QLineEdit* edit, const char* text, int chars, int bytes);
// The documents folder the choosers start in; empty (after a report) when
// it cannot be had.
QString KEL_OptionsStartFolder();
// A chosen path normalised (`flag` 1 a folder, 0 a file); empty when it
// cannot be.
QString KEL_OptionsNormalized(const QString& chosen, int flag);
// A chosen program as a command line run as typed: the path alone, or
// single-quoted (a quote inside written '\'') when it holds a blank or a
// character the shell would read.
QString KEL_CommandLineForProgram(const QString& path);
