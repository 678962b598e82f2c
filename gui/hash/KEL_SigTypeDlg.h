#pragma once
// The small chooser that asks which digest a hash run computes: SHA256,
// SHA1 or MD5, starting at the type of the user's default profile. The
// caller reads the chosen index after an accepted run. GUI thread only.

#include <QDialog>

#include "platform/base/KEL_Object.h"

class QComboBox;
class KEL_DialogButton;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;

class KEL_SigTypeDlg : public QDialog, public KEL_Object {
 public:
  KEL_SigTypeDlg(QWidget* parent, KEL_QuorConfigUser* user);
  ~KEL_SigTypeDlg() override = default;

  // 0 SHA256, 1 SHA1, 2 MD5.
  int GetSignatureType() const;
  QComboBox* GetTypeBox() const { return m_types; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }

 private:
  KEL_QuorStatusLabel* m_status;
  QComboBox* m_types;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};
