/*
 * Lists one signature's name, date, time and stored summary fields in a two-column table above a
 * Close button. The constructor builds and places the widgets, and UpdateDialog fills the table,
 * turning stored fields into text through KEL_SigFieldText. No layout object is used: PlaceWidgets
 * computes both rectangles from the dialog's size, so a resize has to reach it.
 */
#include "gui/signatures/KEL_SigPropDlg.h"

#include <QTreeWidget>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/signatures/KEL_SigDescriptorFile.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

constexpr int kMargin = 10;

void AddRow(QTreeWidget* view, const std::string& name, const std::string& value) {
  auto* item = new QTreeWidgetItem(view);
  item->setText(0, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  item->setText(1, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

}  // namespace

// The signed kinds read the raw 64 bits as signed: all bits set gives -1 as INT64 but
// 18446744073709551615 as UINT64. %g keeps six digits, so 1234567.0 reads 1.23457e+06. A null
// field or a type not listed gives an empty text.
std::string KEL_SigFieldText(const KEL_Field* field) {
  if (!field) return {};
  char text[64] = "";
  switch (field->GetType()) {
    case KEL_FIELD_TEXT:
      return field->GetText();
    case KEL_FIELD_INT:
    case KEL_FIELD_INT64:
      std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(field->GetRawInt()));
      return text;
    case KEL_FIELD_UINT16:
    case KEL_FIELD_UINT32:
    case KEL_FIELD_UINT64:
      std::snprintf(text, sizeof text, "%" PRIu64, field->GetRawInt());
      return text;
    case KEL_FIELD_DOUBLE:
      std::snprintf(text, sizeof text, "%g", field->GetDoubleValue());
      return text;
    default:
      return {};
  }
}

KEL_SigPropDlg::KEL_SigPropDlg(QWidget* parent, KEL_AppContext& /*context*/, KEL_SigDescriptorFile* descriptor)
    : QDialog(parent),
      m_descriptor(descriptor) {
  m_valid = 1;
  setModal(true);
  setWindowTitle(QString::fromUtf8(descriptor ? descriptor->GetSignatureName() : "") +
                 " - Signature Properties Dialog");
  m_view = new QTreeWidget(this);
  KEL_MakeFlat(m_view);
  m_view->setColumnCount(2);
  m_view->setHeaderLabels({"Property", "Value"});
  m_view->setColumnWidth(0, 160);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  // The base size, grown only where a larger font needs it.
  const int closeHeight = std::max(24, m_close->sizeHint().height());
  // A button 24 high gives a least height of 179. Its top is then at 145, which leaves the table
  // 125 pixels; a taller button raises the sum and leaves the table the same 125.
  setMinimumSize(std::max(400, m_close->sizeHint().width() + 2 * kMargin), 155 + closeHeight);
  resize(minimumSize().expandedTo(QSize(400, 200)));
  // Qt delays the resize event of a hidden widget until it is shown, so the first placing is done
  // directly. It needs both widgets to exist.
  PlaceWidgets();
  m_close->setFocus();
}

int KEL_SigPropDlg::UpdateDialog() {
  m_view->clear();
  if (!m_descriptor) return 1;
  AddRow(m_view, "Signature Name", m_descriptor->GetSignatureName());
  AddRow(m_view, "Creation Date", KEL_DateText(m_descriptor->GetDate()).toUtf8().constData());
  AddRow(m_view, "Creation Time", KEL_TimeText(m_descriptor->GetTime()).toUtf8().constData());
  const KEL_ConfigObj* props = m_descriptor->GetProperties();
  for (size_t i = 0; i < props->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    // A field that holds an object has no single value for the second column and gets no row.
    if (!props->GetFieldByIndex(i, &field) || !field || field->IsObject()) continue;
    AddRow(m_view, field->GetName() ? field->GetName() : "", KEL_SigFieldText(field));
  }
  return 1;
}

void KEL_SigPropDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceWidgets();
}

// At 400 x 200 with a 60 x 24 button, the button's top is 166 and its left 170; the table is 380 x
// 146 and ends at 156, one margin above the button.
void KEL_SigPropDlg::PlaceWidgets() {
  const int w = width();
  const int h = height();
  const int closeWidth = std::max(60, m_close->sizeHint().width());
  const int closeHeight = std::max(24, m_close->sizeHint().height());
  const int closeTop = h - kMargin - closeHeight;
  m_view->setGeometry(kMargin, kMargin, w - 2 * kMargin, closeTop - 2 * kMargin);
  m_close->setGeometry(w / 2 - closeWidth / 2, closeTop, closeWidth, closeHeight);
}
