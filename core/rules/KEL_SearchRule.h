#pragma once
// Base of every file-matching rule: one test of one property of a file
// (name, size, dates, attributes, owner ...). Rules are created by
// KEL_SearchRuleFactory, grouped in KEL_SearchRuleList and evaluated by the
// engines' worker threads on every file task that leaves the scanner.
//
// Threads: a rule is built, loaded, initialised and changed on one thread
// while no evaluation runs. After that any number of worker threads may call
// DoProcess (and the other const members) at once: DoProcess is const and
// every rule keeps its working data on the stack, never in members.
//
// Results: operations return 1 on success and 0 on failure, after one
// report at level 5 where the cause is known. Nothing throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_Event;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Outcome of one evaluation.
enum tagKEL_SEARCH_RESULT : uint32_t {
  KEL_SEARCH_RESULT_MATCH = 1,
  KEL_SEARCH_RESULT_NO_MATCH = 2,
  // The rule could not be decided for this file (its contents could not be
  // read): neither a match nor a miss. Lists combine it three-valued (an
  // AND with a miss is a miss, an OR with a match is a match, else an
  // error); engines count and log such a file and never act on it.
  KEL_SEARCH_RESULT_ERROR = 3,
};

// Operator ids shared by every rule kind; each kind accepts a subset.
enum : uint32_t {
  KEL_RULE_OP_EQ = 0,
  KEL_RULE_OP_LT = 1,
  KEL_RULE_OP_GT = 2,
  KEL_RULE_OP_LE = 3,
  KEL_RULE_OP_GE = 4,
  KEL_RULE_OP_IN = 5,
  KEL_RULE_OP_NI = 6,
  KEL_RULE_OP_NE = 7,
  KEL_RULE_OP_BW = 8,
  KEL_RULE_OP_NB = 9,
  KEL_RULE_OP_CS = 10,
  KEL_RULE_OP_NC = 11,
  KEL_RULE_OP_EW = 12,
  KEL_RULE_OP_NS = 13,
  KEL_RULE_OP_TODAY = 14,
  KEL_RULE_OP_WEEK = 15,
  KEL_RULE_OP_MONTH = 16,
  KEL_RULE_OP_YEAR = 17,
  KEL_RULE_OP_FUTURE = 18,  // age rules only; has no keyword and no XML form
};

// File properties a rule reads (GetFileInfoFlags), so a caller learns what
// a rule list needs before it scans.
enum : uint32_t {
  KEL_RULE_INFO_SIZE = 0x1,
  KEL_RULE_INFO_ATTRIBUTES = 0x2,
  KEL_RULE_INFO_ACCESSED = 0x4,
  KEL_RULE_INFO_CREATED = 0x8,
  KEL_RULE_INFO_MODIFIED = 0x10,
};

// Rule type ids of the factory's registry (0 is a rule list).
enum : uint32_t {
  KEL_RULE_TYPE_LIST = 0,
  KEL_RULE_TYPE_NAME = 1,
  KEL_RULE_TYPE_PATH = 2,
  KEL_RULE_TYPE_FULLNAME = 3,
  KEL_RULE_TYPE_DIRNAME = 4,
  KEL_RULE_TYPE_NAMEONLY = 5,
  KEL_RULE_TYPE_EXTENSION = 6,
  KEL_RULE_TYPE_SIZE = 7,
  KEL_RULE_TYPE_ATIME = 8,
  KEL_RULE_TYPE_CTIME = 9,
  KEL_RULE_TYPE_MTIME = 10,
  KEL_RULE_TYPE_ATTR = 11,
  KEL_RULE_TYPE_PATTERN = 12,
  KEL_RULE_TYPE_TEXT = 13,
  KEL_RULE_TYPE_CATEGORY = 14,
  KEL_RULE_TYPE_ADATE = 15,
  KEL_RULE_TYPE_CDATE = 16,
  KEL_RULE_TYPE_MDATE = 17,
  KEL_RULE_TYPE_EXIF = 18,
  KEL_RULE_TYPE_USER = 21,
  KEL_RULE_TYPE_NLENGTH = 22,
  KEL_RULE_TYPE_PLENGTH = 23,
  KEL_RULE_TYPE_FLENGTH = 24,
};

// Longest value text an XML import accepts for a rule (longer ones are
// refused there with a report; configuration loads take any length).
constexpr size_t KEL_RULE_VALUE_MAX = 255;
// The same for the rules whose value is free text a user types: a path, a
// name, a text searched in files, an owner or an EXIF value. As long as the
// longest path, so whatever such a rule exports imports again.
constexpr size_t KEL_RULE_TEXT_MAX = 4095;

// Deepest nesting of rule lists (a list without nested lists is one level).
// Deeper lists are refused when they are read, so that every list that loads
// also fits the configuration form.
constexpr uint32_t KEL_RULE_LIST_DEPTH_MAX = 16;

// Longest rule name kept (a factory keyword).
constexpr size_t KEL_RULE_NAME_MAX = 63;

class KEL_SearchRule : public KEL_Object {
 public:
  KEL_SearchRule();
  ~KEL_SearchRule() override = default;

  // One line of display text into *text (replacing it). Base: "No
  // description available", 1.
  virtual int BuildDescription(std::string* text) const;
  // Base: 1, writes nothing.
  virtual int BuildRuleDescriptor(std::string* text) const;
  // Prepares a rule for evaluation after it was loaded. Base: 1.
  virtual int Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  virtual int Init(const char* text);
  // Writes "Name" and "RuleType" into `object`. Every kind calls this first.
  virtual int Serialize(KEL_ConfigObj* object) const;
  // The XML import of one rule element. Base: 1.
  virtual int Deserialize(const KEL_XmlElement* element);
  // Reads "Name" (at most 63 bytes kept) and "RuleType" when present.
  // Every kind calls this first. Base: 1.
  virtual int Deserialize(const KEL_ConfigObj* object);
  // Writes the rule's XML element at indent `level`.
  virtual int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const = 0;
  // Evaluates the rule on `task`. Sets *result to NO_MATCH first; 1 when the
  // test could be made (whatever its outcome), 0 on an evaluation error
  // (unsupported type or operator, a rule without its value, a rule that
  // needs Init and did not get it). `stop` may be null; it is only polled.
  // An evaluation cut short by a stop is never a match, whatever the
  // operator.
  virtual int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                        tagKEL_SEARCH_RESULT* result) const = 0;
  // ORs the KEL_RULE_INFO_* bits of what the rule reads into *flags.
  virtual void GetFileInfoFlags(uint32_t* flags) const = 0;

  const char* GetRuleName() const { return m_ruleName.c_str(); }
  void SetRuleName(const char* name);
  uint32_t GetRuleId() const { return m_ruleId; }
  void SetRuleId(uint32_t id) { m_ruleId = id; }
  uint32_t GetRuleType() const { return m_ruleType; }
  void SetRuleType(uint32_t type) { m_ruleType = type; }
  // Changes nothing; 1.
  int ClearAll() { return 1; }

  // Display text ("Equals") and XML keyword ("EQ") of an operator id; empty
  // for an id outside the table.
  static const char* GetOpDescriptor(uint32_t op);
  static const char* GetOpDescriptorEx(uint32_t op);
  // 1 for NI, NE, NB, NC and NS.
  static int IsNotOperator(uint32_t op);

 protected:
  KEL_SearchRule(const KEL_SearchRule&) = default;
  KEL_SearchRule& operator=(const KEL_SearchRule&) = default;

  // --- helpers shared by the rule kinds ---------------------------------
  // A copy with the ASCII letters a to z upper-cased.
  static std::string UpperAscii(std::string_view text);
  // The rule name in lower case (the XML element name).
  std::string ElementName() const;
  // Text comparison by operator on already upper-cased texts: EQ/NE equal,
  // BW/NB begins with, CS/NC contains, EW/NS ends with. 1 holds, 0 does not,
  // -1 for any other operator.
  static int CompareText(uint32_t op, std::string_view text, std::string_view value);
  // 1 for IN and NI, the operators that take a second value.
  static bool IsRangeOp(uint32_t op) { return op == KEL_RULE_OP_IN || op == KEL_RULE_OP_NI; }
  // Display text of the eight comparison operators ("Equals" ... "Not
  // Equal"); null for any other operator.
  static const char* CompareOpText(uint32_t op);
  // Comparison by operator of `value` with `first` (and `second` for IN and
  // NI, both ends included): 1 holds, 0 does not, -1 for an operator other
  // than EQ, NE, LT, GT, LE, GE, IN and NI.
  template <class V, class B>
  static int CompareNumber(uint32_t op, const V& value, const B& first, const B& second) {
    switch (op) {
      case KEL_RULE_OP_EQ: return value == first;
      case KEL_RULE_OP_LT: return value < first;
      case KEL_RULE_OP_GT: return value > first;
      case KEL_RULE_OP_LE: return value <= first;
      case KEL_RULE_OP_GE: return value >= first;
      case KEL_RULE_OP_IN: return first <= value && value <= second;
      case KEL_RULE_OP_NI: return value < first || value > second;
      case KEL_RULE_OP_NE: return value != first;
      default: return -1;
    }
  }
  // Reads the element's value for an XML import: 0 with "Rule %s: rule
  // value is missing." when it has none, 0 with a report when it is longer
  // than `maxLength` bytes.
  static int GetElementText(const KEL_XmlElement* element, size_t maxLength, std::string* out);
  // Reads the OP attribute and looks it up among `allowed` keywords (exact,
  // upper case). Absent or empty leaves *op unchanged; anything else reports
  // "Unsupported operator type - %s" and gives 0.
  static int GetOpAttribute(const KEL_XmlElement* element, const uint32_t* allowed, size_t count,
                            uint32_t* op);
  // The opening tag "<name>" or "<name op='KW'>" for a rule element.
  std::string OpenTag(uint32_t op, bool withOp) const;
  // Reads a decimal number made of digits only, not above `max`. 0 for an
  // empty text, a sign, any other character or an overflow.
  static int ParseDecimal(const std::string& text, uint64_t max, uint64_t* value);
  // Reads the next token of an XML rule value (split at any of
  // `separators`, from *position on) as such a number. 0 with "Rule %s:
  // syntax error in the rule value." (the element name) when there is no
  // token or it is not a number up to `max`.
  static int ReadNumber(const KEL_XmlElement* element, const std::string& value, size_t* position,
                        const char* separators, uint64_t max, uint64_t* number);
  // 1 when a stop was requested: `stop` is given and signalled (a zero wait).
  static int IsStopped(KEL_Event* stop);

 private:
  std::string m_ruleName;
  uint32_t m_ruleId = 0;
  uint32_t m_ruleType = 0;
};
