/*
 * Runs the EXIF tag dialog over a config object whose fields are the tags, with the name as key
 * and the id as 32-bit value. The first test uses edit mode: it checks the input rules through
 * CheckNewTag, then goes through the Add, Edit and Delete buttons with FormScript answering the
 * entry form. The second uses select mode, where a row must be chosen before the dialog accepts
 * and GetData hands back its id and name. Ids are shown and typed in hexadecimal.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/dialogs/KEL_ExifSelectDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Fills the entry form with the next queued texts and accepts it; with the
// queue empty it cancels. Records the id field's state each time.
struct FormScript {
  // Each pair is the id text followed by the name text.
  std::deque<std::pair<std::string, std::string>> inputs;
  int shown = 0;
  bool idEnabled = true;
  std::string shownName;
  // Entry 0 of the form is the id and entry 1 the name. The name is read before the script
  // overwrites it, so shownName holds what the dialog put there. The id is written only while its
  // field is enabled, so when a tag is edited the first half of the pair goes unused.
  int operator()(KEL_EntryDlg& form) {
    ++shown;
    idEnabled = form.GetEdit(0)->isEnabled();
    char buffer[KEL_ENTRY_DATA_SIZE];
    form.GetData(1, buffer);
    shownName = buffer;
    if (inputs.empty()) return QDialog::Rejected;
    if (idEnabled) form.SetData(0, inputs.front().first.c_str());
    form.SetData(1, inputs.front().second.c_str());
    inputs.pop_front();
    return QDialog::Accepted;
  }
};

// Qt tracks the current item and the selection separately, so both are set.
void Select(QTreeWidget* tree, int row) {
  tree->setCurrentItem(tree->topLevelItem(row));
  tree->topLevelItem(row)->setSelected(true);
}

TEST(ExifSelectDlg, HexIdsAreCheckedAndEditsChangeTheTagsAtOnce) {
  KEL_ConfigObj tags("ExifTags");
  // The order of these four fields fixes the row numbers used below; a tag added later lands in
  // row 4.
  tags.AddField("Orientation", uint32_t{274});
  tags.AddField("Image Description", uint32_t{270});
  tags.AddField("Make", uint32_t{272});  // shown as 110
  tags.AddField("Unknown", uint32_t{0x1b});
  qrxtest::PromptScript prompts;
  KEL_ExifSelectDlg dlg(nullptr, &tags, 1);
  EXPECT_EQ(dlg.windowTitle(), "Customize EXIF Tags");
  EXPECT_EQ(dlg.minimumWidth(), 400);
  ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 4);
  EXPECT_EQ(dlg.GetTree()->topLevelItem(2)->text(1), "110");
  EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->text(2), "Orientation");

  struct Case { const char* id; const char* name; const char* message; unsigned long value; };
  // An empty message marks an input that passes, and only then is the parsed value compared.
  // Parsing stops at the first character that is not a hex digit, so 12zz gives 0x12, while zz has
  // no digit at all. 110 is refused because it equals 272, the id of Make.
  const Case cases[] = {
      {"", "X", "EXIF Tag ID is missing", 0},
      {"zz", "X", "EXIF Tag ID is invalid", 0},
      {"0", "X", "EXIF Tag ID is invalid", 0},
      {"110", "X", "The specified EXIF Tag ID is already defined", 0},
      {"111", "X", "", 0x111},
      {"0x1A", "X", "", 0x1A},
      {"12zz", "X", "", 0x12},
      {"1B", "Y", "", 0x1B},  // only "Unknown" holds it
      {"1C", "", "EXIF Tag name is missing", 0},
      {"1C", "Make", "The specified EXIF Tag name is already in use", 0},
  };
  for (const Case& c : cases) {
    unsigned long id = 0;
    EXPECT_EQ(dlg.CheckNewTag(c.id, c.name, &id), c.message) << c.id << " " << c.name;
    if (!*c.message) {
      EXPECT_EQ(id, c.value) << c.id;
    }
  }

  // Add: refusals show the form again; the first input that passes is added.
  auto script = std::make_shared<FormScript>();
  // 111 is free but Make is taken, zz is no number, and the third pair passes: three showings and
  // two prompts.
  script->inputs = {{"111", "Make"}, {"zz", "New Tag"}, {"0x1A", "New Tag"}};
  // The shared pointer lets the runner and the test work on one script, so the counters and the
  // inputs changed further down reach the dialog.
  dlg.SetFormRunner([script](KEL_EntryDlg& form) { return (*script)(form); });
  qrxtest::FindButton(&dlg, "Add")->click();
  EXPECT_EQ(script->shown, 3);
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "The specified EXIF Tag name is already in use");
  EXPECT_EQ(prompts.requests()[1].text, "EXIF Tag ID is invalid");
  uint32_t value = 0;
  ASSERT_EQ(tags.GetField("New Tag", &value), 1);
  EXPECT_EQ(value, 0x1Au);
  ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 5);
  EXPECT_EQ(dlg.GetTree()->topLevelItem(4)->text(1), "1A");

  // Edit without a selection, then a rename (its own name passes, another's
  // does not); the id field cannot be changed.
  qrxtest::FindButton(&dlg, "Edit")->click();
  EXPECT_EQ(prompts.requests().back().text, "Select a tag to edit.");
  Select(dlg.GetTree(), 2);
  // Row 2 is Make. Orientation belongs to row 0 and is refused, Maker is free, so the form is
  // shown twice.
  script->shown = 0;
  script->inputs = {{"", "Orientation"}, {"", "Maker"}};
  qrxtest::FindButton(&dlg, "Edit")->click();
  EXPECT_EQ(script->shown, 2);
  EXPECT_FALSE(script->idEnabled);
  EXPECT_EQ(script->shownName, "Orientation");  // the form came back with the input
  EXPECT_EQ(prompts.requests().back().text, "The specified EXIF Tag name is already in use");
  EXPECT_EQ(tags.GetField("Maker", &value), 1);
  // The rename keeps the id and the row; only the field's name changes.
  EXPECT_EQ(value, 272u);
  EXPECT_EQ(tags.IsFieldExists("Make"), 0);
  EXPECT_EQ(dlg.GetTree()->topLevelItem(2)->text(2), "Maker");
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "exif_tags_edit"));

  // Delete at once, kept when the dialog is cancelled.
  Select(dlg.GetTree(), 0);
  qrxtest::FindButton(&dlg, "Delete")->click();
  EXPECT_EQ(tags.IsFieldExists("Orientation"), 0);
  EXPECT_EQ(dlg.GetTree()->topLevelItemCount(), 4);
  qrxtest::FindButton(&dlg, "Cancel")->click();
  // Five tags less the deleted Orientation; cancelling brings nothing back.
  EXPECT_EQ(tags.GetFieldCount(), 4u);
}

TEST(ExifSelectDlg, SelectModeNeedsARow) {
  KEL_ConfigObj tags("ExifTags");
  tags.AddField("Image Width", uint32_t{40962});
  tags.AddField("Image Height", uint32_t{40963});
  qrxtest::PromptScript prompts;
  KEL_ExifSelectDlg dlg(nullptr, &tags, 0);
  EXPECT_EQ(dlg.windowTitle(), "Select EXIF Tag to Search For");
  EXPECT_EQ(qrxtest::FindButton(&dlg, "Add"), nullptr);
  dlg.show();
  unsigned long id = 0;
  // Six bytes hold five characters and the terminator, so "Image Height" comes back as its first
  // word.
  char name[6];
  EXPECT_EQ(dlg.GetData(&id, name, sizeof name), 0);
  qrxtest::FindButton(&dlg, "OK")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].text, "Select an EXIF Tag to Search For");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "exif_tags_select"));
  Select(dlg.GetTree(), 1);
  // Emitting the tree's signal stands in for a double click, which accepts the dialog without the
  // OK button.
  emit dlg.GetTree()->itemDoubleClicked(dlg.GetTree()->topLevelItem(1), 2);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(dlg.GetData(&id, name, sizeof name), 1);
  EXPECT_EQ(id, 40963u);
  EXPECT_STREQ(name, "Image");  // cut to the buffer
}

}  // namespace
