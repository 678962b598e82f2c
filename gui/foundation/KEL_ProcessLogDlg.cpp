/*
 * Shows the entries of a process log in a flat five-column list and saves the log as text on
 * request. The constructor builds the widgets, then fills the list through UpdateLogView, which
 * can be called again to rebuild it. Saving goes to the log itself and not through the list, so
 * the file may hold entries the list doesn't show yet.
 */
#include "gui/foundation/KEL_ProcessLogDlg.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

#include <string>

#include "core/log/KEL_ProcessLog.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/icons/KEL_ImageIcon.h"

KEL_ProcessLogDlg::KEL_ProcessLogDlg(QWidget* parent, KEL_ProcessLog* log)
    : QDialog(parent), m_layout(this), m_log(log) {
  // Added to the default flags: alone the hint would drop the close button.
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setModal(true);
  setWindowTitle("Error Log");
  setSizeGripEnabled(true);

  m_list = new QTreeWidget(this);
  KEL_QuorStatusList::MakeFlat(m_list);
  m_list->setColumnCount(5);
  m_list->setHeaderLabels({"", "Date", "Time", "Description", "Name"});
  // Date and time get at least the room their texts need in this font.
  const QFontMetrics metrics = m_list->fontMetrics();
  // The larger of the floor and the text plus 16 pixels wins: a date 80 pixels wide gives 96, one
  // of 50 would give 66 and so gets 70.
  const int widths[] = {20, qMax(70, metrics.horizontalAdvance("00/00/0000") + 16),
                        qMax(70, metrics.horizontalAdvance("00:00:00") + 16), 220, 80};
  for (int column = 0; column < 5; ++column) m_list->header()->resizeSection(column, widths[column]);
  m_list->header()->setSectionsMovable(false);
  // The stretch of 1 gives the list the extra height when the dialog grows.
  m_layout.addWidget(m_list, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  m_save = new KEL_DialogButton(this, "&Save Error Log ... ", 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  m_layout.addLayout(KEL_MakeButtonRow({m_save}, {m_close}, m_close));
  connect(m_save, &QPushButton::clicked, this, &KEL_ProcessLogDlg::SaveErrorLog);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  setMinimumSize(600, 300);
  // Needs m_list, so it comes after the widgets are made.
  UpdateLogView();
  m_valid = 1;
}

int KEL_ProcessLogDlg::UpdateLogView() {
  // Cleared before the log is tested, so a dialog without a log shows an empty list.
  m_list->clear();
  if (!m_log) return 1;
  const QIcon icon = KEL_ImageIcon(":/images/quor_errors_16px.png");
  QTreeWidgetItem* last = nullptr;
  for (const KEL_ProcessOp& op : m_log->CopyOperationList()) {
    // Building the item with the list as parent appends it and makes the list its owner, which
    // keeps the log's order.
    last = new QTreeWidgetItem(m_list);
    last->setIcon(0, icon);
    last->setText(1, KEL_DateTextOf(QString::fromUtf8(op.GetDate())));
    last->setText(2, KEL_TimeTextOf(QString::fromUtf8(op.GetTime())));
    last->setText(3, QString::fromUtf8(op.GetDescription()));
    last->setText(4, QString::fromUtf8(op.GetName()));
  }
  // Brings the newest entry into view; last is still null when the log had no entries.
  if (last) m_list->scrollToItem(last);
  return 1;
}

void KEL_ProcessLogDlg::SaveErrorLog() {
  std::string path;
  if (!KEL_GuiPrompt::AskTextReportPath(this, "Save Error Log", &path) || !m_log) return;
  m_log->SaveTextReport(path.c_str());
}
