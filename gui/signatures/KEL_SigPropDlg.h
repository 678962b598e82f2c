#pragma once
// The properties of one stored file-system signature: its name, when it was
// made and every summary row its signing run stored with it. Widgets sit at
// fixed 10-pixel margins. Closes only by reject. GUI thread only.

#include <QDialog>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class QTreeWidget;
class KEL_DialogButton;
class KEL_Field;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SigDescriptorFile;

// A stored field as it reads: a text as stored, a number in digits.
std::string KEL_SigFieldText(const KEL_Field* field);

class KEL_SigPropDlg : public QDialog, public KEL_Object {
 public:
  // `descriptor` is borrowed and must outlive the dialog.
  KEL_SigPropDlg(QWidget* parent, KEL_AppContext& context, KEL_SigDescriptorFile* descriptor);
  ~KEL_SigPropDlg() override = default;

  // The rows. 1.
  int UpdateDialog();

  QTreeWidget* GetPropertyView() const { return m_view; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceWidgets();

  KEL_SigDescriptorFile* m_descriptor;
  QTreeWidget* m_view;
  KEL_DialogButton* m_close;
};
