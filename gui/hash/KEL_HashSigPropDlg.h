#pragma once
// The properties of one hash record: its digest in a read-only line and the
// file's own properties below it. A record whose file could not be read
// shows the error text, disabled, and no file rows. The widgets sit at
// fixed margins of 10 pixels and follow the dialog's size. GUI thread only.

#include <QDialog>

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class QLineEdit;
class QTreeWidget;
class KEL_DialogButton;
class KEL_HashReport;
struct tagKEL_HASH_RECORD;

class KEL_HashSigPropDlg : public QDialog, public KEL_Object {
 public:
  // `report` and `record` are borrowed for the constructor only; `path` is
  // the file's full path (UTF-8).
  KEL_HashSigPropDlg(QWidget* parent, uint32_t signatureType, const KEL_HashReport* report,
                     const tagKEL_HASH_RECORD* record, const std::string& path);
  ~KEL_HashSigPropDlg() override = default;

  QLineEdit* GetDigestLine() const { return m_digest; }
  QTreeWidget* GetPropertyView() const { return m_view; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceWidgets();

  uint32_t m_signatureType;
  QLineEdit* m_digest;
  QTreeWidget* m_view;
  KEL_DialogButton* m_close;
};
