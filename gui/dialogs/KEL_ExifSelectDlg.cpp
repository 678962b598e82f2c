/*
 * Shows the fields of a tag object as rows of a tree and lets the user pick one or, in edit mode,
 * add, rename and delete them. UpdateTagList turns the fields into rows, and each row keeps its
 * numeric id as item data beside the hex text, so later steps read the id from the row. AddTag and
 * EditTag show an entry form through m_runner again and again until CheckNewTag or CheckTagName
 * returns an empty string or the user cancels. Only then do they change the tag object and the row
 * together. GetData reads the selection once the dialog has been run.
 */
#include "gui/dialogs/KEL_ExifSelectDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/text/KEL_Text.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Gives the text for display only, in upper case without a prefix: 271 becomes "10F".
QString HexId(unsigned long id) { return QString::number(static_cast<qulonglong>(id), 16).toUpper(); }

void Warn(QWidget* parent, const std::string& text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", QString::fromStdString(text));
}

// The buffer starts as an empty string, so the returned text is well defined even if GetData
// writes nothing.
std::string EntryText(KEL_EntryDlg& form, unsigned long id) {
  char buffer[KEL_ENTRY_DATA_SIZE] = "";
  form.GetData(id, buffer);
  return buffer;
}

}  // namespace

KEL_ExifSelectDlg::KEL_ExifSelectDlg(QWidget* parent, KEL_ConfigObj* tags, int editMode)
    : QDialog(parent), m_tags(tags), m_editMode(editMode) {
  setModal(true);
  setWindowTitle(editMode ? "Customize EXIF Tags" : "Select EXIF Tag to Search For");
  auto* layout = new QVBoxLayout(this);
  m_tree = new QTreeWidget(this);
  m_tree->setColumnCount(3);
  m_tree->setHeaderLabels({"", "Tag ID", "Tag Name"});
  m_tree->setColumnWidth(0, 22);
  m_tree->setColumnWidth(1, 80);
  m_tree->header()->setSectionsMovable(false);
  KEL_MakeFlat(m_tree);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_ExifSelectDlg::ItemClicked);
  layout->addWidget(m_tree, 1);
  layout->addWidget(KEL_NewSunkenLine(this, 10));
  KEL_DialogButton* add = nullptr;
  KEL_DialogButton* edit = nullptr;
  KEL_DialogButton* remove = nullptr;
  if (editMode) {
    add = new KEL_DialogButton(this, "&Add", 60);
    add->SetSmallIcon(":/images/quor_add_16px.png");
    edit = new KEL_DialogButton(this, "&Edit", 60);
    remove = new KEL_DialogButton(this, "&Delete", 60);
    // AddTag is overloaded; the empty qOverload picks the slot without arguments, not the one that
    // appends a row.
    connect(add, &QPushButton::clicked, this, qOverload<>(&KEL_ExifSelectDlg::AddTag));
    connect(edit, &QPushButton::clicked, this, &KEL_ExifSelectDlg::EditTag);
    connect(remove, &QPushButton::clicked, this, &KEL_ExifSelectDlg::DeleteTag);
  }
  auto* ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  ok->SetSmallIcon(":/images/quor_ok_16px.png");
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  connect(ok, &QPushButton::clicked, this, &KEL_ExifSelectDlg::Accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // In select mode add, edit and remove are still null here, so the row is then made from Ok and
  // Cancel alone.
  layout->addLayout(KEL_MakeButtonRow({add, edit, remove}, {ok, cancel}, ok));
  cancel->setFocus();
  // Room for six whole rows of the list at the default font.
  m_tree->setMinimumHeight(m_tree->header()->sizeHint().height() +
                           6 * (m_tree->fontMetrics().height() + 4) + 2 * m_tree->frameWidth());
  setMinimumWidth(400);
  m_runner = [](KEL_EntryDlg& form) { return form.exec(); };
  UpdateTagList();
}

// Rebuilds all rows from the tag object, which also drops the selection. Without a tag object the
// list stays empty. The result is 1 in both cases.
int KEL_ExifSelectDlg::UpdateTagList() {
  m_tree->clear();
  if (!m_tags) return 1;
  for (size_t i = 0; i < m_tags->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    // A field without a name is skipped, because EditTag and DeleteTag find the field again by the
    // name in its row.
    if (!m_tags->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    // The user configuration keeps its default tags' ids as decimal texts;
    // tags added here are numbers.
    uint32_t id = 0;
    // The number is tried first and the decimal text only if that fails. The text "271" gives id
    // 271, shown as "10F". A text that is no number, or one above 32 bits, leaves the id at 0, and
    // the row is still listed.
    if (!m_tags->GetField(field->GetName(), &id)) {
      std::string text;
      if (m_tags->GetField(field->GetName(), &text)) {
        bool ok = false;
        const unsigned long value = QString::fromStdString(text).trimmed().toULong(&ok, 10);
        if (ok && value <= UINT32_MAX) id = static_cast<uint32_t>(value);
      }
    }
    AddTag(id, field->GetName());
  }
  return 1;
}

// Appends a row and nothing else. The tag object is left alone, so a caller with a new tag must
// add the field itself.
int KEL_ExifSelectDlg::AddTag(unsigned long tagId, const char* name) {
  auto* item = new QTreeWidgetItem(m_tree);
  item->setIcon(0, KEL_ImageIcon(":/images/quor_file_attr_16px.png"));
  // The id is kept as a number so that EditTag and GetData need not parse the hex text of column
  // 1.
  item->setData(0, Qt::UserRole, static_cast<qulonglong>(tagId));
  item->setText(1, HexId(tagId));
  item->setText(2, QString::fromUtf8(name ? name : ""));
  return 1;
}

// Whether the field exists decides the result. `id` may be null when the caller only asks if the
// name is taken, as CheckNewTag does.
bool KEL_ExifSelectDlg::FindName(const std::string& name, unsigned long* id) const {
  uint32_t value = 0;
  if (!m_tags || !m_tags->IsFieldExists(name.c_str())) return false;
  m_tags->GetField(name.c_str(), &value);
  if (id) *id = value;
  return true;
}

// The checks run in a fixed order and the first failure gives the message: the id's text, its
// value, its use by another field, then the name. *id is written as soon as the text parses, so it
// can be set even when a later check refuses the tag.
std::string KEL_ExifSelectDlg::CheckNewTag(const std::string& idText, const std::string& name,
                                           unsigned long* id) const {
  if (idText.empty()) return "EXIF Tag ID is missing";
  unsigned long value = 0;
  // "10F" and "0x10F" both give 271, and so does "10F z", since reading stops at the blank. A text
  // with no leading hex digit matches nothing and is refused, as is the value 0.
  if (std::sscanf(idText.c_str(), "%lX", &value) != 1 || value == 0) {
    return "EXIF Tag ID is invalid";
  }
  *id = value;
  for (size_t i = 0; m_tags && i < m_tags->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!m_tags->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    uint32_t existing = 0;
    m_tags->GetField(field->GetName(), &existing);
    // A tag the list only names "Unknown" does not hold its id.
    if (existing == value && std::string(field->GetName()) != "Unknown") {
      return "The specified EXIF Tag ID is already defined";
    }
  }
  if (name.empty()) return "EXIF Tag name is missing";
  if (FindName(name, nullptr)) return "The specified EXIF Tag name is already in use";
  return {};
}

// A name whose stored number equals `id` passes, so a tag held as 271 can be confirmed with its
// name unchanged. The same name under another number is refused.
std::string KEL_ExifSelectDlg::CheckTagName(unsigned long id, const std::string& name) const {
  if (name.empty()) return "EXIF Tag name is missing";
  unsigned long other = 0;
  if (FindName(name, &other) && other != id) return "The specified EXIF Tag name is already in use";
  return {};
}

// Qt can keep a current item that is no longer selected, so both are required before a row counts
// as chosen.
QTreeWidgetItem* KEL_ExifSelectDlg::SelectedItem() const {
  QTreeWidgetItem* item = m_tree->currentItem();
  return (item && item->isSelected()) ? item : nullptr;
}

void KEL_ExifSelectDlg::AddTag() {
  // The form is created once, outside the loop, so what the user typed is still there when a
  // refused entry is shown again.
  KEL_EntryDlg form(this, "Add EXIF Tag", 0);
  form.AddEntry("Tag ID (HEX)", nullptr);
  form.AddEntry("Tag Name", nullptr);
  while (m_runner(form) == QDialog::Accepted) {
    unsigned long id = 0;
    const std::string name = EntryText(form, 1);
    const std::string refused = CheckNewTag(EntryText(form, 0), name, &id);
    if (!refused.empty()) {
      Warn(this, refused);
      continue;
    }
    m_tags->AddField(name.c_str(), static_cast<uint32_t>(id));
    AddTag(id, name.c_str());
    return;
  }
}

void KEL_ExifSelectDlg::EditTag() {
  QTreeWidgetItem* item = SelectedItem();
  if (!item) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select a tag to edit.");
    return;
  }
  const unsigned long id = item->data(0, Qt::UserRole).toULongLong();
  // The old name is the key to the field, so it is taken from the row before anything is renamed.
  const std::string oldName = item->text(2).toStdString();
  KEL_EntryDlg form(this, "Edit EXIF Tag", 0);
  form.AddEntry("Tag ID (HEX)", HexId(id).toUtf8().constData());
  form.AddEntry("Tag Name", oldName.c_str());
  // The id is shown for orientation only. The loop below reads just entry 1.
  form.GetEdit(0)->setEnabled(false);
  while (m_runner(form) == QDialog::Accepted) {
    const std::string name = EntryText(form, 1);
    const std::string refused = CheckTagName(id, name);
    if (!refused.empty()) {
      Warn(this, refused);
      continue;
    }
    KEL_Field* field = nullptr;
    // The field is renamed in place, so its value is not written again.
    if (m_tags->GetFieldByName(oldName.c_str(), &field) && field) field->SetName(name.c_str());
    item->setText(2, QString::fromUtf8(name.c_str()));
    return;
  }
}

void KEL_ExifSelectDlg::DeleteTag() {
  QTreeWidgetItem* item = SelectedItem();
  if (!item) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select a tag to delete.");
    return;
  }
  m_tags->DeleteField(item->text(2).toUtf8().constData());
  // The field was looked up by its name, and the rows are then rebuilt from the tag object, which
  // leaves no row selected.
  UpdateTagList();
}

// The arguments are not needed: a double click also makes its row current, and both branches work
// on the selection.
void KEL_ExifSelectDlg::ItemClicked(QTreeWidgetItem*, int) {
  if (m_editMode) {
    EditTag();
  } else {
    Accept();
  }
}

void KEL_ExifSelectDlg::Accept() {
  // Only select mode needs a chosen row; in edit mode Ok just closes the dialog.
  if (!m_editMode && !SelectedItem()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select an EXIF Tag to Search For");
    return;
  }
  accept();
}

int KEL_ExifSelectDlg::GetData(unsigned long* tagId, char* name, unsigned long size) {
  QTreeWidgetItem* item = SelectedItem();
  if (!item) return 0;
  // Either output may be left out: a null tagId is skipped, and a null name or a size of 0 writes
  // no text.
  if (tagId) *tagId = item->data(0, Qt::UserRole).toULongLong();
  if (name && size) KEL_StrnCpy(name, item->text(2).toUtf8().constData(), size);
  return 1;
}
