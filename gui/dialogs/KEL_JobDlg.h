#pragma once
// Edits the settings of one periodic job: the user command it runs (chosen
// only through the command picker; one command drives at most one job),
// every how many minutes, hours, days or weeks, and the weekday and time of
// day where the unit needs them. Disabled controls keep their values and
// are written all the same. The dialog computes no start time.
//
// The job list is shared with the task-manager thread: the duplicate check
// reads it under the lists lock. The dialog itself keeps no job pointer;
// FillDialog and UpdateJob work on whatever job the caller hands them (the
// job list dialog hands a copy and writes it back under the lock).
//
// Protocol: to edit, construct with add 0, FillDialog, exec(), on 1
// UpdateJob; to add, construct with add 1, exec(), on 1 UpdateJob.
// GUI thread only.
#include <QDialog>

#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class KEL_BrowseButton;
class KEL_Job;
class KEL_QuorConfigUser;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;

class KEL_JobDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  KEL_JobDlg(QWidget* parent, KEL_QuorConfigUser* user, int add);
  ~KEL_JobDlg() override = default;

  // Shows the job's settings. 1.
  int FillDialog(const KEL_Job* job);
  // Writes the shown settings into the job (its id stays). 1.
  int UpdateJob(KEL_Job* job) const;

  QCheckBox* GetEnableBox() const { return m_enable; }
  QLineEdit* GetCommandBox() const { return m_command; }
  KEL_DialogButton* GetBrowseButton() const;
  QSpinBox* GetCountBox() const { return m_count; }
  QComboBox* GetUnitsCombo() const { return m_units; }
  QComboBox* GetWeekdayCombo() const { return m_weekday; }
  QTimeEdit* GetTimeEdit() const { return m_time; }
  KEL_DialogButton* GetSaveButton() const { return m_save; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void TimeUnitsChanged(int units);
  void SelectCommand();
  void Accept();

 private:
  KEL_QuorConfigUser* m_user;  // borrowed
  long m_jobId = -1;
  long m_commandType = -1;
  QCheckBox* m_enable;
  QLabel* m_commandLabel;
  QLineEdit* m_command;
  KEL_BrowseButton* m_browse;
  QLabel* m_intervalLabel;
  QSpinBox* m_count;
  QComboBox* m_units;
  QLabel* m_weekdayLabel;
  QComboBox* m_weekday;
  QLabel* m_timeLabel;
  QTimeEdit* m_time;
  KEL_DialogButton* m_save;
  KEL_DialogButton* m_cancel;
  QVBoxLayout* m_layout;
};
