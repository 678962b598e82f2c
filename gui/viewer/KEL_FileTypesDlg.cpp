/*
 * Holds two dialogs: a form for one file type and the list from which types are added, edited and
 * deleted. The list dialog runs the form through m_runner and, once it is accepted, has
 * GetFileType copy the fields into a type object. Each change goes straight into the
 * configuration's file type list, and FillTree then rebuilds the rows from it. Rows carry no
 * pointer to their type; the extension in the first cell is the key for every lookup.
 */
#include "gui/viewer/KEL_FileTypesDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "core/config/KEL_FileType.h"
#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/report/KEL_Report.h"

namespace {

void Tell(QWidget* parent, const QString& text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
}

// Extensions are filed upper-cased; only a to z change, so other bytes of a
// UTF-8 name stay as they are.
std::string UpperAscii(std::string text) {
  // Each letter is shifted by the distance between the two alphabets: 'j' is 106, and 106 - 97 +
  // 65 is 74, 'J'. So "jpg" becomes "JPG".
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// --- one type -------------------------------------------------------------

KEL_FileTypeDlg::KEL_FileTypeDlg(QWidget* parent) : QDialog(parent) {
  setModal(true);
  // The form starts out for a new type; SetFileType switches it to editing.
  setWindowTitle("Add File Type");
  auto* grid = new QGridLayout(this);
  m_extension = new QLineEdit(this);
  m_name = new QLineEdit(this);
  auto* extensionLabel = new QLabel("&Extension:", this);
  extensionLabel->setBuddy(m_extension);
  auto* nameLabel = new QLabel("Display &Name:", this);
  nameLabel->setBuddy(m_name);
  grid->addWidget(extensionLabel, 0, 0);
  grid->addWidget(m_extension, 0, 1, 1, 2);
  grid->addWidget(nameLabel, 1, 0);
  grid->addWidget(m_name, 1, 1, 1, 2);
  m_bold = new QCheckBox("Use &Bold Font", this);
  m_foregroundButton = new QToolButton(this);
  m_foregroundButton->setText("&Foreground");
  m_backgroundButton = new QToolButton(this);
  m_backgroundButton->setText("B&ackground");
  for (QToolButton* button : {m_foregroundButton, m_backgroundButton}) {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(10, 10));
  }
  PaintSwatch(m_foregroundButton, m_foreground);
  PaintSwatch(m_backgroundButton, m_background);
  connect(m_foregroundButton, &QToolButton::clicked, this, &KEL_FileTypeDlg::SelectForeground);
  connect(m_backgroundButton, &QToolButton::clicked, this, &KEL_FileTypeDlg::SelectBackground);
  grid->addWidget(m_bold, 2, 0);
  grid->addWidget(m_foregroundButton, 2, 1);
  grid->addWidget(m_backgroundButton, 2, 2);
  grid->addWidget(KEL_NewSunkenLine(this, 10), 3, 0, 1, 3);
  auto* ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // OK goes through the form's own Accept, which can refuse; connecting it to QDialog::accept
  // would skip the value checks.
  connect(ok, &QPushButton::clicked, this, &KEL_FileTypeDlg::Accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  grid->addLayout(KEL_MakeButtonRow({}, {ok, cancel}, ok), 4, 0, 1, 3);
  setMinimumWidth(380);
  // Colour selection runs through this function object, so it can be replaced.
  // QColorDialog::getColor gives an invalid colour when the user cancels, and SelectColor relies
  // on that.
  m_chooser = [](QWidget* owner, const QColor& current) {
    return QColorDialog::getColor(current, owner);
  };
  m_extension->setFocus();
}

void KEL_FileTypeDlg::PaintSwatch(QToolButton* button, const std::string& color) {
  QPixmap swatch(10, 10);
  swatch.fill(QColor(QString::fromStdString(color)));
  button->setIcon(QIcon(swatch));
}

// Turns the form from adding to editing. A null type returns 0 with only the title changed, and
// the extension can still be typed.
int KEL_FileTypeDlg::SetFileType(const KEL_FileType* type) {
  setWindowTitle("Edit File Type");
  if (!type) return 0;
  m_extension->setText(QString::fromUtf8(type->GetExtension() ? type->GetExtension() : ""));
  // The disabled field also serves as the marker for editing: GetFileType tests it to decide
  // whether to write the extension.
  m_extension->setEnabled(false);
  m_name->setText(QString::fromUtf8(type->GetDisplayName() ? type->GetDisplayName() : ""));
  m_bold->setChecked(type->IsBold() != 0);
  // A colour the type does not have is held as an empty string.
  m_background = type->GetBGColor() ? type->GetBGColor() : "";
  m_foreground = type->GetFGColor() ? type->GetFGColor() : "";
  PaintSwatch(m_foregroundButton, m_foreground);
  PaintSwatch(m_backgroundButton, m_background);
  m_name->setFocus();
  return 1;
}

// Copies the fields into the type without checking them; Accept has done that before the form
// closes as accepted. The same method serves a new type and one already in the list.
int KEL_FileTypeDlg::GetFileType(KEL_FileType* type) const {
  if (!type) return 0;
  // An edited type keeps the extension its list files it under.
  if (m_extension->isEnabled()) {
    type->SetExtension(UpperAscii(m_extension->text().toStdString()).c_str());
  }
  type->SetDisplayName(m_name->text().toStdString().c_str());
  type->SetBGColor(m_background.c_str());
  type->SetFGColor(m_foreground.c_str());
  type->SetBold(m_bold->isChecked() ? 1 : 0);
  return 1;
}

// Gives the text of the first rule broken, or an empty string when the values can be taken. While
// editing, the disabled extension field still holds its text and passes the first test.
std::string KEL_FileTypeDlg::CheckValues() const {
  if (m_extension->text().isEmpty()) return "File extension is empty";
  if (m_name->text().isEmpty()) return "Display name is empty";
  // The colours are compared as text. Two unset colours are both empty and so count as identical,
  // which means at least one must be chosen before OK succeeds.
  if (m_foreground == m_background) return "Foreground and background colors are identical.";
  return {};
}

// Serves both colours: the caller passes the member that holds the text together with the button
// that shows it, so the two change together.
void KEL_FileTypeDlg::SelectColor(std::string* text, QToolButton* button) {
  const QColor chosen = m_chooser(this, QColor(QString::fromStdString(*text)));
  // A cancelled choice leaves text and swatch as they were.
  if (!chosen.isValid()) return;
  char value[16];
  // Two hexadecimal digits per component: red 255, green 128, blue 0 gives "#FF8000". That is
  // seven characters and the terminator, which fit the buffer.
  std::snprintf(value, sizeof value, "#%.2X%.2X%.2X", static_cast<unsigned>(chosen.red()),
                static_cast<unsigned>(chosen.green()), static_cast<unsigned>(chosen.blue()));
  *text = value;
  PaintSwatch(button, *text);
}

void KEL_FileTypeDlg::SelectForeground() { SelectColor(&m_foreground, m_foregroundButton); }
void KEL_FileTypeDlg::SelectBackground() { SelectColor(&m_background, m_backgroundButton); }

void KEL_FileTypeDlg::Accept() {
  const std::string refusal = CheckValues();
  if (!refusal.empty()) {
    Tell(this, QString::fromStdString(refusal));
    // The form stays open with its input, so the user can correct it.
    return;
  }
  accept();
}

// --- the list -------------------------------------------------------------

KEL_FileTypesDlg::KEL_FileTypesDlg(QWidget* parent, KEL_QuorConfigUser* configUser)
    : QDialog(parent), m_configUser(configUser) {
  setModal(true);
  setWindowTitle("Customize File Types");
  auto* layout = new QVBoxLayout(this);
  m_tree = new QTreeWidget(this);
  m_tree->setColumnCount(3);
  m_tree->setHeaderLabels({"Extension", "Display Name", "Display Style"});
  m_tree->setColumnWidth(0, 80);
  m_tree->setColumnWidth(1, 180);
  m_tree->setColumnWidth(2, 120);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_FileTypesDlg::FileTypeClicked);
  layout->addWidget(m_tree, 1);
  layout->addWidget(KEL_NewSunkenLine(this, 10));
  auto* add = new KEL_DialogButton(this, "&Add", 60);
  add->SetSmallIcon(":/images/quor_add_16px.png");
  auto* edit = new KEL_DialogButton(this, "&Edit", 60);
  edit->SetSmallIcon(":/images/quor_options_16px.png");
  auto* remove = new KEL_DialogButton(this, "&Delete", 60);
  auto* save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  connect(add, &QPushButton::clicked, this, &KEL_FileTypesDlg::AddFileType);
  connect(edit, &QPushButton::clicked, this, &KEL_FileTypesDlg::EditFileType);
  connect(remove, &QPushButton::clicked, this, &KEL_FileTypesDlg::DeleteFileType);
  // Additions, edits and deletions have reached the list by now, so Save and Cancel only set the
  // dialog's result; neither writes or undoes anything here.
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(KEL_MakeButtonRow({add, edit, remove}, {save, cancel}, save));
  // Both adding and editing start the form through this function object, so one replacement covers
  // the two.
  m_runner = [](KEL_FileTypeDlg& form) { return form.exec(); };
  FillTree();
  // Room for the eight default types at any font.
  m_tree->setMinimumHeight(m_tree->header()->sizeHint().height() +
                           8 * (m_tree->fontMetrics().height() + 4) + 2 * m_tree->frameWidth());
  setMinimumWidth(424);
  save->setFocus();
}

// Rebuilds all rows from the configuration's list. The old items are deleted, so row pointers from
// before the call must not be used afterwards.
int KEL_FileTypesDlg::FillTree() {
  m_tree->clear();
  if (!m_configUser) return 1;
  for (auto* node = m_configUser->GetFileTypeList()->GetHead(); node; node = node->GetNext()) {
    const KEL_FileType* type = node->GetItem();
    if (!type) continue;
    auto* item = new QTreeWidgetItem(m_tree);
    item->setText(0, QString::fromUtf8(type->GetExtension() ? type->GetExtension() : ""));
    item->setText(1, QString::fromUtf8(type->GetDisplayName() ? type->GetDisplayName() : ""));
    item->setText(2, "   Display Style");
    // Only the third cell is styled, as a sample of how the type looks. A colour the type lacks
    // leaves the tree's own colour in place.
    if (type->IsBold()) {
      QFont bold = m_tree->font();
      bold.setWeight(QFont::Bold);
      item->setFont(2, bold);
    }
    if (type->GetFGColor()) item->setForeground(2, QColor(QString::fromUtf8(type->GetFGColor())));
    if (type->GetBGColor()) item->setBackground(2, QColor(QString::fromUtf8(type->GetBGColor())));
  }
  // Rows are ordered by extension and not as in the list, so a row's index says nothing about a
  // type's place there.
  m_tree->sortItems(0, Qt::AscendingOrder);
  return 1;
}

// The current item may be unselected; such a row counts as no selection, and the callers then ask
// the user to pick one.
QTreeWidgetItem* KEL_FileTypesDlg::SelectedRow() const {
  QTreeWidgetItem* item = m_tree->currentItem();
  return item && item->isSelected() ? item : nullptr;
}

// The clicked item is not used: the double click has already selected its row, and EditFileType
// works on the selection.
void KEL_FileTypesDlg::FileTypeClicked(QTreeWidgetItem*, int) { EditFileType(); }

void KEL_FileTypesDlg::AddFileType() {
  KEL_FileTypeDlg form(this);
  if (m_runner(form) != QDialog::Accepted) return;
  // Until the list accepts the new type, this pointer owns it, so each early return below frees
  // it.
  auto type = std::make_unique<KEL_FileType>();
  if (!type->IsValid()) {
    KEL_REPORT(5, "Cannot create new file type");
    return;
  }
  // Must come before the duplicate check, because it upper-cases the extension: a typed "jpg" is
  // looked up as "JPG", the form under which types are filed.
  form.GetFileType(type.get());
  KEL_FileTypeList* list = m_configUser->GetFileTypeList();
  const char* extension = type->GetExtension() ? type->GetExtension() : "";
  if (list->IsFileTypeExists(extension)) {
    Tell(this, QString("File Type '%1' already exists.").arg(QString::fromUtf8(extension)));
    return;
  }
  // Ownership passes to the list only when it reports success; after a refusal the type is freed
  // at the end of the method.
  if (list->AddFileType(type.get())) type.release();
  FillTree();
}

void KEL_FileTypesDlg::EditFileType() {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) {
    Tell(this, "Select a file type to edit.");
    return;
  }
  const std::string extension = row->text(0).toStdString();
  KEL_FileType* type = nullptr;
  // The list hands out a pointer to the type it holds, so the edit below changes that object in
  // place and nothing has to be added again.
  if (!m_configUser->GetFileTypeList()->GetFileType(extension.c_str(), &type) || !type) {
    KEL_REPORT(5, "Cannot access file type - %s", extension.c_str());
    return;
  }
  KEL_FileTypeDlg form(this);
  form.SetFileType(type);
  if (m_runner(form) != QDialog::Accepted) return;
  // Reached only after an accepted form, so a cancelled edit leaves the type untouched. The
  // extension is not written, which keeps the type under its key.
  form.GetFileType(type);
  FillTree();
}

void KEL_FileTypesDlg::DeleteFileType() {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) {
    Tell(this, "Select a file type to delete.");
    return;
  }
  // The row's text is passed as a temporary string that lives until the call returns. The refill
  // then shows what the list holds, whatever the outcome of the deletion.
  m_configUser->GetFileTypeList()->DeleteFileType(row->text(0).toStdString().c_str());
  FillTree();
}
