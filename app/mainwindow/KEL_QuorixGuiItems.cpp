// The main window's new items of the current location (folders and empty
// files), a file's notes, its shortcut on the desktop, and the in-place
// rename of an item in the view.
//
// Nothing made here ever replaces what is already on disk: new files are
// created exclusively and renames refuse an existing name, also one the
// listing does not show (a hidden file, or one made after the listing).
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QFile>
#include <QLineEdit>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/libquor.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "platform/file/KEL_NewFile.h"
#include "platform/path/KEL_FileName.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_DesktopLink.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Utf8.h"

namespace {

constexpr uint32_t kExistsError = 128;

QString SpecialCharacters(const char* kind) {
  return QString::asprintf(
      "The specified %s name contains one\nor more special characters: '\\/.:*?<>\"'.\n", kind);
}

// The file system's bytes of a name typed as UTF-8.
std::string NameBytes(const char* utf8) {
  return QFile::encodeName(QString::fromUtf8(utf8)).toStdString();
}

// The path of `name` in the folder `folder`, normalised; empty when it does
// not fit.
std::string ChildPath(const char* folder, const std::string& name, int directory) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  char out[KEL_EXP_PATH_SIZE];
  if (!KEL_NormalizePath(joined.c_str(), out, sizeof out, directory)) return {};
  return out;
}

// One piece of a name as an editor sees it: a character of valid UTF-8, or
// a run of bytes that are not text (shown as replacement characters).
struct NamePiece {
  QString text;
  std::string bytes;
};

std::vector<NamePiece> SplitName(const std::string& bytes) {
  std::vector<NamePiece> pieces;
  std::string broken;
  const auto flush = [&] {
    if (broken.empty()) return;
    pieces.push_back({QString::fromUtf8(broken.data(), static_cast<int>(broken.size())), broken});
    broken.clear();
  };
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = KEL_Utf8SequenceLength(std::string_view(bytes).substr(at));
    if (!length) {
      broken += bytes[at++];
      continue;
    }
    flush();
    const std::string one = bytes.substr(at, length);
    pieces.push_back({QString::fromUtf8(one.data(), static_cast<int>(one.size())), one});
    at += length;
  }
  flush();
  return pieces;
}

// The bytes of the name `typed` makes of `source`: the pieces the text
// still starts and ends with keep their bytes, only the text between them
// (what the user changed) is encoded anew. A name that is valid UTF-8
// comes out as the typed text's encoding.
std::string RebuildName(const std::string& source, const QString& typed) {
  const std::vector<NamePiece> pieces = SplitName(source);
  size_t first = 0;
  qsizetype start = 0;
  while (first < pieces.size() && typed.mid(start).startsWith(pieces[first].text)) {
    start += pieces[first].text.size();
    ++first;
  }
  size_t last = pieces.size();
  qsizetype end = typed.size();
  while (last > first) {
    const QString& text = pieces[last - 1].text;
    if (end - text.size() < start || typed.mid(end - text.size(), text.size()) != text) {
      break;
    }
    end -= text.size();
    --last;
  }
  std::string name;
  for (size_t i = 0; i < first; ++i) name += pieces[i].bytes;
  name += QFile::encodeName(typed.mid(start, end - start)).toStdString();
  for (size_t i = last; i < pieces.size(); ++i) name += pieces[i].bytes;
  return name;
}

bool ShowsExactly(const char* name) {
  return QFile::encodeName(QFile::decodeName(name)).toStdString() == name;
}

}  // namespace

// --- shared helpers ---------------------------------------------------------------

int KEL_QuorixGui::IsListedName(const std::string& name) const {
  for (const tagKEL_EXP_ITEM* item = m_expManager->GetLocation()->GetFirstItem(); item; item = item->next) {
    if (name == item->name) return 1;
  }
  return 0;
}

QString KEL_QuorixGui::ShownName(const tagKEL_EXP_ITEM* item) const {
  QByteArray name(item->name);
  if (item->type == KEL_EXP_ITEM_FILE && m_hideExtensions) {
    const char* extension = KEL_GetExtension(item->name);
    // A name that starts with its dot (".profile") keeps it.
    if (extension && extension - item->name > 1) {
      name.truncate(static_cast<int>(extension - item->name) - 1);
    }
  }
  QString text = QFile::decodeName(name);
  if (m_viewMode == KEL_VIEW_THUMBNAILS) {
    char fitted[256];
    ElideText(text.toUtf8().constData(), 94, fontMetrics(), fitted);
    text = QString::fromUtf8(fitted);
  }
  return text;
}

int KEL_QuorixGui::AskName(const char* title, const char* label, const char* value,
                           const std::function<QString(const std::string&)>& check,
                           std::string* name) {
  KEL_EntryDlg dialog(this, title, 0);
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
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", refusal.mid(1));
    } else {
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", refusal);
    }
    dialog.GetEdit(0)->setFocus(Qt::OtherFocusReason);
  }
}

// --- new folders and files ----------------------------------------------------------

void KEL_QuorixGui::CreateDirectory() {
  KEL_ExpLocation* location = m_expManager->GetLocation();
  if (location->IsComputerRoot()) return;
  auto check = [this](const std::string& name) -> QString {
    if (name.empty()) return "!Directory name is empty";
    if (IsListedName(name)) return "!Another directory or file with the same name already exists.";
    if (!KEL_ValidateFileName(name.c_str(), 1)) return SpecialCharacters("directory");
    return {};
  };
  for (;;) {
    std::string name;
    if (!AskName("Create New Directory", "New Directory Name", "", check, &name)) return;
    const std::string path = ChildPath(location->GetPath(), name, 1);
    uint32_t error = 0;
    if (!path.empty() && KEL_CreateDirectory(path.c_str(), &error)) break;
    if (error == kExistsError) {
      // A name the listing does not show (hidden, or made since): ask again.
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                             "Another directory or file with the same name already exists.");
      continue;
    }
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error", "Unable to create directory");
    return;
  }
  RefreshLocation();
}

int KEL_QuorixGui::CreateNewFile(const char* title, const char* defaultName) {
  KEL_ExpLocation* location = m_expManager->GetLocation();
  if (location->IsComputerRoot()) return 0;
  auto check = [this](const std::string& name) -> QString {
    if (name.empty()) return "!File name is empty";
    if (IsListedName(name)) return "!File already exists.\nEnter another file name.";
    if (!KEL_ValidateFileName(name.c_str(), 1)) return SpecialCharacters("file");
    return {};
  };
  for (;;) {
    std::string name;
    if (!AskName(title, "File Name", defaultName, check, &name)) return 0;
    const std::string path = ChildPath(location->GetPath(), name, 0);
    uint32_t error = 0;
    if (!path.empty() && KEL_CreateNewFile(path.c_str(), &error)) break;
    if (error == kExistsError) {
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                             "File already exists.\nEnter another file name.");
      continue;
    }
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error", "Unable to create file");
    return 0;
  }
  RefreshLocation();
  return 1;
}

void KEL_QuorixGui::CreateTextFile() { CreateNewFile("Create New Text File", "New Text File.txt"); }

void KEL_QuorixGui::CreateBitmapFile() {
  CreateNewFile("Create New Bitmap Image", "New Bitmap Image.bmp");
}

void KEL_QuorixGui::CreateCustomFile() { CreateNewFile("Create New File", ""); }

// --- notes and desktop shortcuts --------------------------------------------------------

void KEL_QuorixGui::FileNotes() {
  KEL_ExpLocation* location = m_expManager->GetLocation();
  if (location->IsComputerRoot() || m_selection->GetSelectedFiles() != 1 ||
      m_selection->GetSelectedDirs() != 0) {
    return;
  }
  void* record = nullptr;
  if (!m_selection->GetSelectedItem(&record) || !record) return;
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
  if (item->type != KEL_EXP_ITEM_FILE) return;
  const std::string notes = ChildPath(location->GetPath(), std::string(item->name) + ".txt", 0);
  if (notes.empty()) return;
  struct stat st {};
  if (::lstat(notes.c_str(), &st) != 0) {
    uint32_t error = 0;
    if (!KEL_CreateNewFile(notes.c_str(), &error) && error != kExistsError) {
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error", "Unable to create file");
      return;
    }
    // The listing is read again: the record above goes with it.
    RefreshLocation();
  }
  KEL_OpenWithDesktop(notes);
}

void KEL_QuorixGui::CreateDesktopShortcut() {
  KEL_ExpLocation* location = m_expManager->GetLocation();
  if (location->IsComputerRoot() || m_selection->GetSelectedFiles() != 1 ||
      m_selection->GetSelectedDirs() != 0) {
    return;
  }
  void* record = nullptr;
  if (!m_selection->GetSelectedItem(&record) || !record) return;
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
  const std::string target = ChildPath(location->GetPath(), item->name, 0);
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
  if (!AskName("Enter Shortcut Name", "Shortcut Name", QFile::decodeName(base).toUtf8().constData(),
               check, &name)) {
    return;
  }
  if (!KEL_CreateFileDesktopShortcut(name.c_str(), target.c_str())) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error",
                           "Unable to create desktop shortcut");
  }
}

// --- in-place rename ---------------------------------------------------------------

void KEL_QuorixGui::Rename() {
  // An open edit is dropped as it is: its editor closes with no rename and
  // no restore (the edit mode is 0 by then, so the view's end-of-edit call
  // does nothing).
  const QPersistentModelIndex open = m_editedIndex;
  EndEditing(0);
  if (open.isValid()) {
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_treeWidget),
                                    static_cast<QAbstractItemView*>(m_listWidget)}) {
      if (QWidget* editor = view->indexWidget(open)) {
        QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection,
                                  Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint,
                                        QAbstractItemDelegate::NoHint));
      }
    }
  }
  if (m_expManager->GetLocation()->IsComputerRoot()) return;
  void* record = nullptr;
  int row = -1;
  if (!m_selection->GetSelectedItem(&record, &row) || !record) return;
  auto* item = static_cast<tagKEL_EXP_ITEM*>(record);
  KEL_ExpModel* model = m_view->GetFileModel();
  QAbstractItemView* view = m_viewMode == KEL_VIEW_DETAILS
                                ? static_cast<QAbstractItemView*>(m_treeWidget)
                                : static_cast<QAbstractItemView*>(m_listWidget);
  const bool file = item->type == KEL_EXP_ITEM_FILE;
  if (file && m_hideExtensions && m_renameWithExtensions) {
    model->SetText(row, QFile::decodeName(item->name));
  }
  const QModelIndex index = model->index(row, model->NameColumn());
  model->SetEditableRow(row);
  m_editMode = file ? 2 : 1;
  m_editedIndex = index;
  m_editedRecord = item;
  view->edit(index);
  // A file's name is selected up to its extension, as the desktop's file
  // managers have it; a folder's name, a name that starts with its only
  // dot and a name given without its kept extension are selected whole.
  if (auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index))) {
    const QString text = editor->text();
    const int dot = file && !(m_hideExtensions && !m_renameWithExtensions) ? text.lastIndexOf('.') : -1;
    editor->setSelection(0, dot > 0 ? dot : text.size());
  }
  if (ShowsExactly(item->name)) {
    ShowStatusMessage(4, "Rename %s - %s ...", file ? "File" : "Directory", item->name);
  } else {
    ShowStatusMessage(4,
                      "Rename %s - the name cannot be shown exactly: what is not text keeps its "
                      "bytes unless you change it ...",
                      file ? "File" : "Directory");
  }
}

int KEL_QuorixGui::FinishEditing(int accept) {
  if (m_editMode == 0) return 0;
  if (accept) {
    if (m_editMode == 1 || m_editMode == 2) {
      RenameEditedItem();
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixGui::FinishEditing: Invalid edit mode - %ld",
                 static_cast<long>(m_editMode));
      EndEditing(0);
    }
    return 0;
  }
  EndEditing(1);
  m_selection->UpdateSelectStatus();
  return 1;
}

int KEL_QuorixGui::EndEditing(int restore) {
  KEL_ExpModel* model = m_view ? m_view->GetFileModel() : nullptr;
  if (restore && m_editedRecord && m_editedIndex.isValid() && model) {
    model->SetText(m_editedIndex.row(), ShownName(m_editedRecord));
    m_selection->UpdateSelectStatus();
  }
  if (model) model->SetEditableRow(-1);
  m_editMode = 0;
  m_editedIndex = QPersistentModelIndex();
  m_editedRecord = nullptr;
  return 1;
}

int KEL_QuorixGui::RenameEditedItem() {
  if (!m_editedRecord || !m_editedIndex.isValid()) return EndEditing(0), 0;
  tagKEL_EXP_ITEM* item = m_editedRecord;
  KEL_ExpModel* model = m_view->GetFileModel();
  KEL_ExpLocation* location = m_expManager->GetLocation();
  const bool file = item->type == KEL_EXP_ITEM_FILE;
  const char* kind = file ? "file" : "directory";
  const QString typed = model->GetText(m_editedIndex.row());
  // The text the editor was given: the full name, or the name without the
  // extension that stays.
  const bool keepExtension = file && m_hideExtensions && !m_renameWithExtensions;
  const QString given = file && m_hideExtensions && m_renameWithExtensions
                            ? QFile::decodeName(item->name)
                            : ShownName(item);
  if (typed == given) {
    EndEditing(1);
    return 1;
  }
  std::string source = item->name;
  if (keepExtension) {
    const char* extension = KEL_GetExtension(item->name);
    if (extension && extension - item->name > 1) {
      source.resize(static_cast<size_t>(extension - item->name) - 1);
    }
  }
  std::string name = RebuildName(source, typed);
  if (name.empty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           QString::asprintf("The specified %s name is empty.", kind));
    EndEditing(1);
    return 0;
  }
  if (!KEL_ValidateFileName(name.c_str(), 1)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", SpecialCharacters(kind));
    EndEditing(1);
    return 0;
  }
  if (keepExtension) {
    // The user edited the name without its extension: it stays.
    const char* extension = KEL_GetExtension(item->name);
    if (extension && extension - item->name > 1) name += std::string(".") + extension;
  }
  if (name == item->name) {
    EndEditing(1);
    return 1;
  }
  if (IsListedName(name)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Another directory or file with the same name already exists.");
    EndEditing(1);
    return 0;
  }
  const std::string from = ChildPath(location->GetPath(), item->name, 0);
  const std::string to = ChildPath(location->GetPath(), name, 0);
  uint32_t error = 0;
  if (from.empty() || to.empty() || !KEL_RenameNoReplace(from.c_str(), to.c_str(), &error)) {
    char text[256] = {};
    const int osError = KEL_GetLastOsError();
    if (osError) {
      // The system's own words for why it refused.
      const char* described = ::strerror_r(osError, text, sizeof text);
      if (described != text) std::snprintf(text, sizeof text, "%s", described);
    } else {
      KEL_QuorGetErrorDescr(error, text, sizeof text);
    }
    KEL_REPORT(KEL_LEVEL_ERROR, "Error renaming %s - %s - %s", kind, item->name, text);
    EndEditing(1);
    return 0;
  }
  location->RenameItem(item, name.c_str());
  model->SetText(m_editedIndex.row(), typed);
  ShowStatusMessage(1, "%s renamed to - %s", file ? "File" : "Directory", name.c_str());
  EndEditing(0);
  return 1;
}
