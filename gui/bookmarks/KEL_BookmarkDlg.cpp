/*
 * Asks for a bookmark's name and, when an existing bookmark is passed in, for its location and key
 * as well. That pointer alone selects the mode; without it the location field and the shortcut
 * button are not created and their members stay null. OK leads to Accept, which closes the dialog
 * only when its checks pass, and the caller then reads the fields and stores them. The two free
 * functions propose a name for a path and bring a typed location into its stored form.
 */
#include "gui/bookmarks/KEL_BookmarkDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <vector>

#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/path/KEL_Path.h"

namespace {

constexpr size_t kNameShownBytes = 127;  // longer paths are cut
constexpr size_t kNameCutBytes = 128;
constexpr const char* kComputerRoot = "\\";

}  // namespace

// `computerRoot` wins over `diskRoot`, and a null path counts as empty.
std::string KEL_BookmarkDefaultName(int computerRoot, int diskRoot, const char* path) {
  if (computerRoot) return "Computer Home";
  const std::string text = path ? path : "";
  if (diskRoot) return "Disk " + text;
  if (text.size() <= kNameShownBytes) return text;
  // The text has at least 128 bytes here, so text[128] is at worst the terminating null, which may
  // be read. If a three-byte character fills bytes 127 to 129, text[128] is a continuation byte,
  // the cut steps back to 127 and the whole character is dropped.
  size_t cut = kNameCutBytes;
  // Never end inside a UTF-8 sequence: step back over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + " ...";
}

// `out` may be null when only the check is wanted, and it is written only on success.
int KEL_BookmarkNormalizeLocation(const char* location, std::string* out) {
  if (!location || !*location) return 0;
  if (std::string(location) == kComputerRoot) {
    if (out) *out = kComputerRoot;
    return 1;
  }
  // The buffer's size carries the length limit: the longest address a bookmark holds, plus the
  // terminator.
  std::vector<char> buffer(KEL_BOOKMARK_ADDRESS_MAX + 1);
  if (!KEL_NormalizePath(location, buffer.data(), buffer.size(), 1)) return 0;
  if (out) *out = buffer.data();
  return 1;
}

KEL_BookmarkDlg::KEL_BookmarkDlg(QWidget* parent, KEL_QuorConfigUser* user, const char* name,
                                 const char* location, KEL_QuorBookmark* bookmark)
    : QDialog(parent), m_user(user), m_bookmark(bookmark) {
  const bool edit = bookmark != nullptr;
  setWindowTitle(edit ? "Edit Bookmark" : "Enter Bookmark Name");
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout();
  m_nameEdit = new QLineEdit(QString::fromUtf8(name ? name : ""), this);
  m_nameLabel = new QLabel(this);
  m_nameLabel->setMinimumWidth(48);
  if (edit) {
    m_nameLabel->setText("&Name:");
    // The buddy makes Alt+N move to the field; in add mode the label holds a picture and has no
    // such key.
    m_nameLabel->setBuddy(m_nameEdit);
  } else {
    m_nameLabel->setPixmap(QPixmap(":/images/quor_bookmark.png"));
    m_nameLabel->setAlignment(Qt::AlignCenter);
  }
  nameRow->addWidget(m_nameLabel);
  nameRow->addWidget(m_nameEdit, 1);
  layout->addLayout(nameRow);

  if (edit) {
    auto* locationRow = new QHBoxLayout();
    m_locationLabel = new QLabel("&Location:", this);
    m_locationLabel->setMinimumWidth(48);
    m_locationEdit = new QLineEdit(QString::fromUtf8(location ? location : ""), this);
    m_locationLabel->setBuddy(m_locationEdit);
    locationRow->addWidget(m_locationLabel);
    locationRow->addWidget(m_locationEdit, 1);
    layout->addLayout(locationRow);
  }

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  if (edit) {
    m_shortcut = new KEL_DialogButton(this, "Set S&hortcut ...", 110);
    m_shortcut->SetSmallIcon(":/images/keyboard_16px.png");
    connect(m_shortcut, &QPushButton::clicked, this, &KEL_BookmarkDlg::SetShortcut);
    layout->addLayout(KEL_MakeButtonRow({m_shortcut}, {m_ok, m_cancel}, m_ok));
  } else {
    layout->addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));
  }
  // Connected to Accept, not to QDialog::accept, so that the checks run before the dialog closes.
  connect(m_ok, &QPushButton::clicked, this, &KEL_BookmarkDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Return in a field is the default button's press, which runs Accept.

  setMinimumWidth(340);
  m_nameEdit->setFocus();
  // With the text selected, typing replaces the proposed name at once.
  m_nameEdit->selectAll();
  m_valid = 1;
}

std::string KEL_BookmarkDlg::GetName() const { return m_nameEdit->text().toUtf8().toStdString(); }

std::string KEL_BookmarkDlg::GetLocation() const {
  // Add mode has no location field and yields an empty string.
  return m_locationEdit ? m_locationEdit->text().toUtf8().toStdString() : std::string();
}

// Only shows the message. The dialog stays open because Accept returns without calling accept().
void KEL_BookmarkDlg::Refuse(const QString& text) {
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", text);
}

void KEL_BookmarkDlg::Accept() {
  const std::string name = GetName();
  if (name.empty()) {
    Refuse("Bookmark name is missing.");
    return;
  }
  // The limit counts UTF-8 bytes, not characters: "ä" takes two.
  if (name.size() > KEL_BOOKMARK_NAME_MAX) {
    Refuse(QString("The bookmark name is too long (at most %1 bytes).").arg(KEL_BOOKMARK_NAME_MAX));
    return;
  }
  const QString shownName = QString::fromUtf8(name.c_str());
  if (m_bookmark) {
    // An unchanged name is let through first, since the lookup would find this very bookmark and
    // refuse it as a duplicate.
    if (name != m_bookmark->GetName() && m_user->IsBookmarkExists(name.c_str())) {
      Refuse("Duplicate Bookmark Name - " + shownName);
      return;
    }
    const std::string location = GetLocation();
    std::string normalised;
    if (location != kComputerRoot) {
      // An empty location is refused here as well. The normalised text serves only the checks; the
      // field keeps what was typed, so the caller has to normalise it again before storing it.
      if (!KEL_BookmarkNormalizeLocation(location.c_str(), &normalised)) {
        Refuse("The specified file system location is invalid.");
        return;
      }
      if (!KEL_IsPathExists(normalised.c_str())) {
        Refuse("The specified file system location does not exist.");
        return;
      }
    }
  } else if (m_user->IsBookmarkExists(name.c_str())) {
    Refuse("Unable to create bookmark.\nBookmark '" + shownName + "' already exists");
    return;
  }
  accept();
}

void KEL_BookmarkDlg::SetShortcut() {
  // The button exists only in edit mode, but the slot is public and can be called without a
  // bookmark.
  if (!m_bookmark) return;
  KEL_ShortcutDlg dialog(this, m_user, m_bookmark->GetName(), m_bookmark->GetShortcut());
  if (dialog.exec() == QDialog::Accepted) m_bookmark->SetShortcut(dialog.GetNewKey());
}
