#pragma once
// The editor widgets of the rule condition dialog, one per kind of rule:
//  - text patterns: name family (name, path, full name, directory name,
//    name only), extension, owner, text in the file, HEX pattern;
//  - an operator with one value or, for "In Range" and "Out Of Range", two:
//    age, date, size, name length;
//  - a value taken from a chooser: attributes, file category, EXIF tag.
// Each writes its values into its rule with UpdateSearchRule and shows a
// rule with UpdateWidget; the operator combo boxes carry the rule operator
// code as each entry's user data. GUI thread only.
#include <QAbstractSpinBox>

#include <cstdint>
#include <string>

#include "gui/editors/KEL_QuorixSearchRuleDlg.h"

class KEL_DialogButton;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

// A spin box over the whole unsigned 64-bit range: a stored file size is
// shown and written back whole.
class KEL_SizeSpinBox : public QAbstractSpinBox {
 public:
  explicit KEL_SizeSpinBox(QWidget* parent);
  uint64_t value() const { return m_value; }
  void setValue(uint64_t value);
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  // The number of the edit's text; false when it is none.
  static bool Parse(const QString& text, uint64_t* value);
  uint64_t m_value = 0;
};

// Name, extension and owner editors: label, operator, pattern.
class KEL_QuorixRuleNameBase : public KEL_QuorixRuleWidget {
 public:
  QComboBox* GetOperatorBox() const { return m_operator; }
  QLineEdit* GetEdit() const { return m_edit; }
  QLabel* GetLabel() const { return m_label; }

 protected:
  // `endWith` is the caption of code 13.
  KEL_QuorixRuleNameBase(QWidget* parent, KEL_ContextView context, unsigned long ruleType,
                         const char* label, const char* endWith);
  int ValidateText(const char* message);

  QLabel* m_label;
  QComboBox* m_operator;
  QLineEdit* m_edit;
};

class KEL_QuorixRuleName : public KEL_QuorixRuleNameBase {
 public:
  // Types 1 to 5.
  KEL_QuorixRuleName(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
};

class KEL_QuorixRuleExt : public KEL_QuorixRuleNameBase {
 public:
  KEL_QuorixRuleExt(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
};

class KEL_QuorixRuleUser : public KEL_QuorixRuleNameBase {
 public:
  KEL_QuorixRuleUser(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
};

// Text in the file's content.
class KEL_QuorixRuleText : public KEL_QuorixRuleWidget {
 public:
  KEL_QuorixRuleText(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
  QComboBox* GetOperatorBox() const { return m_operator; }
  QLineEdit* GetEdit() const { return m_edit; }

 private:
  QComboBox* m_operator;
  QLineEdit* m_edit;
};

// Bytes (hexadecimal numbers separated by blanks) at a file position.
class KEL_QuorixRulePattern : public KEL_QuorixRuleWidget {
 public:
  KEL_QuorixRulePattern(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  // Refuses an empty text and any token that is not a hexadecimal number.
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
  QComboBox* GetOperatorBox() const { return m_operator; }
  QLineEdit* GetEdit() const { return m_edit; }
  QSpinBox* GetPositionBox() const { return m_position; }

  // The bytes of a pattern text: 1, or 0 and the first token that is not a
  // hexadecimal number in *bad. Each token's low 8 bits make one byte.
  static int ParsePattern(const std::string& text, std::string* bytes, std::string* bad);

 private:
  QComboBox* m_operator;
  QLineEdit* m_edit;
  QSpinBox* m_position;
};

// Operator, value and, for the two range operators, "To:" and a second
// value placed between the first value and the units.
class KEL_QuorixRuleRangeBase : public KEL_QuorixRuleWidget {
  Q_OBJECT
 public:
  QComboBox* GetOperatorBox() const { return m_operator; }
  QComboBox* GetUnitsBox() const { return m_units; }
  QWidget* GetValueControl() const { return m_value; }
  QWidget* GetSecondValueControl() const { return m_value2; }
  QLabel* GetToLabel() const { return m_to; }
  // The position of a widget in the editor's layout; -1 when absent.
  int LayoutIndexOf(QWidget* widget) const;
  // The operator code of the current entry (0 when none).
  unsigned long CurrentCode() const;

 public slots:
  // Follows the operator: range controls for codes 5 and 6 only; values
  // and units disabled for the age editor's "Today" ... "During This Year".
  void OperatorChanged(int index);

 protected:
  struct Entry {
    const char* caption;
    unsigned long code;
  };
  KEL_QuorixRuleRangeBase(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  // Builds the operator combo, the value and the units (none when
  // `units` is null); the operator then follows the slot.
  void Build(const Entry* entries, int count, int operatorWidth, int operatorStretch,
             const char* const* units, int unitCount);
  virtual QWidget* CreateValue(bool second) = 0;
  // Selects the entry of `code` (the slot then follows it); 0 when the
  // editor has no entry for the code.
  int SelectCode(unsigned long code);

  int m_filling = 1;
  class QHBoxLayout* m_layout;
  QComboBox* m_operator = nullptr;
  QWidget* m_value = nullptr;
  QLabel* m_to = nullptr;
  QWidget* m_value2 = nullptr;
  QComboBox* m_units = nullptr;
};

// Age: last accessed (8), created (9), last modified (10).
class KEL_QuorixRuleTime : public KEL_QuorixRuleRangeBase {
 public:
  KEL_QuorixRuleTime(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;

 protected:
  QWidget* CreateValue(bool second) override;
};

// Date: access (15), creation (16), modification (17).
class KEL_QuorixRuleDate : public KEL_QuorixRuleRangeBase {
 public:
  KEL_QuorixRuleDate(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  // The rule's Init result: 0 when the dates do not parse.
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;

 protected:
  QWidget* CreateValue(bool second) override;
};

class KEL_QuorixRuleSize : public KEL_QuorixRuleRangeBase {
 public:
  KEL_QuorixRuleSize(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;

 protected:
  QWidget* CreateValue(bool second) override;
};

// Length of the name (22), path (23) or full name (24).
class KEL_QuorixRuleLength : public KEL_QuorixRuleRangeBase {
 public:
  KEL_QuorixRuleLength(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;

 protected:
  QWidget* CreateValue(bool second) override;
};

class KEL_QuorixRuleAttr : public KEL_QuorixRuleWidget {
  Q_OBJECT
 public:
  KEL_QuorixRuleAttr(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
  QComboBox* GetOperatorBox() const { return m_operator; }
  QLineEdit* GetText() const { return m_text; }
  unsigned long GetMask() const { return m_mask; }
  // The names of the mask's attribute bits ("HIDDEN SYSTEM").
  static std::string MaskText(unsigned long mask);

 public slots:
  void SelectAttributesClicked();

 private:
  QComboBox* m_operator;
  QLineEdit* m_text;
  KEL_DialogButton* m_select;
  unsigned long m_mask = 0;
};

class KEL_QuorixRuleClass : public KEL_QuorixRuleWidget {
  Q_OBJECT
 public:
  KEL_QuorixRuleClass(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
  QComboBox* GetOperatorBox() const { return m_operator; }
  QLineEdit* GetText() const { return m_text; }
  const char* GetModuleName() const { return m_module; }
  const char* GetGroupName() const { return m_group; }
  const char* GetClassName() const { return m_class; }
  const char* GetDisplayName() const { return m_display; }

 public slots:
  void SelectCategoryClicked();

 private:
  QComboBox* m_operator;
  QLineEdit* m_text;
  KEL_DialogButton* m_select;
  char m_module[256] = {};
  char m_group[256] = {};
  char m_class[256] = {};
  char m_display[256] = {};
};

class KEL_QuorixRuleExif : public KEL_QuorixRuleWidget {
  Q_OBJECT
 public:
  KEL_QuorixRuleExif(QWidget* parent, KEL_ContextView context, unsigned long ruleType);
  int Validate() override;
  int UpdateSearchRule(KEL_SearchRule* rule) override;
  int UpdateWidget(KEL_SearchRule* rule) override;
  QLineEdit* GetTagText() const { return m_tag; }
  QComboBox* GetOperatorBox() const { return m_operator; }
  QLineEdit* GetValueEdit() const { return m_value; }

 public slots:
  void SelectTag();

 private:
  QLineEdit* m_tag;
  QToolButton* m_select;
  QComboBox* m_operator;
  QLineEdit* m_value;
};
