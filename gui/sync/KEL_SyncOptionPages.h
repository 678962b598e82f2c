#pragma once
// The two pages of the synchronisation options that only a synchronisation
// has:
//  - General: the synchronisation mode (combo index = mode) with a
//    plain-language description of what the mode does; a mode outside 0 to
//    7 shows "Unsupported Sync Mode" and is kept as it is.
//  - Options: which metadata travels with a file (attributes, owner and
//    group, access-control lists, the last row's bit). Accepting writes the
//    ticked rows into the four flags they show and into those bits of the
//    process options' metadata word; the permissions flag and every bit no
//    row shows keep their values. The rows keep their texts; the engine
//    gives each bit its meaning on this system.
// GUI thread only.
#include <QString>

#include "gui/options/KEL_OptionsTab.h"

class KEL_AppContext;
class KEL_SyncOperation;
class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_SyncOptionsTabG : public KEL_OptionsTabT<KEL_SyncOperation> {
  Q_OBJECT
 public:
  KEL_SyncOptionsTabG(QWidget* parent, KEL_AppContext& context);
  using KEL_OptionsTabT<KEL_SyncOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_SyncOperation>::UpdateOperation;
  int FillDialog(KEL_SyncOperation* operation) override;
  int UpdateOperation(KEL_SyncOperation* operation) override;

  // The four sentences of a mode, or "Unsupported Sync Mode".
  static QString Describe(int mode);
  QComboBox* GetModeBox() const { return m_mode; }
  QLabel* GetDescription() const { return m_description; }

 public slots:
  void SyncModeChanged(int index);

 private:
  QComboBox* m_mode;
  QLabel* m_description;
};

class KEL_SyncOptionsTabA : public KEL_OptionsTabT<KEL_SyncOperation> {
  Q_OBJECT
 public:
  // The bits the rows show.
  static constexpr unsigned kShownBits = 0x1 | 0x2 | 0x8 | 0x20;

  KEL_SyncOptionsTabA(QWidget* parent, KEL_AppContext& context);
  using KEL_OptionsTabT<KEL_SyncOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_SyncOperation>::UpdateOperation;
  int FillDialog(KEL_SyncOperation* operation) override;
  int UpdateOperation(KEL_SyncOperation* operation) override;

  QTreeWidget* GetFlagList() const { return m_flags; }

 public slots:
  // A double click flips the current row's box when that row is highlighted.
  void FlagClicked(QTreeWidgetItem* item, int column);

 private:
  QTreeWidget* m_flags;
};
