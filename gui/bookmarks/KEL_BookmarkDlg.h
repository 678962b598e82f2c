#pragma once
// The dialog that names a new bookmark (add mode: no bookmark given) or
// edits the name, location and key of an existing one (edit mode).
//
// Accept refuses, in this order and each in a warning box: an empty name, a
// name longer than a bookmark holds; in edit mode a changed name that another
// bookmark has, then a location that cannot be normalised (or is too long),
// then one that does not exist ("\" is the computer root and is taken as
// is); in add mode a name that a bookmark already has. Names compare byte
// for byte, so names differing only in case are distinct.
//
// The dialog changes nothing in the configuration except a key set through
// SetShortcut, which stays set even when the dialog is then cancelled; the
// caller reads the fields after an accepted exec(). GUI thread only.

#include <QDialog>
#include <QString>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class KEL_QuorBookmark;
class KEL_QuorConfigUser;
class QLabel;
class QLineEdit;

// The name AddBookmark proposes for the current location: "Computer Home"
// at the computer root, "Disk <path>" at a disk root (`diskRoot` 1), else
// the path, a path longer than 127 bytes cut to its first 128 bytes (back to
// a UTF-8 character boundary) followed by " ...".
std::string KEL_BookmarkDefaultName(int computerRoot, int diskRoot, const char* path);

// A location as a bookmark stores it: "\" unchanged, else normalised as a
// folder. 0 when it is empty, cannot be normalised or is longer than a
// bookmark holds.
int KEL_BookmarkNormalizeLocation(const char* location, std::string* out);

class KEL_BookmarkDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // `name` and `location` are UTF-8; `bookmark` is null in add mode, where
  // the location is neither shown nor checked.
  KEL_BookmarkDlg(QWidget* parent, KEL_QuorConfigUser* user, const char* name,
                  const char* location, KEL_QuorBookmark* bookmark);
  ~KEL_BookmarkDlg() override = default;

  int IsEditMode() const { return m_bookmark != nullptr; }
  // The fields' texts as UTF-8 (read after an accepted exec()).
  std::string GetName() const;
  std::string GetLocation() const;

  QLineEdit* GetNameEdit() const { return m_nameEdit; }
  QLineEdit* GetLocationEdit() const { return m_locationEdit; }
  KEL_DialogButton* GetShortcutButton() const { return m_shortcut; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void Accept();
  void SetShortcut();

 private:
  void Refuse(const QString& text);

  KEL_QuorConfigUser* m_user;    // borrowed
  KEL_QuorBookmark* m_bookmark;  // borrowed; null in add mode
  QLabel* m_nameLabel = nullptr;
  QLineEdit* m_nameEdit = nullptr;
  QLabel* m_locationLabel = nullptr;
  QLineEdit* m_locationEdit = nullptr;
  KEL_DialogButton* m_shortcut = nullptr;
  KEL_DialogButton* m_ok = nullptr;
  KEL_DialogButton* m_cancel = nullptr;
};
