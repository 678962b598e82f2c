/*
 * Builds the whole "About" box in its constructor, from top to bottom: icon and rich text, a
 * separator, the property list, another separator and the button row. The text comes from product
 * constants and, if there is a product configuration, its page address. The property rows go
 * through AddField, which needs m_list to exist already. Nothing changes afterwards unless a
 * caller adds more rows.
 */
#include "gui/appoptions/KEL_QuorAboutDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSysInfo>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <new>

#include "core/config/KEL_QuorConfig.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"

#ifndef QRX_BUILD_TYPE
// Stands in when the build defines no type; the empty text makes the constructor show "Default".
#define QRX_BUILD_TYPE ""
#endif

namespace {

// "Linux (64-Bit)": the kernel's family and the word size the program was
// built for.
QString PlatformText() {
  QString kernel = QSysInfo::kernelType();
  // Only the first letter is raised, "linux" to "Linux". The test keeps an empty name from being
  // indexed.
  if (!kernel.isEmpty()) kernel[0] = kernel[0].toUpper();
  return QString("%1 (%2-Bit)").arg(kernel, QString::number(QSysInfo::WordSize));
}

}  // namespace

KEL_QuorAboutDlg::KEL_QuorAboutDlg(QWidget* parent, KEL_ContextView context)
    : QDialog(parent), m_context(context) {
  auto* layout = new QVBoxLayout(this);
  const QString product = QString::fromUtf8(KEL_QUOR_PRODUCT_NAME);
  setWindowTitle("About " + product);

  auto* top = new QHBoxLayout;
  m_icon = new QLabel(this);
  m_icon->setFixedSize(72, 72);
  m_icon->setAlignment(Qt::AlignCenter);
  m_icon->setPixmap(QPixmap(":/images/quorix_64px.png"));
  m_text = new QLabel(this);
  m_text->setMinimumHeight(72);
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_text->setTextFormat(Qt::RichText);
  m_text->setOpenExternalLinks(true);
  // The label reads its text as markup, so the product name, the address and the host are escaped
  // before they go in; a plain "&" or "<" could otherwise be taken as part of the markup.
  QString text = QString("<b>%1 %2</b>").arg(product.toHtmlEscaped(),
                                               QString::fromUtf8(KEL_QUOR_PRODUCT_VERSION));
  KEL_QuorConfig* config = m_context.GetConfig();
  const QString url = QString::fromUtf8(config ? config->GetProductPageUrl() : "");
  if (!url.isEmpty()) {
    // The link shows the site's host name: a whole address does not fit
    // the box.
    const QString host = QUrl(url).host();
    // Both values go into one arg() call on purpose: with chained calls, a "%2F" inside the
    // address would be taken for the place marker %2. The host is empty when the address has no
    // scheme, and the whole text is shown then.
    text += QString("<br><br>Web Site: <a href=\"%1\">%2</a>")
                .arg(url.toHtmlEscaped(), (host.isEmpty() ? url : host).toHtmlEscaped());
  }
  m_text->setText(text);
  top->addWidget(m_icon);
  top->addSpacing(10);
  top->addWidget(m_text, 1);
  layout->addLayout(top);
  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_list = KEL_NewFlatList(this, {"Property", "Value"});
  // With both bars off, a row that does not fit has no bar to reach it, so adding rows may call
  // for a larger minimum size below.
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->header()->setSectionsMovable(false);
  m_list->setColumnWidth(0, 84);
  m_list->setColumnWidth(1, 80);
  m_list->header()->hide();
  layout->addWidget(m_list, 1);
  AddField("Platform:", PlatformText().toUtf8().constData());
  // The compiler fills in date and time when it compiles this very source, so a build that reuses
  // its object keeps the older value.
  AddField("Build Date:", KEL_DateTextOf(QStringLiteral(__DATE__ " " __TIME__)).toUtf8().constData());
  // A tree configured without a type builds with the compiler's defaults.
  AddField("Build Type:", *QRX_BUILD_TYPE ? QRX_BUILD_TYPE : "Default");
  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(KEL_MakeButtonRow({}, {m_close}, m_close));
  m_close->setFocus();
  setMinimumSize(324, 278);
  m_valid = 1;
}

int KEL_QuorAboutDlg::AddField(const char* name, const char* value) {
  // Passing the list as parent appends the row and makes the list its owner, so it is not deleted
  // here.
  auto* item = new (std::nothrow) QTreeWidgetItem(m_list);
  if (!item) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create QTreeWidgetItem");
    return 0;
  }
  item->setText(0, QString::fromUtf8(name));
  item->setText(1, QString::fromUtf8(value));
  return 1;
}
