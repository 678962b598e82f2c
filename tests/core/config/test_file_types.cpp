/*
 * Checks the file type list and the detailed column list of a user configuration: defaults,
 * adding, finding, deleting, storing and loading. Both lists are flattened by Describe into one
 * text line per entry, so a single vector comparison covers content and order. Storing writes each
 * list as a named child of a configuration object, and loading replaces what the list held. Adding
 * refuses a name that is already present, while loading accepts duplicates.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_InfoFieldList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/TestEnv.h"

namespace {

// Keeps a null text apart from an empty one in the comparisons; building a std::string from null
// would be undefined.
std::string Text(const char* text) { return text ? text : "<none>"; }

// The two lists as a user configuration holds them; it installs their
// defaults.
struct UserLists {
  // Members are initialised in this order, and it matters: user takes the address of product, and
  // the two references bind to lists reached through user. Being references, they show changes
  // made by the InitDefault calls directly.
  KEL_QuorConfig product;
  KEL_QuorConfigUser user{&product};
  KEL_FileTypeList& types = *user.GetFileTypeList();
  KEL_InfoFieldList& columns = *user.GetDetailedColumns();
};

// One line per type: "EXT|name|bg|fg|bold", in list order.
std::vector<std::string> Describe(const KEL_FileTypeList& list) {
  std::vector<std::string> out;
  for (auto* node = list.GetHead(); node; node = node->GetNext()) {
    const KEL_FileType* t = node->GetItem();
    // The node's own name and the extension inside the item must agree, as the list is searched by
    // name while the item holds the extension that is shown.
    EXPECT_EQ(Text(node->GetName()), Text(t->GetExtension()));
    out.push_back(Text(t->GetExtension()) + "|" + Text(t->GetDisplayName()) + "|" +
                  Text(t->GetBGColor()) + "|" + Text(t->GetFGColor()) + "|" +
                  std::to_string(t->IsBold()));
  }
  return out;
}

// One line per column: "name|type|width|enabled", in list order.
std::vector<std::string> Describe(const KEL_InfoFieldList& list) {
  std::vector<std::string> out;
  for (auto* node = list.GetHead(); node; node = node->GetNext()) {
    const KEL_InfoField* f = node->GetItem();
    EXPECT_EQ(std::string(node->GetName() ? node->GetName() : ""), f->GetName());
    out.push_back(std::string(f->GetName()) + "|" + std::to_string(f->GetType()) + "|" +
                  std::to_string(f->GetWidth()) + "|" + std::to_string(f->GetEnabled()));
  }
  return out;
}

// Order counts, as the tests compare whole vectors and index into this one. HTM and HTML need
// separate entries because an extension is matched exactly.
const std::vector<std::string> kDefaultTypes = {
    "TXT|Text File|#D8D8D8|#000000|0",     "BMP|Bitmap Image|#FFFFFF|#000000|0",
    "JPG|JPEG Image|#FFFFFF|#000000|0",    "PDF|PDF Document|#C8FFC8|#000000|0",
    "EXE|Program File|#FFFF7F|#000000|1",  "DLL|DLL Library|#FFFFFF|#000000|0",
    "HTM|HTML File|#AFCEFF|#000000|0",     "HTML|HTML File|#AFCEFF|#000000|0",
};

// Size, Created, Last Modified and Type are enabled, which gives the enabled count of 4 below.
const std::vector<std::string> kDefaultColumns = {
    "Size|0|100|1",          "Attributes|5|100|0",    "Created|1|140|1",
    "Last Modified|2|140|1", "Last Accessed|3|140|0", "Type|4|100|1",
};

TEST(FileTypes, DefaultsReplaceWhateverTheListsHeld) {
  UserLists lists;
  KEL_FileTypeList& types = lists.types;
  // This entry must vanish: installing the defaults empties the list first instead of adding to
  // it.
  ASSERT_EQ(types.AddFileType("OLD", "Old", nullptr, nullptr, 1), 1);
  ASSERT_EQ(lists.user.InitDefaultFileTypes(), 1);
  EXPECT_EQ(Describe(types), kDefaultTypes);

  KEL_InfoFieldList& columns = lists.columns;
  EXPECT_STREQ(columns.GetName(), "DetailedColumns");
  ASSERT_EQ(columns.AddField("Old", 9, 9, 1), 1);
  ASSERT_EQ(lists.user.InitDefaultDetailedColumns(), 1);
  EXPECT_EQ(Describe(columns), kDefaultColumns);
  EXPECT_EQ(columns.GetEnabledFieldCount(), 4u);

  // A fresh column and type start from their documented defaults.
  KEL_InfoField field;
  EXPECT_STREQ(field.GetName(), "");
  // This value marks a type that was not set; it shows up as 4294967295 when a stored column lacks
  // its type.
  EXPECT_EQ(field.GetType(), 0xFFFFFFFFu);
  EXPECT_EQ(field.GetWidth(), 100u);
  EXPECT_EQ(field.GetEnabled(), 0);
}

TEST(FileTypes, FileTypeListAddsFindsAndDeletesByExactExtension) {
  qrxtest::ReportCapture reports;
  UserLists lists;
  KEL_FileTypeList& types = lists.types;
  ASSERT_EQ(lists.user.InitDefaultFileTypes(), 1);

  EXPECT_EQ(types.AddFileType("txt", "Lower", "", "#112233", 0), 1);  // case counts
  EXPECT_EQ(types.AddFileType("TXT", "Again", nullptr, nullptr, 0), 0);
  EXPECT_TRUE(reports.Has("Duplicate file type - TXT", 5));
  // The 8 defaults plus txt make 9; the refused second TXT leaves the list as it was.
  EXPECT_EQ(types.GetCount(), 9u);

  KEL_FileType* found = nullptr;
  ASSERT_EQ(types.GetFileType("txt", &found), 1);
  EXPECT_STREQ(found->GetDisplayName(), "Lower");
  EXPECT_EQ(found->GetBGColor(), nullptr);  // an empty text is kept as none
  EXPECT_EQ(types.IsFileTypeExists("Txt"), 0);

  EXPECT_EQ(types.DeleteFileType("JPG"), 1);
  EXPECT_EQ(types.DeleteFileType("JPG"), 0);
  EXPECT_TRUE(reports.Has("Invalid file type - JPG", 5));
  EXPECT_EQ(types.GetCount(), 8u);
  // Deletion closes the gap and keeps the order, so index 2 now holds PDF, formerly at index 3.
  EXPECT_EQ(Describe(types)[2], kDefaultTypes[3]);

  // A text that cannot be copied is left none; the type is still added.
  reports.Clear();
  // The second counted allocation is the copy of the display name: "Zip Archive" has 11 characters
  // and its terminator makes the 12 bytes reported. The fault fires once, so the colour after it
  // is copied. Keep the next check an EXPECT: an ASSERT would leave before the fault is disarmed.
  KEL_FaultArm(KEL_FAULT_ALLOC, 2, ENOMEM);
  EXPECT_EQ(types.AddFileType("ZIP", "Zip Archive", "#010203", nullptr, 0), 1);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(reports.Has("Cannot alloc 12 bytes of memory", 5));
  ASSERT_EQ(types.GetFileType("ZIP", &found), 1);
  EXPECT_EQ(found->GetDisplayName(), nullptr);
  EXPECT_STREQ(found->GetBGColor(), "#010203");

  EXPECT_EQ(types.ClearAll(), 1);
  EXPECT_EQ(types.GetCount(), 0u);
}

TEST(FileTypes, ColumnListAddsFindsAndDeletesByName) {
  qrxtest::ReportCapture reports;
  UserLists lists;
  KEL_InfoFieldList& columns = lists.columns;
  ASSERT_EQ(lists.user.InitDefaultDetailedColumns(), 1);

  EXPECT_EQ(columns.AddField("Size", 0, 50, 0), 0);
  EXPECT_TRUE(reports.Has("Duplicate field name - Size", 5));
  EXPECT_EQ(columns.DeleteField("Created"), 1);
  std::vector<std::string> expected = kDefaultColumns;
  // Created sits at index 2 of the defaults. It was enabled, so the enabled count falls from 4 to
  // 3 further down.
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(Describe(columns), expected);
  EXPECT_EQ(columns.DeleteField("Nope"), 0);
  EXPECT_TRUE(reports.Has("Invalid field name - Nope", 5));

  KEL_InfoField* field = nullptr;
  ASSERT_EQ(columns.GetField("Last Modified", &field), 1);
  EXPECT_EQ(field->GetWidth(), 140u);
  EXPECT_EQ(columns.GetField("last modified", &field), 0);
  EXPECT_EQ(columns.GetEnabledFieldCount(), 3u);

  // Names keep at most 255 bytes.
  ASSERT_EQ(columns.AddField(std::string(300, 'n').c_str(), 0, 1, 1), 1);
  // The 300-byte name was cut to 255 when added, so the cut form is the key that finds it.
  ASSERT_EQ(columns.GetField(std::string(255, 'n').c_str(), &field), 1);
  EXPECT_EQ(std::string(field->GetName()), std::string(255, 'n'));
}

TEST(FileTypes, ListsStoreAndReloadThroughAConfigurationFile) {
  qrxtest::TempDir dir;
  UserLists lists;
  KEL_FileTypeList& types = lists.types;
  KEL_InfoFieldList& columns = lists.columns;
  ASSERT_EQ(lists.user.InitDefaultFileTypes(), 1);
  ASSERT_EQ(types.AddFileType("txt", "No Foreground", "#FFFFFF", "", 1), 1);
  ASSERT_EQ(lists.user.InitDefaultDetailedColumns(), 1);
  KEL_InfoField* size = nullptr;
  ASSERT_EQ(columns.GetField("Size", &size), 1);
  // The pointer leads to the list's own item, not to a copy, so these changes reach the stored
  // form and come back as "Size|0|77|0".
  size->SetWidth(77);
  size->SetEnabled(0);

  KEL_ConfigObj user("User");
  // Storing twice replaces the earlier children instead of adding more.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(types.Serialize(&user), 1);
    ASSERT_EQ(columns.Serialize(&user), 1);
  }
  EXPECT_EQ(user.GetFieldCount(), 2u);

  // The stored form: fields in order, an empty colour left out.
  const KEL_ConfigObj* list = user.GetChildObj("FileTypeList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetFieldCount(), 9u);
  const KEL_ConfigObj* lower = list->GetChildObj("txt");
  ASSERT_NE(lower, nullptr);
  std::vector<std::string> keys;
  for (auto* f = lower->GetFieldList()->GetHead(); f; f = f->GetNextField()) keys.push_back(f->GetName());
  // FGColor is absent because the colour was none; a missing field then loads as none again, which
  // the reload check at the end relies on.
  EXPECT_EQ(keys, (std::vector<std::string>{"Extension", "DisplayName", "BGColor", "Bold"}));
  const KEL_ConfigObj* created = user.GetChildObj("DetailedColumns")->GetChildObj("Created");
  ASSERT_NE(created, nullptr);
  keys.clear();
  for (auto* f = created->GetFieldList()->GetHead(); f; f = f->GetNextField()) keys.push_back(f->GetName());
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Type", "Width", "Enabled"}));

  const std::string path = dir / "user.qzn";
  ASSERT_EQ(user.Save(path.c_str()), 1);
  KEL_ConfigObj loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  KEL_FileTypeList types2;
  KEL_InfoFieldList columns2("DetailedColumns");
  // Must be gone after loading, which replaces the content instead of merging into it.
  ASSERT_EQ(types2.AddFileType("STALE", "x", "x", "x", 0), 1);
  ASSERT_EQ(types2.Deserialize(&loaded), 1);
  ASSERT_EQ(columns2.Deserialize(&loaded), 1);
  EXPECT_EQ(Describe(types2), Describe(types));
  EXPECT_EQ(Describe(types2).back(), "txt|No Foreground|#FFFFFF|<none>|1");
  EXPECT_EQ(Describe(columns2), Describe(columns));
  EXPECT_EQ(Describe(columns2).front(), "Size|0|77|0");
}

TEST(FileTypes, LoadingWithoutAListOrWithDuplicates) {
  qrxtest::ReportCapture reports;
  KEL_ConfigObj empty("User");
  UserLists lists;
  KEL_FileTypeList& types = lists.types;
  KEL_InfoFieldList& columns = lists.columns;
  ASSERT_EQ(lists.user.InitDefaultFileTypes(), 1);
  ASSERT_EQ(lists.user.InitDefaultDetailedColumns(), 1);
  // Missing children: 0, so the owner installs the defaults; lists emptied.
  EXPECT_EQ(types.Deserialize(&empty), 0);
  EXPECT_EQ(columns.Deserialize(&empty), 0);
  // The return of 0 does not mean untouched: the defaults installed above are gone, so the caller
  // has to install them again.
  EXPECT_EQ(types.GetCount(), 0u);
  EXPECT_EQ(columns.GetCount(), 0u);

  // Duplicates stored by hand all load; a later add of that name is refused.
  KEL_ConfigObj user("User");
  KEL_ConfigObj* list = user.AddChildObj("FileTypeList");
  for (const char* name : {"One", "Two"}) {
    KEL_ConfigObj* child = list->AddChildObj("LOG");
    child->AddField("Extension", "LOG");
    child->AddField("DisplayName", name);
  }
  KEL_ConfigObj* bare = list->AddChildObj("BARE");  // only an extension, no bold
  bare->AddField("Extension", "BARE");
  KEL_ConfigObj* cols = user.AddChildObj("DetailedColumns");
  // Adding a child does not check for an equal name, which is how two Size entries can be stored.
  for (int i = 0; i < 2; ++i) cols->AddChildObj("Size")->AddField("Name", "Size");
  cols->AddChildObj("Partial")->AddField("Width", static_cast<uint32_t>(60));

  ASSERT_EQ(types.Deserialize(&user), 1);
  EXPECT_EQ(Describe(types), (std::vector<std::string>{"LOG|One|<none>|<none>|0",
                                                       "LOG|Two|<none>|<none>|0",
                                                       "BARE|<none>|<none>|<none>|0"}));
  EXPECT_EQ(types.AddFileType("LOG", "Three", nullptr, nullptr, 0), 0);
  ASSERT_EQ(columns.Deserialize(&user), 1);
  // Fields that are not stored keep the values of a fresh column: type 4294967295, width 100, not
  // enabled. The third column has no name although its child is called Partial, because the name
  // is read from the Name field.
  EXPECT_EQ(Describe(columns),
            (std::vector<std::string>{"Size|4294967295|100|0", "Size|4294967295|100|0",
                                      "|4294967295|60|0"}));
  EXPECT_EQ(columns.AddField("Size", 0, 1, 1), 0);
}

}  // namespace
