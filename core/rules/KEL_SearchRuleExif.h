#pragma once
// EXIF rule (EXIF): reads one EXIF tag of a JPEG image (files whose
// extension is "JPG", any letter case) and compares its value text with the
// rule's value, case-sensitively: EQ/NE whole text, BW/NB begins with,
// CS/NC contains, EW/NS ends with. A file that is not examined (another
// extension, no EXIF data, not that tag, unreadable) never matches, whatever
// the operator.
//
// Threads: see KEL_SearchRule. Every evaluation uses an EXIF reader of its
// own, so worker threads may evaluate one rule at once.

#include <string>

#include "core/rules/KEL_SearchRule.h"

inline constexpr uint32_t KEL_RULE_EXIF_NO_TAG = 0xFFFFFFFFu;

class KEL_SearchRuleExif : public KEL_SearchRule {
 public:
  // `user` is borrowed (its EXIF tag list names tags in descriptions); it
  // may be null, then every tag is named "Unknown".
  explicit KEL_SearchRuleExif(KEL_QuorConfigUser* user = nullptr) : m_user(user) {}
  ~KEL_SearchRuleExif() override = default;
  KEL_SearchRuleExif(const KEL_SearchRuleExif&) = default;
  KEL_SearchRuleExif& operator=(const KEL_SearchRuleExif&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  uint32_t GetTag() const { return m_tag; }
  void SetTag(uint32_t tag) { m_tag = tag; }
  // Empty means no value.
  const char* GetValue() const { return m_value.c_str(); }
  void SetValue(const char* value) { m_value.assign(value ? value : ""); }

  // "EXIF Tag %lX (%s) %s %s"; without a value reports and gives 0.
  int BuildDescription(std::string* text) const override;
  // Checks that an EXIF reader can be made ("KEL_SearchRuleExif::Init:
  // Cannot create EXIF reader").
  int Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object) override;
  using KEL_SearchRule::Init;
  // "Op" and "Tag" always, "Value" only when not empty.
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  // "<exif tag='%lX'>..</exif>" (with op='..' unless EQ); 0 without a value.
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  // 0 (an evaluation error) for a rule without a value.
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t*) const override {}

 private:
  KEL_QuorConfigUser* m_user;  // borrowed
  uint32_t m_op = KEL_RULE_OP_EQ;
  uint32_t m_tag = KEL_RULE_EXIF_NO_TAG;
  std::string m_value;
};
