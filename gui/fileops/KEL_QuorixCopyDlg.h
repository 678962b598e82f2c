#pragma once
// What stands between a copy, move or delete request and its task: the
// checks of the selection against the destination, the question before
// whole disks are processed, and the dialog that asks for a copy's
// destination and lets the user edit the run's process options.
// GUI thread only.
#include <QDialog>

#include "core/base/KEL_ProcessOptions.h"
#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_CopyOperation;
class KEL_QuorStatusLabel;
class KEL_DialogButton;
class QLineEdit;

// Lists of full paths (UTF-8), in selection order. (Named apart from the
// main window interface's path list, so both headers go in one file.)
using KEL_CopyPathList = KEL_List<const char*>;

// 1 when the selected folders and files may be copied or moved to
// `destination`; 0 after a warning box naming the first problem. Besides a
// destination equal to a selected folder or holding a selected item, a
// destination anywhere inside a selected folder (compared by real path, so
// through symbolic links too) is refused: the run would walk into the tree it
// is writing.
int ValidateCopyParams(QWidget* parent, const KEL_CopyPathList* dirs, const KEL_CopyPathList* files,
                       const char* destination);

// 1 when no selected folder is a disk root ("/" or a mount point) or the
// user confirms that whole disks are `verb` ("copied", "moved", "deleted").
int ConfirmDiskLocations(QWidget* parent, const KEL_CopyPathList* dirs, const char* verb);

class KEL_QuorixCopyDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // `destination`, `title` and `buttonText` are UTF-8; `operation` may be
  // none (then the options have no Rules page). A tab mask of 0 disables
  // "Advanced Options ...".
  KEL_QuorixCopyDlg(QWidget* parent, KEL_ContextView context, KEL_CopyOperation* operation,
                    unsigned long dirCount, unsigned long fileCount, const char* destination,
                    const char* title, const char* buttonText, unsigned long tabMask);
  ~KEL_QuorixCopyDlg() override = default;

  // Takes a copy of `options` as the dialog's own. SetContent's result.
  int FillDialog(const KEL_ProcessOptions* options);
  // The destination as typed (cut to `size` bytes at a character boundary)
  // and the dialog's options into `options`. SetContent's result.
  int GetData(KEL_ProcessOptions* options, char* destination, size_t size);

  const char* GetDescription() const { return m_description; }
  QLineEdit* GetDestinationEdit() const { return m_destination; }

 public slots:
  void BrowseDestinationDirectory();
  void Accept();
  void AdvancedCopyOptions();

 protected:
  int BuildSelectDescription(unsigned long dirCount, unsigned long fileCount, char* buffer,
                             size_t size, const char* title);

 private:
  KEL_ContextView m_context;  // borrowed members
  KEL_CopyOperation* m_operation;
  unsigned long m_tabMask;
  KEL_ProcessOptions m_options;
  char m_description[256] = {};
  KEL_QuorStatusLabel* m_status;
  QLineEdit* m_destination;
  KEL_DialogButton* m_browse;
  KEL_DialogButton* m_advanced;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};
