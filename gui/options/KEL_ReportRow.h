#pragma once
// The row of an options page that saves a report when a run ends: a check
// box, the report-type combo, the destination folder's edit and its browse
// button. The page owns the widgets (they are its children, made in this
// order, which is their tab order), places the row in its grid, and calls
// the row from its own slots. GUI thread only.
#include <QByteArray>
#include <QStringList>
#include <Qt>

#include <cstdint>

class KEL_BrowseButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QWidget;

// How one page's row differs from another's.
struct KEL_ReportRowLook {
  const char* checkText;  // the check box, with its mnemonic
  QStringList types;      // the combo's items, by stored report type
  int pathBytes;          // stored width of the folder
};

class KEL_ReportRow {
 public:
  KEL_ReportRow(QWidget* page, const KEL_ReportRowLook& look);

  // The check box in `column`, the combo after it, the folder edit over
  // `fileColumns` columns, then the browse button; each cell aligned so.
  void Place(QGridLayout* grid, int row, int column, int fileColumns, Qt::Alignment align) const;
  // The combo, the edit and the button while `allowed` and the box is
  // checked. The box itself is left alone.
  void EnableParts(bool allowed) const;
  // A type the combo does not offer shows as its first (and is read back
  // so).
  void Show(bool save, uint32_t type, const char* folder) const;
  bool IsChecked() const;
  uint32_t GetType() const;
  // The folder as typed, with a "/" at its end (none when empty).
  QByteArray GetFolder() const;
  // Lets the user choose the destination folder (starting in the documents
  // folder) and shows it normalised.
  void BrowseFolder() const;

  QCheckBox* GetCheckBox() const { return m_check; }
  QComboBox* GetTypeBox() const { return m_type; }
  QLineEdit* GetFolderEdit() const { return m_folder; }
  KEL_BrowseButton* GetBrowseButton() const { return m_browse; }

 private:
  QWidget* m_page;
  int m_pathBytes;
  QCheckBox* m_check;
  QComboBox* m_type;
  QLineEdit* m_folder;
  KEL_BrowseButton* m_browse;
};
