/*
 * Stands between a request and its run, with two free functions that answer 1 to go on or 0 to
 * stop and a dialog that collects a destination. ValidateCopyParams compares the paths as given
 * first and resolves symbolic links last, while ConfirmDiskLocations asks one question at most.
 * The dialog works on its own copy of the process options: FillDialog copies them in,
 * AdvancedCopyOptions edits them and GetData copies them out. Accept closes the dialog once the
 * typed path is found to exist, so GetData is meant to be read after an accepted exec().
 */
#include "gui/fileops/KEL_QuorixCopyDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fileops/KEL_CopyOperation.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"

namespace {

// Shows the warning and returns 0, so a failed check can leave its function in one statement.
int Refuse(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", text);
  return 0;
}

// The path with its symbolic links resolved; the normalised text when it
// cannot be resolved (a missing path).
std::string RealPath(const char* path) {
  // With a null second argument realpath allocates the result with malloc, so it must go back
  // through free once it has been copied.
  char* real = realpath(path, nullptr);
  if (!real) return KEL_NormalizePathString(path, 1);
  std::string result(real);
  free(real);
  return result;
}

// 1 when `inner` lies below `outer` (not equal to it).
int IsBelow(const std::string& inner, const std::string& outer) {
  // The length test also makes inner[outer.size()] a valid index below. Equal paths give 0 here.
  if (outer.empty() || inner.size() <= outer.size()) return 0;
  // The root already ends in a slash, so the general test would look one character too far: for
  // "/home" it would compare 'h' with '/'.
  if (outer == "/") return inner[0] == '/';
  // The character after the prefix must be a slash. With outer "/a/b", "/a/b/c" gives 1, while
  // "/a/bc" shares the prefix but has 'c' there and gives 0.
  return inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

int ValidateCopyParams(QWidget* parent, const KEL_CopyPathList* dirs, const KEL_CopyPathList* files,
                       const char* destination) {
  if (!destination || !*destination) return Refuse(parent, "Destination directory is missing.");
  // A null list and an empty one count the same; these flags also keep the loops below from
  // touching a null list.
  const bool noDirs = !dirs || !dirs->GetHead();
  const bool noFiles = !files || !files->GetHead();
  if (noDirs && noFiles) return Refuse(parent, "No source files or directories specified.");
  char parentDir[4096];
  for (auto* node = noDirs ? nullptr : dirs->GetHead(); node; node = node->GetNext()) {
    const char* dir = node->GetItem();
    // Three refusals per folder: it is the destination, its parent cannot be worked out, or its
    // parent is the destination. Folder "/data/x" with destination "/data" meets the third, since
    // it already lies there.
    if (KEL_ComparePathNames(dir, destination))
      return Refuse(parent, "The destination directory is specified as an input.");
    if (!KEL_GetDirName(dir, parentDir, sizeof parentDir))
      return Refuse(parent, "Error validating input parameters.");
    if (KEL_ComparePathNames(parentDir, destination))
      return Refuse(parent, "One or more source directories located in the destination directory.");
  }
  for (auto* node = noFiles ? nullptr : files->GetHead(); node; node = node->GetNext()) {
    if (!KEL_GetDirName(node->GetItem(), parentDir, sizeof parentDir))
      return Refuse(parent, "Error validating input parameters.");
    if (KEL_ComparePathNames(parentDir, destination))
      return Refuse(parent, "One or more source files located in the destination directory.");
  }
  // A copy or move must not walk into the tree it is writing.
  const std::string realDest = RealPath(destination);
  // Runs after the comparisons above have passed. If "/link" points to "/data/in", copying "/data"
  // to "/link" passes them, but the resolved destination "/data/in" lies below "/data" and is
  // refused. Files need no such test, as nothing can lie below a file.
  for (auto* node = noDirs ? nullptr : dirs->GetHead(); node; node = node->GetNext()) {
    if (IsBelow(realDest, RealPath(node->GetItem())))
      return Refuse(parent, "The destination directory is located inside a source directory.");
  }
  return 1;
}

// The first disk root found triggers the question and its answer is returned at once, so several
// selected disks still bring up a single box. A null or empty list gives 1.
int ConfirmDiskLocations(QWidget* parent, const KEL_CopyPathList* dirs, const char* verb) {
  for (auto* node = dirs ? dirs->GetHead() : nullptr; node; node = node->GetNext()) {
    const char* dir = node->GetItem();
    // "/" holds every disk even where the mount table does not list it.
    if (!dir || (KEL_NormalizePathString(dir, 1) != "/" && !KEL_IsDiskRoot(dir))) continue;
    char text[512];
    std::snprintf(text, sizeof text,
                  "All directories, subdirectories and files in one or more\nof the selected "
                  "disks will be %s. Are you sure?",
                  verb ? verb : "");
    // No is the preselected button, and an answer other than Yes counts as a refusal.
    return KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", QString::fromUtf8(text),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes
               ? 1
               : 0;
  }
  return 1;
}

KEL_QuorixCopyDlg::KEL_QuorixCopyDlg(QWidget* parent, KEL_ContextView context, KEL_CopyOperation* operation,
                                     unsigned long dirCount, unsigned long fileCount,
                                     const char* destination, const char* title,
                                     const char* buttonText, unsigned long tabMask)
    : QDialog(parent), m_context(context), m_operation(operation), m_tabMask(tabMask) {
  // Applies until FillDialog replaces the options with the caller's.
  m_options.SetShowProgress(1);
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));
  // Must come before the status label is filled from m_description. With both counts 0 the buffer
  // is left alone and stays empty from its initialiser.
  BuildSelectDescription(dirCount, fileCount, m_description, sizeof m_description, title);

  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_INFO, m_description);
  layout->addWidget(m_status, 1);

  auto* row = new QHBoxLayout;
  auto* label = new QLabel("&Destination Path:", this);
  label->setMinimumWidth(100);
  m_destination = new QLineEdit(this);
  m_destination->setMinimumHeight(24);
  m_destination->setMaxLength(2048);
  // The buddy link lets the label's mnemonic move the focus to the edit field.
  label->setBuddy(m_destination);
  if (destination && *destination) m_destination->setText(QString::fromUtf8(destination));
  m_browse = new KEL_BrowseButton(this);
  m_browse->setToolTip("Select Destination Directory");
  if (!KEL_IsGuiThemed()) {
    // Every colour from the palette, so a dark desktop keeps the text readable.
    m_browse->setStyleSheet(
        "QPushButton { border: 1px solid palette(mid); border-radius: 2px; padding: 0px 4px;"
        " background-color: palette(button); color: palette(button-text); }"
        " QPushButton:hover { background-color: palette(midlight); }"
        " QPushButton:focus { border: 1px solid palette(highlight); }");
  }
  row->addWidget(label);
  row->addWidget(m_destination, 1);
  row->addWidget(m_browse);
  layout->addLayout(row);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  layout->addWidget(line);

  m_advanced = new KEL_DialogButton(this, "&Advanced Options ...", 140);
  m_advanced->SetSmallIcon(":/images/quor_options_16px.png");
  m_advanced->setEnabled(tabMask != 0);
  const char* okText = buttonText ? buttonText : "";
  m_ok = new KEL_DialogButton(this, okText, 60);
  // The std::string makes this a comparison of text rather than of pointers. It is exact: "Save"
  // gets the disk icon, while a text with a mnemonic marker gets the play icon.
  m_ok->SetSmallIcon(std::string(okText) == "Save" ? ":/images/quor_floppy_disk_16px.png"
                                                   : ":/images/quor_play_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // Return presses the focused button, else the start button, which checks
  // the destination first; Escape rejects.
  layout->addLayout(KEL_MakeButtonRow({m_advanced}, {m_ok, m_cancel}, m_ok));

  connect(m_browse, &QPushButton::clicked, this, &KEL_QuorixCopyDlg::BrowseDestinationDirectory);
  connect(m_advanced, &QPushButton::clicked, this, &KEL_QuorixCopyDlg::AdvancedCopyOptions);
  // Connected to the checking Accept with a capital A, not to QDialog::accept, which would close
  // the dialog with an unchecked path.
  connect(m_ok, &QPushButton::clicked, this, &KEL_QuorixCopyDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumSize(400, 154);
  // The dialog exists for its destination: typing goes there first.
  m_destination->setFocus();
}

// Puts the counts and the title into one sentence: 3 folders, 1 file and the title "Copy" give "3
// Directories and 1 File Selected For Copy". A count of 0 drops its part; with both 0 the buffer
// is not written. The result is 1 in every case.
int KEL_QuorixCopyDlg::BuildSelectDescription(unsigned long dirCount, unsigned long fileCount,
                                              char* buffer, size_t size, const char* title) {
  if (!buffer || size == 0) return 1;
  const char* noun = dirCount > 1 ? "Directories" : "Directory";
  const char* suffix = fileCount > 1 ? "s" : "";
  const char* what = title ? title : "";
  std::string text;
  // Large enough for the longest case: two 20-character numbers and the fixed words come to 77
  // characters. The title is of unknown length, so it is appended to the std::string instead.
  char counts[160];
  if (dirCount > 0 && fileCount > 0) {
    std::snprintf(counts, sizeof counts, "%ld %s and %ld File%s Selected For ", static_cast<long>(dirCount),
                  noun, static_cast<long>(fileCount), suffix);
  } else if (fileCount > 0) {
    std::snprintf(counts, sizeof counts, "%ld File%s Selected For ", static_cast<long>(fileCount), suffix);
  } else if (dirCount > 0) {
    std::snprintf(counts, sizeof counts, "%ld %s Selected For ", static_cast<long>(dirCount), noun);
  } else {
    return 1;
  }
  text = std::string(counts) + what;
  KEL_StrnCpy(buffer, text.c_str(), size);
  return 1;
}

int KEL_QuorixCopyDlg::FillDialog(const KEL_ProcessOptions* options) {
  return m_options.SetContent(options);
}

// Hands out the text of the field, not the normalised form that Accept tested. Either target may
// be null; without options the result is 0 even though the destination has been written.
int KEL_QuorixCopyDlg::GetData(KEL_ProcessOptions* options, char* destination, size_t size) {
  if (destination && size) KEL_StrnCpy(destination, m_destination->text().toUtf8().constData(), size);
  return options ? options->SetContent(&m_options) : 0;
}

// Each failed check shows a warning and returns without closing, so the user can correct the path.
// The normalised path serves the test alone and is not put back in the field.
void KEL_QuorixCopyDlg::Accept() {
  const QByteArray typed = m_destination->text().toUtf8();
  if (typed.isEmpty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", "Destination path is missing");
    return;
  }
  char normal[4096];
  // The order matters: `normal` may be read by the existence test only after normalising has
  // succeeded.
  if (!KEL_NormalizePath(typed.constData(), normal, sizeof normal, 1) || !KEL_IsPathExists(normal)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                           "Destination directory does not exist");
    return;
  }
  accept();
}

void KEL_QuorixCopyDlg::BrowseDestinationDirectory() {
  const QString answer =
      KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", "/");
  // An empty answer means nothing was chosen, and the typed destination stays. The same holds when
  // the chosen path cannot be normalised.
  if (answer.isEmpty()) return;
  char normal[4096];
  if (!KEL_NormalizePath(answer.toUtf8().constData(), normal, sizeof normal, 1)) return;
  m_destination->setText(QString::fromUtf8(normal));
}

// Edits m_options by a round trip through a second modal dialog, which is filled from them and
// read back only when accepted. Cancelling there leaves the options as they were.
void KEL_QuorixCopyDlg::AdvancedCopyOptions() {
  KEL_ProcessOptionsDlg dialog(this, m_context, m_operation ? m_operation->GetSearchRules() : nullptr,
                               "Advanced Options", m_tabMask);
  dialog.FillDialog(&m_options);
  if (dialog.exec() == QDialog::Accepted) dialog.GetData(&m_options);
}
