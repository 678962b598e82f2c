/*
 * Shows one record's digest above a two-column list of its file's properties. The constructor does
 * all the reading: it decides whether the record is readable, fills the digest line, and only then
 * asks for the properties, so nothing is refreshed later. There is no layout object; PlaceWidgets
 * computes the geometry, once at construction and again on each resize event.
 */
#include "gui/hash/KEL_HashSigPropDlg.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

#include "core/config/libquor.h"
#include "core/hash/KEL_HashReport.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "platform/dir/KEL_FileProperties.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kErrorText = "!!! Error Accessing File !!!";
constexpr int kMargin = 10;

}  // namespace

KEL_HashSigPropDlg::KEL_HashSigPropDlg(QWidget* parent, uint32_t signatureType,
                                       const KEL_HashReport* report,
                                       const tagKEL_HASH_RECORD* record, const std::string& path)
    : QDialog(parent), m_signatureType(signatureType) {
  m_valid = 1;
  setModal(true);
  setWindowTitle(QString::fromUtf8(KEL_QuorGetSignatureName(signatureType)) + " Properties");

  // A record with a digest or a link's target shows it; anything else could
  // not be read.
  const bool readable = record && report && (record->status == 1 || record->status == KEL_HASH_LINK_STATUS);
  m_digest = new QLineEdit(this);
  m_digest->setReadOnly(true);
  if (readable) {
    m_digest->setText(QString::fromStdString(report->DigestText(record)));
    // Setting the text leaves the cursor at its end; moving it back shows the start of a digest
    // wider than the line.
    m_digest->setCursorPosition(0);
  } else {
    m_digest->setText(kErrorText);
    m_digest->setEnabled(false);
  }

  m_view = new QTreeWidget(this);
  KEL_MakeFlat(m_view);
  m_view->setColumnCount(2);
  m_view->setHeaderLabels({"Property", "Value"});
  m_view->setColumnWidth(0, 140);
  m_view->setColumnWidth(1, 80);

  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  if (readable) {
    KEL_PropertyList fields;
    // The digest comes from the record, not from the file, so when the file can't be accessed now
    // the dialog still opens with its digest and an empty list.
    if (!KEL_GetFileProperties(path.c_str(), &fields)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access file - %s", path.c_str());
    } else {
      for (const auto& [name, value] : fields) {
        auto* item = new QTreeWidgetItem(m_view);
        item->setText(0, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        item->setText(1, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
      }
    }
  }
  setMinimumSize(300, 140);
  resize(440, 200);
  // A hidden dialog gets its resize event only when shown, so this call gives the widgets their
  // places at once.
  PlaceWidgets();
  m_close->setFocus();
}

void KEL_HashSigPropDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceWidgets();
}

// Uses the three widgets without a null test, so they must exist before the first resize. At 440 x
// 200 with base sizes the digest spans 10 to 34, the list starts at 44, and Close starts at 200 -
// 10 - 24 = 166, which leaves the list 166 - 10 - 44 = 112 pixels.
void KEL_HashSigPropDlg::PlaceWidgets() {
  const int w = width();
  const int h = height();
  // The digest line and the Close button keep their base sizes and grow
  // only where a larger font needs it.
  const int lineHeight = std::max(24, m_digest->sizeHint().height());
  const int closeWidth = std::max(60, m_close->sizeHint().width());
  const int closeHeight = std::max(24, m_close->sizeHint().height());
  m_digest->setGeometry(kMargin, kMargin, w - 2 * kMargin, lineHeight);
  const int viewTop = kMargin + lineHeight + kMargin;
  const int closeTop = h - kMargin - closeHeight;
  m_view->setGeometry(kMargin, viewTop, w - 2 * kMargin, closeTop - kMargin - viewTop);
  m_close->setGeometry(w / 2 - closeWidth / 2, closeTop, closeWidth, closeHeight);
}
