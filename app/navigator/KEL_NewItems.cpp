// New items of the shown location (folders and empty files), a file's
// notes and its shortcut on the desktop, a network share mounted, and the
// image and EXIF viewers.
//
// Nothing made here ever replaces what is already on disk: new files are
// created exclusively.
#include "app/navigator/KEL_NewItems.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <QDialog>
#include <QFile>
#include <QLineEdit>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/libquor.h"
#include "core/exif/KEL_ExifReader.h"
#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/viewer/KEL_ExifViewerDlg.h"
#include "gui/viewer/KEL_ImageViewer.h"
#include "platform/disk/KEL_DiskActions.h"
#include "platform/file/KEL_NewFile.h"
#include "platform/path/KEL_FileName.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_DesktopLink.h"
#include "platform/report/KEL_Report.h"

namespace {

// Turns menu actions on the shown location into dialogs followed by one change on disk or one
// viewer. The folder and file commands go through CreateNamed, which takes its texts and its maker
// function from a KEL_NewEntryKind and gets the name from AskName. Notes and desktop shortcuts
// start from the single record SelectedFile returns. After an item is made or a share is mounted,
// the location controller reads the location again, which invalidates records taken from the old
// listing. The dialogs are modal, so each command runs to its end before it returns.
constexpr uint32_t kExistsError = 128;

// The text carries no leading "!", so AskName shows it as information rather than as a warning.
// With "directory" it begins "The specified directory name contains one".
QString SpecialCharacters(const char* kind) {
  return QString::asprintf(
      "The specified %s name contains one\nor more special characters: '\\/.:*?<>\"'.\n", kind);
}

// The file system's bytes of a name typed as UTF-8.
std::string NameBytes(const char* utf8) {
  // AskName checks and returns these encoded bytes, so the name that was checked is the one that
  // reaches the disk.
  return QFile::encodeName(QString::fromUtf8(utf8)).toStdString();
}

}  // namespace

// Only references are kept, so all six objects must outlive this one.
KEL_NewItems::KEL_NewItems(QWidget& parent, KEL_AppContext& context, KEL_ExpManager& reader,
                           KEL_DirViewController& view, KEL_SelectionModel& selection,
                           KEL_LocationController& locations)
    : m_parent(parent),
      m_context(context),
      m_reader(reader),
      m_view(view),
      m_selection(selection),
      m_locations(locations) {}

// --- shared helpers ---------------------------------------------------------------

int KEL_NewItems::AskName(const char* title, const char* label, const char* value,
                          const std::function<QString(const std::string&)>& check,
                          std::string* name) {
  // One dialog object serves the whole loop, so a refused name brings the same dialog back.
  // `check` answers with an empty string to accept, or with the text to show. Cancel returns 0 and
  // leaves *name untouched; it is written only for an accepted name.
  KEL_EntryDlg dialog(&m_parent, title, 0);
  dialog.AddEntry(label, value);
  dialog.SetGeometry();
  dialog.GetEdit(0)->setFocus(Qt::OtherFocusReason);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return 0;
    char buffer[KEL_ENTRY_DATA_SIZE] = {};
    dialog.GetData(0, buffer);
    const std::string typed = NameBytes(buffer);
    const QString refusal = check(typed);
    if (refusal.isEmpty()) {
      *name = typed;
      return 1;
    }
    // The refusal's box kind rides on its first character: "!" a warning.
    if (refusal.startsWith('!')) {
      KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Warning, "Message", refusal.mid(1));
    } else {
      KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Information, "Message", refusal);
    }
    dialog.GetEdit(0)->setFocus(Qt::OtherFocusReason);
  }
}

// --- new folders and files ----------------------------------------------------------

// What a new folder or file is asked and told as, and how it is made.
struct KEL_NewEntryKind {
  const char* kind;        // the special-characters message's word
  const char* label;       // the entry dialog's label
  const char* emptyText;   // warning for an empty name
  const char* existsText;  // warning for a name already taken
  const char* failText;    // error when it cannot be made
  int folder;              // 1 for a folder (its path may end the location)
  // Returns nonzero once the entry is made. On failure it may set *error, and kExistsError there
  // makes CreateNamed ask again instead of giving up.
  int (*make)(const char* path, uint32_t* error);
};

namespace {

// The initializers are matched by position, so their order must follow the fields of
// KEL_NewEntryKind.
const KEL_NewEntryKind kNewFolder{"directory",
                                  "New Directory Name",
                                  "Directory name is empty",
                                  "Another directory or file with the same name already exists.",
                                  "Unable to create directory",
                                  1,
                                  &KEL_CreateDirectory};
const KEL_NewEntryKind kNewFile{"file",
                                "File Name",
                                "File name is empty",
                                "File already exists.\nEnter another file name.",
                                "Unable to create file",
                                0,
                                &KEL_CreateNewFile};

}  // namespace

// Two checks guard against a taken name: the listing is consulted while the dialog is open, and
// the maker has the last word on disk. Returns 1 once the entry exists, and 0 for the computer
// root, a cancelled dialog or a failure that has been told.
int KEL_NewItems::CreateNamed(const KEL_NewEntryKind& what, const char* title,
                              const char* defaultName) {
  KEL_ExpLocation* location = m_reader.GetLocation();
  if (location->IsComputerRoot()) return 0;
  auto check = [this, &what](const std::string& name) -> QString {
    if (name.empty()) return QString("!") + what.emptyText;
    // A listed name is refused before its characters are examined, so the user gets the more
    // specific message.
    if (m_view.IsListedName(name)) return QString("!") + what.existsText;
    if (!KEL_ValidateFileName(name.c_str(), 1)) return SpecialCharacters(what.kind);
    return {};
  };
  for (;;) {
    std::string name;
    if (!AskName(title, what.label, defaultName, check, &name)) return 0;
    const std::string path = KEL_ExpChildPath(location->GetPath(), name, what.folder);
    // Reset on each pass. When the path comes back empty the maker is not called and the error
    // stays 0, so the failure message ends the command instead of looping.
    uint32_t error = 0;
    if (!path.empty() && what.make(path.c_str(), &error)) break;
    // The next pass builds a new dialog that starts from defaultName again, not from the name just
    // refused.
    if (error == kExistsError) {
      // A name the listing does not show (hidden, or made since): ask again.
      KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Warning, "Message", what.existsText);
      continue;
    }
    KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Critical, "Error", what.failText);
    return 0;
  }
  // The result is ignored because the entry is already on disk, whether or not the view can be
  // read again.
  m_locations.RefreshLocation();
  return 1;
}

void KEL_NewItems::CreateDirectory() { CreateNamed(kNewFolder, "Create New Directory", ""); }

int KEL_NewItems::CreateNewFile(const char* title, const char* defaultName) {
  return CreateNamed(kNewFile, title, defaultName);
}

void KEL_NewItems::CreateTextFile() { CreateNewFile("Create New Text File", "New Text File.txt"); }

// Differs from the text file only in the title and the suggested name. The same maker runs, and
// the user may change the extension.
void KEL_NewItems::CreateBitmapFile() {
  CreateNewFile("Create New Bitmap Image", "New Bitmap Image.bmp");
}

void KEL_NewItems::CreateCustomFile() { CreateNewFile("Create New File", ""); }

// --- notes and desktop shortcuts --------------------------------------------------------

const tagKEL_EXP_ITEM* KEL_NewItems::SelectedFile() {
  // Exactly one file and no folder must be selected. The returned record belongs to the listing,
  // so callers copy what they need before anything refreshes it.
  if (m_reader.GetLocation()->IsComputerRoot() || m_selection.GetSelectedFiles() != 1 ||
      m_selection.GetSelectedDirs() != 0) {
    return nullptr;
  }
  void* record = nullptr;
  if (!m_selection.GetSelectedItem(&record) || !record) return nullptr;
  return static_cast<const tagKEL_EXP_ITEM*>(record);
}

void KEL_NewItems::FileNotes() {
  KEL_ExpLocation* location = m_reader.GetLocation();
  const tagKEL_EXP_ITEM* item = SelectedFile();
  if (!item || item->type != KEL_EXP_ITEM_FILE) return;
  // The suffix is added to the full name, so "a.c" gets its notes in "a.c.txt".
  const std::string notes = KEL_ExpChildPath(location->GetPath(), std::string(item->name) + ".txt", 0);
  if (notes.empty()) return;
  struct stat st {};
  // lstat does not follow links, so even a dangling link of that name counts as present and
  // nothing is created.
  if (::lstat(notes.c_str(), &st) != 0) {
    uint32_t error = 0;
    // An exists error is accepted: the file appeared after the lstat, and it can be opened like
    // any earlier notes.
    if (!KEL_CreateNewFile(notes.c_str(), &error) && error != kExistsError) {
      KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Critical, "Error", "Unable to create file");
      return;
    }
    // The listing is read again: the record above goes with it.
    m_locations.RefreshLocation();
  }
  KEL_OpenWithDesktop(notes);
}

void KEL_NewItems::CreateDesktopShortcut() {
  KEL_ExpLocation* location = m_reader.GetLocation();
  const tagKEL_EXP_ITEM* item = SelectedFile();
  if (!item) return;
  // The target path and the base name are copied out here, so the record is no longer needed once
  // the dialog runs.
  const std::string target = KEL_ExpChildPath(location->GetPath(), item->name, 0);
  if (target.empty()) return;
  char base[256] = {};
  KEL_QuorExtractName(item->name, base, sizeof base);
  if (!base[0]) return;
  auto check = [](const std::string& name) -> QString {
    if (name.empty()) return "!The desktop shortcut name is empty";
    if (!KEL_ValidateFileName(name.c_str(), 1)) return SpecialCharacters("shortcut");
    return {};
  };
  std::string name;
  // The temporary UTF-8 bytes live until the whole AskName call ends, so the pointer stays valid
  // while the dialog is open.
  if (!AskName("Enter Shortcut Name", "Shortcut Name", QFile::decodeName(base).toUtf8().constData(),
               check, &name)) {
    return;
  }
  if (!KEL_CreateFileDesktopShortcut(name.c_str(), target.c_str())) {
    KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Critical, "Error",
                           "Unable to create desktop shortcut");
  }
}

// --- network shares ----------------------------------------------------------------

void KEL_NewItems::ConnectNetworkDrive() {
  KEL_ConnectNetworkDriveDlg dialog(&m_parent);
  if (dialog.exec() != QDialog::Accepted) return;
  char disk[KEL_NETWORK_DATA_SIZE] = {};
  char share[KEL_NETWORK_DATA_SIZE] = {};
  char user[KEL_NETWORK_DATA_SIZE] = {};
  char password[KEL_NETWORK_DATA_SIZE] = {};
  dialog.GetData(disk, share, user, password);
  // An empty user or password is passed as a null pointer, not as an empty string.
  const int connected = KEL_GetDiskActions()->ConnectNetworkDrive(
      disk, share, user[0] ? user : nullptr, password[0] ? password : nullptr);
  // The password leaves no copy behind in this frame.
  volatile char* wipe = password;
  // Runs before the result is looked at, so success and failure both clear the buffer, and it is
  // not left filled while the message box waits. Writing through a volatile pointer keeps these
  // stores from being dropped as unused.
  for (size_t i = 0; i < sizeof password; ++i) wipe[i] = 0;
  if (connected) {
    m_locations.RefreshLocation();
    return;
  }
  KEL_GuiPrompt::Message(&m_parent, KEL_GuiPrompt::Information, "Message",
                         "Unable to connect to the specified network share.\nVerify that the "
                         "specified network share is properly\nconfigured and you have "
                         "permissions to access it.");
}

// --- viewers ---------------------------------------------------------------------

int KEL_NewItems::ViewImage(const char* path) {
  // Returns 0 without a message when the path is empty, the internal viewer is switched off or the
  // format is unsupported. 1 means the viewer was shown and has been closed.
  if (!path || !*path) return 0;
  if (!m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_INTERNAL_IMAGE_VIEWER)) return 0;
  if (!KEL_IsImagePreviewSupported(path)) return 0;
  // Declared before the viewer, which holds a pointer to it, so it is destroyed after the viewer.
  KEL_ExifReader reader;
  {
    KEL_ImageViewer viewer(&m_parent, m_context, nullptr, &reader, -1);
    viewer.LoadDirectory(path);
    viewer.exec();
  }
  return 1;
}

int KEL_NewItems::ShowExif(const char* path) {
  if (!path || !*path) return 0;
  std::string normal = KEL_NormalizePathString(path, 0);
  // When normalizing yields nothing, the path is used as it was given.
  if (normal.empty()) normal = path;
  const char* slash = std::strrchr(normal.c_str(), '/');
  // Points into `normal`, which must not change while the name is in use. "/a/b.jpg" gives
  // "b.jpg"; a path without a slash is used whole.
  const char* name = slash ? slash + 1 : normal.c_str();
  KEL_ExifReader reader;
  KEL_ExifViewerDlg dialog(&m_parent, m_context, &reader);
  dialog.setWindowTitle(QString("EXIF Viewer - %1").arg(QString::fromUtf8(name)));
  // Tags are loaded before the dialog is shown, so a file that cannot be read leads to a report
  // and 0, not an empty window.
  if (!dialog.LoadExifTags(normal.c_str())) {
    KEL_REPORT(5, "Error reading EXIF data from - %s", normal.c_str());
    return 0;
  }
  dialog.exec();
  return 1;
}
