/*
 * Tests the file type list dialog and its add and edit form, with FormScript playing the user. The
 * script holds a queue of forms; when the list dialog calls its form runner, the script fills in
 * the next one, picks colours through a replaced chooser and presses OK. The outcome is then read
 * from the tree, from the user's file type list and from the recorded prompts. The form is also
 * tested alone, by calling the script directly on it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/viewer/KEL_FileTypesDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace test_file_types_dlg {

std::vector<std::string> Column(QTreeWidget* tree, int column) {
  std::vector<std::string> texts;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    texts.push_back(tree->topLevelItem(i)->text(column).toStdString());
  }
  return texts;
}

// Compares the whole text, case included, so callers pass the upper-case extension. The result is
// the first match or -1, and -1 must not go on to Select, which needs an existing row.
int RowOf(QTreeWidget* tree, const char* extension) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    if (tree->topLevelItem(i)->text(0) == extension) return i;
  }
  return -1;
}

void Select(QTreeWidget* tree, int row) {
  tree->setCurrentItem(tree->topLevelItem(row));
  tree->topLevelItem(row)->setSelected(true);
}

// Fills the form: the extension (when its field is enabled), the name, the
// bold box and the colours picked through the colour chooser.
struct Form {
  std::string extension;
  std::string name;
  bool bold = false;
  QColor foreground;  // invalid: the chooser is cancelled
  // Invalid means a cancelled chooser here as well.
  QColor background;
};

// Runs the queued forms: each is filled and accepted the way a user does it
// (the Ok button). A form the dialog refuses stays open and counts as
// cancelled after the refusal.
struct FormScript {
  // Used from the front, one for each form shown. With none left the form is rejected untouched.
  std::deque<Form> forms;
  int shown = 0;
  // This and the two texts below record the state in which the latest form opened, read before the
  // script types anything.
  bool extensionEnabled = true;
  std::string title;
  std::string shownName;
  int operator()(KEL_FileTypeDlg& dialog) {
    ++shown;
    title = dialog.windowTitle().toStdString();
    extensionEnabled = dialog.GetExtensionEdit()->isEnabled();
    shownName = dialog.GetNameEdit()->text().toStdString();
    if (forms.empty()) return QDialog::Rejected;
    const Form form = forms.front();
    forms.pop_front();
    // When an existing type is edited the field is disabled and the queued extension is dropped,
    // which is why the edit test can pass "ignored".
    if (extensionEnabled) dialog.GetExtensionEdit()->setText(QString::fromStdString(form.extension));
    dialog.GetNameEdit()->setText(QString::fromStdString(form.name));
    dialog.GetBoldCheck()->setChecked(form.bold);
    // The chooser hands out one colour per call, so SelectForeground has to run before
    // SelectBackground, and each may ask only once, as front() needs a non-empty queue. The lambda
    // holds a reference to this local queue, so the chooser must not be used after this call
    // returns.
    std::deque<QColor> colors{form.foreground, form.background};
    dialog.SetColorChooser([&colors](QWidget*, const QColor&) {
      const QColor next = colors.front();
      colors.pop_front();
      return next;
    });
    dialog.SelectForeground();
    dialog.SelectBackground();
    qrxtest::FindButton(&dialog, "OK")->click();
    // A refused form has not been accepted after the click, so it is reported as Rejected, the
    // same as a cancelled one.
    return dialog.result() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
  }
};

TEST(FileTypesDlg, DefaultRowsAreSortedAndDrawnInTheirLook) {
  KEL_QuorConfig config;
  KEL_QuorConfigUser user(&config);
  ASSERT_EQ(user.InitDefaultFileTypes(), 1);
  KEL_FileTypesDlg dialog(nullptr, &user);
  EXPECT_EQ(dialog.windowTitle(), "Customize File Types");
  QTreeWidget* tree = dialog.GetTree();
  EXPECT_EQ(Column(tree, 0),
            (std::vector<std::string>{"BMP", "DLL", "EXE", "HTM", "HTML", "JPG", "PDF", "TXT"}));
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = tree->topLevelItem(i);
    SCOPED_TRACE(row->text(0).toStdString());
    EXPECT_EQ(row->text(2), "   Display Style");
    // EXE is the only default type drawn in bold.
    EXPECT_EQ(row->font(2).bold(), row->text(0) == "EXE");
    KEL_FileType* type = nullptr;
    ASSERT_EQ(user.GetFileTypeList()->GetFileType(row->text(0).toStdString().c_str(), &type), 1);
    EXPECT_EQ(row->text(1).toStdString(), type->GetDisplayName());
    // A null colour text means the type sets no colour of its own, so there is nothing to compare
    // the row with.
    if (type->GetFGColor()) {
      EXPECT_EQ(row->foreground(2).color(), QColor(type->GetFGColor()));
    }
    if (type->GetBGColor()) {
      EXPECT_EQ(row->background(2).color(), QColor(type->GetBGColor()));
    }
  }
  qrxtest::PromptScript prompts;
  QWidget* focus = qrxtest::Focused(&dialog);
  EXPECT_EQ(qrxtest::FindButton(&dialog, "Save"), focus);
}

TEST(FileTypesDlg, FormRefusalsInOrder) {
  qrxtest::PromptScript prompts;
  struct Case {
    Form form;
    const char* refusal;  // none: accepted
  };
  // The three refused cases fail one check each: no extension, no name, equal colours. #ABCDEF and
  // #abcdef are the same colour, so the letter case of the text makes no difference.
  const Case cases[] = {
      {{"", "Name", false, QColor("#102030"), QColor("#FFFFFF")}, "File extension is empty"},
      {{"log", "", false, QColor("#102030"), QColor("#FFFFFF")}, "Display name is empty"},
      {{"log", "Log", false, QColor("#ABCDEF"), QColor("#abcdef")},
       "Foreground and background colors are identical."},
      // Cancelled choosers keep black on white.
      {{"log", "Log", false, QColor(), QColor()}, nullptr},
      {{"log", "Log", true, QColor("#0a0B0c"), QColor("#FFFFFE")}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.name + "/" + c.form.extension);
    // The prompts add up over the whole loop, so each case compares with its own start: the three
    // refusals raise the count from 0 to 3, and the two accepted forms leave it there.
    const size_t before = prompts.count();
    KEL_FileTypeDlg dialog(nullptr);
    FormScript script;
    script.forms.push_back(c.form);
    const int result = script(dialog);
    if (c.refusal) {
      EXPECT_EQ(result, QDialog::Rejected);
      ASSERT_EQ(prompts.count(), before + 1);
      EXPECT_EQ(prompts.requests().back().text.toStdString(), c.refusal);
      EXPECT_EQ(prompts.requests().back().title, "Message");
    } else {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_EQ(prompts.count(), before);
    }
  }
  // The colour texts are "#RRGGBB" upper-case; the extension is upper-cased.
  KEL_FileTypeDlg dialog(nullptr);
  FormScript script;
  // The bytes C3 B6 are the UTF-8 form of ö. They come back unchanged while l and g become L and
  // G, so only the ASCII letters are raised here.
  script.forms.push_back({"l\xC3\xB6g", "Log", true, QColor("#0a0b0c"), QColor("#fffffe")});
  ASSERT_EQ(script(dialog), QDialog::Accepted);
  KEL_FileType type;
  ASSERT_EQ(dialog.GetFileType(&type), 1);
  EXPECT_STREQ(type.GetExtension(), "L\xC3\xB6G");
  EXPECT_STREQ(type.GetFGColor(), "#0A0B0C");
  EXPECT_STREQ(type.GetBGColor(), "#FFFFFE");
  EXPECT_EQ(type.IsBold(), 1);
}

TEST(FileTypesDlg, AddEditDeleteChangeTheCopyAtOnce) {
  KEL_QuorConfig config;
  KEL_QuorConfigUser user(&config);
  ASSERT_EQ(user.InitDefaultFileTypes(), 1);
  qrxtest::PromptScript prompts;
  KEL_FileTypesDlg dialog(nullptr, &user);
  QTreeWidget* tree = dialog.GetTree();
  FormScript script;
  // std::ref makes the dialog call this very object. A copy would have its own queue, so forms
  // pushed later would not reach it, and the title and name read back below would stay empty.
  dialog.SetFormRunner(std::ref(script));

  // txt while TXT exists: refused, naming TXT; nothing added.
  script.forms.push_back({"txt", "Notes", false, QColor("#000001"), QColor()});
  // The form's own checks pass: both texts are filled, and #000001 differs from the white kept by
  // the cancelled background. Only the existing TXT is left as a reason to refuse.
  qrxtest::FindButton(&dialog, "Add")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "File Type 'TXT' already exists.");
  EXPECT_EQ(tree->topLevelItemCount(), 8);

  // A new type lands at its sorted place at once.
  script.forms.push_back({"log", "Log File", true, QColor("#204060"), QColor("#F0F0E0")});
  qrxtest::FindButton(&dialog, "Add")->click();
  EXPECT_EQ(Column(tree, 0), (std::vector<std::string>{"BMP", "DLL", "EXE", "HTM", "HTML", "JPG",
                                                       "LOG", "PDF", "TXT"}));
  // LOG sorts between JPG and PDF, at row 6. The index holds only until rows are added, removed or
  // rebuilt, so later steps call RowOf again.
  const int log = RowOf(tree, "LOG");
  EXPECT_TRUE(tree->topLevelItem(log)->font(2).bold());
  EXPECT_EQ(tree->topLevelItem(log)->foreground(2).color(), QColor("#204060"));
  KEL_FileType* type = nullptr;
  ASSERT_EQ(user.GetFileTypeList()->GetFileType("LOG", &type), 1);
  EXPECT_STREQ(type->GetBGColor(), "#F0F0E0");

  // Edit and delete need a selected row.
  for (const char* button : {"Edit", "Delete"}) {
    // Cleared before each click, so neither button finds a selection left by an earlier step.
    tree->clearSelection();
    qrxtest::FindButton(&dialog, button)->click();
  }
  // One prompt from the refused txt and one from each of the two buttons.
  ASSERT_EQ(prompts.count(), 3u);
  EXPECT_EQ(prompts.requests()[1].text, "Select a file type to edit.");
  EXPECT_EQ(prompts.requests()[2].text, "Select a file type to delete.");

  // Editing keeps the extension fixed and changes the rest (a double click
  // edits too).
  Select(tree, RowOf(tree, "LOG"));
  script.forms.push_back({"ignored", "Log Book", false, QColor("#300000"), QColor("#FFFFFF")});
  // Emitting the signal by hand replaces a real mouse double click. The checks below need the
  // scripted edit to be finished when emit returns, as it is with a direct connection.
  emit tree->itemDoubleClicked(tree->topLevelItem(RowOf(tree, "LOG")), 1);
  EXPECT_EQ(script.title, "Edit File Type");
  EXPECT_FALSE(script.extensionEnabled);
  EXPECT_EQ(script.shownName, "Log File");
  // Fetched again, so the checks do not depend on the pointer obtained before the edit.
  ASSERT_EQ(user.GetFileTypeList()->GetFileType("LOG", &type), 1);
  EXPECT_STREQ(type->GetExtension(), "LOG");
  EXPECT_STREQ(type->GetDisplayName(), "Log Book");
  EXPECT_STREQ(type->GetFGColor(), "#300000");
  EXPECT_EQ(type->IsBold(), 0);
  EXPECT_FALSE(tree->topLevelItem(RowOf(tree, "LOG"))->font(2).bold());

  // Deleting does not ask.
  Select(tree, RowOf(tree, "LOG"));
  qrxtest::FindButton(&dialog, "Delete")->click();
  EXPECT_EQ(RowOf(tree, "LOG"), -1);
  // Checked in the list as well as in the tree, since the deletion must reach the user's copy
  // without a press on Save.
  EXPECT_EQ(user.GetFileTypeList()->IsFileTypeExists("LOG"), 0);
  // Still the three from before: neither the edit nor the deletion raised a prompt.
  EXPECT_EQ(prompts.count(), 3u);
}

}  // namespace
