/*
 * Builds the form for one periodic job and carries the job's settings into the controls and back.
 * FillDialog loads the controls, UpdateJob writes them out, and TimeUnitsChanged enables the
 * weekday and time that the chosen unit uses. Two values have no control of their own: the job id,
 * which SelectCommand needs to tell this job from others, and the command type, which travels with
 * the command name. Accept only checks that a command is present, so the caller must call
 * UpdateJob after the dialog was accepted.
 */
#include "gui/dialogs/KEL_JobDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"

namespace {

// The hour and minute of a stored "hh:mm"; a missing or unreadable piece is
// 0, a time of day that does not exist gives midnight.
QTime ParseTimeOfDay(const char* text) {
  // A null text is treated as empty, has no colon and so gives midnight.
  const std::string value = text ? text : "";
  const size_t colon = value.find(':');
  if (colon == std::string::npos) return QTime(0, 0);
  // atoi stops at the first character that is not a digit, so "07:30:15" gives 7 and 30. "25:10"
  // makes an invalid QTime, and the last line turns it into 00:00.
  const int hour = std::atoi(value.substr(0, colon).c_str());
  const int minute = std::atoi(value.substr(colon + 1).c_str());
  const QTime time(hour, minute);
  return time.isValid() ? time : QTime(0, 0);
}

}  // namespace

// `add` chooses only the title. What the form shows for an existing job comes from FillDialog.
KEL_JobDlg::KEL_JobDlg(QWidget* parent, KEL_QuorConfigUser* user, int add)
    : QDialog(parent), m_user(user) {
  setModal(true);
  setWindowTitle(add ? "Add Periodic Job" : "Edit Periodic Job");
  m_layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;

  m_commandLabel = new QLabel("&Command Name:", this);
  m_commandLabel->setMinimumSize(100, 24);
  m_command = new QLineEdit(this);
  m_command->setMinimumHeight(24);
  // Read-only, so that the name cannot be typed apart from m_commandType, which is set along with
  // it.
  m_command->setReadOnly(true);
  m_commandLabel->setBuddy(m_command);
  m_browse = new KEL_BrowseButton(this);
  m_browse->setToolTip("Select a user-defined command");
  grid->addWidget(m_commandLabel, 0, 0);
  grid->addWidget(m_command, 0, 1, 1, 2);
  grid->addWidget(m_browse, 0, 3);

  m_intervalLabel = new QLabel("Execute Eac&h:", this);
  m_intervalLabel->setMinimumHeight(24);
  m_count = new QSpinBox(this);
  // setValue clamps to this range: a stored 0 is shown as 1 and 250 as 100, and UpdateJob then
  // writes the clamped number.
  m_count->setRange(1, 100);
  m_count->setValue(10);
  m_count->setMinimumSize(60, 24);
  m_intervalLabel->setBuddy(m_count);
  m_units = new QComboBox(this);
  m_units->setMinimumHeight(24);
  // The order must match the KEL_JOB_ constants, because the index is compared with them and is
  // stored as the unit.
  m_units->addItems({"Minutes", "Hours", "Days", "Weeks"});
  grid->addWidget(m_intervalLabel, 1, 0);
  grid->addWidget(m_count, 1, 1);
  grid->addWidget(m_units, 1, 2, 1, 2);

  m_weekdayLabel = new QLabel("O&n:", this);
  m_weekdayLabel->setMinimumHeight(24);
  m_weekday = new QComboBox(this);
  m_weekday->setMinimumHeight(24);
  // Sunday must come first: the stored day is the index plus one, so Sunday is 1 and Saturday 7.
  m_weekday->addItems(
      {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"});
  m_weekdayLabel->setBuddy(m_weekday);
  grid->addWidget(m_weekdayLabel, 2, 1);
  grid->addWidget(m_weekday, 2, 2, 1, 2);

  m_timeLabel = new QLabel("&At:", this);
  m_timeLabel->setMinimumHeight(24);
  m_time = new QTimeEdit(this);
  m_time->setMinimumHeight(24);
  m_time->setDisplayFormat("hh:mm AP");
  m_time->setTime(QTime(0, 0));
  m_timeLabel->setBuddy(m_time);
  grid->addWidget(m_timeLabel, 3, 1);
  grid->addWidget(m_time, 3, 2, 1, 2);
  grid->setColumnStretch(2, 1);
  m_layout->addLayout(grid);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout->addWidget(line, 1);

  // The check box keeps the text users know from earlier releases.
  m_enable = new QCheckBox("&Enable Pediodic Job", this);
  m_enable->setMinimumHeight(24);
  m_enable->setChecked(false);
  m_save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_layout->addLayout(KEL_MakeButtonRow({m_enable}, {m_save, m_cancel}, nullptr));

  connect(m_units, &QComboBox::currentIndexChanged, this, &KEL_JobDlg::TimeUnitsChanged);
  connect(m_browse, &QPushButton::clicked, this, &KEL_JobDlg::SelectCommand);
  connect(m_save, &QPushButton::clicked, this, &KEL_JobDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(360, 180);
  resize(QSize(360, 180).expandedTo(sizeHint()));
  // Adding the items selected "Minutes" before the signal was connected, so the first enabling has
  // to be done by a direct call.
  TimeUnitsChanged(m_units->currentIndex());
  m_cancel->setFocus();
}

KEL_DialogButton* KEL_JobDlg::GetBrowseButton() const { return m_browse; }

// Minutes and hours need neither weekday nor time, days need the time, weeks need both. Only the
// enabled state changes; the values stay, so switching units back and forth loses nothing.
void KEL_JobDlg::TimeUnitsChanged(int units) {
  switch (units) {
    case KEL_JOB_MINUTES:
    case KEL_JOB_HOURS:
      m_weekday->setEnabled(false);
      m_time->setEnabled(false);
      break;
    case KEL_JOB_DAYS:
      m_weekday->setEnabled(false);
      m_time->setEnabled(true);
      break;
    case KEL_JOB_WEEKS:
      m_weekday->setEnabled(true);
      m_time->setEnabled(true);
      break;
    // Index -1, which FillDialog sets for a unit outside the list, leaves the controls as they
    // were.
    default:
      break;
  }
  m_weekdayLabel->setEnabled(m_weekday->isEnabled());
  m_timeLabel->setEnabled(m_time->isEnabled());
}

// A null job leaves the form as it is. The id is kept so that the duplicate check in SelectCommand
// does not count the job's own command against it.
int KEL_JobDlg::FillDialog(const KEL_Job* job) {
  if (!job) return 1;
  m_jobId = static_cast<long>(job->GetJobId());
  m_commandType = static_cast<long>(job->GetJobType());
  m_enable->setChecked(job->GetEnable() != 0);
  m_command->setText(QString::fromUtf8(job->GetCommandName()));
  m_count->setValue(static_cast<int>(job->GetUnitsValue()));
  // A changed index runs TimeUnitsChanged through the signal. An unchanged one needs no call, as
  // the enabled state already fits it.
  m_units->setCurrentIndex(job->GetJobUnits() <= KEL_JOB_WEEKS
                               ? static_cast<int>(job->GetJobUnits())
                               : -1);
  // Day 0 (never set) selects no weekday.
  const uint32_t day = job->GetDayOfWeek();
  m_weekday->setCurrentIndex(day >= 1 && day <= 7 ? static_cast<int>(day) - 1 : -1);
  m_time->setTime(ParseTimeOfDay(job->GetTimeOfDay()));
  return 1;
}

int KEL_JobDlg::UpdateJob(KEL_Job* job) const {
  if (!job) return 1;
  job->SetEnable(m_enable->isChecked() ? 1 : 0);
  job->SetCommandName(m_command->text().toUtf8().constData());
  job->SetJobType(static_cast<uint32_t>(m_commandType));
  job->SetUnitsValue(static_cast<uint32_t>(m_count->value()));
  job->SetJobUnits(static_cast<uint32_t>(m_units->currentIndex()));
  // The reverse of FillDialog: index 3, Wednesday, is stored as 4, and no selection (-1) becomes
  // 0, the day that was never set.
  job->SetDayOfWeek(static_cast<uint32_t>(m_weekday->currentIndex() + 1));
  char time[16];
  // Always two digits each and on the 24-hour clock, although the control shows AM and PM: 7:05 in
  // the evening is stored as "19:05", which ParseTimeOfDay reads back.
  std::snprintf(time, sizeof(time), "%.2d:%.2d", m_time->time().hour(), m_time->time().minute());
  job->SetTimeOfDay(time);
  return 1;
}

// Nothing in the form changes until the picker was accepted, gave a command and the command passed
// the duplicate check.
void KEL_JobDlg::SelectCommand() {
  KEL_CommandSelectDlg picker(this, m_user);
  picker.FillDialog();
  if (picker.exec() != QDialog::Accepted) return;
  unsigned long type = 0;
  char name[256];
  if (!picker.GetData(&type, name, sizeof(name))) return;
  bool usedElsewhere = false;
  if (m_user) {
    // The lock covers the lookup alone. The result goes into a flag so that the message box, which
    // waits for the user, opens after the lock is released.
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    KEL_Job* other = nullptr;
    KEL_JobList* jobs = KEL_JobList::Of(m_user);
    // While a job is being added m_jobId is still -1, so a job found under this name counts as
    // another one.
    if (jobs && jobs->GetJobByCommandName(name, &other) && other &&
        static_cast<long>(other->GetJobId()) != m_jobId) {
      usedElsewhere = true;
    }
  }
  if (usedElsewhere) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                           "The selected command is already used in another periodic job.",
                           QMessageBox::Ok);
    return;
  }
  // Type and name are replaced together, so UpdateJob never pairs one command's name with
  // another's type.
  m_commandType = static_cast<long>(type);
  m_command->setText(QString::fromUtf8(name));
}

void KEL_JobDlg::Accept() {
  // An empty command keeps the dialog open, so an accepted form has a command for UpdateJob to
  // write.
  if (m_command->text().isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select a user-defined command to execute");
    return;
  }
  accept();
}
