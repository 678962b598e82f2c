#pragma once
// A form of up to eight labelled one-line edits with Ok and Cancel, for the
// places that need one to a few texts (a name, a display name, a path).
// GUI thread only.

#include <QDialog>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class KEL_DialogButton;

inline constexpr unsigned long KEL_ENTRY_MAX = 8;
// Bytes of the buffers GetData fills.
inline constexpr size_t KEL_ENTRY_DATA_SIZE = 256;

class KEL_EntryDlg : public QDialog {
  Q_OBJECT

 public:
  // `title` is UTF-8. With `required` every entry must be filled and the
  // form cannot be cancelled.
  KEL_EntryDlg(QWidget* parent, const char* title, int required);

  // Appends an entry labelled `label` holding `value` (may be none). 0 when
  // eight entries exist.
  int AddEntry(const char* label, const char* value);
  // Entry `id`'s text as UTF-8 in `buffer` (KEL_ENTRY_DATA_SIZE bytes, cut at
  // a character boundary). 0 for an id that names no entry or no buffer.
  int GetData(unsigned long id, char* buffer);
  int SetData(unsigned long id, const char* text);
  // Sets the least size to 350 × (34·n + 64); a larger font grows it.
  int SetGeometry();
  // A required form cannot be cancelled, by Escape or by closing either.
  void reject() override;

  unsigned long GetCount() const { return m_count; }
  QLineEdit* GetEdit(unsigned long id) const { return id < m_count ? m_edits[id] : nullptr; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void Accept();

 private:
  QVBoxLayout* m_layout;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
  QLineEdit* m_edits[KEL_ENTRY_MAX] = {};
  QLabel* m_labels[KEL_ENTRY_MAX] = {};
  unsigned long m_count = 0;
  int m_required;
};
