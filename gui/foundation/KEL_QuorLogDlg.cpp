/*
 * Shows a message log as a filtered list and lets the user save or clear it. The constructor
 * builds the list, its context menu and the buttons, then fills the list once; after that a choice
 * in the combo box sets the threshold and fills it again. Menu actions and buttons share the same
 * slots, so both ways of saving or clearing behave alike. The log may be null: the list then stays
 * empty and saving or clearing leaves no trace.
 */
#include "gui/foundation/KEL_QuorLogDlg.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

#include <string>

#include "core/log/KEL_QuorLog.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Levels outside 2 to 4 get the error icon, which covers 5 and above but also 0 and 1.
const char* IconOfLevel(uint32_t level) {
  switch (level) {
    case 2:
    case 3: return ":/images/quor_ready_16px.png";
    case 4: return ":/images/quor_warning_16px.png";
    default: return ":/images/quor_error_16px.png";
  }
}

}  // namespace

KEL_QuorLogDlg::KEL_QuorLogDlg(QWidget* parent, const char* title, KEL_QuorLog* log,
                               unsigned long threshold)
    : QDialog(parent),
      m_layout(this),
      m_threshold(static_cast<uint32_t>(threshold)),
      m_log(log) {
  // Added to the default flags: alone the hint would drop the close button.
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));
  setSizeGripEnabled(true);

  m_list = new QTreeWidget(this);
  KEL_QuorStatusList::MakeFlat(m_list);
  m_list->setColumnCount(4);
  m_list->setHeaderLabels({"", "Date", "Time", "Message"});
  m_list->header()->resizeSection(0, 22);
  // Date and time get at least the room their texts need in this font.
  const QFontMetrics metrics = m_list->fontMetrics();
  // The sample text is measured and given 16 pixels of margin, with 80 as the floor: a text of 70
  // pixels gives a column of 86, one of 60 gives 80 rather than 76.
  m_list->header()->resizeSection(1, qMax(80, metrics.horizontalAdvance("00/00/0000") + 16));
  m_list->header()->resizeSection(2, qMax(80, metrics.horizontalAdvance("00:00:00") + 16));
  m_list->header()->setSectionsMovable(false);
  m_layout.addWidget(m_list, 1);

  // Both actions belong to the list and go with it. The ActionsContextMenu policy below makes Qt
  // build the right-click menu from the actions added to the widget.
  auto* saveAction = new QAction(KEL_ImageIcon(":/images/quor_floppy_disk_16px.png"), "Save Text Report",
                                 m_list);
  auto* clearAction = new QAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "Clear Message Log",
                                  m_list);
  connect(saveAction, &QAction::triggered, this, &KEL_QuorLogDlg::SaveTextReport);
  connect(clearAction, &QAction::triggered, this, &KEL_QuorLogDlg::ClearAll);
  m_list->addAction(saveAction);
  m_list->addAction(clearAction);
  m_list->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line, 0);

  m_combo = new QComboBox(this);
  m_combo->setMinimumSize(132, 24);
  m_combo->addItem(KEL_ImageIcon(":/images/quor_error_16px.png"), "Show Errors");
  m_combo->addItem(KEL_ImageIcon(":/images/quor_ready_16px.png"), "Show Messages");
  m_combo->addItem(KEL_ImageIcon(":/images/quor_filter_all_16px.png"), "Show All");
  // The shown entry names what the list shows: errors (5 and above),
  // messages (3 and above) or everything.
  m_combo->setCurrentIndex(m_threshold >= 5 ? 0 : m_threshold >= 3 ? 1 : 2);
  // Connected only after the entries and the current index are set. Earlier, those calls would run
  // ThresholdChanged and replace the caller's threshold, for instance a 4 with 3. Picking a
  // different entry fires both signals and just fills the list twice.
  connect(m_combo, &QComboBox::currentIndexChanged, this, &KEL_QuorLogDlg::ThresholdChanged);
  // Picking the entry already shown applies it too.
  connect(m_combo, &QComboBox::activated, this, &KEL_QuorLogDlg::ThresholdChanged);
  m_save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_clear = new KEL_DialogButton(this, "C&lear", 60);
  m_clear->SetSmallIcon(":/images/quor_close_16px.png");
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_save, &QPushButton::clicked, this, &KEL_QuorLogDlg::SaveTextReport);
  connect(m_clear, &QPushButton::clicked, this, &KEL_QuorLogDlg::ClearAll);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  m_layout.addLayout(KEL_MakeButtonRow({m_combo, m_save, m_clear}, {m_close}, m_close));
  m_close->setFocus();

  setMinimumSize(560, 260);
  UpdateLogView();
  m_valid = 1;
}

// Rebuilds the list from nothing, so it also picks up records reported since the last fill.
// Without a log it leaves the list empty and still returns 1.
int KEL_QuorLogDlg::UpdateLogView() {
  m_list->clear();
  if (!m_log) return 1;
  QTreeWidgetItem* last = nullptr;
  for (const KEL_QuorLogEntry& entry : m_log->GetMessageList()) {
    const tagKEL_ERROR_DESCR& record = entry.record;
    // The threshold itself is included: with 3, a record of level 3 is shown and one of level 2 is
    // skipped.
    if (record.level < m_threshold) continue;
    last = new QTreeWidgetItem(m_list);
    last->setIcon(0, KEL_ImageIcon(IconOfLevel(record.level)));
    last->setText(1, KEL_DateTextOf(QString::fromUtf8(record.date)));
    last->setText(2, KEL_TimeTextOf(QString::fromUtf8(record.time)));
    last->setText(3, QString::fromUtf8(record.text));
  }
  // The last item made is the newest record shown, so the view opens at the end of the log. With
  // no match there is nothing to scroll to.
  if (last) m_list->scrollToItem(last, QAbstractItemView::EnsureVisible);
  return 1;
}

// Maps the combo box index to a threshold, so the cases must keep the order in which the
// constructor adds the entries. Any other index, such as the -1 Qt sends for no selection, counts
// as messages.
void KEL_QuorLogDlg::ThresholdChanged(int index) {
  switch (index) {
    case 0: m_threshold = 5; break;
    case 2: m_threshold = 0; break;
    default: m_threshold = 3; break;
  }
  UpdateLogView();
}

// Empties the log itself, not just this view, and does so without asking. A record reported
// between the two calls stays in the log and appears at the next fill.
void KEL_QuorLogDlg::ClearAll() {
  if (m_log) m_log->Clear();
  m_list->clear();
}

// The log gets only the path, not the threshold of this view. A cancelled prompt writes nothing.
void KEL_QuorLogDlg::SaveTextReport() {
  std::string path;
  if (!KEL_GuiPrompt::AskTextReportPath(this, "Save Text Report", &path) || !m_log) return;
  m_log->SaveTextReport(path.c_str());
}
