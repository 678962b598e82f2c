/*
 * Follows one classification run at a time and turns the categories the user selects into a file
 * filter. A timer polls the supplier's worker; once the run has ended, its table fills the list
 * and the worker is stopped. m_classifier is set only while a run is under way, and a filter can
 * be applied only when it is null again. Rows point into the supplier's table, so the list is
 * emptied when a new run starts. The selected names become rules in m_rules, which a filter worker
 * uses while a wait dialog is open.
 */
#include "gui/categories/KEL_CategoryPanel.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/categories/KEL_CategoryTable.h"
#include "gui/foundation/KEL_FilterWaitDlg.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProcessStatusObj.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

// Read from column 0 of a row: the address of the table record the row was made from. The share
// bar's roles belong to column 4 and use other numbers.
constexpr int kRecordRole = Qt::UserRole;
const char* const kIdleText = "File Categories";
const char* const kClearImage = ":/images/clear_16px.png";

// Takes a fraction, not a percentage: 0.125 is passed on as 12.5.
QString Percent(double share) {
  char text[64];
  KEL_FormatPercent(share * 100.0, text, sizeof text);
  return QString::fromUtf8(text);
}

}  // namespace

// Draws the cell in layers: the style's background, the frame, the filled part, then the text on
// top. A cell without a share reads as 0 and shows an empty bar.
void KEL_ShareBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The empty index makes the base class paint only the background and selection. With the real
  // index it would also draw the cell's own text under the bar.
  QStyledItemDelegate::paint(painter, option, QModelIndex());
  const double share = index.data(kShareRole).toDouble();
  const QRect frame = option.rect.adjusted(2, 2, -3, -3);
  if (frame.width() < 4 || frame.height() < 4) return;
  painter->save();
  const QPalette& palette = option.palette;
  painter->setPen(palette.color(QPalette::Mid));
  painter->setBrush(palette.color(QPalette::Base));
  painter->drawRect(frame);
  // The pen draws the outline one pixel beyond the rectangle's width, so a frame 100 wide has 99
  // pixels inside. Share 1 fills all 99, 0.5 gives 49, and 0.005 rounds down to 0 and draws no
  // fill.
  const int width = static_cast<int>(share * (frame.width() - 1));
  if (width > 0) {
    QLinearGradient gradient(0, frame.top(), 0, frame.bottom());
    const QColor fill = palette.color(QPalette::Highlight);
    gradient.setColorAt(0, fill.lighter(150));
    gradient.setColorAt(0.5, fill);
    gradient.setColorAt(1, fill.lighter(130));
    painter->fillRect(QRect(frame.left() + 1, frame.top() + 1, width, frame.height() - 1),
                      gradient);
  }
  painter->setPen(palette.color(QPalette::Text));
  const QVariant text = index.data(kBarTextRole);
  painter->drawText(frame, Qt::AlignCenter, text.isValid() ? text.toString() : Percent(share));
  painter->restore();
}

// Asks for at least twice the width of the longest percentage, the same width the panel gives
// column 4, so that the bar stays visible around its text.
QSize KEL_ShareBarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const QSize base = QStyledItemDelegate::sizeHint(option, index);
  const int text = option.fontMetrics.horizontalAdvance(QStringLiteral("100.0 %"));
  return QSize(std::max(base.width(), text * 2), base.height());
}

// An entry's position in the combo is the mode number handed to StartClassifier, BuildFilter and
// ModeNotice, so inserting or reordering entries here changes what each number selects.
std::vector<KEL_CategorySupplier::Mode> KEL_CategorySupplier::FileModes() {
  return {{"Categorize By Extension", KEL_ImageIcon(":/images/quor_filter_all_16px.png")},
          {"Categorize By File Size", KEL_ImageIcon(":/images/quor_size_16px.png")},
          {"Categorize By Access Time", KEL_ImageIcon(":/images/quor_time_16px.png")},
          {"Categorize By Modification Time", KEL_ImageIcon(":/images/quor_time_16px.png")},
          {"Categorize By Creation Time", KEL_ImageIcon(":/images/quor_time_16px.png")},
          {"Categorize By User Name", KEL_ImageIcon(":/images/quor_user_16px.png")},
          {"Categorize By Type", KEL_ImageIcon(":/images/quor_plugin_16px.png")}};
}

// Asks the supplier for its modes at once, so the supplier must be able to answer before the panel
// is built. It is borrowed and must outlive a run, since the destructor may still call it.
KEL_CategoryPanel::KEL_CategoryPanel(QWidget* parent, KEL_CategorySupplier* supplier)
    : QWidget(parent), m_supplier(supplier) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  m_bar = new QFrame(this);
  auto* row = new QHBoxLayout(m_bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_combo = new QComboBox(m_bar);
  for (const KEL_CategorySupplier::Mode& mode : m_supplier->CategoryModes())
    m_combo->addItem(mode.icon, mode.text);
  m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_combo->setToolTip("Category mode");
  row->addWidget(m_combo);
  auto line = [this]() {
    auto* frame = new QFrame(m_bar);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
  };
  // Both lines have stretch 1 and share the spare width equally, with the status label between
  // them.
  row->addWidget(line(), 1);
  m_label = new KEL_QuorStatusLabel(m_bar, 11);
  m_label->setAlignment(Qt::AlignCenter);
  m_label->SetStatusString(KEL_STATUS_NEUTRAL, kIdleText);
  // Wide enough for the longest text in bold.
  QFont bold = m_label->font();
  bold.setBold(true);
  m_label->setMinimumWidth(
      QFontMetrics(bold).horizontalAdvance(QStringLiteral("Updating File Categories ...")) + 32);
  row->addWidget(m_label);
  row->addWidget(line(), 1);
  m_progress = new QProgressBar(m_bar);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(true);
  m_progress->setMinimumWidth(m_progress->fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 3);
  row->addWidget(m_progress);
  m_clear = new QToolButton(m_bar);
  m_clear->setAutoRaise(true);
  m_clear->setIcon(QIcon(QString::fromLatin1(kClearImage)));
  m_clear->setToolTip("Clear File Filter");
  m_clear->setAccessibleName("Clear File Filter");
  m_clear->setEnabled(false);
  row->addWidget(m_clear);
  column->addWidget(m_bar);

  m_list = new QTreeWidget(this);
  KEL_MakeFlat(m_list);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setIconSize(QSize(16, 16));
  m_list->setColumnCount(5);
  m_list->setHeaderLabels({QString(), "Category", "Files", "Space", "Space (%)"});
  m_list->header()->setSectionsMovable(false);
  m_list->header()->setStretchLastSection(false);
  m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
  m_list->setHeaderHidden(true);
  // Until a run fills the list, the columns take the widths of typical
  // texts, so that an empty list fits its window without a scroll bar.
  const QFontMetrics metrics = m_list->fontMetrics();
  m_list->setColumnWidth(0, m_list->iconSize().width() + 8);
  m_list->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("0000000")));
  m_list->setColumnWidth(3, metrics.horizontalAdvance(QStringLiteral("000.00 MB")));
  m_list->setColumnWidth(4, metrics.horizontalAdvance(QStringLiteral("100.0 %")) * 2);
  // The view does not take ownership of a column delegate; the list as its parent deletes it.
  m_list->setItemDelegateForColumn(4, new KEL_ShareBarDelegate(m_list));
  m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
  // A menu asked for with the mouse reaches the list's viewport, one asked
  // for from the keyboard the list itself.
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  column->addWidget(m_list, 1);

  // Connected only after the combo is filled. The first addItem already changes the current index,
  // and ClsModeChanged would then run before the list and the label exist.
  connect(m_combo, &QComboBox::currentIndexChanged, this, &KEL_CategoryPanel::ClsModeChanged);
  connect(m_clear, &QToolButton::clicked, this, &KEL_CategoryPanel::ClsClearFilters);
  // The double-clicked row is ignored on purpose: the whole selection is applied, as from the
  // menu.
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { ClsSetFilters(); });
  // Runs for the panel's whole life; between runs a tick returns at once because m_classifier is
  // null.
  m_timer = startTimer(100);
}

// A run that ended was already stopped by ClsUpdateCompleted, so only one still under way needs
// the supplier here.
KEL_CategoryPanel::~KEL_CategoryPanel() {
  if (m_classifier) m_supplier->StopClassifier();
}

// `value` tells the two idle states apart: 0 after a reset, 100 after a run that ended or could
// not start.
void KEL_CategoryPanel::SetIdleLook(int value) {
  m_label->SetBoldFont(0);
  m_label->SetStatusString(KEL_STATUS_NEUTRAL, kIdleText);
  m_progress->setValue(value);
}

// Leaves m_rules as they are; m_filterActive alone says whether they count. The view is not
// refreshed here, so a caller that switches a filter off this way must do that itself, as
// ClsModeChanged does.
void KEL_CategoryPanel::ResetCls() {
  // Names kept by Reclassify belong to the run being dropped and must not select rows of a later
  // one.
  m_reselect.clear();
  m_supplier->StopClassifier();
  m_classifier = nullptr;
  m_list->clear();
  SetIdleLook(0);
  m_filterActive = 0;
  m_filterLevel = 0;
  m_clear->setEnabled(false);
}

// Replaces whatever run is under way, so two never overlap. The filter state is not touched, which
// lets Reclassify keep an active filter. When no worker starts, the panel goes idle with a full
// bar and 0 is returned.
int KEL_CategoryPanel::ClassifyModule() {
  m_supplier->StopClassifier();
  m_classifier = nullptr;
  // The rows point at records of the previous table, so they go before StartClassifier can replace
  // it.
  m_list->clear();
  m_label->SetBoldFont(1);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, "Updating File Categories ...");
  m_progress->setValue(0);
  m_classifier = m_supplier->StartClassifier(m_combo->currentIndex());
  if (!m_classifier) {
    SetIdleLook(100);
    return 0;
  }
  return 1;
}

// Remembers the selection by name, because the record pointers do not carry over to the new run's
// table. The names are collected first since ClassifyModule empties the list; FillList uses them
// when the new run has ended.
int KEL_CategoryPanel::Reclassify() {
  std::vector<std::string> names;
  for (QTreeWidgetItem* item : m_list->selectedItems()) names.push_back(item->text(1).toStdString());
  const int started = ClassifyModule();
  m_reselect = std::move(names);
  return started;
}

void KEL_CategoryPanel::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timer) {
    QWidget::timerEvent(event);
    return;
  }
  PollClassifier();
}

// One step of following a run. Any state other than running, finished or failed is left for a
// later tick.
void KEL_CategoryPanel::PollClassifier() {
  if (!m_classifier) return;
  const uint32_t state = m_classifier->GetProcessStatus();
  if (state == KEL_CategoryWorker::kRunning) {
    m_progress->setValue(static_cast<int>(m_classifier->GetProgress()));
  } else if (state == KEL_CategoryWorker::kFinished || state == KEL_CategoryWorker::kFailed) {
    ClsUpdateCompleted();
  }
}

void KEL_CategoryPanel::ClsUpdateCompleted() {
  // What a failed or stopped run gathered is shown too.
  FillList();
  // The worker goes but its table must stay readable: the rows still point into it, and
  // ClsSetFilters and ClsClearFilters use it later. Clearing m_classifier ends the polling and
  // allows a filter to be applied.
  m_supplier->StopClassifier();
  m_classifier = nullptr;
  SetIdleLook(100);
}

// Rebuilds the rows in the table's sorted order. It must not run while the worker does, since it
// reads the table without any lock; ClsUpdateCompleted calls it only after the run has ended.
void KEL_CategoryPanel::FillList() {
  m_list->clear();
  KEL_CategoryTable* table = m_supplier->Categories();
  if (!table) return;
  const uint64_t total = m_supplier->ClassifiedSpace();
  const QIcon icon = m_combo->itemIcon(m_combo->currentIndex());
  KEL_PixmapFactory* typeIcons = m_supplier->TypeIcons();
  int row = 0;
  for (tagKEL_CLS_CATEGORY* record : table->Sorted()) {
    auto* item = new QTreeWidgetItem(m_list);
    // Every row starts with the mode's icon and keeps it when the lookup below fails or yields an
    // empty image.
    QIcon rowIcon = icon;
    // Type icons are looked up for the first rows only: a run may make
    // thousands of categories.
    if (typeIcons && record->samplePath && row < kTypeIconRows) {
      KEL_Pixmap* pixmap = nullptr;
      if (typeIcons->CreateFileTypeIconSmall(record->samplePath, &pixmap) && pixmap &&
          !pixmap->GetImage().isNull())
        rowIcon = QIcon(QPixmap::fromImage(pixmap->GetImage()));
    }
    ++row;
    char size[64];
    KEL_FormatSize(record->space, size, sizeof size);
    // A total of 0 would divide by zero, so it gives a share of 0. With 25 bytes of 200 the share
    // is 0.125.
    const double share =
        total && record->space ? static_cast<double>(record->space) / static_cast<double>(total)
                               : 0.0;
    item->setIcon(0, rowIcon);
    item->setText(1, QString::fromUtf8(record->name));
    item->setText(2, QString::number(record->count));
    item->setText(3, QString::fromUtf8(size));
    item->setText(4, Percent(share));
    item->setData(4, KEL_ShareBarDelegate::kShareRole, share);
    // Not owned by the row. ClsSetFilters writes the selection back through this pointer, so the
    // table may not change while the rows exist.
    item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(record)));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // Sets the row and its record together, so that both tell the same selection. The comparison
    // is exact, and a name that no longer occurs is dropped.
    if (std::find(m_reselect.begin(), m_reselect.end(), record->name) != m_reselect.end()) {
      item->setSelected(true);
      record->selected = 1;
    }
  }
  // Used once; otherwise a later run would bring the old selection back.
  m_reselect.clear();
  // Column 1 is sized last, by FitNameColumn, because its width depends on the others. Column 4
  // has a fixed width to leave room for the bar.
  for (int c = 0; c < 4; ++c)
    if (c != 1) m_list->resizeColumnToContents(c);
  m_list->setColumnWidth(4, m_list->fontMetrics().horizontalAdvance(QStringLiteral("100.0 %")) * 2);
  FitNameColumn();
}

// Takes the largest of three widths. In a window 1000 wide, wanted is 614; with a viewport of 700
// and 250 for the other columns, room is 450, so the column gets 614 and the list scrolls
// sideways. The minimum of 12 average characters matters in narrow windows, where the other two
// can be negative.
void KEL_CategoryPanel::FitNameColumn() {
  int others = 0;
  for (int c = 0; c < m_list->columnCount(); ++c)
    if (c != 1) others += m_list->columnWidth(c);
  const int wanted = window()->width() - kNameColumnMargin;
  const int room = m_list->viewport()->width() - others;
  const int least = m_list->fontMetrics().averageCharWidth() * 12;
  m_list->setColumnWidth(1, std::max({wanted, room, least}));
}

void KEL_CategoryPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QWidget* top = window();
  // The top-level widget can change when the panel is put into another parent, so it is checked at
  // each show and the filter moves along. If the panel is the window itself, resizeEvent is
  // enough.
  if (top != m_window) {
    if (m_window) m_window->removeEventFilter(this);
    m_window = top;
    if (m_window != this) m_window->installEventFilter(this);
  }
  FitNameColumn();
}

void KEL_CategoryPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitNameColumn();
}

// The reset comes first: a tick while the notice is open then finds no classifier, and the list
// shows no categories of the former mode. RefreshView(1) starts the new run.
void KEL_CategoryPanel::ClsModeChanged(int index) {
  ResetCls();
  const QString notice = m_supplier->ModeNotice(index);
  if (!notice.isEmpty())
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", notice);
  m_supplier->RefreshView(1);
}

bool KEL_CategoryPanel::CanApply() const {
  return !m_classifier && m_supplier->Categories() && m_supplier->ClassifiedFiles() > 0;
}

// Gathers the selected names, has the supplier turn them into rules, and runs a filter worker
// behind the wait dialog. The filter counts as active only after the dialog was accepted; each
// earlier exit returns 0.
int KEL_CategoryPanel::ClsSetFilters() {
  if (m_classifier || !m_supplier->Categories()) return 0;
  // BuildFilter appends, so rules of an earlier filter would otherwise still be there. The list is
  // a member because the worker gets its address and ClsBuildCompositeRules copies it later.
  m_rules.ClearAll();
  std::vector<std::string> names;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    auto* record = static_cast<tagKEL_CLS_CATEGORY*>(item->data(0, kRecordRole).value<void*>());
    if (record) record->selected = item->isSelected() ? 1 : 0;
    if (item->isSelected()) names.push_back(item->text(1).toStdString());
  }
  if (!m_supplier->BuildFilter(m_combo->currentIndex(), names, &m_rules)) return 0;
  KEL_ProcessStatusObj* filter = m_supplier->StartFilter(&m_rules);
  if (!filter) return 0;
  int accepted = 0;
  {
    // The inner block destroys the dialog, which was given the worker, before StopFilter ends that
    // worker.
    KEL_FilterWaitDlg wait(window(), filter);
    accepted = wait.exec() == QDialog::Accepted;
  }
  m_supplier->StopFilter(filter);
  if (!accepted) {
    m_supplier->FilterCancelled();
    return 0;
  }
  m_filterActive = 1;
  m_filterLevel = m_supplier->NavigationLevel();
  m_label->SetBoldFont(1);
  m_label->SetStatusString(KEL_STATUS_INFO, "File Filter is Active");
  m_clear->setEnabled(true);
  // 0 asks for no new run, so the list and its selection stay as they are.
  m_supplier->RefreshView(0);
  return 1;
}

// Switches the state off before the refresh, so a window that asks IsFilterActive while redrawing
// gets 0.
void KEL_CategoryPanel::ClsClearFilters() {
  m_filterActive = 0;
  m_clear->setEnabled(false);
  m_label->SetBoldFont(0);
  m_label->SetStatusString(KEL_STATUS_NEUTRAL, kIdleText);
  // If a run started by Reclassify is still under way, its end must not select the old categories
  // again.
  m_reselect.clear();
  m_list->clearSelection();
  m_list->setCurrentItem(nullptr);
  if (KEL_CategoryTable* table = m_supplier->Categories())
    for (tagKEL_CLS_CATEGORY* record : table->Sorted()) record->selected = 0;
  // Marks and filtered totals stay; they are read only while a filter is on.
  m_supplier->RefreshView(0);
}

// A file passes the result only if it passes both `base` and the filter. A null `out` or `base`
// returns 0 with nothing changed; a later failure leaves `out` partly built, so it must not be
// used then.
int KEL_CategoryPanel::ClsBuildCompositeRules(KEL_SearchRuleList* out,
                                              const KEL_SearchRuleList* base,
                                              KEL_QuorConfigUser* user) const {
  if (!out || !base) return 0;
  out->ClearAll();
  out->SetRuleLogic(KEL_RULE_LOGIC_AND);
  KEL_SearchRuleList* baseCopy = nullptr;
  KEL_SearchRuleList* filterCopy = nullptr;
  if (!out->AddRuleList(&baseCopy) || !baseCopy->SetContent(user, base)) return 0;
  if (!out->AddRuleList(&filterCopy) || !filterCopy->SetContent(user, &m_rules)) return 0;
  // The stored form keeps a list's logic only when it decides something
  // (two entries or more); an empty OR list must not turn into an empty AND
  // list, which matches every file.
  baseCopy->SetRuleLogic(base->GetRuleLogic());
  baseCopy->SetMatchRequired(base->GetMatchRequired());
  filterCopy->SetRuleLogic(m_rules.GetRuleLogic());
  filterCopy->SetMatchRequired(m_rules.GetMatchRequired());
  return 1;
}

// Watches three objects: the window for resizes, the list for keys, and the list with its viewport
// for menus.
bool KEL_CategoryPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && watched != this && event->type() == QEvent::Resize) {
    FitNameColumn();
    // False lets the window handle its own resize as well.
    return false;
  }
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      if (m_filterActive)
        ClsClearFilters();
      else
        m_list->clearSelection();
      // Escape is used up here in both cases, so it does not travel on to a surrounding dialog,
      // which would close on it.
      return true;
    }
    return false;
  }
  if ((watched == m_list || watched == m_list->viewport()) &&
      event->type() == QEvent::ContextMenu) {
    auto* menu_event = static_cast<QContextMenuEvent*>(event);
    QMenu menu(this);
    QAction* apply = menu.addAction(QIcon(QStringLiteral(":/images/quor_filter_all_16px.png")),
                                    "&Apply Selected Filters ...");
    apply->setEnabled(CanApply());
    QAction* clear =
        menu.addAction(QIcon(QString::fromLatin1(kClearImage)), "&Clear Selected Filters");
    clear->setEnabled(CanClear());
    // Returns null when the menu is dismissed, which matches neither action. Timer ticks go on
    // while it is open, so ClsSetFilters checks the run state again itself.
    QAction* chosen = menu.exec(menu_event->globalPos());
    if (chosen == apply) ClsSetFilters();
    if (chosen == clear) ClsClearFilters();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
