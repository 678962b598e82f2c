/*
 * Runs the readers of KEL_XmlImporter against one parsed element tree and compares return value,
 * output and reports with a table. Factory lambdas take names and a default and return a function
 * that calls a reader, so a table row describes a complete call. Outputs start from a marker and
 * are turned into text, which lets a row also say that the reader wrote nothing. The rules held
 * here are which inputs take the default, which are refused, and that a refused read leaves its
 * output alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/config/KEL_XmlImporter.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/TestEnv.h"

namespace {

// One element tree covering every reader's present, empty and absent cases.
const char kDoc[] =
    "<op mode='PARALLEL' lower='parallel' count='42' hex='1fZ' empty='' name='n &amp; m'>\r\n"
    "\t<yes>yes</yes><upper>YES</upper><no>no</no><blank></blank>\r\n"
    "\t<num>123abc</num><neg>-1</neg><big>99999999999</big><big64>18446744073709551615</big64>\r\n"
    "\t<text>/some/path</text><mode>PARALLEL</mode><lowmode>Parallel</lowmode>\r\n"
    "\t<holder n='7'/><bare/>\r\n"
    "\t<self>17</self><none></none>\r\n"
    "\t<report><title>t</title></report>\r\n"
    "\t<report2 type='TEST'><save-to>/s</save-to><export-levels>5</export-levels></report2>\r\n"
    "\t<report3 type='PDF'/>\r\n"
    "\t<report4 type='HTML'><title></title></report4>\r\n"
    "</op>\r\n";

// The null name ends the list. The value cannot mark the end, because its 0 is also that of
// SEQUENTIAL.
const tagKEL_XML_ENUM kModes[] = {{0, "SEQUENTIAL"}, {1, "PARALLEL"}, {0, nullptr}};
// Passed as a default, this means there is none, so a missing value makes the read fail.
constexpr uint32_t kReq = 0xFFFFFFFFu;

struct Case {
  const char* what;
  // Runs the reader; writes its output as text into `out` (left as "-" when
  // the reader did not touch it).
  std::function<int(const KEL_XmlImporter&, const KEL_XmlElement*, std::string& out)> read;
  // 1 when a value or the default was delivered, 0 when the read was refused.
  int result;
  const char* output;
  const char* report;  // the one report expected, or null for none
};

template <typename T>
std::string Str(T v) {
  return std::to_string(v);
}

}  // namespace

TEST(XmlImporter, ReadersFollowDefaultRequiredAndInvalidRules) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(kDoc, std::strlen(kDoc), &file), 1);
  // Every row starts from this element. Children and attributes are named in upper case although
  // the document writes them in lower case.
  const KEL_XmlElement* op = file.GetFirstElement();

  // [=] copies the name and the default into the returned function, which runs after the factory
  // has returned. -7 is neither 0 nor 1, so a v that still holds it means the reader wrote
  // nothing, and `out` keeps its "-".
  auto boolOf = [](const char* child, int def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      int v = -7;
      int r = x.GetBoolValue(e, child, def, &v);
      if (v != -7) out = Str(v);
      return r;
    };
  };
  // 777 does the work of -7 above; no numeric row expects it as a result.
  auto num32 = [](const char* child, uint32_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t v = 777;
      int r = child ? x.GetNumValue(e, child, def, &v) : x.GetNumValue(e->GetElement("SELF"), def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // Hands over the child itself, so the reader looks at that element's own value. An empty element
  // then takes the default, as NONE with 0 gives 0, while the reader that looks a child up by name
  // refuses the empty BLANK.
  auto own32 = [](const char* child, uint32_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t v = 777;
      int r = x.GetNumValue(e->GetElement(child), def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // The default is 64 bits wide, yet 4294967295 still means required, while UINT64_MAX is an
  // ordinary default. Both rows read the empty NONE: the first fails and the second gives
  // 18446744073709551615.
  auto own64 = [](const char* child, uint64_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint64_t v = 777;
      int r = x.GetNumValue(e->GetElement(child), def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // 99999999999 comes through unchanged here, where the 32-bit reader stops at 4294967295.
  auto num64 = [](const char* child, uint64_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint64_t v = 777;
      int r = x.GetNumValue(e, child, def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // The size told to the reader is separate from the real 64 bytes, so a row can claim a smaller
  // buffer, but never a larger one. "/some/path" has 10 characters: size 10 is refused, not cut,
  // and 11 fits with the terminating null.
  auto str = [](const char* child, const char* def, size_t size) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      // The buffer itself starts as "-", so copying it to `out` shows an untouched buffer without
      // a further check.
      char buf[64] = "-";
      int r = x.GetStringValue(e, child, def, buf, size);
      out = buf;
      return r;
    };
  };
  // With a null default an empty element is an error; otherwise the default text is delivered for
  // it.
  auto ownStr = [](const char* child, const char* def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      char buf[64] = "-";
      int r = x.GetStringValue(e->GetElement(child), def, buf, sizeof buf);
      out = buf;
      return r;
    };
  };
  // A name that is not in the list is refused, not replaced by the default: Parallel does not
  // match PARALLEL.
  auto enumChild = [](const char* child, uint32_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t v = 777;
      int r = x.GetEnumValue(e, child, kModes, def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // -1 has the same bits as kReq, so it marks the value as required in the signed form too.
  auto enumOwn = [](const char* child, int32_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      int32_t v = 777;
      int r = x.GetEnumValue(e->GetElement(child), kModes, def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // With the default kReq an absent attribute fails either way, and `required` decides whether
  // that is reported. With the default 0 the absent attribute succeeds even when `required` is 1.
  auto enumProp = [](const char* attr, uint32_t def, int required) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t v = 777;
      int r = x.GetEnumProperty(e, attr, kModes, def, &v, required);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // Without a child name the attribute is read from `e`. With one, an absent child gives the
  // default, but a child that lacks the attribute is an error: with default 1, MISSING gives 1 and
  // BARE fails.
  auto numProp = [](const char* child, const char* attr, uint32_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t v = 777;
      int r = child ? x.GetNumProperty(e, child, attr, def, &v) : x.GetNumProperty(e, attr, def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // Digits are read as hexadecimal up to the first other character: 1fZ gives 1 * 16 + 15 = 31.
  auto hexProp = [](const char* attr, uint32_t def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t v = 777;
      int r = x.GetHexProperty(e, attr, def, &v);
      if (v != 777) out = Str(v);
      return r;
    };
  };
  // The value is decoded before it is delivered, so the escaped ampersand in NAME arrives as a
  // plain one.
  auto strProp = [](const char* attr, const char* def) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      char buf[64] = "-";
      int r = x.GetStringProperty(e, attr, def, buf, sizeof buf);
      out = buf;
      return r;
    };
  };
  // Joins the outputs in the order type, save path, title, levels, items. A failed read must leave
  // all five alone: REPORT4 has a known type, yet its empty title still gives 777|-|-|777|777.
  // REPORT2 succeeds without title and items, which come out as an empty text and 1000000.
  auto report = [](const char* child) {
    return [=](const KEL_XmlImporter& x, const KEL_XmlElement* e, std::string& out) {
      uint32_t type = 777, levels = 777, items = 777;
      // No buffer size is passed to GetReportData, so both arrays have to use the importer's own
      // size constants.
      char saveTo[KEL_XML_SAVE_TO_SIZE] = "-";
      char title[KEL_XML_TITLE_SIZE] = "-";
      int r = x.GetReportData(e->GetElement(child), &type, saveTo, title, &levels, &items);
      out = Str(type) + "|" + saveTo + "|" + title + "|" + Str(levels) + "|" + Str(items);
      return r;
    };
  };

  // Reports name the element that was read, or element and attribute when a property is missing; a
  // bad attribute value is reported under the element's name alone, as for OP. In the 32-bit rows
  // 123abc stops at 123, -1 wraps to 4294967295, and a number that is too large ends at that same
  // maximum.
  const std::vector<Case> cases = {
      {"bool yes", boolOf("YES", 0), 1, "1", nullptr},
      {"bool YES is false", boolOf("UPPER", 1), 1, "0", nullptr},
      {"bool no", boolOf("NO", 1), 1, "0", nullptr},
      {"bool absent takes default", boolOf("MISSING", 1), 1, "1", nullptr},
      {"bool empty", boolOf("BLANK", 1), 0, "-", "BLANK value is missing"},
      {"num stops at non-digit", num32("NUM", 5), 1, "123", nullptr},
      {"num -1 wraps", num32("NEG", 5), 1, "4294967295", nullptr},
      {"num overflow saturates", num32("BIG", 5), 1, "4294967295", nullptr},
      {"num absent", num32("MISSING", 5), 1, "5", nullptr},
      {"num empty", num32("BLANK", 5), 0, "-", "BLANK value is missing"},
      {"num64 large", num64("BIG", 5), 1, "99999999999", nullptr},
      {"num64 max", num64("BIG64", 5), 1, "18446744073709551615", nullptr},
      {"num64 absent", num64("MISSING", 9), 1, "9", nullptr},
      {"num64 empty", num64("BLANK", 9), 0, "-", "BLANK value is missing"},
      {"own num", own32("SELF", 0), 1, "17", nullptr},
      {"own num empty default 0", own32("NONE", 0), 1, "0", nullptr},
      {"own num empty required", own32("NONE", kReq), 0, "-", "NONE value is missing"},
      {"own num64 empty 4294967295 required", own64("NONE", kReq), 0, "-",
       "NONE value is missing"},
      {"own num64 empty all bits is a default", own64("NONE", UINT64_MAX), 1,
       "18446744073709551615", nullptr},
      {"own num64 value", own64("BIG", kReq), 1, "99999999999", nullptr},
      {"string child", str("TEXT", nullptr, 64), 1, "/some/path", nullptr},
      {"string absent default", str("MISSING", "dflt", 64), 1, "dflt", nullptr},
      {"string absent no default", str("MISSING", nullptr, 64), 0, "-", "MISSING value is missing"},
      {"string empty", str("BLANK", "dflt", 64), 0, "-", "BLANK value is missing"},
      {"string too long refused", str("TEXT", nullptr, 10), 0, "-", "TEXT value is too long"},
      {"string exactly fits", str("TEXT", nullptr, 11), 1, "/some/path", nullptr},
      {"own string", ownStr("TEXT", nullptr), 1, "/some/path", nullptr},
      {"own string empty default", ownStr("NONE", "d"), 1, "d", nullptr},
      {"own string empty required", ownStr("NONE", nullptr), 0, "-", "NONE value is missing"},
      {"enum child", enumChild("MODE", 0), 1, "1", nullptr},
      {"enum case-sensitive", enumChild("LOWMODE", 0), 0, "-", "Invalid LOWMODE value - Parallel"},
      {"enum absent", enumChild("MISSING", 0), 1, "0", nullptr},
      {"enum empty", enumChild("BLANK", 0), 0, "-", "BLANK value is missing"},
      {"own enum", enumOwn("MODE", 0), 1, "1", nullptr},
      {"own enum empty default", enumOwn("NONE", 1), 1, "1", nullptr},
      {"own enum empty -1", enumOwn("NONE", -1), 0, "-", "NONE value is missing"},
      {"own enum invalid", enumOwn("TEXT", 0), 0, "-", "Invalid TEXT value - /some/path"},
      {"enum prop", enumProp("MODE", kReq, 1), 1, "1", nullptr},
      {"enum prop invalid", enumProp("LOWER", 0, 0), 0, "-", "Invalid OP value - parallel"},
      {"enum prop absent default", enumProp("MISSING", 0, 1), 1, "0", nullptr},
      {"enum prop absent -1 silent", enumProp("MISSING", kReq, 0), 0, "-", nullptr},
      {"enum prop empty -1 silent", enumProp("EMPTY", kReq, 0), 0, "-", nullptr},
      {"enum prop absent -1 required", enumProp("MISSING", kReq, 1), 0, "-",
       "OP.MISSING property value is missing"},
      {"num prop", numProp(nullptr, "COUNT", kReq), 1, "42", nullptr},
      {"num prop empty default", numProp(nullptr, "EMPTY", 3), 1, "3", nullptr},
      {"num prop required", numProp(nullptr, "MISSING", kReq), 0, "-",
       "OP.MISSING property value is missing"},
      {"child num prop", numProp("HOLDER", "N", 1), 1, "7", nullptr},
      {"child num prop absent child", numProp("MISSING", "N", 1), 1, "1", nullptr},
      {"child num prop no attribute", numProp("BARE", "N", 1), 0, "-",
       "BARE.N property value is missing"},
      {"hex prop stops at non-hex", hexProp("HEX", 0), 1, "31", nullptr},
      {"hex prop required", hexProp("MISSING", kReq), 0, "-", "OP.MISSING property value is missing"},
      {"string prop decoded", strProp("NAME", nullptr), 1, "n & m", nullptr},
      {"string prop empty default", strProp("EMPTY", "d"), 1, "d", nullptr},
      {"string prop required", strProp("MISSING", nullptr), 0, "-",
       "OP.MISSING property value is missing"},
      {"report without type", report("REPORT"), 0, "777|-|-|777|777",
       "REPORT.TYPE property value is missing"},
      {"report TEST with defaults", report("REPORT2"), 1, "6|/s||5|1000000", nullptr},
      {"report unknown type", report("REPORT3"), 0, "777|-|-|777|777", "Invalid REPORT3 value - PDF"},
      {"report empty title leaves all outputs", report("REPORT4"), 0, "777|-|-|777|777",
       "TITLE value is missing"},
  };

  KEL_XmlImporter importer;
  for (const auto& c : cases) {
    // A new capture for each row keeps its reports apart from those of the row before.
    qrxtest::ReportCapture capture;
    std::string out = "-";
    EXPECT_EQ(c.read(importer, op, out), c.result) << c.what;
    EXPECT_EQ(out, c.output) << c.what;
    if (c.report) {
      // Comparing the whole list makes a second, unexpected report fail the row too.
      EXPECT_EQ(capture.texts(), std::vector<std::string>{c.report}) << c.what;
      EXPECT_EQ(capture.reports().at(0).level, 5) << c.what;
    } else {
      EXPECT_EQ(capture.count(), 0u) << c.what << ": " << (capture.count() ? capture.texts()[0] : "");
    }
  }

  // 9 is not a value in the mode list, so the first read has to write its 1. The second then has
  // to replace that 1 with 0, the default for an empty element.
  uint32_t mode = 9;
  EXPECT_EQ(importer.GetScanningMode(op->GetElement("MODE"), &mode), 1);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(importer.GetScanningMode(op->GetElement("NONE"), &mode), 1);
  EXPECT_EQ(mode, 0u);
}
