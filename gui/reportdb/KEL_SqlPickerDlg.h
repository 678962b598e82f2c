#pragma once
// The two pickers of the hosts and owners charts: which analysed inputs
// (disks and directories) and which report labels the charts count. Both
// edit the selected flags of the chart's report list in place while the
// user clicks or presses Space; nothing is undone when the dialog is left
// by any way, and the chart counts the selected records afterwards.
//
// Every change of a row's check box (a click on the box, Space, a double
// click on the row, the buttons and the menu) goes through one handler that
// writes the record's flag, so mouse and keyboard agree. The list is
// borrowed and must outlive the dialog. GUI thread only.

#include <QDialog>
#include <QString>

#include <cstdint>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class KEL_DialogButton;
class KEL_SqlReportListEx;

class KEL_SqlPickerDlg : public QDialog {
 public:
  // The texts that tell the two pickers apart.
  struct Texts {
    const char* title;
    const char* header;
    const char* image;
    const char* selectRows;
    const char* unselectRows;
    const char* selectAll;
    const char* unselectAll;
    const char* checkMessage;
  };

  KEL_SqlPickerDlg(QWidget* parent, KEL_SqlReportListEx* list, const Texts& texts);

  // Fills the view from the list; 1.
  int FillDialog() { return UpdateList(); }
  // Clears the view and adds one row per record, in list order; 1.
  int UpdateList();
  // 1 when the dialog may close: no rows, or a record still selected; else
  // tells the user and gives 0.
  int Validate();

  // Double click: toggles the current row when it is selected.
  void ItemDoubleClicked(QTreeWidgetItem* item, int column);
  // Sets the flag of the selected rows (or of every row) to `selected`,
  // in view order; stops at a row whose record is gone.
  void SetSelectedRows(int selected);
  void SetAllRows(int selected);
  void CloseDialog();

  // The context menu of the view (owned by the caller).
  QMenu* BuildContextMenu();

  QTreeWidget* GetListView() const { return m_view; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 protected:
  void closeEvent(QCloseEvent* event) override;

  virtual int RecordCount() const = 0;
  // Record `index` in list order: its id, report count, text, flag.
  virtual uint32_t RecordId(int index) const = 0;
  virtual uint32_t RecordReports(int index) const = 0;
  virtual QString RecordText(int index) const = 0;
  virtual int RecordSelected(int index) const = 0;
  // The flag of the record with key `id`; none when there is no such record.
  virtual int* FindFlag(uint32_t id) = 0;
  virtual uint32_t SelectedCount() const = 0;

  KEL_SqlReportListEx* m_list;

 private:
  void CheckChanged(QTreeWidgetItem* item, int column);
  int SetRow(QTreeWidgetItem* item, int selected);

  Texts m_texts;
  QTreeWidget* m_view;
  KEL_DialogButton* m_selectAll;
  KEL_DialogButton* m_unselectAll;
  KEL_DialogButton* m_close;
  bool m_filling = false;
};

// A picker over one record list of the report list. `Records` tells where
// the list is, which text a row shows and how many records are selected;
// it is defined with the pickers, which are the only instances.
template <class Records>
class KEL_SqlRecordPickerDlg : public KEL_SqlPickerDlg {
 public:
  KEL_SqlRecordPickerDlg(QWidget* parent, KEL_SqlReportListEx* list, const Texts& texts);

 protected:
  int RecordCount() const final;
  uint32_t RecordId(int index) const final;
  uint32_t RecordReports(int index) const final;
  QString RecordText(int index) const final;
  int RecordSelected(int index) const final;
  int* FindFlag(uint32_t id) final;
  uint32_t SelectedCount() const final;
};

struct KEL_SqlInputRecords;
struct KEL_SqlLabelRecords;
extern template class KEL_SqlRecordPickerDlg<KEL_SqlInputRecords>;
extern template class KEL_SqlRecordPickerDlg<KEL_SqlLabelRecords>;

class KEL_SqlInputsDlg : public KEL_SqlRecordPickerDlg<KEL_SqlInputRecords> {
 public:
  KEL_SqlInputsDlg(QWidget* parent, KEL_SqlReportListEx* list);

  int UpdateInputList() { return UpdateList(); }
  void InputClicked(QTreeWidgetItem* item, int column) { ItemDoubleClicked(item, column); }
  void SelectInputs() { SetSelectedRows(1); }
  void UnselectInputs() { SetSelectedRows(0); }
  void SelectAllInputs() { SetAllRows(1); }
  void UnselectAllInputs() { SetAllRows(0); }
};

class KEL_SqlLabelsDlg : public KEL_SqlRecordPickerDlg<KEL_SqlLabelRecords> {
 public:
  KEL_SqlLabelsDlg(QWidget* parent, KEL_SqlReportListEx* list);

  int UpdateLabelList() { return UpdateList(); }
  void LabelClicked(QTreeWidgetItem* item, int column) { ItemDoubleClicked(item, column); }
  void SelectLabels() { SetSelectedRows(1); }
  void UnselectLabels() { SetSelectedRows(0); }
  void SelectAllLabels() { SetAllRows(1); }
  void UnselectAllLabels() { SetAllRows(0); }
};
