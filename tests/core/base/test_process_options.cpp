// Processing options: stored form, XML form (what is written, what comes
// back, what is lost on purpose) and the import's errors.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/TestEnv.h"

namespace {

// Gives the tests one string to compare instead of fourteen getters: two option sets count as
// equal when their serialized text matches.
std::string StoredOptions(const KEL_ProcessOptions& options) {
  KEL_ConfigObj object("ProcessOptions");
  EXPECT_EQ(options.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// The exported lines (without the document header), joined.
std::string ExportBody(const KEL_ProcessOptions& options, uint32_t parts, uint32_t level = 1) {
  // ClearAll has to run before the export, as it drops the header lines and leaves only what the
  // options write. The level sets the indentation: at 1 the process element has one tab and its
  // children two, at 0 the element starts at the margin.
  KEL_XmlExporter exporter;
  exporter.ClearAll();
  EXPECT_EQ(options.ExportXml(level, &exporter, parts), 1);
  std::string text;
  for (uint32_t i = 0; i < exporter.GetLineCount(); ++i) text += exporter.GetLine(i);
  return text;
}

// Returns -1 when the text does not parse and otherwise the result of ImportXml. A test that
// expects 0 therefore cannot pass on malformed XML. The parsed file owns the elements and stays
// alive until the import is done.
int ImportDocument(const std::string& document, KEL_ProcessOptions* options) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  if (!parser.LoadXmlData(document.data(), document.size(), &file)) return -1;
  return options->ImportXml(nullptr, file.GetFirstElement());
}

int ImportBody(const std::string& body, KEL_ProcessOptions* options) {
  return ImportDocument("<process>" + body + "</process>", options);
}

// The numeric settings all differ from one another, so two fields swapped in a save or load change
// the result. 0x32F is the sum of the seven copy bits that have names: 0x1, 0x2, 0x4, 0x8, 0x20,
// 0x100 and 0x200.
KEL_ProcessOptions AllChanged() {
  KEL_ProcessOptions o;
  o.SetOverwriteMode(KEL_OVERWRITE_IF_NEWER);
  o.SetStreamCount(4);
  o.SetFileDelay(15);
  o.SetBlockDelay(25);
  o.SetRetryCount(3);
  o.SetRetryTimeOut(90);
  o.SetMaxPendingTask(250);
  o.SetCopyMetaData(0x32F);
  o.SetShowProgress(1);
  o.SetDoVerify(1);
  o.SetDoMove(1);
  o.SetDoWipe(1);
  o.SetPerfMode(KEL_PERF_MANUAL);
  o.SetWipeMode(KEL_WIPE_DOD_7);
  return o;
}

}  // namespace

TEST(ProcessOptions, StoredFormRoundTripsInFieldOrderAndKeepsMissingFields) {
  const KEL_ProcessOptions changed = AllChanged();
  KEL_ConfigObj object("ProcessOptions");
  // If Serialize added to what the object already holds, this field would make the count 15
  // instead of 14.
  object.AddField("Stale", uint32_t{1});
  ASSERT_EQ(changed.Serialize(&object), 1);
  const char* const keys[] = {"OverwriteMode", "StreamCount",    "FileDelay",    "BlockDelay",
                              "RetryCount",    "RetryTimeOut",   "CopyMetaData", "MaxPendingTask",
                              "ShowProgress",  "DoVerify",       "DoMove",       "DoWipe",
                              "PerfMode",      "WipeMode"};
  ASSERT_EQ(object.GetFieldCount(), 14u) << "the object is cleared first";
  // Fields are fetched by position, so the key list fixes the order as well as the names. A new
  // stored option needs its key here at the right place and a higher count.
  for (size_t i = 0; i < 14; ++i) {
    KEL_Field* field = nullptr;
    ASSERT_EQ(object.GetFieldByIndex(i, &field), 1);
    EXPECT_STREQ(field->GetName(), keys[i]);
  }

  KEL_ProcessOptions loaded;
  ASSERT_EQ(loaded.Deserialize(&object), 1);
  EXPECT_EQ(StoredOptions(loaded), StoredOptions(changed));

  KEL_ProcessOptions copy;
  ASSERT_EQ(copy.SetContent(&changed), 1);
  EXPECT_EQ(StoredOptions(copy), StoredOptions(changed));

  // Only the stream count is stored, so 9 replaces the 4 from AllChanged while the wipe mode and
  // the retry time-out keep their earlier values. Absent fields are not reset to defaults.
  KEL_ConfigObj partial("ProcessOptions");
  partial.AddField("StreamCount", uint32_t{9});
  KEL_ProcessOptions kept = AllChanged();
  ASSERT_EQ(kept.Deserialize(&partial), 1);
  EXPECT_EQ(kept.GetStreamCount(), 9u);
  EXPECT_EQ(kept.GetWipeMode(), KEL_WIPE_DOD_7);
  EXPECT_EQ(kept.GetRetryTimeOut(), 90u);
  EXPECT_EQ(kept.Deserialize(nullptr), 0);
}

TEST(ProcessOptions, ExportWritesOnlyChangedSettingsOfTheGivenParts) {
  struct Case {
    const char* what;
    std::function<void(KEL_ProcessOptions*)> change;
    uint32_t parts;
    std::string body;
  };
  // With nothing to write the export leaves out the process element too, so an empty body stays an
  // empty string instead of becoming an empty element.
  const auto wrap = [](const std::string& lines) {
    return lines.empty() ? std::string() : "\t<process>\r\n" + lines + "\t</process>\r\n";
  };
  // Each change starts from default options. Copy bit 0x10 has no name, so alone it writes
  // nothing. Overwrite mode 7 has no name of its own and is written as ALWAYS. In the case with
  // limited parts every option is changed, yet only the streams and wipe lines come out.
  const Case cases[] = {
      {"defaults", [](KEL_ProcessOptions*) {}, KEL_PO_XML_ALL, ""},
      {"copy 0x5", [](KEL_ProcessOptions* o) { o->SetCopyMetaData(0x5); }, KEL_PO_XML_ALL,
       wrap("\t\t<copy>ATTR TIME</copy>\r\n")},
      {"every copy flag",
       [](KEL_ProcessOptions* o) { o->SetCopyMetaData(0x32F); }, KEL_PO_XML_ALL,
       wrap("\t\t<copy>ATTR PERM OWNER TIME DTIME DACL SACL</copy>\r\n")},
      {"unnamed copy bits only", [](KEL_ProcessOptions* o) { o->SetCopyMetaData(0x10); },
       KEL_PO_XML_ALL, ""},
      {"overwrite above 3", [](KEL_ProcessOptions* o) { o->SetOverwriteMode(7); },
       KEL_PO_XML_ALL, wrap("\t\t<overwrite>ALWAYS</overwrite>\r\n")},
      {"wipe off keeps the mode out",
       [](KEL_ProcessOptions* o) { o->SetWipeMode(KEL_WIPE_GMS_35); }, KEL_PO_XML_ALL, ""},
      {"move has no element", [](KEL_ProcessOptions* o) { o->SetDoMove(1); }, KEL_PO_XML_ALL,
       ""},
      {"delays only with a speed",
       [](KEL_ProcessOptions* o) {
         // The delays are attributes of the speed element. The performance mode is still full
         // here, which writes no such element, so 5 and 6 appear nowhere.
         o->SetFileDelay(5);
         o->SetBlockDelay(6);
       },
       KEL_PO_XML_ALL, ""},
      {"parts not passed",
       [](KEL_ProcessOptions* o) { *o = AllChanged(); },
       KEL_PO_XML_STREAMS | KEL_PO_XML_WIPE,
       wrap("\t\t<streams>4</streams>\r\n\t\t<wipe>DOD-7</wipe>\r\n")},
      {"everything",
       [](KEL_ProcessOptions* o) { *o = AllChanged(); }, KEL_PO_XML_ALL,
       wrap("\t\t<progress>yes</progress>\r\n"
            "\t\t<overwrite>IF-NEWER</overwrite>\r\n"
            "\t\t<streams>4</streams>\r\n"
            "\t\t<copy>ATTR PERM OWNER TIME DTIME DACL SACL</copy>\r\n"
            "\t\t<speed file-delay='15' block-delay='25'>MANUAL</speed>\r\n"
            "\t\t<verify>yes</verify>\r\n"
            "\t\t<wipe>DOD-7</wipe>\r\n"
            "\t\t<retry-count>3</retry-count>\r\n"
            "\t\t<retry-delay>90</retry-delay>\r\n"
            "\t\t<pending-tasks>250</pending-tasks>\r\n")},
  };
  for (const Case& c : cases) {
    KEL_ProcessOptions options;
    c.change(&options);
    EXPECT_EQ(ExportBody(options, c.parts), c.body) << c.what;
  }
}

TEST(ProcessOptions, XmlRoundTripLosesOnlyWhatTheFormCannotCarry) {
  struct Case {
    const char* what;
    std::function<void(KEL_ProcessOptions*)> change;
  };
  const Case cases[] = {
      {"defaults", [](KEL_ProcessOptions*) {}},
      {"progress off, rest changed",
       [](KEL_ProcessOptions* o) {
         *o = AllChanged();
         o->SetShowProgress(0);
       }},
      {"everything", [](KEL_ProcessOptions* o) { *o = AllChanged(); }},
      {"speed medium with delays",
       [](KEL_ProcessOptions* o) {
         // A medium speed is written as an element, so the delays 1 and 2 travel with it and come
         // back. In the next case the speed is full, and 7 and 8 are lost.
         o->SetPerfMode(KEL_PERF_MEDIUM);
         o->SetFileDelay(1);
         o->SetBlockDelay(2);
       }},
      {"speed full with delays",
       [](KEL_ProcessOptions* o) {
         o->SetFileDelay(7);
         o->SetBlockDelay(8);
       }},
      {"wipe off with a mode", [](KEL_ProcessOptions* o) { o->SetWipeMode(KEL_WIPE_BS_7); }},
  };
  for (const Case& c : cases) {
    KEL_ProcessOptions original;
    c.change(&original);
    // Level 0 makes the process element the document root. Default options export nothing, so an
    // empty process element stands in for them, as the import needs a first element.
    const std::string body = ExportBody(original, KEL_PO_XML_ALL, 0);
    KEL_ProcessOptions imported;
    ASSERT_EQ(ImportDocument(body.empty() ? "<process/>" : body, &imported), 1) << c.what;

    // The expected result is the original minus what has no place in the XML: the move flag, the
    // wipe mode while wiping is off, and the delays at full speed. A new option that the export
    // drops has to be reset here too.
    KEL_ProcessOptions expected = original;
    expected.SetDoMove(0);
    if (!original.GetDoWipe()) expected.SetWipeMode(0);
    if (original.GetPerfMode() == KEL_PERF_FULL) {
      expected.SetFileDelay(0);
      expected.SetBlockDelay(0);
    }
    EXPECT_EQ(StoredOptions(imported), StoredOptions(expected)) << c.what;
    EXPECT_EQ(imported.GetShowProgress(), original.GetShowProgress()) << c.what;
  }
}

TEST(ProcessOptions, ImportKeepsCopyFlagsAndDelaysWhereTheirElementsSaySo) {
  KEL_ProcessOptions options;
  // Values other than the defaults are set first, so a setting the import leaves alone can be told
  // from one it resets.
  options.SetCopyMetaData(0x200);
  options.SetFileDelay(11);
  options.SetBlockDelay(12);
  options.SetDoWipe(1);
  options.SetWipeMode(KEL_WIPE_ALT_4);
  ASSERT_EQ(ImportBody("<speed file-delay='1' block-delay='2'>FULL</speed>"
                       "<overwrite>ALWAYS</overwrite>",
                       &options),
            1);
  // Without a copy element the flags stay. FULL neither reads its delay attributes nor clears the
  // old delays, so 11 and 12 remain instead of 1 and 2. A missing wipe element, by contrast, turns
  // wiping off and sets its mode to 0.
  EXPECT_EQ(options.GetCopyMetaData(), 0x200u);
  EXPECT_EQ(options.GetFileDelay(), 11u);
  EXPECT_EQ(options.GetBlockDelay(), 12u);
  EXPECT_EQ(options.GetOverwriteMode(), KEL_OVERWRITE_ALWAYS);
  EXPECT_EQ(options.GetDoWipe(), 0u);
  EXPECT_EQ(options.GetWipeMode(), 0u);

  // LOW without attributes sets both delays to 0. Copy flags may come in any order, split by
  // blanks or tabs, and TIME with ATTR gives 0x5.
  ASSERT_EQ(ImportBody("<speed>LOW</speed><copy> TIME\tATTR  </copy>", &options), 1);
  EXPECT_EQ(options.GetPerfMode(), KEL_PERF_LOW);
  EXPECT_EQ(options.GetFileDelay(), 0u);
  EXPECT_EQ(options.GetBlockDelay(), 0u);
  EXPECT_EQ(options.GetCopyMetaData(), 0x5u);
}

TEST(ProcessOptions, ImportRefusesBadValuesWithTheirMessages) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Flag names are case-sensitive, so attr is refused after a valid ATTR. A comma does not
  // separate flags, so ATTR,TIME is reported as one unknown name. A null message means that only
  // the number of reports is checked.
  const Case cases[] = {
      {"<copy></copy>", "Copy flags value is missing"},
      {"<copy>ATTR attr</copy>", "Invalid copy flag - attr"},
      {"<copy>ATTR,TIME</copy>", "Invalid copy flag - ATTR,TIME"},
      {"<overwrite>NEVER</overwrite>", nullptr},
      {"<wipe>SZ</wipe>", nullptr},
      {"<speed>FAST</speed>", nullptr},
      {"<progress></progress>", nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each case starts the count at zero, and it exists before the import that
    // has to report.
    qrxtest::ReportCapture capture;
    KEL_ProcessOptions options;
    EXPECT_EQ(ImportBody(c.body, &options), 0) << c.body;
    if (c.message) {
      EXPECT_TRUE(capture.Has(c.message, 5)) << c.body;
    } else {
      EXPECT_EQ(capture.count(), 1u) << c.body;
    }
  }
}

TEST(ProcessOptions, NamesAndAdminPermissions) {
  KEL_ProcessOptions options;
  // The index is the mode number. Mode 8 gives SZ, a name that the import refuses as a wipe value.
  const char* const wipeNames[] = {"ZERO-1", "ALT-2", "ALT-3", "ALT-4", "ALT-5",
                                   "DOD-7",  "BS-7",  "GMS-35", "SZ"};
  for (uint32_t mode = 0; mode < 9; ++mode) {
    options.SetWipeMode(mode);
    EXPECT_STREQ(options.GetWipeModeName(), wipeNames[mode]) << mode;
  }
  // Mode 4 is past the last named mode and falls back to ALWAYS, as mode 7 does in the export.
  const char* const overwriteNames[] = {"ALWAYS", "SKIP", "GEN-NAME", "IF-NEWER", "ALWAYS"};
  for (uint32_t mode = 0; mode < 5; ++mode) {
    options.SetOverwriteMode(mode);
    EXPECT_STREQ(options.GetOverwriteModeName(), overwriteNames[mode]) << mode;
  }
  // Bits 0x2, 0x8 and 0x20 each call for administrator rights on their own; the other four named
  // bits do not, even together.
  const struct {
    uint32_t flags;
    int admin;
  } admin[] = {{0, 0}, {0x1 | 0x4 | 0x100 | 0x200, 0}, {0x2, 1}, {0x8, 1}, {0x20, 1}};
  for (const auto& a : admin) {
    options.SetCopyMetaData(a.flags);
    EXPECT_EQ(options.AdminPermissionsRequired(), a.admin) << a.flags;
  }
}
